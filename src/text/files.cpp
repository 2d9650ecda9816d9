#include "text/files.h"

// Placeholder until the file layer lands: every operation fails.
FileHandle file_open_read(std::string_view) { raise_error(53); }
FileHandle file_open_write(std::string_view) { raise_error(75); }
FileHandle file_open_create(std::string_view, int) { raise_error(75); }
bool file_at_end(FileHandle) { raise_error(52); }
void file_read_line(FileHandle, Text&) { raise_error(52); }
Text file_read_line(FileHandle) { raise_error(52); }
void file_write_line(FileHandle, std::string_view) { raise_error(52); }
void file_close(FileHandle) {}
void file_delete(std::string_view) { raise_error(53); }
void file_rename(std::string_view, std::string_view) { raise_error(53); }
void file_close_all() {}
