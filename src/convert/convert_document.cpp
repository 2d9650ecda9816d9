#include <algorithm>
#include <string_view>

#include "console/console.h"
#include "console/panels.h"
#include "convert/convert.h"
#include "convert/first_pass.h"
#include "convert/second_pass.h"
#include "text/ascii.h"
#include "text/files.h"
#include "text/names.h"
#include "text/scratch_lock.h"

namespace {

constexpr std::string_view intermediate_name = "temp.fil";

// A result that would be the document itself is named by the document's
// first letter instead (README.ASC gives R.ASC), beside it.
Text apart_from_the_document(const Text& source_name, const Text& output_name) {
    if (source_name != output_name) return output_name;
    NameParts name = split_name(source_name);
    return text_join(name.directory, text_join(text_left(name.last, 1), ".ASC"));
}

// A document that answered to its short alias (by name or in the menu) is
// named by its real file name for its result, as it is when named by that:
// one document has one result name however it is chosen, and the result is
// never the file of an alias. A "\" in the name, which the program's names
// take as a separator, becomes "_".
void name_result_by(std::string_view real_name, Text& output_name) {
    Text document = ascii_upper(real_name);
    std::replace(document.begin(), document.end(), '\\', '_');
    Text directory(split_name(output_name).directory);
    output_name = apart_from_the_document(text_join(directory, document),
                                          text_join(directory, result_file_name(document)));
}

void show_progress_bar(const Text& source_name) {
    console_colour(1, 0);
    console_locate(24, 1);
    console_write(text_spaces(80));
    console_colour(14, 2);
    console_locate(22, 1);
    console_write(text_spaces(80));
    console_locate(22, 4);
    console_write("Processing ");
    console_write(source_name);
    console_write("...");
}

} // namespace

ClosingEnding convert_document(const DocumentNames& document, const ConvertShape& how) {
    StatementScope scope(700);
    const Text& source_name = document.source_name;
    if (source_name.empty() || source_name == ".HTM")
        return ClosingEnding{show_error_box(box_no_filename)};

    statement(710);
    Text output_name = apart_from_the_document(source_name, document.output_name);

    statement(712);
    // The menu's choice is the file its listing showed; a name is looked up.
    const std::string& chosen = document.source_file;
    FileHandle reader = chosen.empty() ? file_open_read(source_name) : file_open_read_at(chosen);
    std::string real_name =
        chosen.empty() ? file_alias_target(reader) : chosen.substr(chosen.rfind('/') + 1);
    if (!real_name.empty()) name_result_by(real_name, output_name);

    statement(715);
    show_progress_bar(source_name);
    FileHandle writer = file_open_write(output_name);
    // Another run writing the same result waits until this one has renamed
    // its finished result into place.
    ScratchLock result_lock = file_keep_lock(writer);
    FileIdentity result = file_identity(writer);
    FirstPassEnd first = run_first_pass(reader, writer, how.over(how.lines, reader));
    if (first.line_too_long) return ClosingEnding{show_error_box(box_line_too_long)};
    const std::string document_path = file_path(reader);
    const FileIdentity document_identity = file_identity(reader);
    file_close(reader);
    file_close(writer);

    statement(740);
    // The intermediate file lies beside the result, so that its rename
    // never crosses file systems. It is written over: when it is the
    // document this run read (a document named temp.fil, or a link to it),
    // that would destroy it, so the run stops here, as it does when the
    // output would overwrite the open document.
    Text scratch_name = text_join(split_name(output_name).directory, intermediate_name);
    if (name_reaches(scratch_name, document_path, document_identity)) raise_error(55);
    // The intermediate file's name is shared with every run in the
    // directory: locked from its creation to its rename.
    ScratchLock scratch_lock = file_lock_directory_of(scratch_name);
    reader = file_open_read(output_name);
    // The first pass's text is read back only from the file it went to.
    if (file_identity(reader) != result) raise_error(70);
    writer = file_open_write(scratch_name);
    KeptFile intermediate = file_keep_open(writer);

    statement(744);
    run_second_pass(reader, writer, how.over(how.copy, reader));
    file_close(reader);
    file_close(writer);

    statement(760);
    // In one step, so that the result's name never lacks a file, and only
    // while both names still lead to the files this run wrote.
    file_replace(scratch_name, intermediate, output_name, result);
    return ClosingEnding{outcome_completed};
}
