/*
 * Holds what the relay setup screens share: reading and storing settings for the selected relay,
 * checking entries, and the ModeScreen base window. A refresh mark drives the display:
 * UpdateLiveData takes it, lets the derived screen fill its rows through Refresh, then fills the
 * name, title and time limits itself. A finished edit comes in through Message, goes to the time
 * limits first and then to the derived Store, and is checked before it is stored. A refused entry
 * shows its reason in the field until a timer brings the stored values back.
 */
#include "panel/setup/setup_frame.h"

#include <climits>
#include <cstdio>
#include <cstdlib>

#include "control/relay_type.h"
#include "core/acf_trigger.h"
#include "core/acf_vocab.h"
#include "core/globals.h"
#include "core/section.h"
#include "core/trace.h"
#include "panel/gui_port.h"
#include "panel/kit/peg_fonts.h"
#include "panel/kit/peg_message_queue.h"
#include "panel/output_texts.h"
#include "panel/window_registry.h"

// Both names are writable arrays because the X at index 1 is overwritten with the relay digit.
// Their sizes fit the text and its terminating zero exactly.
char RXHandTimeLimit[16] = "RXHandTimeLimit";
char RXOutputTimeLimit[18] = "RXOutputTimeLimit";

namespace {
String RXName("RXName");
constexpr long kRefusalTicks = 50;  // a refusal shows for 5 s

// Text without a leading number gives 0, so an empty setting reads as zero.
long Whole(const String& text) { return strtol(text.c_str(), nullptr, 10); }
}  // namespace

void MarkPanelRefresh() { gFlags.change[kChgPanel].store(1); }
// Taking the mark uses it up, so one mark leads to one re-read.
bool TakePanelRefresh() { return gFlags.TakeChange(kChgPanel); }


// PegRelay counts from 0 and the digit from 1, so 2 gives '3'. A value outside 0 to 7 falls back
// to relay 1.
char RelayDigit() { return static_cast<char>('1' + (PegRelay >= 0 && PegRelay < 8 ? PegRelay : 0)); }

// Before any settings are loaded the relay counts as unused.
int ShownRelayType() { return gData.acf ? GetRelayType(RelayDigit() - '0', *gData.acf) : kRelayNotUsed; }

String& ForRelay(String& tmpl, char digit, int at) {
    // The digit is written into the caller's template, which keeps it afterwards, so the digit
    // must be set again before each use. Relay 3 turns RXName into R3Name. An index outside the
    // text leaves the key as it was.
    if (at >= 0 && at < tmpl.length) tmpl[at] = digit;
    return tmpl;
}

String ReadSetting(const String& section, const String& key) {
    return gData.acf ? gData.acf->getFieldValue(section, key) : String();
}

bool StoreSetting(const String& section, const String& key, const String& value) {
    if (!gData.acf) return false;
    // A negative result means the edit wasn't taken. The mark then makes the screen read the
    // stored value again in place of the typed one.
    if (gData.acf->editField(section, key, value) < 0) {
        MarkPanelRefresh();
        return false;
    }
    TriggerACFReadAndWrite();
    return true;
}

const char* LiquidUnit() {
    // Only the exact letters count; other cases and an empty value are m3.
    String liquid = ReadSetting(a_sGlobalUnits, a_fLiquidUnits);
    return LookupString(liquid == "L" ? 99 : liquid == "G" ? 39 : 357);
}

String Padded(String text, int width) {
    text.pad(width, ' ');
    return text;
}

String Trimmed(PegThing* field) {
    String text(field ? field->DataGet() : nullptr);
    text.trim_white();
    return text;
}

void ShowMinSec(PegString* minutes, PegString* seconds, const String& stored, int minWidth, int secWidth) {
    // 125 seconds show as 2 and 5. An empty setting shows as 0 and 0.
    long total = Whole(stored);
    minutes->DataSet(Padded(String(total / 60), minWidth).c_str());
    seconds->DataSet(Padded(String(total % 60), secWidth).c_str());
}

