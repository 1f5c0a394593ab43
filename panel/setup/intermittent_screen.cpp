/*
 * Shows and edits the four kinds of sampled blowdown on one layout. The predicates ByInterval and
 * ByVolume sort the kinds, and TriggerKey and SecondKey turn a kind into the setting its two
 * variable rows hold. Refresh uses them to choose rows, widths, units and captions, and Store uses
 * the same two to find where an edit goes, so a new kind has to be added to these helpers first.
 * The keys are shared templates that get the relay's digit just before each use.
 */
#include "panel/setup/intermittent_screen.h"

#include "control/relay_type.h"
#include "core/acf_trigger.h"
#include "core/acf_vocab.h"
#include "panel/gui_port.h"
#include "panel/window_registry.h"

namespace {
enum : WORD {
    kBandUnitsId = 3201,
    kBandId,
    kBandCaptionId,
    kSecondUnitsId,
    kSecondId,
    kSecondCaptionId,
    kTriggerUnitsId,
    kTriggerId,
    kTriggerCaptionId,
    kHandLimitId,
    kHandUnitsId,
    kHandCaptionId,
    kBlowdownUnitsId,
    kBlowdownId,
    kBlowdownCaptionId,
    kHoldSecUnitsId,
    kHoldSecId,
    kHoldMinUnitsId,
    kHoldMinId,
    kHoldCaptionId,
    kDurationSecUnitsId,
    kDurationSecId,
    kDurationMinUnitsId,
    kDurationMinId,
    kDurationCaptionId,
    kSetPointUnitsId,
    kSetPointId,
    kSetPointCaptionId,
    kTitleId,
    kNameId,
};

// The band key begins with G although it lives beside the E keys.
String EXSetPoint("EXSetPoint");
String EXIntTime("EXIntTime");
String EXSampDur("EXSampDur");
String EXHoldTime("EXHoldTime");
String EXMaxTime("EXMaxTime");
String EXVol2TrigSamp("EXVol2TrigSamp");
String EXMxTmBfrSamp("EXMxTmBfrSamp");
String GXSensorBand("GXSensorBand");

const String& Section() { return a_sIntermittentBlowdowns; }

// Each predicate covers a fixed and a proportional kind. For a type in neither group both key
// helpers return null, and the variable fields are neither filled nor stored.
bool ByInterval(int type) { return type == kRelayFixedBlowdown || type == kRelayProporBlowdown; }
bool ByVolume(int type) { return type == kRelayFixedBlowdownSamTrigVol || type == kRelayProporBlowdownSamTrigVol; }

// The key the trigger and the second field edit for the kind, or none.
String* TriggerKey(int type) { return ByInterval(type) ? &EXIntTime : ByVolume(type) ? &EXVol2TrigSamp : nullptr; }
// The proportional kind by interval puts its band in the second row. The kinds by volume need that
// row for the longest time before a sample, so the proportional one of them has its band in a
// third row. The fixed kind by interval has no second setting.
String* SecondKey(int type) {
    return type == kRelayProporBlowdown ? &GXSensorBand : ByVolume(type) ? &EXMxTmBfrSamp : nullptr;
}
}  // namespace

P32_OutputMode_Intermittent::P32_OutputMode_Intermittent(SIGNED x, SIGNED y) : ModeScreen(x, y, 600) {
    EditByRefreshedType();
    // Created in ascending id order, each at the head of the list, so the
    // list runs top row first and needs no re-linking.
    bandUnits_ = AddLabel(97, 120, 127, 127, 82, 0x2041, kBandUnitsId);
    band_ = AddField(58, 120, 95, 127, kBandId, 26);
    bandCaption_ = AddLabel(0, 120, 54, 127, 464, 0x41, kBandCaptionId);
    secondUnits_ = AddLabel(97, 112, 127, 119, 82, 0x2041, kSecondUnitsId);
    second_ = AddField(61, 112, 98, 119, kSecondId, 26);
    secondCaption_ = AddCaption(104, 466, 0x8041, kSecondCaptionId);
    triggerUnits_ = AddLabel(97, 96, 127, 103, 82, 0x2041, kTriggerUnitsId);
    trigger_ = AddField(61, 96, 98, 103, kTriggerId, 26);
    triggerCaption_ = AddCaption(88, 465, 0x8041, kTriggerCaptionId);
    AddHandTimeLimit(48, 80, 85, 87, kHandLimitId);
    AddLabel(85, 80, 127, 87, 418, 0x41, kHandUnitsId);
    AddCaption(72, 419, 0x8041, kHandCaptionId);
    AddLabel(109, 64, 127, 71, 435, 0x41, kBlowdownUnitsId);
    blowdown_ = AddField(77, 64, 108, 71, kBlowdownId, 481);
    AddCaption(56, 463, 0x8041, kBlowdownCaptionId);
    AddLabel(109, 48, 127, 55, 436, 0x41, kHoldSecUnitsId);
    holdSec_ = AddField(91, 48, 110, 55, kHoldSecId, 474);
    AddLabel(71, 48, 89, 55, 435, 0x41, kHoldMinUnitsId);
    holdMin_ = AddField(53, 48, 72, 55, kHoldMinId, 474);
    AddCaption(40, 462, 0x8041, kHoldCaptionId);
    AddLabel(109, 32, 127, 39, 436, 0x41, kDurationSecUnitsId);
    durationSec_ = AddField(91, 32, 110, 39, kDurationSecId, 474);
    AddLabel(71, 32, 89, 39, 435, 0x41, kDurationMinUnitsId);
    durationMin_ = AddField(53, 32, 72, 39, kDurationMinId, 474);
    AddCaption(24, 461, 0x8041, kDurationCaptionId);
    setPointUnits_ = AddLabel(97, 16, 127, 23, 82, 0x2041, kSetPointUnitsId);
    setPoint_ = AddField(42, 16, 95, 23, kSetPointId, 478);
    AddCaption(8, 415, 0x8041, kSetPointCaptionId);
    AddHeader(0xA041, kTitleId, kNameId);
}

