/*
 * Lists eight relays by name and opens the setup screen that fits the chosen relay's type. A click
 * sets PegRelay, which the setup screens and ShownRelayType work from, and ModeWindow then maps
 * the type to a window. The clicked button is remembered so that the focus returns to it when the
 * list is shown again. Names are read from the settings only after a refresh mark.
 */
#include "panel/setup/setpoint_list_screen.h"

#include "control/relay_type.h"
#include "core/acf_vocab.h"
#include "panel/gui_port.h"
#include "panel/kit/peg_fonts.h"
#include "panel/kit/peg_presentation.h"
#include "panel/setup/setup_frame.h"
#include "panel/window_registry.h"

namespace {
String RXName("RXName");

// Relay 1 stands outside the row of ids: relays 2 to 8 have 2607 down to 2601, and relay 1 has
// 2616.
WORD ButtonId(int relay) { return static_cast<WORD>(relay == 1 ? 2616 : 2609 - relay); }

// The setup screen of each relay type; -1 where a type has none.
int ModeWindow(int type) {
    // Types with a common layout share a window, which must then adapt to the exact type itself. A
    // new type needs a case here, or its button opens nothing.
    switch (type) {
        case kRelayOnOffSetpoint: case kRelayOnOff2ndSetpoint:
            return W_MODE_ONOFF;
        case kRelayTimeProportional:
            return W_MODE_TIMEPROP;
        case kRelayCoC: case kRelayFeedPctTime: case kRelayDispersant:
            return W_MODE_MISC1;
        case kRelayFixedBlowdown: case kRelayFixedBlowdownSamTrigVol: case kRelayProporBlowdown:
        case kRelayProporBlowdownSamTrigVol:
            return W_MODE_INTERMITTENT;
        case kRelayFlowBasedFeed: case kRelayFeedWithAnRelay: case kRelayFeedAfterARelayPerc:
        case kRelayFeedAfterARelayFixTime:
            return W_MODE_FLOW;
        case kRelaySpike1Wk: case kRelaySpike2Wk: case kRelaySpike4Wk:
            return W_MODE_SPIKE;
        case kRelayBioDailyTimer: case kRelayBio1WeekTimer: case kRelayBio2WeekTimer: case kRelayBio4WeekTimer:
            return W_TIMER_MODE;
        case kRelayAlarm:
            return W_MODE_ALARM;
        case kRelayMassBalanceBasedFeed:
            return W_MODE_MB;
        default:
            return -1;
    }
}
}  // namespace

P22_Setpoints::P22_Setpoints(SIGNED x, SIGNED y) : Live(PegRect(x, y, x + 127, y + 299), FF_NONE) {
    RemoveStatus(PSF_SIZEABLE | PSF_MOVEABLE);
    Add(new PegTitle(LookupString(405), 0, 0), false);
    auto button = [&](int n) {
        int k = n - 1;
        // Buttons are 12 rows high but only 8 apart, so neighbours overlap by 4 rows. The captions
        // are the texts right after the title's, 406 to 413.
        buttons_[k] = new PegTextButton(PegRect(x + 59, y + 8 + 8 * k, x + 127, y + 19 + 8 * k), LookupString(405 + n),
                                        ButtonId(n), 0x8049, &Terminal6pt);
        Add(buttons_[k], false);
    };
    for (int n = 8; n >= 2; --n) button(n);
    for (int n = 8; n >= 1; --n) {
        int k = n - 1;
        names_[k] = new PegPrompt(PegRect(x, y + 10 + 8 * k, x + 54, y + 17 + 8 * k), LookupString(359), 0, 0x2041,
                                  &Terminal6pt);
        Add(names_[k], false);
    }
    // The first button is added last and so heads the list, in front of the names.
    button(1);
    // BeforeShow hands this pointer to SetFocus, so it needs a value before the first show.
    remembered_ = buttons_[0];
}

void P22_Setpoints::UpdateLiveData() {
    if (!TakePanelRefresh()) return;
    for (int n = 1; n <= 8; ++n)
        names_[n - 1]->DataSet(ReadSetting(a_sRelays, ForRelay(RXName, static_cast<char>('0' + n))).c_str());
    Draw();
}

void P22_Setpoints::ChangeToCurrentOutputModeWindow() {
    int w = ModeWindow(ShownRelayType());
    // With no type, or one without a screen, the list simply stays up.
    if (w >= 0) ChangeWindowWithPushTo(static_cast<Windows_e>(w));
}

int P22_Setpoints::Message(const PegMessage& mesg) {
    SetupSignal s = DecodeSignal(mesg);
    if (s.is && s.code == PSF_CLICKED)
        for (int n = 1; n <= 8; ++n)
            if (s.id == ButtonId(n)) {
                remembered_ = buttons_[n - 1];
                // The relay has to be set before the window is chosen, because ShownRelayType
                // reads the type through PegRelay.
                PegRelay = n - 1;
                ChangeToCurrentOutputModeWindow();
                return 0;
            }
    return Live::Message(mesg);
}

void P22_Setpoints::BeforeShow() {
    // The focus is set directly: moving the focus tree from inside the
    // show would show this window again.
    if (Presentation()) Presentation()->SetFocus(remembered_);
    // The mark is shared by the screens and may have been taken by another, so it is set again to
    // get the names read.
    MarkPanelRefresh();
}
