#include "panel/setup/counter_feed_screen.h"

#include "panel/window_registry.h"

namespace {
enum : WORD {
    kHandLimitId = 2701,
    kOutputLimitId = 2704,
    kCountsId = 2707,
    kMinutesId = 2709,
    kSecondsId = 2714,
};

String CXOnTime("CXOnTime");
String CXTriggerCount("CXTriggerCount");

String Section() { return String("CounterBasedFeeds"); }
}  // namespace

P26_OutputMode_Timer::P26_OutputMode_Timer(SIGNED x, SIGNED y) : ModeScreen(x, y) { AddHeader(0x2041, 2, 3); }

P27_OutputMode_Counter::P27_OutputMode_Counter(SIGNED x, SIGNED y) : ModeScreen(x, y) {
    // The seconds field first, then upwards from the bottom row; the seconds
    // field is linked in after the minutes field. Unit labels stand left of
    // their fields and no caption takes the focus.
    seconds_ = AddField(109, 16, 127, 23, kSecondsId, 26);
    AddHandTimeLimit(81, 64, 118, 71, kHandLimitId);
    AddLabel(16, 64, 83, 71, 418);
    AddLabel(0, 56, 112, 63, 419);
    AddOutputTimeLimit(81, 48, 118, 55, kOutputLimitId);
    AddLabel(16, 48, 83, 55, 418);
    AddLabel(0, 40, 112, 47, 417);
    counts_ = AddField(81, 32, 134, 39, kCountsId, 425);  // clipped at the window's edge
    AddLabel(0, 24, 127, 31, 424);
    AddLabel(76, 16, 107, 23, 436);
    minutes_ = AddField(40, 16, 67, 23, kMinutesId, 26);
    AddLabel(5, 16, 36, 23, 435);
    AddLabel(0, 8, 88, 15, 420);
    AddHeader();
    InsertAfter(seconds_, minutes_);
}

void P27_OutputMode_Counter::Refresh(int) {
    ShowMinSec(minutes_, seconds_, ReadSetting(Section(), ForRelay(CXOnTime, RelayDigit())));
    ShowValue(counts_, Section(), CXTriggerCount, 5);
}

bool P27_OutputMode_Counter::Store(WORD id, int) {
    switch (id) {
        case kCountsId:
            StoreValue(counts_, Section(), CXTriggerCount);
            return true;
        case kMinutesId:
        case kSecondsId:
            StoreMinSec(minutes_, seconds_, Section(), CXOnTime);
            return true;
        default:
            return false;
    }
}