long MinSecSeconds(PegThing* minutes, PegThing* seconds) {
    // Any numbers are taken, seconds of 60 or more too; the sum is kept
    // within what the readers' whole numbers hold.
    long long m = Whole(Trimmed(minutes));
    // The minutes are limited before the multiplication, which could overflow where long has 64
    // bits. The + 1 keeps the limit just past the range: with a 32-bit int it is 35791395, or
    // 2147483700 seconds, so the final check still cuts the sum to INT_MAX.
    if (m > INT_MAX / 60 + 1) m = INT_MAX / 60 + 1;
    if (m < INT_MIN / 60 - 1) m = INT_MIN / 60 - 1;
    long long s = Whole(Trimmed(seconds));
    if (s > INT_MAX) s = INT_MAX;
    if (s < INT_MIN) s = INT_MIN;
    long long total = m * 60 + s;
    if (total > INT_MAX) total = INT_MAX;
    if (total < INT_MIN) total = INT_MIN;
    return static_cast<long>(total);
}

String MinSecText(PegThing* minutes, PegThing* seconds) { return String(MinSecSeconds(minutes, seconds)); }

// Returns null for an acceptable entry, otherwise the text to show in its place. Digits, one point
// and one leading minus are allowed, so 1.5 passes, while 1.2.3 and +4 don't. The text must be
// trimmed first, because a blank counts as a wrong character.
const char* EntryRefusal(const String& trimmed, EntryKind kind) {
    const char* p = trimmed.c_str();
    // An empty entry is accepted and is stored as an empty value.
    if (!*p) return nullptr;
    bool negative = *p == '-';
    if (negative) ++p;
    int digits = 0, points = 0;
    for (; *p; ++p) {
        if (*p >= '0' && *p <= '9')
            ++digits;
        else if (*p == '.' && ++points == 1)
            continue;
        else
            return kind == EntryKind::Time ? "Invalid time" : "Invalid number";
    }
    // This catches a lone minus or point, which the loop lets through.
    if (digits == 0) return kind == EntryKind::Time ? "Invalid time" : "Invalid number";
    if (negative && kind == EntryKind::Time) return "Invalid time";
    return nullptr;
}

const char* MinSecRefusal(PegThing* minutes, PegThing* seconds, PegThing** refused) {
    // Minutes are checked first, so if both halves are wrong the minutes field gets the message. A
    // missing field is skipped.
    for (PegThing* f : {minutes, seconds}) {
        if (!f) continue;
        if (const char* why = EntryRefusal(Trimmed(f), EntryKind::Time)) {
            if (refused) *refused = f;
            return why;
        }
    }
    return nullptr;
}

void FieldRefusal::Show(PegThing* owner, PegString* field, const String& key, const char* text) {
    Trace(1, "%s refused at the panel: %s", key.c_str(), text);
    // An earlier refusal is ended first, so there is one pending field and one timer at a time.
    // This must come before field_ is set, since End clears it.
    End(owner);
    field_ = field;
    field->DataSet(text);
    field->Draw();
    if (owner->MessageQueue()) owner->MessageQueue()->SetTimer(owner, kTimer, kRefusalTicks, 0);
}

// Returns the field that was showing a refusal, or null if there was none, so the caller can tell
// whether anything was pending.
PegString* FieldRefusal::End(PegThing* owner) {
    PegString* field = field_;
    if (!field) return nullptr;
    field_ = nullptr;
    if (owner->MessageQueue()) owner->MessageQueue()->KillTimer(owner, kTimer);
    return field;
}

void ShowRow(bool shown, std::initializer_list<PegThing*> stops, std::initializer_list<PegThing*> labels) {
    // Fields also enter or leave the focus order, so the focus can't land on a hidden one. Labels
    // are only shown or hidden.
    for (PegThing* t : stops) shown ? ShowAndTAB(t) : HideAndUNTAB(t);
    for (PegThing* t : labels) shown ? Show(t) : Hide(t);
}

