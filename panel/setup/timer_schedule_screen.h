// The event schedule of a biocide timer or spike relay, one enabled event
// at a time: NEXT in the seconds field and PREV in the minutes field step
// through the enabled events, ENTER in either stores the event's on-time.
#pragma once
#include "panel/setup/setup_frame.h"

struct ScheduleEvent {
    bool enabled = false;
    String label;  // the letter, or "Week2 Tue"
    String time;   // "8:05 PM"
    int onTime = 0;  // s
};

class P30_TimerModeSchedule : public ModeScreen {
public:
    static constexpr int kDailyEvents = 20;
    static constexpr int kWeeklyEvents = 28;

    P30_TimerModeSchedule(SIGNED x = 0, SIGNED y = 0);
    int Message(const PegMessage& mesg) override;

    void ReadTimerSchedule();
    void FindNextEvent() { Step(1); }
    void FindPreviousEvent() { Step(-1); }
    void GotoNextEvent();
    void GotoPreviousEvent();
    void UpdateScheduleView();

protected:
    void Refresh(int type) override;
    bool Store(WORD id, int type) override;

private:
    void Step(int by);
    const ScheduleEvent* Table() const { return daily_ ? dailyEvents_ : weeklyEvents_; }

    PegString* seconds_;
    PegString* minutes_;
    PegPrompt* timeOfDay_;
    PegString* eventLabel_;
    int current_ = -1;  // index into the table in use, -1 none
    const String* section_;
    bool daily_ = false;
    int count_ = 0;
    ScheduleEvent dailyEvents_[kDailyEvents];
    ScheduleEvent weeklyEvents_[kWeeklyEvents];
};
