/*
 * Keeps a ring of recent samples for each live channel and publishes its average, minimum and
 * maximum. UpdateAverages feeds one reading per channel into its window, then stores the results
 * in the live data. Invalid readings take a slot too, so older samples age out while a channel
 * gives nothing usable.
 */
#include "control/averages.h"

#include "control/live_word.h"
#include "core/live_data.h"

CAveData AveData;

CAverage::CAverage()
    : filled(0), valid(0), next(0), samples{}, sum(0.0f), minimum(kValueInvalid), maximum(kValueInvalid) {}

// Starts from the sample just stored, which is known to be valid, and skips the invalid slots.
void CAverage::Rescan(float value) {
    minimum = maximum = value;
    for (int i = 0; i < filled; ++i) {
        float s = samples[i];
        if (!(s > kValueInvalid)) continue;
        if (s < minimum) minimum = s;
        if (s > maximum) maximum = s;
    }
}

void CAverage::AddEntry(float value) {
    bool full = filled == kAverageWindow;
    // Read before the slot is overwritten; it means something only once the ring is full.
    float leaving = samples[next];
    if (value > kValueInvalid) {
        if (minimum == kValueInvalid || minimum > value) minimum = value;
        if (maximum == kValueInvalid || maximum < value) maximum = value;
        bool rescan = false;
        if (full) {
            // With 3 as the minimum leaving and 4 arriving, the new minimum may be any stored
            // sample, so the ring is searched. If 2 arrives, it is already the minimum and no
            // search is needed.
            rescan = (leaving == minimum && value > minimum) || (leaving == maximum && value < maximum);
            if (leaving > kValueInvalid)
                sum -= leaving;
            else
                ++valid;
        } else {
            ++filled;
            ++valid;
        }
        samples[next] = value;
        next = (next + 1) % kAverageWindow;
        sum += value;
        if (rescan) Rescan(value);
    } else {
        if (full) {
            if (leaving > kValueInvalid) {
                sum -= leaving;
                --valid;
            }
        } else {
            ++filled;
        }
        samples[next] = kValueInvalid;
        next = (next + 1) % kAverageWindow;
    }
}

// Divides by the valid samples only: 2, 4 and an invalid one give 3.
float CAverage::Average() const {
    return valid == 0 ? kValueInvalid : sum / static_cast<float>(static_cast<uint32_t>(valid));
}

CAveData::CAveData() : taken(0) {
    auto clear = [](AverageData& a) { a.average = a.minimum = a.maximum = kValueInvalid; };
    for (auto& a : DD.sensorAvg) clear(a);
    for (auto& a : DD.genericAvg) clear(a);
    for (auto& a : DD.levelAvg) clear(a);
    for (auto& a : DD.flowRateAvg) clear(a);
    DD.averageHours = 0;
}

void CAveData::UpdateAverages() {
    for (int w = 0; w < kWindows; ++w) {
        float source;
        AverageData* out;
        // One index runs through four groups of channels; w = 13, for example, is levelValue[1].
        if (w < 4) {
            source = LiveLoad(DD.sensor[w].value), out = &DD.sensorAvg[w];
        } else if (w < 12) {
            source = LiveLoad(DD.genericValue[w - 4]), out = &DD.genericAvg[w - 4];
        } else if (w < 20) {
            source = LiveLoad(DD.levelValue[w - 12]), out = &DD.levelAvg[w - 12];
        } else {
            source = LiveLoad(DD.analogFlow[w - 20].rate), out = &DD.flowRateAvg[w - 20];
        }
        CAverage& a = windows[w];
        a.AddEntry(source);
        LiveStore(out->average, a.Average());
        LiveStore(out->minimum, a.Minimum());
        LiveStore(out->maximum, a.Maximum());
    }
    // Stops at the window length, as the averages never reach further back.
    if (taken < kAverageWindow) ++taken;
    LiveStore(DD.averageHours, taken / 6);
}
