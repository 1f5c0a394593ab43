/*
 * Shows and edits the settings of relays that feed by flow volume or after another relay, on one
 * layout whose rows come and go with the relay type. Refresh gets the type, shows the rows it uses
 * and fills them; Store gets the id of an edited field and writes it back under the key Refresh
 * read. Both ask OnTimeKey for the minutes and seconds pair, so reading and writing can't drift
 * apart. The two time limits are left to ModeScreen.
 */
#include "panel/setup/flow_feed_screen.h"

#include "control/relay_type.h"
#include "core/acf_vocab.h"
#include "panel/gui_port.h"
#include "panel/window_registry.h"

namespace {
enum : WORD {
    kHandLimitId = 2401,
    kOutputLimitId = 2404,
    kVolumeId = 2407,
    kMinutesId = 2411,
    kSecondsId = 2415,
};

// The fixed-time feed after a relay keeps its settings under the keys of
// the feed by share.
String IXUnitVolume2Tigger("IXUnitVolume2Tigger");
String IXOutputOnTime("IXOutputOnTime");
String KXPctTime("KXPctTime");
String KXFxTmToFeed("KXFxTmToFeed");

// The on-time pair of the kinds that have one.
String* OnTimeKey(int type, const String*& section) {
    if (type == kRelayFlowBasedFeed) {
        section = &a_sFlowBasedFeeds;
        return &IXOutputOnTime;
    }
    if (type == kRelayFeedAfterARelayFixTime) {
        section = &a_sFeedAfterRelays;
        return &KXFxTmToFeed;
    }
    // The section pointer is left as the caller set it, so it may be followed only when a key came
    // back.
    return nullptr;
}
}  // namespace

P24_OutputMode_Flow::P24_OutputMode_Flow(SIGNED x, SIGNED y) : ModeScreen(x, y) {
    EditByRefreshedType();
    // Built from the bottom up: each control goes to the head of the list.
    seconds_ = AddField(90, 48, 109, 55, kSecondsId, 26);
    secLabel_ = AddLabel(108, 48, 126, 55, 436);
    PegString* handLimit = AddHandTimeLimit(47, 32, 84, 39, kHandLimitId);
    AddLabel(84, 32, 126, 39, 418);
    AddCaption(24, 419, 0x41);
    PegString* outputLimit = AddOutputTimeLimit(47, 16, 84, 23, kOutputLimitId);
    AddLabel(84, 16, 126, 23, 418);
    AddCaption(8, 417, 0x41);
    volume_ = AddField(60, 64, 97, 71, kVolumeId, 26);
    volumeUnit_ = AddLabel(96, 64, 126, 71, 82, 0x2041);
    volumeCaption_ = AddCaption(56, 485, 0x2041);
    minLabel_ = AddLabel(70, 48, 88, 55, 435);
    minutes_ = AddField(38, 48, 69, 55, kMinutesId, 481);
    modeCaption_ = AddCaption(40, 482, 0x2041);
    AddHeader();
    // These moves make the list follow the rows: output limit, hand limit, mode caption, minutes,
    // seconds. The hand limit has to move first, because the output limit is then placed against
    // it.
    InsertAfter(seconds_, minutes_);
    InsertBefore(handLimit, modeCaption_);
    InsertBefore(outputLimit, handLimit);
}

void P24_OutputMode_Flow::Refresh(int type) {
    bool flow = type == kRelayFlowBasedFeed;
    bool fixed = flow || type == kRelayFeedAfterARelayFixTime;
    // A kRelayFeedWithAnRelay relay matches none of the three flags, so only its time limits stay
    // on the screen.
    bool byShare = fixed || type == kRelayFeedAfterARelayPerc;
    ShowRow(flow, {volume_}, {volumeCaption_, volumeUnit_});
    ShowRow(fixed, {seconds_}, {minLabel_, secLabel_});
    ShowRow(byShare, {minutes_}, {modeCaption_});

    const String* section = nullptr;
    if (String* key = OnTimeKey(type, section))
        ShowMinSec(minutes_, seconds_, ReadSetting(*section, ForRelay(*key, RelayDigit())));
    else if (type == kRelayFeedAfterARelayPerc)
        ShowValue(minutes_, a_sFeedAfterRelays, KXPctTime, 4);
    ShowValue(volume_, a_sFlowBasedFeeds, IXUnitVolume2Tigger, 5);
    volumeUnit_->DataSet(LiquidUnit());
    // For other types the caption stays 0 and the old text is kept, which doesn't show because
    // ShowRow has hidden that row.
    WORD caption = flow ? 484 : type == kRelayFeedAfterARelayPerc ? 482 : type == kRelayFeedAfterARelayFixTime ? 483 : 0;
    if (caption) modeCaption_->DataSet(LookupString(caption));
}

bool P24_OutputMode_Flow::Store(WORD id, int type) {
    switch (id) {
        case kVolumeId:
            StoreValue(volume_, a_sFlowBasedFeeds, IXUnitVolume2Tigger);
            return true;
        // An edit in either half stores the whole duration from both fields. A feed by share uses
        // the minutes field alone, as a plain percentage.
        case kMinutesId:
        case kSecondsId: {
            const String* section = nullptr;
            if (String* key = OnTimeKey(type, section))
                StoreMinSec(minutes_, seconds_, *section, *key);
            else if (type == kRelayFeedAfterARelayPerc)
                StoreValue(minutes_, a_sFeedAfterRelays, KXPctTime);
            return true;
        }
        default:
            return false;
    }
}
