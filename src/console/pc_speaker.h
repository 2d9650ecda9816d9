// The speaker of a Linux PC: the input device of the PC-speaker driver,
// which sounds a tone for each EV_SND/SND_TONE event written to it. Where it
// is missing or not writable the speaker is silent; the console keeps the
// timing of the tones all the same.
#pragma once

#include <string>

#include "console/devices.h"

class PcSpeaker : public Speaker {
  public:
    PcSpeaker();
    ~PcSpeaker() override;
    PcSpeaker(const PcSpeaker&) = delete;
    PcSpeaker& operator=(const PcSpeaker&) = delete;
    void sound(int hertz) override;
    void silence() override;
    bool present() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

// The event device of the PC speaker: the by-path link ending in "-spkr"
// when there is one, else the handler of the input device whose sound
// capabilities include SND_TONE in `devices_list` (the text of
// /proc/bus/input/devices). Empty when there is none.
std::string find_pc_speaker(const std::string& devices_list);
