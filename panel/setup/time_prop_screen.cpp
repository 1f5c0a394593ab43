/*
 * Lays out the time-proportional screen and links its set point, sample period and band to keys in
 * the a_sTimeProportionals section. Refresh shows the stored values, and Store takes one edited
 * field at a time by its id. Neither looks at the relay type, and the time limits are created here
 * but filled by ModeScreen.
 */
#include "panel/setup/time_prop_screen.h"

#include "core/acf_vocab.h"

namespace {
enum : WORD {
    kHandLimitId = 2501,
    kOutputLimitId = 2504,
    kBandId = 2509,
    kPeriodId = 2511,
    kSetPointId = 2514,
};

String CXSetpoint("CXSetpoint");
String CXSamplePeriod("CXSamplePeriod");
String CXPropBand("CXPropBand");
}  // namespace

P25_OutputMode_Timeprop::P25_OutputMode_Timeprop(SIGNED x, SIGNED y) : ModeScreen(x, y) {
    // Built from the bottom up: each control goes to the head of the list.
    // The minutes labels reach past the window's edge and are clipped there.
    AddHandTimeLimit(47, 80, 84, 87, kHandLimitId);
    AddLabel(84, 80, 151, 87, 418);
    AddCaption(72, 419);
    AddOutputTimeLimit(47, 64, 84, 71, kOutputLimitId);
    AddLabel(84, 64, 151, 71, 418);
    // Belongs to the period_ row at 32: the coordinates alone place it on the screen, the order of
    // adding does not.
    AddLabel(96, 32, 126, 39, 435);
    AddCaption(56, 417);
    bandUnits_ = AddLabel(96, 48, 126, 55, 82, 0x2041);
    band_ = AddField(40, 48, 95, 55, kBandId, 478);
    AddCaption(40, 423);
    period_ = AddField(60, 32, 97, 39, kPeriodId, 26);
    AddCaption(24, 422);
    setPointUnits_ = AddLabel(96, 16, 126, 23, 82, 0x2041);
    setPoint_ = AddField(40, 16, 95, 23, kSetPointId, 478);
    AddCaption(8, 415);
    AddHeader();
}

void P25_OutputMode_Timeprop::Refresh(int) {
    ShowValue(setPoint_, a_sTimeProportionals, CXSetpoint, 8);
    ShowValue(period_, a_sTimeProportionals, CXSamplePeriod, 5);
    ShowValue(band_, a_sTimeProportionals, CXPropBand, 8);
    // The period is left out because its label carries the fixed text 435.
    ShowUnits({setPointUnits_, bandUnits_});
}

bool P25_OutputMode_Timeprop::Store(WORD id, int) {
    switch (id) {
        case kSetPointId:
            StoreValue(setPoint_, a_sTimeProportionals, CXSetpoint);
            return true;
        case kPeriodId:
            // The Time kind refuses a negative period such as -5, which the Number kind of the
            // other two fields accepts.
            StoreValue(period_, a_sTimeProportionals, CXSamplePeriod, 1, EntryKind::Time);
            return true;
        case kBandId:
            StoreValue(band_, a_sTimeProportionals, CXPropBand);
            return true;
        default:
            return false;
    }
}
