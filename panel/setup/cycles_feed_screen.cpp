/*
 * Lets one set of fields serve several relay types, whose settings live in different sections.
 * Refresh remembers the type, shows the rows it needs, then fills in values and captions; Store
 * later uses the remembered type to pick the setting a field belongs to. The first and second
 * fields therefore change meaning with the type, while the low and high fields belong to kRelayCoC
 * alone. A new type has to be added to the row choice, Fill, Label and Store together.
 */
#include "panel/setup/cycles_feed_screen.h"

#include <cstdlib>

#include "control/relay_type.h"
#include "core/acf_trigger.h"
#include "panel/gui_port.h"

namespace {
enum : WORD {
    kHighId = 3302,
    kLowId = 3305,
    kSecondId = 3308,
    kFirstId = 3311,
};

const String kCoCs("CoCs");
const String kFeedPctTimes("FeedPctTimes");
const String kDispersants("Dispersants");
String MXPercent("MX%ofPeriod");
String MXTimePeriod("MXTimePeriod");
String VXOT("VXOT");
String DXSetPoint("DXSetPoint");
String DXDeadband("DXDeadband");
String DXLowAlarm("DXLowAlarm");
String DXHighAlarm("DXHighAlarm");

// A label whose text the refresh sets per type.
constexpr WORD kOwnText = 0x2041;
}  // namespace

P33_OutputMode_Misc1::P33_OutputMode_Misc1(SIGNED x, SIGNED y) : ModeScreen(x, y) {
    // Ascending ids, each control to the head of the list: the children run
    // top row first.
    highUnit_ = Numbered(AddLabel(97, 80, 127, 87, 82, kOwnText), 3301);
    high_ = AddField(45, 80, 98, 87, kHighId, 478);
    highCaption_ = Numbered(AddLabel(0, 80, 42, 87, 471), 3303);
    lowUnit_ = Numbered(AddLabel(97, 72, 127, 79, 82, kOwnText), 3304);
    low_ = AddField(45, 72, 98, 79, kLowId, 478);
    lowCaption_ = Numbered(AddLabel(0, 72, 42, 79, 470), 3306);
    secondUnit_ = Numbered(AddLabel(97, 64, 127, 71, 82, kOwnText), 3307);
    second_ = AddField(45, 64, 98, 71, kSecondId, 478);
    secondCaption_ = Numbered(AddCaption(56, 476, 0x8000 | kOwnText), 3309);
    firstUnit_ = Numbered(AddLabel(97, 48, 127, 55, 82, kOwnText), 3310);
    first_ = AddField(42, 48, 95, 55, kFirstId, 478);
    firstCaption_ = Numbered(AddCaption(40, 475, 0x8000 | kOwnText), 3312);
    Numbered(AddLabel(84, 32, 151, 39, 418), 3313);
    AddHandTimeLimit(47, 32, 84, 39, 3314);
    Numbered(AddCaption(24, 419), 3315);
    outputLabel_ = Numbered(AddLabel(84, 16, 151, 23, 418), 3316);
    outputLimit_ = AddOutputTimeLimit(47, 16, 84, 23, 3317);
    outputCaption_ = Numbered(AddCaption(8, 417), 3318);
    AddHeader(0xA041, 3319, 3320);
}

void P33_OutputMode_Misc1::Refresh(int type) {
    // Store ignores its own type argument and goes by this copy, so it must match what the fields
    // currently show.
    type_ = type;
    bool coc = type == kRelayCoC;
    bool pct = type == kRelayFeedPctTime;
    bool family = coc || pct || type == kRelayDispersant;
    // The output limit is shown for kRelayCoC and for types outside the three handled here;
    // kRelayFeedPctTime and kRelayDispersant hide it.
    ShowRow(coc || !family, {outputCaption_, outputLimit_}, {outputLabel_});
    ShowRow(coc || pct, {secondCaption_, second_}, {});
    // The second unit goes with this row, not the one above: kRelayFeedPctTime shows its second
    // field without a unit label.
    ShowRow(coc, {low_, high_}, {secondUnit_, lowCaption_, lowUnit_, highCaption_, highUnit_});
    Fill(type);
    Label(type);
}

// Loads only the fields the type uses. The others, hidden or not, keep the text they had.
void P33_OutputMode_Misc1::Fill(int type) {
    switch (type) {
        case kRelayFeedPctTime: {
            ShowValue(second_, kFeedPctTimes, MXPercent, 4);
            // Stored in seconds, shown in whole minutes.
            long seconds = strtol(ReadSetting(kFeedPctTimes, ForRelay(MXTimePeriod, RelayDigit())).c_str(), nullptr, 10);
            // Integer division drops the odd seconds: 150 is shown as 2, and anything below 60 as
            // 0. An empty setting also gives 0, as strtol finds no digits.
            first_->DataSet(Padded(String(seconds / 60), 4).c_str());
            break;
        }
        case kRelayCoC:
            ShowValue(high_, kCoCs, DXHighAlarm, 8);
            ShowValue(low_, kCoCs, DXLowAlarm, 8);
            ShowValue(second_, kCoCs, DXDeadband, 8);
            ShowValue(first_, kCoCs, DXSetPoint, 8);
            break;
        case kRelayDispersant:
            ShowValue(first_, kDispersants, VXOT, 4);
            break;
        default:
            break;
    }
}

// Sets the texts that differ by type; the first row needs them for all three, since it is never
// hidden. Units of hidden rows are left alone.
void P33_OutputMode_Misc1::Label(int type) {
    switch (type) {
        case kRelayFeedPctTime:
            firstCaption_->DataSet(LookupString(467));
            secondCaption_->DataSet(LookupString(468));
            firstUnit_->DataSet(LookupString(435));
            break;
        case kRelayCoC:
            firstCaption_->DataSet(LookupString(415));
            secondCaption_->DataSet(LookupString(416));
            // All four rows hold the same kind of value for this type, so they share one unit
            // text.
            for (PegPrompt* p : {firstUnit_, secondUnit_, lowUnit_, highUnit_}) p->DataSet(LookupString(512));
            break;
        case kRelayDispersant:
            firstCaption_->DataSet(LookupString(469));
            firstUnit_->DataSet(LookupString(435));
            break;
        default:
            break;
    }
}

bool P33_OutputMode_Misc1::Store(WORD id, int) {
    switch (id) {
        case kHighId:
            // No type check is needed here or for the low field, since both rows are shown for
            // kRelayCoC only.
            StoreValue(high_, kCoCs, DXHighAlarm);
            return true;
        case kLowId:
            StoreValue(low_, kCoCs, DXLowAlarm);
            return true;
        case kSecondId:
            // The same field is a deadband for one type and a percentage for the other, each in
            // its own section. With another type no value is taken from the field, yet the id
            // still counts as handled.
            if (type_ == kRelayCoC)
                StoreValue(second_, kCoCs, DXDeadband);
            else if (type_ == kRelayFeedPctTime)
                StoreValue(second_, kFeedPctTimes, MXPercent);
            else
                TriggerACFReadAndWrite();
            return true;
        case kFirstId:
            if (type_ == kRelayCoC)
                StoreValue(first_, kCoCs, DXSetPoint);
            else if (type_ == kRelayFeedPctTime)
                // Typed in minutes, whole minutes only.
                StoreMinSec(first_, nullptr, kFeedPctTimes, MXTimePeriod);
            else if (type_ == kRelayDispersant)
                StoreValue(first_, kDispersants, VXOT);
            else
                TriggerACFReadAndWrite();
            return true;
        // Ids other than the four fields, such as those of the time limits, are reported as not
        // handled here.
        default:
            return false;
    }
}
