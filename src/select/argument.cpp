/*
 * Works out which document to convert and what its result is called. The arguments become one
 * upper-cased line; if nothing remains after trimming, the menu supplies a name and the file
 * behind it, or an ending that goes straight back to the caller.
 */
#include "console/panels.h"
#include "select/select.h"
#include "text/ascii.h"
#include "text/names.h"

Text command_tail(const std::vector<std::string>& arguments) {
    Text tail;
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (i > 0) tail += ' ';
        tail += arguments[i];
    }
    size_t start = tail.find_first_not_of(' ');
    tail.erase(0, start == Text::npos ? tail.size() : start);
    // The explicit length 2 keeps the NUL in the set; a plain literal would end before it.
    size_t end = tail.find_first_of(std::string_view("\r\0", 2));
    if (end != Text::npos) tail.erase(end);
    for (char& c : tail)
        c = ascii_upper(c);
    if (tail.size() > text_max) tail.resize(text_max);
    return tail;
}

std::variant<DocumentNames, ClosingEnding> parse_argument(const std::vector<std::string>& arguments,
                                                          OwnListing& listing) {
    StatementScope scope(100);
    DocumentNames names;
    names.source_name = trim_left(trim_right(command_tail(arguments)));
    if (names.source_name.empty()) {
        auto answer = choose_from_menu(listing);
        if (auto* ending = std::get_if<ClosingEnding>(&answer)) return *ending;
        MenuChoice& choice = std::get<MenuChoice>(answer);
        names.source_name = choice.name;
        names.source_file = choice.file;
    }
    statement(120);
    // The join has lost the argument boundaries, so one quoted argument "my page" counts as two
    // words too.
    if (text_find(names.source_name, " ") > 0)
        return ClosingEnding{show_error_box(box_multiple_arguments)};
    statement(130);
    // The extension rules look at the last component only, so a dot in a
    // directory ("./page", "site.v2/page") leaves the result beside the
    // document.
    NameParts name = split_name(names.source_name);
    names.output_name = text_join(name.directory, result_file_name(name.last));
    // text_find gives 0 for no match: "PAGE" becomes "PAGE.HTM", while "PAGE." stays as typed.
    if (text_find(name.last, ".") == 0) names.source_name = text_join(names.source_name, ".HTM");
    return names;
}
