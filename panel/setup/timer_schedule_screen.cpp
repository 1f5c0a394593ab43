/*
 * Shows one event of a relay's schedule at a time and lets its on-time be edited. Refresh picks
 * the section, the table and the event count from the relay type, reloads both tables, keeps or
 * replaces current_, and redraws through UpdateScheduleView. Step moves current_ among the enabled
 * events, driven by the focus keys that Message intercepts. Store writes the on-time under the key
 * built from current_, so daily_, section_, count_ and current_ must stay in step with each other.
 */
#include "panel/setup/timer_schedule_screen.h"

#include "control/relay_type.h"
#include "core/acf_trigger.h"
#include "core/acf_vocab.h"
#include "core/sysutil.h"
#include "panel/gui_port.h"
#include "panel/kit/peg_fonts.h"
#include "panel/kit/peg_presentation.h"

namespace {
enum : WORD {
    kSecondsId = 3005,
    kMinutesId = 3007,
};

// Relay digit at 1, event letter at 3; relay digit at 1, week at 3, day at 5.
char RxAyA[] = "RxAyA";
char RxWyDzA[] = "RxWyDzA";

const char* const WeekdayList[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const Weekdays[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// Patches the shared buffer and returns it, so the text lasts only until the next call. Relay 2
// with event 3 gives R2ADA.
const char* DailyKey(int event) {
    RxAyA[1] = RelayDigit();
    RxAyA[3] = static_cast<char>('A' + event);
    return RxAyA;
}

// Splits the flat index into week and day, both counted from 1 in the key: for relay 2, event 9 is
// week 9 / 7 + 1 = 2 and day 9 % 7 + 1 = 3, which gives R2W2D3A. Day 1 is Sunday, in line with
// WeekdayList.
const char* WeeklyKey(int event) {
    RxWyDzA[1] = RelayDigit();
    RxWyDzA[3] = static_cast<char>('1' + event / 7);
    RxWyDzA[5] = static_cast<char>('1' + event % 7);
    return RxWyDzA;
}

void ReadEvent(ScheduleEvent& e, const String& section, const char* key) {
    char enable, ampm;
    int hour, minute;
    long seconds;
    parse_add_string(ReadSetting(section, String(key)).c_str(), enable, hour, minute, ampm, seconds);
    e.enabled = enable == 'y';
    String mm(minute);
    mm.pad(2, '0');
    // ampm is a single letter, so the M is added here: 8, 5 and P become 8:05 PM.
    e.time = String(hour) + ":" + mm + " " + ampm + "M";
    e.onTime = static_cast<int>(seconds);
}
}  // namespace

P30_TimerModeSchedule::P30_TimerModeSchedule(SIGNED x, SIGNED y)
    : ModeScreen(x, y), section_(&a_sBioTimers) {
    // Bottom row first and nothing re-linked: the two fields are the only
    // focus stops.
    AddLabel(0, 56, 127, 63, 438, 0x41, 3003);
    AddLabel(0, 48, 127, 55, 437, 0x41, 3004);
    seconds_ = AddField(108, 37, 127, 44, kSecondsId, 26);
    AddLabel(76, 37, 107, 44, 436, 0x41, 3006);
    minutes_ = AddField(41, 37, 72, 44, kMinutesId, 26);
    AddLabel(5, 37, 36, 44, 435, 0x41, 3008);
    AddLabel(0, 28, 93, 35, 434, 0x41, 3009);
    timeOfDay_ = AddLabel(78, 19, 127, 26, 433, 0x41, 3010);
    AddLabel(0, 19, 67, 26, 432, 0x41, 3011);
    eventLabel_ = new PegString(At(43, 11, 127, 18), LookupString(26), 3012, 0xA001);
    eventLabel_->SetFont(&Terminal6pt);
    Add(eventLabel_, false);
    AddLabel(0, 11, 37, 18, 431, 0x41, 3013);
    AddHeader(0x2041, 3001, 3002);
    EditByRefreshedType();
    RedrawEveryTick();
}

// Loads both tables in full whatever the relay type. The weekly one comes from *section_, which
// serves timers and spikes alike, so Refresh must choose the section before it calls this.
void P30_TimerModeSchedule::ReadTimerSchedule() {
    for (int i = 0; i < kDailyEvents; ++i) {
        ReadEvent(dailyEvents_[i], a_sBioTimers, DailyKey(i));
        dailyEvents_[i].label = String(static_cast<char>('A' + i));
    }
    for (int i = 0; i < kWeeklyEvents; ++i) {
        ReadEvent(weeklyEvents_[i], *section_, WeeklyKey(i));
        weeklyEvents_[i].label = String(LookupString(439)) + String(i / 7 + 1) + " " + WeekdayList[i % 7];
    }
}

void P30_TimerModeSchedule::Refresh(int type) {
    // Taken before the switch changes daily_, because an index into one table means nothing in the
    // other.
    bool wasDaily = daily_;
    switch (type) {
        case kRelaySpike1Wk: case kRelaySpike2Wk: case kRelaySpike4Wk:
            section_ = &a_sSpikeWeeklySetpoints;
            daily_ = false;
            count_ = type == kRelaySpike1Wk ? 7 : type == kRelaySpike2Wk ? 14 : 28;
            break;
        case kRelayBioDailyTimer:
            section_ = &a_sBioTimers;
            daily_ = true;
            count_ = kDailyEvents;
            break;
        case kRelayBio1WeekTimer: case kRelayBio2WeekTimer: case kRelayBio4WeekTimer:
            section_ = &a_sBioTimers;
            daily_ = false;
            count_ = type == kRelayBio1WeekTimer ? 7 : type == kRelayBio2WeekTimer ? 14 : 28;
            break;
        default:
            // With a count of 0, Step finds nothing and the view falls back to its empty state.
            count_ = 0;
            current_ = -1;
            break;
    }
    ReadTimerSchedule();
    // The event in view stays, even when it was disabled elsewhere, unless
    // the schedule it belongs to is gone: another kind, or a shorter week
    // cycle that no longer has it.
    if (daily_ != wasDaily || current_ < 0 || current_ >= count_) {
        // From -1 the first step forward lands on index 0, so the search begins with the first
        // event.
        current_ = -1;
        FindNextEvent();
    }
    UpdateScheduleView();
}

void P30_TimerModeSchedule::Step(int by) {
    if (current_ >= count_) current_ = -1;
    const ScheduleEvent* table = Table();
    // At most count_ moves, so the loop ends even if no event is enabled, and a lone enabled event
    // is found again on the last one. With 7 events, going forward from 6 wraps to 0 and going
    // back from 0 wraps to 6.
    for (int tries = 0; tries < count_; ++tries) {
        current_ += by;
        if (current_ >= count_) current_ = 0;
        if (current_ < 0) current_ = count_ - 1;
        if (table[current_].enabled) return;
    }
    current_ = -1;
}

void P30_TimerModeSchedule::GotoNextEvent() {
    FindNextEvent();
    UpdateScheduleView();
}

void P30_TimerModeSchedule::GotoPreviousEvent() {
    FindPreviousEvent();
    UpdateScheduleView();
}

void P30_TimerModeSchedule::UpdateScheduleView() {
    if (current_ < 0 || current_ >= count_) {
        eventLabel_->DataSet(LookupString(440));
        timeOfDay_->DataSet(" ");
        minutes_->DataSet(" ");
        seconds_->DataSet(" ");
    } else {
        const ScheduleEvent& e = Table()[current_];
        // A one-week cycle names its days in full.
        eventLabel_->DataSet(count_ < 8 ? Weekdays[current_] : e.label.c_str());
        timeOfDay_->DataSet(e.time.c_str());
        // An on-time of 135 s shows as 2 and 15.
        minutes_->DataSet(Padded(String(e.onTime / 60), 4).c_str());
        seconds_->DataSet(Padded(String(e.onTime % 60), 2).c_str());
    }
    Draw();
}

bool P30_TimerModeSchedule::Store(WORD id, int) {
    if (id != kMinutesId && id != kSecondsId) return false;
    // With no event in view there is no key to write to, so the ENTER is used up without storing.
    if (current_ < 0 || current_ >= count_) return true;
    PegThing* refused = nullptr;
    if (const char* why = MinSecRefusal(minutes_, seconds_, &refused)) {
        Refuse(refused == minutes_ ? minutes_ : seconds_, daily_ ? DailyKey(current_) : WeeklyKey(current_), why);
        return true;
    }
    long seconds = MinSecSeconds(minutes_, seconds_);
    if (daily_)
        update_timer_ontime(a_sBioTimers.c_str(), DailyKey(current_), seconds);
    else
        update_timer_ontime(section_->c_str(), WeeklyKey(current_), seconds);
    // This path does not go through StoreSetting, so the re-read and write have to be triggered
    // here.
    TriggerACFReadAndWrite();
    return true;
}

int P30_TimerModeSchedule::Message(const PegMessage& mesg) {
    switch (mesg.wType) {
        case PM_CURRENT:
            // Every opening starts at the first enabled event.
            current_ = -1;
            return ModeScreen::Message(mesg);
        case PM_TAB:
        case PM_BACKTAB: {
            // The kit has already moved the focus: wrapping round from the
            // last field is NEXT, from the first one PREV.
            bool next = mesg.wType == PM_TAB;
            PegString* stay = next ? seconds_ : minutes_;
            PegPresentationManager* pm = Presentation();
            // TAB from minutes has arrived in seconds, which equals stay, so it is an ordinary
            // move. TAB from seconds has wrapped to minutes, so the focus is put back in seconds
            // and the next event comes into view. BACKTAB mirrors this with minutes.
            if (pm && pm->GetInputThing() == stay) return PegWindow::Message(mesg);
            if (pm) pm->MoveFocusTree(stay);
            next ? GotoNextEvent() : GotoPreviousEvent();
            return 0;
        }
        default:
            return ModeScreen::Message(mesg);
    }
}
