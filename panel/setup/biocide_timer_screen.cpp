#include "panel/setup/biocide_timer_screen.h"

P29_TimerMode::P29_TimerMode(SIGNED x, SIGNED y) : ModeScreen(x, y) {
    // Bottom row first; only the button and the field take the focus. The
    // unit reaches past the window's edge and is clipped there.
    AddHandTimeLimit(47, 30, 84, 37, 2901);
    AddLabel(84, 30, 151, 37, 418, 0x41, 2902);
    AddCaption(21, 419, 0x41, 2903);
    AddScheduleButton(9, 20, 2904);
    AddHeader(0x2041, 2905, 2906);
}
