// The title banner that heads every screen, and the chime that marks a message.
#pragma once

void show_banner();
void play_chime(double ticks);