void P32_OutputMode_Intermittent::Refresh(int type) {
    bool interval = ByInterval(type);
    bool volume = ByVolume(type);
    // The third row is for the one kind whose second row is already taken by a time.
    ShowRow(type == kRelayProporBlowdownSamTrigVol, {band_}, {bandCaption_, bandUnits_});
    // The caption stands among the focus stops here, so it joins and leaves the focus order
    // together with its field.
    ShowRow(volume || type == kRelayProporBlowdown, {secondCaption_, second_}, {secondUnits_});

    char digit = RelayDigit();
    ShowValue(setPoint_, Section(), EXSetPoint, 8);
    // The duration is stored as one number of seconds: 75 shows as 1 minute and 15 seconds, each
    // padded to two characters.
    ShowMinSec(durationMin_, durationSec_, ReadSetting(Section(), ForRelay(EXSampDur, digit)), 2, 2);
    ShowMinSec(holdMin_, holdSec_, ReadSetting(Section(), ForRelay(EXHoldTime, digit)), 2, 2);
    ShowValue(blowdown_, Section(), EXMaxTime, 4);
    // The width follows what the field holds: four characters for an interval in minutes, five for
    // a volume.
    if (String* key = TriggerKey(type)) ShowValue(trigger_, Section(), *key, interval ? 4 : 5);
    // The widths are the other way round from the trigger's, because here the kinds by volume hold
    // the time and the proportional kind by interval holds the band.
    if (String* key = SecondKey(type)) ShowValue(second_, Section(), *key, volume ? 4 : 5);
    // The band is filled for every type, even with its row hidden, so the row is ready whenever it
    // is shown.
    ShowValue(band_, Section(), GXSensorBand, 4);

    const char* liquid = LiquidUnit();
    // The sensor's unit goes to the set point and the band, and is kept because the second row
    // needs it too when it holds the band.
    String input = ShowUnits({setPointUnits_, bandUnits_});
    // Units and captions must change together with the keys above, since the same two fields hold
    // a time for one group and a volume or a band for the other.
    if (interval) {
        triggerUnits_->DataSet(LookupString(435));
        secondUnits_->DataSet(input.c_str());
        triggerCaption_->DataSet(LookupString(460));
        secondCaption_->DataSet(LookupString(464));
    } else if (volume) {
        triggerUnits_->DataSet(liquid);
        secondUnits_->DataSet(LookupString(435));
        triggerCaption_->DataSet(LookupString(465));
        secondCaption_->DataSet(LookupString(466));
    }
}

bool P32_OutputMode_Intermittent::Store(WORD id, int type) {
    PegString* field = nullptr;
    String* key = nullptr;
    // Single fields only choose a field and a key here and share the store at the end. The minute
    // and second pairs store at once and return, as they make one value from two fields.
    switch (id) {
        case kSetPointId:
            field = setPoint_, key = &EXSetPoint;
            break;
        case kDurationMinId:
        case kDurationSecId:
            StoreMinSec(durationMin_, durationSec_, Section(), EXSampDur);
            return true;
        case kHoldMinId:
        case kHoldSecId:
            StoreMinSec(holdMin_, holdSec_, Section(), EXHoldTime);
            return true;
        case kBlowdownId:
            field = blowdown_, key = &EXMaxTime;
            break;
        case kTriggerId:
            // The type has to be the one the field was filled for, or the entry would go under
            // another kind's key.
            field = trigger_, key = TriggerKey(type);
            break;
        case kSecondId:
            field = second_, key = SecondKey(type);
            break;
        case kBandId:
            field = band_, key = &GXSensorBand;
            break;
        default:
            return false;
    }
    // A kind that keeps nothing in the field still has everything re-read.
    bool time = key == &EXMaxTime || key == &EXIntTime || key == &EXMxTmBfrSamp;
    // The keys are compared by address, which works because each is a single object in this file.
    // A time refuses a minus sign: -5 is turned down for EXMaxTime but passes as a number for
    // EXSetPoint. The 1 is the index of the X that the relay digit replaces, so relay 3 writes
    // E3SetPoint.
    if (key) StoreValue(field, Section(), *key, 1, time ? EntryKind::Time : EntryKind::Number);
    else TriggerACFReadAndWrite();
    return true;
}
