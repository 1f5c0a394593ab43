// The scheduled events of the biocide and spike controls: the entry text
// "y,hour,minute,A|P,seconds", the 28 entries of a schedule (20 daily events,
// or a day of each week of a one-, two- or four-week cycle) and the check
// that finds the event due since the last check. An entry is handled once
// a period (the local day, or the week), and never twice in one minute:
// a control reset or re-read inside the event's minute does not dose again.
#pragma once
#include <ctime>

#include "core/String.h"

struct DayData {
    int minute = 0;    // minute of day
    int duration = 0;  // s; 0 = empty
    bool operator==(const DayData& o) const { return minute == o.minute && duration == o.duration; }
};

// The entry of an event text; an empty entry unless every field is as it
// should be.
DayData ParseAdditionEntry(const String& text);

class EventSchedule {
public:
    static constexpr int kEntries = 28;
    static constexpr int kDailyEvents = 20;
    enum Kind { Daily, Week1, Week2, Week4 };

    // Empties the entries; what was handled in this minute stays handled.
    void Clear(time_t now);
    // Reads the entries of `kind` for relay 0-7 from section (event keys
    // "RxAzA" for the daily kind, "RxWwDdA" else); true when any differs.
    bool Read(Kind kind, const String& section, int relay);
    // The entry that falls due between the last check and now, or -1; at
    // most once per second. Writes the cycle week (from 1) to *week.
    int Check(time_t now, int* week);
    // The week index (0-3) the weekly entry belongs to.
    static int WeekOf(int entry) { return entry / 7; }
    // The entry is handled in this period and in this minute.
    void MarkHandled(int entry, time_t now);
    // The settings changed: every entry is due again in this period, but
    // none handled in the minute of the last check.
    void Forget();

    Kind kind = Daily;
    DayData entry[kEntries];
    int doneMask = 0;
    time_t lastCheck = 0;
    int refusedMask = 0;  // entries whose refusal has been logged

private:
    DayData Entry(const String& section, const char* key, int i);
    void KeepThisMinute(time_t now);
    long handledMinute_[kEntries] = {};  // time / 60 + 1 of the last handling; 0 never
    int FindDaily(int from, int to);
};
