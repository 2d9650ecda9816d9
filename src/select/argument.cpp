#include "console/panels.h"
#include "run/run_state.h"
#include "select/select.h"
#include "text/names.h"

Text command_tail() {
    Text tail;
    for (size_t i = 0; i < run.arguments.size(); ++i) {
        if (i > 0) tail += ' ';
        tail += run.arguments[i];
    }
    size_t start = tail.find_first_not_of(' ');
    tail.erase(0, start == Text::npos ? tail.size() : start);
    size_t end = tail.find_first_of(std::string_view("\r\0", 2));
    if (end != Text::npos) tail.erase(end);
    for (char& c : tail)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (tail.size() > text_max) tail.resize(text_max);
    return tail;
}

void parse_argument() {
    statement(100);
    run.source_name = trim_left(trim_right(command_tail()));
    if (run.source_name.empty()) choose_from_menu();
    statement(120);
    if (text_find(run.source_name, " ") > 0) show_error_box(box_multiple_arguments);
    statement(130);
    // The extension rules look at the last component only, so a dot in a
    // directory ("./page", "site.v2/page") leaves the result beside the
    // document.
    NameParts name = split_name(run.source_name);
    int dot = text_find(name.last, ".");
    if (dot > 0) {
        run.output_name =
            text_join(name.directory, text_join(text_left(name.last, dot - 1), ".ASC"));
    } else {
        run.output_name = text_join(run.source_name, ".ASC");
        run.source_name = text_join(run.source_name, ".HTM");
    }
}
