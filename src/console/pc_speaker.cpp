#include "console/pc_speaker.h"

#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <linux/input.h>
#include <sstream>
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
        if (name.size() > 5 && name.compare(name.size() - 5, 5, "-spkr") == 0) {
            found = std::string(folder) + "/" + name;
            break;
        }
    }
    closedir(dir);
    return found;
}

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
    std::istringstream in(devices_list);
    std::string line, handler;
    bool tone = false;
    auto finish_block = [&]() -> std::string {
        std::string result = tone && !handler.empty() ? "/dev/input/" + handler : "";
        tone = false;
        handler.clear();
        return result;
    };
    while (std::getline(in, line)) {
        if (line.empty()) {
            if (std::string found = finish_block(); !found.empty()) return found;
            continue;
        }
        if (line.rfind("B: SND=", 0) == 0) {
            unsigned long bits = std::strtoul(line.c_str() + 7, nullptr, 16);
            tone = (bits >> SND_TONE) & 1;
        } else if (line.rfind("H: Handlers=", 0) == 0) {
            std::istringstream words(line.substr(12));
            std::string word;
            while (words >> word)
                if (word.rfind("event", 0) == 0) handler = word;
        }
    }
    return finish_block();
}

PcSpeaker::PcSpeaker() {
    std::string path = by_path_link();
    if (path.empty()) {
        std::ifstream list("/proc/bus/input/devices");
        std::stringstream text;
        text << list.rdbuf();
        path = find_pc_speaker(text.str());
    }
    if (path.empty()) return;
    fd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ >= 0 && !write_event(fd_, 0)) {
        ::close(fd_);
        fd_ = -1;
    }
    terminal_set_speaker_fd(fd_);
}

PcSpeaker::~PcSpeaker() {
    if (fd_ < 0) return;
    silence();
    terminal_set_speaker_fd(-1);
    ::close(fd_);
}

void PcSpeaker::sound(int hertz) {
    if (fd_ >= 0) write_event(fd_, hertz);
}

void PcSpeaker::silence() {
    if (fd_ >= 0) write_event(fd_, 0);
}