SetupSignal DecodeSignal(const PegMessage& mesg) {
    if (mesg.wType < FIRST_SIGNAL) return {false, 0, 0};
    // A signal packs the control's id and a code as id * 16 + code above FIRST_SIGNAL. An offset
    // of 38419 gives id 2401 and code 3.
    WORD n = static_cast<WORD>(mesg.wType - FIRST_SIGNAL);
    return {true, static_cast<WORD>(n / 16), static_cast<WORD>(n % 16)};
}

// ---- the mode screen window

ModeScreen::ModeScreen(SIGNED x, SIGNED y, int height)
    : Live(PegRect(x, y, x + 127, y + height - 1), FF_NONE), x_(x), y_(y) {
    RemoveStatus(PSF_SIZEABLE | PSF_MOVEABLE);
}

PegRect ModeScreen::At(int left, int top, int right, int bottom) const {
    return PegRect(x_ + left, y_ + top, x_ + right, y_ + bottom);
}

PegPrompt* ModeScreen::AddCaption(int top, WORD text, WORD style, WORD id) {
    auto* p = new PegPrompt(At(0, top, 127, top + 7), LookupString(text), id, style, &Terminal6pt);
    Add(p, false);
    return p;
}

PegPrompt* ModeScreen::AddLabel(int left, int top, int right, int bottom, WORD text, WORD style, WORD id) {
    auto* p = new PegPrompt(At(left, top, right, bottom), LookupString(text), id, style, &Terminal6pt);
    Add(p, false);
    return p;
}

PegString* ModeScreen::AddField(int left, int top, int right, int bottom, WORD id, WORD placeholder) {
    auto* f = new PegString(At(left, top, right, bottom), LookupString(placeholder), id, 0xA101, -1);
    f->SetFont(&Terminal6pt);
    f->EntryMode = 3;
    Add(f, false);
    return f;
}

PegString* ModeScreen::AddHandTimeLimit(int left, int top, int right, int bottom, WORD id) {
    // The pointer is kept so that the base class can fill and store this limit for the derived
    // screen, which needs no case for it.
    return handLimit_ = AddField(left, top, right, bottom, id, 26);
}

PegString* ModeScreen::AddOutputTimeLimit(int left, int top, int right, int bottom, WORD id) {
    return outputLimit_ = AddField(left, top, right, bottom, id, 26);
}

PegTextButton* ModeScreen::AddScheduleButton(int top, int bottom, WORD id) {
    schedule_ = new PegTextButton(At(0, top, 127, bottom), LookupString(430), id, 0x8049, &Terminal6pt);
    Add(schedule_, false);
    return schedule_;
}

void ModeScreen::AddHeader(WORD titleStyle, WORD titleId, WORD nameId) {
    title_ = new PegPrompt(At(73, 0, 127, 7), LookupString(414), titleId, titleStyle, &Amiga6pt);
    Add(title_, false);
    name_ = new PegPrompt(At(0, 0, 72, 7), LookupString(359), nameId, 0x2041, &Amiga6pt);
    Add(name_, false);
}

void ModeScreen::ShowValue(PegString* field, const String& section, String& key, int width, int at) {
    field->DataSet(Padded(ReadSetting(section, ForRelay(key, RelayDigit(), at)), width).c_str());
}

bool ModeScreen::StoreValue(PegString* field, const String& section, String& key, int at, EntryKind kind) {
    String text = Trimmed(field);
    // The digit goes in before the check, because a refusal reports the key as well.
    ForRelay(key, RelayDigit(), at);
    if (const char* why = EntryRefusal(text, kind)) {
        Refuse(field, key, why);
        return false;
    }
    // The result is true only when the entry passed the check and the settings took the edit.
    return StoreSetting(section, key, text);
}

bool ModeScreen::StoreMinSec(PegString* minutes, PegString* seconds, const String& section, String& key) {
    ForRelay(key, RelayDigit());
    PegThing* refused = nullptr;
    if (const char* why = MinSecRefusal(minutes, seconds, &refused)) {
        Refuse(refused == minutes ? minutes : seconds, key, why);
        return false;
    }
    // The pair is stored as one number of seconds, so 2 and 5 become 125, which ShowMinSec splits
    // again.
    return StoreSetting(section, key, MinSecText(minutes, seconds));
}

