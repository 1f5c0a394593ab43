// Input alarms switch on past their limit and off only past a release
// point; a limit of 0 switches the alarm off.
#pragma once

inline bool NextHighAlarm(bool active, float value, float limit, float release) {
    if (limit == 0.0f) return false;
    return active ? value > release : value > limit;
}

inline bool NextLowAlarm(bool active, float value, float limit, float release) {
    if (limit == 0.0f || value == -1000000.0f) return false;
    return active ? value < release : value < limit;
}
