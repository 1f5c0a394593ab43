/*
 * Shows and edits the two mass-balance settings, the accumulator set point and the product level,
 * for the selected relay. Refresh reads both through the key templates that Store writes, and
 * labels the set point with the plant's liquid unit. The relay type is ignored because no key here
 * depends on it, and ModeScreen handles the time limits.
 */
#include "panel/setup/mass_balance_screen.h"

#include "panel/gui_port.h"

namespace {
enum : WORD {
    kAccuSetpointId = 752,
    kProductLevelId = 755,
};

const String kSection("MassBalances");
// The lower-case x is the name the control reads once the digit is in.
String XxProductLevel("XxProductLevel");
String XxAccuSetpoint("XxAccuSetpoint");

WORD LiquidUnitText() {
    // The result is a text id, not the text. Only an exact L or G is matched; an empty or other
    // setting falls through to 357.
    String units = ReadSetting(String("Global Units"), String("LiquidUnits"));
    if (units == String("L")) return 99;
    if (units == String("G")) return 39;
    return 357;
}
}  // namespace

P43_OutputMode_MB::P43_OutputMode_MB(SIGNED x, SIGNED y) : ModeScreen(x, y, 300) {
    // Ascending ids, each control to the head of the list; no caption is a
    // focus stop.
    Numbered(AddLabel(84, 33, 151, 40, 418), 751);
    accuSetpoint_ = AddField(47, 57, 96, 64, kAccuSetpointId, 26);
    Numbered(AddCaption(49, 509, 0x41), 753);
    Numbered(AddLabel(108, 41, 126, 48, 1), 754);
    productLevel_ = AddField(81, 41, 105, 48, kProductLevelId, 26);
    Numbered(AddLabel(0, 41, 76, 48, 508), 756);
    accuUnit_ = Numbered(AddLabel(108, 57, 126, 64, 39, 0x2041), 757);
    AddHandTimeLimit(47, 33, 84, 40, 758);
    Numbered(AddCaption(25, 419, 0x41), 759);
    Numbered(AddLabel(84, 17, 151, 24, 418), 760);
    AddOutputTimeLimit(47, 17, 84, 24, 761);
    Numbered(AddCaption(9, 417, 0x41), 762);
    AddHeader(0xA041, 763, 764);
}

void P43_OutputMode_MB::Refresh(int) {
    ShowValue(accuSetpoint_, kSection, XxAccuSetpoint, 7);
    ShowValue(productLevel_, kSection, XxProductLevel, 3);
    accuUnit_->DataSet(LookupString(LiquidUnitText()));
}

// True says the id belongs to this screen, even if the entry was refused, so the base window
// doesn't handle the message again.
bool P43_OutputMode_MB::Store(WORD id, int) {
    switch (id) {
        case kAccuSetpointId:
            StoreValue(accuSetpoint_, kSection, XxAccuSetpoint);
            return true;
        case kProductLevelId:
            StoreValue(productLevel_, kSection, XxProductLevel);
            return true;
        default:
            return false;
    }
}
