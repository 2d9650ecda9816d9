#include <gtest/gtest.h>

#include "console/pc_speaker.h"

TEST(PcSpeaker, IsFoundByItsToneCapability) {
    const std::string list = "I: Bus=0019 Vendor=0000 Product=0001 Version=0000\n"
                             "N: Name=\"Power Button\"\n"
                             "H: Handlers=kbd event0 \n"
                             "B: EV=3\n"
                             "\n"
                             "I: Bus=0010 Vendor=001f Product=0001 Version=0100\n"
                             "N: Name=\"PC Speaker\"\n"
                             "P: Phys=isa0061/input0\n"
                             "H: Handlers=kbd event4 \n"
                             "B: PROP=0\n"
                             "B: EV=40001\n"
                             "B: SND=6\n"
                             "\n";
    EXPECT_EQ(find_pc_speaker(list), "/dev/input/event4");
    // A device that only clicks or rings a bell is not a speaker for tones.
    EXPECT_EQ(find_pc_speaker("H: Handlers=event2\nB: SND=3\n"), "");
    EXPECT_EQ(find_pc_speaker("H: Handlers=event3\nB: SND=4"), "/dev/input/event3");
    EXPECT_EQ(find_pc_speaker(""), "");
    // Words between any blanks; a block ended by the end of the list.
    EXPECT_EQ(find_pc_speaker("B: SND=6\nH: Handlers=sysrq\tevent7  leds\r"), "/dev/input/event7");
}
