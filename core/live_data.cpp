// Initial values of the live records: every measured value reads "not
// available" until its component has run once.
#include "core/live_data.h"

#include <cstddef>

namespace {
// The constructors give the shared live records their start values, so readers find marker values
// before the first measurement. Measured floats mostly start as not available, while states and
// timers mostly start at zero. Fill covers a whole array by its deduced size, and its value must
// have exactly the element type, hence the cast for the schedule weeks.
template <typename T, size_t N>
void Fill(T (&a)[N], T v) {
    for (auto& x : a) x = v;
}

// Averages start with the invalid marker, -1000000, not with -1000001.
constexpr AverageData kNoAverage = {kValueInvalid, kValueInvalid, kValueInvalid};
}  // namespace

SensorData::SensorData()
    : type(0),
      condUnit(0),
      value(kValueNotAvailable),
      uncorrected(kValueNotAvailable),
      rawMean(kValueNotAvailable),
      temperature(kValueNotAvailable),
      temperatureUncorrected(kValueNotAvailable),
      temperatureRawMean(kValueNotAvailable),
      temperatureUnit(0),
      slopeDeviation(kValueNotAvailable),
      reserved{} {}

FlowData::FlowData() : total(kValueNotAvailable), rate(kValueNotAvailable) {}

PumpStrokeData::PumpStrokeData() : status(0), rate(0.0f), total(0.0f) {}

// Mode 1 is off, so an output does not start in hand or auto.
OutStatus::OutStatus() : status(0), secsShown(0), onSecs(0), mode(1), on(0), cycleActive(0), pad{} {}

// Plain arrays left out of the initializer list hold undefined values until the body fills them,
// so a new one needs an entry in either place.
DynamicData::DynamicData()
    : inputChangeSecs{},
      spikeMode{},
      spikeSecsLeft{},
      cycles{},
      interlockActive{},
      reserved{},
      pad1{},
      averageHours(0),
      rsi(kValueNotAvailable),
      lsi(kValueNotAvailable) {
    Fill(relayVolume, kValueNotAvailable);
    Fill(relayVolume2, kValueNotAvailable);
    Fill(scheduleWeek, static_cast<int32_t>(-1000001));
    Fill(in420Raw, kValueNotAvailable);
    Fill(in420mA, kValueNotAvailable);
    Fill(genericValue, kValueNotAvailable);
    Fill(genericCurrent, kValueNotAvailable);
    Fill(levelValue, kValueNotAvailable);
    Fill(out420, Output420Data{kValueNotAvailable, kValueNotAvailable});
    Fill(sensorAvg, kNoAverage);
    Fill(genericAvg, kNoAverage);
    Fill(levelAvg, kNoAverage);
    Fill(flowRateAvg, kNoAverage);
}

StatusData::StatusData()
    : alarms{},
      sensorStatus{},
      temperatureStatus{},
      genericStatus{},
      levelStatus{},
      analogFlowStatus{},
      digitalFlowStatus{},
      out420Status{},
      digitalInput{},
      statusByte{},
      commStatus(0),
      reserved{} {}
