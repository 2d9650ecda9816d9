/*
 * Turns tone requests into events written to the PC speaker's input device. The constructor looks
 * for the device, opens it and tries it with a silence; from then on fd_ is either an open
 * descriptor or -1, and with -1 sound and silence do nothing. The same descriptor is handed to the
 * terminal code, whose signal handlers use it to stop a tone.
 */
#include "console/pc_speaker.h"

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <linux/input.h>
#include <string_view>
#include <unistd.h>

#include "console/terminal.h"
#include "text/write_fully.h"

namespace {

std::string by_path_link() {
    const char* folder = "/dev/input/by-path";
    DIR* dir = opendir(folder);
    if (!dir) return {};
    std::string found;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        // Something must stand before the suffix, hence more than five characters; the first match
        // in directory order is taken.
        if (name.size() > 5 && name.compare(name.size() - 5, 5, "-spkr") == 0) {
            found = std::string(folder) + "/" + name;
            break;
        }
    }
    closedir(dir);
    return found;
}

// The whole of a file of the system's, or nothing when it cannot be read.
std::string read_system_file(const char* path) {
    std::string text;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char piece[4096];
    for (ssize_t got; (got = ::read(fd, piece, sizeof piece)) > 0;)
        text.append(piece, static_cast<size_t>(got));
    ::close(fd);
    return text;
}

// The value is the pitch in hertz, and 0 ends the tone; true only when the whole event was
// written.
bool write_event(int fd, int value) {
    input_event event{};
    event.type = EV_SND;
    event.code = SND_TONE;
    event.value = value;
    return write_fully(fd, &event, sizeof event) == 0;
}

} // namespace

std::string find_pc_speaker(const std::string& devices_list) {
    // Blocks of "X: ..." lines separated by blank lines; the one we want has
    // "B: SND=" with the SND_TONE bit and names its "eventN" handler.
    std::string_view rest = devices_list;
    std::string handler;
    bool tone = false;
    auto finish_block = [&]() -> std::string {
        // Both facts must come from the same block, so they are judged together here and then
        // reset for the next device.
        std::string result = tone && !handler.empty() ? "/dev/input/" + handler : "";
        tone = false;
        handler.clear();
        return result;
    };
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        if (line.empty()) {
            if (std::string found = finish_block(); !found.empty()) return found;
            continue;
        }
        if (line.starts_with("B: SND=")) {
            // The line "B: SND=6" gives binary 110; SND_TONE is bit 2, so tone becomes true.
            unsigned long bits = std::strtoul(std::string(line.substr(7)).c_str(), nullptr, 16);
            tone = (bits >> SND_TONE) & 1;
        } else if (line.starts_with("H: Handlers=")) {
            // Words between blanks; the last that names an event device.
            std::string_view words = line.substr(12);
            constexpr std::string_view blanks = " \t\r\v\f";
            for (size_t at = words.find_first_not_of(blanks); at != std::string_view::npos;) {
                const size_t stop = std::min(words.find_first_of(blanks, at), words.size());
                if (words.substr(at, stop - at).starts_with("event"))
                    handler = words.substr(at, stop - at);
                at = words.find_first_not_of(blanks, stop);
            }
        }
    }
    // The last block may end without a blank line after it.
    return finish_block();
}

PcSpeaker::PcSpeaker() {
    std::string path = by_path_link();
    if (path.empty()) {
        path = find_pc_speaker(read_system_file("/proc/bus/input/devices"));
    }
    if (path.empty()) return;
    fd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
    // A device that refuses even a silence is given up at once, so present() does not report it.
    if (fd_ >= 0 && !write_event(fd_, 0)) {
        ::close(fd_);
        fd_ = -1;
    }
    terminal_set_speaker_fd(fd_);
}

PcSpeaker::~PcSpeaker() {
    if (fd_ < 0) return;
    silence();
    // Withdrawn before the close, or a signal handler could write to a descriptor number already
    // closed or reused for another file.
    terminal_set_speaker_fd(-1);
    ::close(fd_);
}

void PcSpeaker::sound(int hertz) {
    if (fd_ >= 0) write_event(fd_, hertz);
}

void PcSpeaker::silence() {
    if (fd_ >= 0) write_event(fd_, 0);
}