void ModeScreen::Refuse(PegString* field, const String& key, const char* reason) {
    refusal_.Show(this, field, key, reason);
}

String ModeScreen::ShowUnits(std::initializer_list<PegPrompt*> labels) {
    String units;
    // GetUnits gets the relay counted from 0, so digit '3' is passed as 2.
    GetUnits(units, RelayDigit() - '1');
    for (PegPrompt* p : labels) p->DataSet(units.c_str());
    return units;
}

bool ModeScreen::StoreTimeLimit(WORD id) {
    char* key = handLimit_ && id == handLimit_->Id()       ? RXHandTimeLimit
                : outputLimit_ && id == outputLimit_->Id() ? RXOutputTimeLimit
                                                           : nullptr;
    // False lets Message offer the id to the derived screen's Store.
    if (!key) return false;
    key[1] = RelayDigit();
    // A negative hand limit would make the control refuse Hand for good.
    PegString* field = key == RXHandTimeLimit ? handLimit_ : outputLimit_;
    String text = Trimmed(field);
    if (const char* why = EntryRefusal(text, EntryKind::Time))
        Refuse(field, String(key), why);
    else
        StoreSetting(a_sRelays, String(key), text);
    // The id was a time limit, so the edit is finished here whether it was stored or refused.
    return true;
}

void ModeScreen::UpdateLiveData() {
    // Without a mark no setting is read, so text being typed isn't overwritten by a routine
    // update.
    if (!TakePanelRefresh()) {
        if (redrawAlways_) Draw();
        return;
    }
    int type = ShownRelayType();
    // The type is kept for Message, so that an edit can be stored under the keys its field was
    // filled from.
    refreshedType_ = type;
    Refresh(type);
    char digit = RelayDigit();
    if (name_) name_->DataSet(ReadSetting(a_sRelays, ForRelay(RXName, digit)).c_str());
    if (title_) title_->DataSet((String("R") + digit + " Set").c_str());
    // The limits apply to every relay type, so they are filled here and not in each Refresh. A
    // screen without one of them has a null pointer.
    for (PegString* f : {outputLimit_, handLimit_}) {
        if (!f) continue;
        char* key = f == handLimit_ ? RXHandTimeLimit : RXOutputTimeLimit;
        key[1] = digit;
        f->DataSet(Padded(ReadSetting(a_sRelays, String(key)), 5).c_str());
    }
    Draw();
}

int ModeScreen::Message(const PegMessage& mesg) {
    SetupSignal s = DecodeSignal(mesg);
    if (s.is && s.code == PSF_CLICKED && schedule_ && s.id == schedule_->Id()) {
        ChangeWindowWithPushTo(W_TIMER_SCHEDULE);
        return 0;
    }
    // The time limits are tried first, and Store is called only if the id isn't one of them. With
    // keepType_ set, the type of the last refresh picks the keys, so a relay type changed since
    // then can't send the entry to a setting the field wasn't showing. An id nobody claims goes on
    // to the base class.
    if (s.is && s.code == PSF_TEXT_EDITDONE && (StoreTimeLimit(s.id) || Store(s.id, keepType_ ? refreshedType_ : ShownRelayType())))
        return 0;
    return Live::Message(mesg);
}

void ModeScreen::BeforeShow() {
    // PegRelay may have changed since the last show, so everything is read again for the relay now
    // selected.
    MarkPanelRefresh();
}

void ModeScreen::AfterHide() {
    // Ending the refusal also stops its timer, so it can't fire for a hidden screen. The message
    // text itself is replaced by the re-read at the next show.
    refusal_.End(this);
}

int ModeScreen::OtherTimer(const PegMessage& mesg) {
    // The stored values come back into every field.
    if (mesg.iData == FieldRefusal::kTimer && refusal_.End(this)) MarkPanelRefresh();
    // A mark set just above is taken by this call, so the stored values return at once. For other
    // timers this is an ordinary live update.
    UpdateLiveData();
    return 0;
}
