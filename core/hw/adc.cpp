/*
 * Samples the sensor boards and 4-20 mA inputs on its own thread and publishes the values through
 * atomics, so readers need no lock. ADCInit starts the loop; each ADCPass reads every sensor board
 * and one 4-20 mA input. Store checks a sensor word, keeps it as the latest value and feeds the
 * ring that GetADCAve averages. The loop ends when the system state becomes upgrading, and
 * sampling resumes only through another ADCInit.
 */
#include "core/hw/adc.h"

#include "core/globals.h"
#include "core/hw/cci_b.h"
#include "core/thread.h"

CADC ADC;

namespace {
constexpr auto kRelaxed = std::memory_order_relaxed;
constexpr float kInvalidFloat = -1000000.0f;

void ADCConversionThread(void* arg) {
    static_cast<CADC*>(arg)->ADCConversionManagerTask();
    _endthread();
}
}  // namespace

CADC::CADC() {
    for (int s = 0; s < kAdcSensors; ++s)
        for (int c = 0; c < kAdcChannels; ++c) {
            for (int i = 0; i < kAdcRing; ++i) rings[s][c][i].store(0, kRelaxed);
            latest[s][c].store(0, kRelaxed);
            position[s][c].store(kAdcRefill, kRelaxed);
            enabled[s][c].store(0, kRelaxed);
        }
    for (auto& v : latest420) v.store(0.0f, kRelaxed);
}

CADC::~CADC() = default;

// Equal top bits limit valid values to -16384..16383: 0x3FFF is 16383 and valid, 0x4000 is not.
bool CADC::ReadingValid(uint16_t word) { return ((word >> 15) & 1) == ((word >> 14) & 1); }

int32_t CADC::RawToData(uint16_t word) { return static_cast<int32_t>(static_cast<int16_t>(word)); }

bool CADC::InRange(int sensor, int channel) {
    return sensor >= 0 && sensor < kAdcSensors && channel >= 0 && channel < kAdcChannels;
}

void CADC::ADCInit() {
    settle.store(0, kRelaxed);
    // Set before the thread starts, so it cannot overwrite the false that the thread stores as it
    // ends.
    threadRunning.store(true);
    if (_beginthread(ADCConversionThread, 4096, this) != 0) threadRunning.store(false);
    for (auto& s : enabled)
        for (auto& c : s) c.store(1, kRelaxed);
}

float CADC::GetADCReading(int sensor, int channel) {
    if (!InRange(sensor, channel)) return kInvalidFloat;
    return static_cast<float>(latest[sensor][channel].load(kRelaxed));
}

float CADC::GetADCAve(int sensor, int channel) {
    if (!InRange(sensor, channel)) return kInvalidFloat;
    // An invalid latest reading hides the ring, whose samples date from before the fault.
    if (latest[sensor][channel].load(kRelaxed) == kAdcInvalid) return kInvalidFloat;
    return Average(rings[sensor][channel]);
}

float CADC::Get420In(int input) {
    if (input < 0 || input >= kAdc420Inputs) return kInvalidFloat;
    return latest420[input].load(kRelaxed);
}

float CADC::Get420InAve(int input) { return Get420In(input); }

void CADC::DisableADCBuffer(int sensor, int channel) {
    if (InRange(sensor, channel)) enabled[sensor][channel].store(0, kRelaxed);
}

void CADC::EnableADCBuffer(int sensor, int channel) {
    if (InRange(sensor, channel)) enabled[sensor][channel].store(1, kRelaxed);
}

float CADC::Average(const std::atomic<int32_t>* ring) {
    float sum = 0.0f;
    for (int i = 0; i < kAdcRing; ++i) sum += static_cast<float>(ring[i].load(kRelaxed));
    // The divisor must match kAdcRing. Twenty samples add up to at most 327680 in size, which a
    // float holds exactly.
    return sum / 20.0f;
}

void CADC::FillADCBuffer(int, int) {}

void CADC::Store(int s, int c, uint16_t word) {
    if (!ReadingValid(word)) {
        // One invalid word ends the history; the next valid one refills the ring.
        position[s][c].store(kAdcRefill, kRelaxed);
        latest[s][c].store(kAdcInvalid, kRelaxed);
        return;
    }
    int32_t value = RawToData(word);
    latest[s][c].store(value, kRelaxed);
    if (!enabled[s][c].load(kRelaxed)) {
        position[s][c].store(kAdcRefill, kRelaxed);
        return;
    }
    int32_t pos = position[s][c].load(kRelaxed);
    if (pos == kAdcRefill || pos < 0 || pos > kAdcRing) {
        // Filling every slot starts the average at the present level instead of mixing in samples
        // from before the gap.
        for (auto& slot : rings[s][c]) slot.store(value, kRelaxed);
        position[s][c].store(kAdcRing, kRelaxed);
        return;
    }
    // The ring is written downwards: after a refill the position is 20, so the next samples go to
    // 19, 18 and on to 0, then 19 again.
    pos = pos == 0 ? kAdcRing - 1 : pos - 1;
    rings[s][c][pos].store(value, kRelaxed);
    position[s][c].store(pos, kRelaxed);
}

void CADC::ADCConversion(int sensor) {
    if (sensor < 0 || sensor >= kAdcSensors) return;
    short first = 0, second = 0;
    // A failed read leaves the latest values and the ring as they were.
    if (CI.SensorRead(sensor, first, second) != 0) return;
    Store(sensor, 0, static_cast<uint16_t>(first));
    Store(sensor, 1, static_cast<uint16_t>(second));
}

void CADC::ADCConversion420In(int input) {
    if (input < 0 || input >= kAdc420Inputs) return;
    short value = 0;
    if (CI.AnalogRead(input, value) != 0) return;
    uint16_t word = static_cast<uint16_t>(value);
    latest420[input].store(ReadingValid(word) ? static_cast<float>(RawToData(word)) : kInvalidFloat, kRelaxed);
}

void CADC::ADCPass(int input) {
    for (int s = 0; s < kAdcSensors; ++s) ADCConversion(s);
    ADCConversion420In(input);
    uint8_t left = settle.load(kRelaxed);
    if (left) settle.store(static_cast<uint8_t>(left - 1), kRelaxed);
}

void CADC::ADCConversionManagerTask() {
    // With one input per pass, each of the eight is refreshed about every 4 seconds.
    for (int input = 0;; input = (input + 1) % kAdc420Inputs) {
        ADCPass(input);
        Sleep(kAdcPeriodMs);
        if (gFlags.systemState.load() == kStateUpgrading) break;
    }
    threadRunning.store(false, std::memory_order_release);
}
