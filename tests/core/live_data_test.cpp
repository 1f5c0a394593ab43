/*
 * Pins the start values of the live data and status blocks, so that a reader who comes before the
 * first measurement can tell "no value yet" from a real reading. The test builds a fresh instance
 * of each block and walks its arrays, with no component running.
 */
#include "core/live_data.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Before any component has run, every value a reader might show reads "not
// available" (or "invalid" for the averages), never a plausible 0.
TEST(LiveDataTest, InitialValuesBeforeAnyComponentRan) {
    // make_unique value-initialises, so a member that has neither an initialiser nor a constructor
    // setting it can come out as 0. The comparisons below catch that wherever the marker is
    // required.
    auto dd = std::make_unique<DynamicData>();
    auto sv = std::make_unique<StatusData>();
    const float na = kValueNotAvailable;
    for (const SensorData& s : dd->sensor) {
        EXPECT_EQ(s.type, 0);
        EXPECT_EQ(s.condUnit, 0);
        EXPECT_EQ(s.temperatureUnit, 0);
        for (float v : {s.value, s.uncorrected, s.rawMean, s.temperature, s.temperatureUncorrected,
                        s.temperatureRawMean, s.slopeDeviation})
            EXPECT_EQ(v, na);
    }
    for (const FlowData& f : dd->analogFlow) EXPECT_TRUE(f.total == na && f.rate == na);
    for (const FlowData& f : dd->digitalFlow) EXPECT_TRUE(f.total == na && f.rate == na);
    // Pump strokes differ from the flows above: they start at a true 0, not at the marker.
    for (const PumpStrokeData& p : dd->pumpStroke) EXPECT_TRUE(p.status == 0 && p.rate == 0.0f && p.total == 0.0f);
    for (int i = 0; i < 8; ++i) {
        for (float v : {dd->relayVolume[i], dd->relayVolume2[i], dd->in420Raw[i], dd->in420mA[i],
                        dd->genericValue[i], dd->genericCurrent[i], dd->levelValue[i]})
            EXPECT_EQ(v, na) << i;
        // The week has a marker of its own, since it is compared as a whole number.
        EXPECT_EQ(dd->scheduleWeek[i], -1000001);
        EXPECT_EQ(dd->spikeMode[i] + dd->spikeSecsLeft[i], 0);
        EXPECT_EQ(dd->cycles[i], 0.0f);
        for (const AverageData* a : {&dd->genericAvg[i], &dd->levelAvg[i], &dd->flowRateAvg[i]})
            EXPECT_TRUE(a->average == kValueInvalid && a->minimum == kValueInvalid && a->maximum == kValueInvalid);
    }
    for (const AverageData& a : dd->sensorAvg) EXPECT_EQ(a.average, kValueInvalid);
    for (const Output420Data& o : dd->out420) EXPECT_TRUE(o.source == na && o.current == na);
    EXPECT_EQ(dd->rsi, na);
    EXPECT_EQ(dd->lsi, na);
    // These arrays are walked over nine entries, one more than the per-channel ones above.
    for (int i = 0; i < 9; ++i) EXPECT_EQ(dd->interlockActive[i] + dd->reserved[i] + dd->inputChangeSecs[i], 0);

    for (uint8_t b : sv->alarms.byte) EXPECT_EQ(b, 0);
    for (const OutStatus& o : sv->output) {
        EXPECT_EQ(o.mode, 1);  // off
        EXPECT_EQ(o.status + o.secsShown + o.onSecs + o.on + o.cycleActive, 0);
    }
    EXPECT_EQ(sv->commStatus, 0);
    EXPECT_EQ(sv->commText.length, 0);
}

}  // namespace
