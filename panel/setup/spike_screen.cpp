/*
 * Lays out the spike relay screen and ties its three value fields to keys in the
 * a_sSpikeWeeklySetpoints section. Refresh fills the fields and their unit labels from the store,
 * and Store writes back the field whose id it is handed. Both patch the same three key templates,
 * while the time limits and the header are left to ModeScreen.
 */
#include "panel/setup/spike_screen.h"

#include "core/acf_vocab.h"

namespace {
enum : WORD {
    kSpikePointId = 3403,
    kDeadBandId = 3412,
    kSetPointId = 3415,
};

// The X at index 1 gives way to the relay digit, so for relay 3 this becomes O3SetPoint. That is
// why the templates are not const.
String OXSetPoint("OXSetPoint");
String OXSpikePoint("OXSpikePoint");
String OXDeadBand("OXDeadBand");
}  // namespace

P34_OutputMode_Spike::P34_OutputMode_Spike(SIGNED x, SIGNED y) : ModeScreen(x, y) {
    // Bottom row first and nothing re-linked: the focus runs down the screen
    // through captions and fields alike.
    AddScheduleButton(88, 99, 3401);
    spikeUnits_ = AddLabel(97, 80, 127, 87, 82, 0x2041, 3402);
    spikePoint_ = AddField(43, 80, 96, 87, kSpikePointId, 478);
    AddCaption(72, 472, 0x8041, 3404);
    AddLabel(84, 64, 151, 71, 418, 0x41, 3405);
    AddHandTimeLimit(47, 64, 84, 71, 3406);
    AddCaption(56, 419, 0x8041, 3407);
    AddLabel(84, 48, 151, 55, 418, 0x41, 3408);
    AddOutputTimeLimit(47, 48, 84, 55, 3409);
    AddCaption(40, 417, 0x8041, 3410);
    deadBandUnits_ = AddLabel(97, 32, 127, 39, 82, 0x2041, 3411);
    deadBand_ = AddField(42, 32, 95, 39, kDeadBandId, 478);
    AddCaption(24, 416, 0x8041, 3413);
    setPointUnits_ = AddLabel(97, 16, 127, 23, 82, 0x2041, 3414);
    setPoint_ = AddField(42, 16, 95, 23, kSetPointId, 478);
    AddCaption(8, 415, 0x8041, 3416);
    AddHeader(0xA041, 3418, 3417);
}

void P34_OutputMode_Spike::Refresh(int) {
    ShowValue(spikePoint_, a_sSpikeWeeklySetpoints, OXSpikePoint, 8);
    ShowValue(deadBand_, a_sSpikeWeeklySetpoints, OXDeadBand, 8);
    ShowValue(setPoint_, a_sSpikeWeeklySetpoints, OXSetPoint, 8);
    ShowUnits({setPointUnits_, deadBandUnits_, spikeUnits_});
}

// True means that the id belongs to this screen, not that a value was stored: the result of
// StoreValue is dropped, so a refused entry returns true as well.
bool P34_OutputMode_Spike::Store(WORD id, int) {
    switch (id) {
        case kSetPointId:
            StoreValue(setPoint_, a_sSpikeWeeklySetpoints, OXSetPoint);
            return true;
        case kDeadBandId:
            StoreValue(deadBand_, a_sSpikeWeeklySetpoints, OXDeadBand);
            return true;
        case kSpikePointId:
            StoreValue(spikePoint_, a_sSpikeWeeklySetpoints, OXSpikePoint);
            return true;
        default:
            return false;
    }
}
