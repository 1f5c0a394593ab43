/*
 * Shows and edits the two on/off algorithms on one layout. The small helpers at the top turn the
 * relay type into a section and a key, and Refresh and Store both go through them, so each kind
 * reads and writes its own settings. The on delay and the second set point belong to the second
 * kind alone, so they use fixed keys and their rows are hidden for the first.
 */
#include "panel/setup/onoff_setpoint_screen.h"

#include "control/relay_type.h"
#include "panel/window_registry.h"

namespace {
enum : WORD {
    kHandLimitId = 2301,
    kOutputLimitId = 2302,
    kDeadBandId = 2303,
    kSetPointId = 2304,
    kSecondSetPointId = 2316,
    kOnDelayMinId = 2321,
    kOnDelaySecId = 2323,
};

const String kSectionA("OnOffSetpoints");
const String kSectionB("OnOff2ndSetpoints");
String AXSetPoint("AXSetPoint");
String AXDeadBand("AXDeadBand");
String BXSetPoint("BXSetPoint");
String BXDeadBand("BXDeadBand");
String BXOnDelay("BXOnDelay");
String BXLoLvlSetPoint("BXLoLvlSetPoint");

bool SecondKind(int type) { return type == kRelayOnOff2ndSetpoint; }
// The section and the key must be chosen with the same type, since the A keys belong to the first
// section and the B keys to the second.
const String& Section(int type) { return SecondKind(type) ? kSectionB : kSectionA; }
// The reference isn't const because the relay digit is written into the template itself.
String& SetPointKey(int type) { return SecondKind(type) ? BXSetPoint : AXSetPoint; }
String& DeadBandKey(int type) { return SecondKind(type) ? BXDeadBand : AXDeadBand; }
}  // namespace

P23_OutputMode_OnOff::P23_OutputMode_OnOff(SIGNED x, SIGNED y) : ModeScreen(x, y) {
    // Built from the bottom up: each control goes to the head of the list.
    secondUnits_ = AddLabel(96, 106, 126, 113, 82, 0x2041);
    secondSetPoint_ = AddField(40, 106, 95, 113, kSecondSetPointId, 478);
    secondCaption_ = AddCaption(96, 480);
    secLabel_ = AddLabel(108, 86, 126, 93, 436);
    onDelaySec_ = AddField(90, 86, 109, 93, kOnDelaySecId, 474);
    minLabel_ = AddLabel(70, 86, 88, 93, 435);
    onDelayMin_ = AddField(38, 86, 69, 93, kOnDelayMinId, 481);
    onDelayCaption_ = AddCaption(78, 479);
    AddHandTimeLimit(47, 69, 84, 76, kHandLimitId);
    PegString* outputLimit = AddOutputTimeLimit(47, 52, 84, 59, kOutputLimitId);
    deadBand_ = AddField(40, 32, 95, 39, kDeadBandId, 478);
    setPoint_ = AddField(40, 16, 95, 23, kSetPointId, 478);
    AddLabel(84, 69, 126, 76, 418);
    AddCaption(61, 419);
    AddLabel(84, 52, 126, 59, 418);
    PegPrompt* outputCaption = AddCaption(44, 417);
    deadBandUnits_ = AddLabel(96, 32, 126, 39, 82, 0x2041);
    PegPrompt* deadBandCaption = AddCaption(24, 416);
    setPointUnits_ = AddLabel(96, 16, 126, 23, 82, 0x2041);
    PegPrompt* setPointCaption = AddCaption(8, 415);
    AddHeader();
    // The fields were added before the captions and so lie behind all of them in the list. Each is
    // moved to follow its own caption. The hand limit needs no move: once the other three are
    // gone, it comes right after its own caption and label.
    InsertAfter(setPoint_, setPointCaption);
    InsertAfter(deadBand_, deadBandCaption);
    InsertAfter(outputLimit, outputCaption);
}

void P23_OutputMode_OnOff::Refresh(int type) {
    bool second = SecondKind(type);
    ShowRow(second, {secondCaption_, secondSetPoint_, onDelayCaption_, onDelayMin_, onDelaySec_},
            {secondUnits_, minLabel_, secLabel_});
    ShowValue(setPoint_, Section(type), SetPointKey(type), 8);
    ShowValue(deadBand_, Section(type), DeadBandKey(type), 8);
    // The extra settings are read just for the kind that has them; otherwise the hidden fields
    // keep their old text.
    if (second) {
        ShowMinSec(onDelayMin_, onDelaySec_, ReadSetting(kSectionB, ForRelay(BXOnDelay, RelayDigit())));
        ShowValue(secondSetPoint_, kSectionB, BXLoLvlSetPoint, 8);
    }
    ShowUnits({setPointUnits_, deadBandUnits_});
}

bool P23_OutputMode_OnOff::Store(WORD id, int type) {
    switch (id) {
        case kSetPointId:
            // The base class passes the type in, and it picks the section and the key together, as
            // in Refresh.
            StoreValue(setPoint_, Section(type), SetPointKey(type));
            return true;
        case kDeadBandId:
            StoreValue(deadBand_, Section(type), DeadBandKey(type));
            return true;
        // Leaving either field stores both as one number of seconds, so 1 and 30 are written as
        // 90.
        case kOnDelayMinId:
        case kOnDelaySecId:
            StoreMinSec(onDelayMin_, onDelaySec_, kSectionB, BXOnDelay);
            return true;
        case kSecondSetPointId:
            StoreValue(secondSetPoint_, kSectionB, BXLoLvlSetPoint);
            return true;
        default:
            return false;
    }
}
