// What every totalising meter shares: the total kept as a value and its
// complement in the board's FRAM, the increment rule, the reset date stamp
// and the daily reset time.
#pragma once
#include <cstdint>

#include "core/String.h"

// A FRAM pair: the value is written first and the complement second, so the
// complement always holds the last total whose write completed.
struct FramPair {
    unsigned short value;
    unsigned short copy;
};

// The total kept at the pair. false when no usable total is kept there (a
// total that is negative or not a finite number is not usable). A pair that
// disagrees is logged by the FRAM layer; the committed half is used when the
// value could not be read as a total or when a cut between the two writes
// explains the pair, the value half when only the complement is beyond use,
// and the pair is written whole again. Any other disagreement gives false.
// maxStep is the most one save of the meter can add: a cut explains no wider
// gap.
bool LoadFramTotal(FramPair pair, float& total, float maxStep);
void StoreFramTotal(FramPair pair, float total);

// A total plus an increment: an invalid increment (at or below the invalid
// marker, or not a finite number) leaves it alone, a valid one replaces a
// negative ("not started") total and is added to any other.
float AddIncrement(float total, float increment);

// The present local time in the configured date format, written into the
// key as the reset date, with the configuration write asked for in 60 s
// (sooner for a reset of a damaged total, whose date must not be lost).
String StampResetDate(const String& section, const String& key, int writeInSeconds = 60);
// The write delay of the reset date of a damaged total.
constexpr int kDamagedTotalWriteSeconds = 1;
// The most counts one read of a board counter gives.
constexpr float kMaxCountsPerRead = 65535.0f;

// A daily reset time read from its "y"/"n" switch and "h,m,A|P" text:
// hour and minute, both -1 when the switch is off.
void ReadDailyReset(const String& section, const String& onKey, const String& timeKey, int16_t& hour,
                    int16_t& minute);
