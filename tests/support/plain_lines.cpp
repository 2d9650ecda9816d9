/*
 * Splits the bytes into lines in one pass and stops at the first line that grows past text_max.
 */
#include "support/plain_lines.h"

#include "text/line_blocks.h"

PlainLines plain_lines(std::string_view bytes) {
    PlainLines all;
    std::string line;
    size_t i = 0;
    while (i < bytes.size()) {
        char c = bytes[i++];
        if (c == '\r' || c == '\n' || c == data_end_byte) {
            if (c == '\r' && i < bytes.size() && bytes[i] == '\n') ++i;
            all.lines.push_back(line);
            line.clear();
            continue;
        }
        if (c != '\0') line += c;
        if (line.size() > static_cast<size_t>(text_max)) {
            all.over_long = true;
            return all;
        }
    }
    // After an "a", a CR LF and a NUL, the line is empty but the NUL counts: a second, empty line
    // follows.
    if (!line.empty() || (!bytes.empty() && bytes.back() == '\0')) all.lines.push_back(line);
    return all;
}
