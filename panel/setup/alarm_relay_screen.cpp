#include "panel/setup/alarm_relay_screen.h"

P28_OutputMode_Alarm::P28_OutputMode_Alarm(SIGNED x, SIGNED y) : ModeScreen(x, y) {
    // Bottom row first: each control goes to the head of the list.
    AddHandTimeLimit(47, 49, 84, 56, 2801);
    Numbered(AddLabel(84, 49, 151, 56, 418), 2802);
    Numbered(AddCaption(37, 419, 0x41), 2803);
    AddOutputTimeLimit(47, 24, 84, 31, 2804);
    Numbered(AddLabel(84, 24, 151, 31, 418), 2805);
    Numbered(AddCaption(12, 417, 0x41), 2806);
    AddHeader(0xA041, 2807, 2808);
}
