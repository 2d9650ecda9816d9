// The document menu over a directory of any entry names: the listing is
// written in-process to dir.lst and read back by the menu's parser. Every
// name the menu offers opens the very entry it was listed for, an entry
// with the extension HTM; no entry is offered twice and no hidden one at
// all; an ordinary document name is always offered; and the answer typed
// picks the entry of that number, or quits.
//
// Input: a byte whose bits make the first eight names directories, a byte
// for the number typed, then the entry names separated by "/".
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>

#include "select/listing.h"
#include "select/select.h"
#include "state/endings.h"
#include "support/fake_devices.h"
#include "support/fuzz_support.h"
#include "text/files.h"
#include "text/names.h"

namespace fs = std::filesystem;

namespace {

bool same_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool has_htm_extension(std::string_view name) {
    size_t dot = name.rfind('.');
    return dot != std::string_view::npos && dot > 0 && same_ignoring_case(name.substr(dot), ".htm");
}

// A name any DOS directory holds as it is: 1 to 8 letters, digits or
// underscores, then ".htm" in any case.
bool plain_document_name(std::string_view name) {
    size_t dot = name.find('.');
    if (dot == 0 || dot == std::string_view::npos || dot > 8) return false;
    for (char c : name.substr(0, dot))
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    return same_ignoring_case(name.substr(dot), ".htm");
}

// A new document of that name; false when the name is taken.
bool create_document(const std::string& name) {
    int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0) return false;
    std::string_view content = "<p>doc</p>\r\n";
    bool written =
        write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
    close(fd);
    return written;
}

// The names of the menu's entries, read from dir.lst as the menu reads it.
std::vector<Text> listed_names() {
    std::vector<Text> names;
    FileHandle listing = file_open_read("dir.lst");
    int row = 1;
    Text line;
    while (!file_at_end(listing)) {
        file_read_line(listing, line);
        ++row;
        if (listing_line_is_entry(row, line)) names.push_back(listing_entry_name(line));
    }
    file_close(listing);
    return names;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_begin();
    InScratchDirectory scratch;
    std::string_view input(reinterpret_cast<const char*>(data), size);
    if (input.size() < 2) return 0;
    unsigned directories = static_cast<unsigned char>(input[0]);
    int typed_number = static_cast<unsigned char>(input[1]);

    for (const fs::directory_entry& entry : fs::directory_iterator("."))
        fs::remove_all(entry.path());
    std::vector<std::string> created;
    std::string_view rest = input.substr(2);
    while (!rest.empty() && created.size() < 30) {
        size_t slash = rest.find('/');
        std::string name(rest.substr(0, slash));
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (name.empty() || name == "." || name == ".." || name.size() > 100 ||
            name.find('\0') != std::string::npos || same_ignoring_case(name, "dir.lst"))
            continue;
        bool directory = created.size() < 8 && (directories >> created.size() & 1);
        bool made = directory ? mkdir(name.c_str(), 0755) == 0 : create_document(name);
        if (made) created.push_back(name);
    }
    std::string here = fs::current_path().string();

    // The listing the menu shows, and what each name it offers opens.
    statement(600);
    OwnListing offered_listing;
    std::vector<ListedFile> files = run_command("dir *.htm > dir.lst", offered_listing);
    std::vector<Text> names = listed_names();
    // What the listing gives for each name is the very entry it stands for.
    FUZZ_CHECK(files.size() == names.size(), input);
    for (size_t k = 0; k < files.size() && k < names.size(); ++k)
        FUZZ_CHECK(files[k].name == names[k] && files[k].file == resolve_name(names[k]), input);
    std::set<std::string> opened;
    for (const Text& name : names) {
        std::string path = resolve_name(name);
        std::string entry = fs::path(path).filename().string();
        FUZZ_CHECK(fs::path(path).parent_path() == here, input);
        FUZZ_CHECK(std::find(created.begin(), created.end(), entry) != created.end(), input);
        FUZZ_CHECK(entry[0] != '.', input);
        FUZZ_CHECK(opened.insert(entry).second, input);
        bool has_extension = has_htm_extension(entry);
        if (!has_extension) {
            // Then its short alias has the extension: the name offered is it.
            FUZZ_CHECK(has_htm_extension(name), input);
        }
        if (!fs::is_directory(path)) {
            FileHandle document = file_open_read(name);
            Text line;
            file_read_line(document, line);
            FUZZ_CHECK(line == "<p>doc</p>", input);
            file_close(document);
        }
    }
    for (const std::string& name : created) {
        if (!plain_document_name(name)) continue;
        int answering = 0;
        for (const std::string& other : created)
            answering += same_ignoring_case(name, other);
        if (answering == 1) FUZZ_CHECK(opened.count(name) == 1, input);
    }

    // The menu itself, answering with the number typed.
    VirtualConsole console(true);
    console.keyboard.ended = true;
    console.keyboard.type(std::to_string(typed_number) + "\r");
    int status = -1;
    Text chosen;
    {
        OwnListing listing;
        auto answer = choose_from_menu(listing);
        if (const ClosingEnding* ending = std::get_if<ClosingEnding>(&answer))
            status = finish_status(ending->outcome);
        else
            chosen = std::get<MenuChoice>(answer).name;
    }
    file_close_all();
    if (names.empty()) {
        FUZZ_CHECK(status == exit_failed || status == exit_quit, input);
    } else if (typed_number >= 1 && static_cast<size_t>(typed_number) <= names.size()) {
        FUZZ_CHECK(status == -1 && chosen == names[static_cast<size_t>(typed_number - 1)], input);
    } else {
        FUZZ_CHECK(status == exit_quit, input);
    }
    return 0;
}
