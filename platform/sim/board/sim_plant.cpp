/*
 * Simulates a cooling tower's water and presents it as the words and pulses a controller board
 * would read. Advance integrates the state from the clock and the relay bits, in steps of at most
 * one second. The read methods then turn that state into converter words, whole meter pulses or
 * plain values, and Control reads or overwrites state and parameters from a text line. One mutex
 * guards all of it: public methods take it, and helpers ending in Locked expect it to be held
 * already. Readings move only when Advance runs, so it has to be called regularly.
 */
#include "platform/sim/board/sim_plant.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "platform/sim/board/front_ends.h"

namespace plat::sim {

namespace {
constexpr long kRailHigh = fe::kRailHigh;
constexpr long kRailLow = fe::kRailLow;
constexpr double kPi = 3.14159265358979323846;

long Clamp(long c) { return c > kRailHigh ? kRailHigh : (c < kRailLow ? kRailLow : c); }
}  // namespace

// Going through int16_t keeps the sign as two's complement, so -1 becomes 0xFFFF.
uint16_t CountWord(long count) { return static_cast<uint16_t>(static_cast<int16_t>(Clamp(count))); }

SimPlant::Params SimPlant::TowerDefaults() {
    Params p;
    p.channels[0].kind = 'C';
    p.makeupCounter = 6;  // the board's counters of digital inputs 1 and 2
    p.bleedCounter = 7;
    return p;
}

SimPlant::SimPlant(const Params& p) : p_(p) {
    basin_ = sensed_ = p.startUScm;
    ph_ = p.phStart;
    orp_ = p.orpStart;
}

// The range test comes before the shift because a relay of -1 means none, and shifting by a
// negative amount is undefined.
bool SimPlant::OnLocked(int relay, uint8_t relays) const { return relay >= 0 && relay < 8 && (relays >> relay) & 1; }

// Both flows come back in litres per second, while the parameters are per hour. Makeup includes
// the bleed, so opening the bleed raises both.
void SimPlant::FlowsLocked(uint8_t relays, double& makeup, double& bleed) const {
    bleed = OnLocked(p_.bleedRelay, relays) ? p_.bleedLph / 3600.0 : 0.0;
    makeup = p_.evaporationLph / 3600.0 + bleed;  // the basin level is held
}

double SimPlant::LitresPerPulseLocked() const { return p_.litresPerPulse > 0.0 ? p_.litresPerPulse : 1.0; }

void SimPlant::StepLocked(double dt, uint8_t relays) {
    auto on = [&](int relay) { return OnLocked(relay, relays); };
    double makeup, bleed;
    FlowsLocked(relays, makeup, bleed);
    // The floor of one litre keeps the divisions below away from zero.
    double v = p_.volumeL > 1.0 ? p_.volumeL : 1.0;
    // Salt enters with the makeup and leaves only with the bleed. With the defaults and the bleed
    // closed, 2.78 L/s at 300 uS/cm into 10000 L adds about 300 uS/cm an hour; with it open the
    // basin settles towards 600.
    basin_ += (makeup * p_.makeupUScm - bleed * basin_) / v * dt;
    if (basin_ < 0.0) basin_ = 0.0;
    // The product leaves with the bleed only; a litre of it is 1e6 mg.
    double dosed = on(p_.feedRelay) && p_.feedLph > 0.0 ? p_.feedLph / 3600.0 * 1e6 : 0.0;
    // With the default 1 L/h pump and the bleed closed, 277.8 mg/s into 10000 L adds about 100
    // mg/L an hour.
    product_ += (dosed - bleed * product_) / v * dt;
    if (product_ < 0.0) product_ = 0.0;
    // The share of the gap to the basin closed in this step: about 0.0165 for one second with a 60
    // s lag. A lag of zero gives 1, so the sensor follows at once.
    double mix = p_.mixSeconds > 0.0 ? 1.0 - std::exp(-dt / p_.mixSeconds) : 1.0;
    if (!p_.sampleLine || on(p_.bleedRelay))
        sensed_ += (basin_ - sensed_) * mix;
    else
        sensed_ = std::fmax(0.0, sensed_ + p_.sampleDriftUScmPerHour * dt / 3600.0);
    // The extra second in the time constant avoids a division by zero when phHours is 0; the ORP
    // line does the same.
    ph_ += (p_.phRest - ph_) * (1.0 - std::exp(-dt / (p_.phHours * 3600.0 + 1.0)));
    if (on(p_.acidRelay)) ph_ -= p_.acidPhPerHour * dt / 3600.0;
    ph_ = std::fmin(12.0, std::fmax(2.0, ph_));
    orp_ += (p_.orpRest - orp_) * (1.0 - std::exp(-dt / (p_.orpHours * 3600.0 + 1.0)));
    if (on(p_.biocideRelay)) orp_ += p_.biocideMvPerHour * dt / 3600.0;
    orp_ = std::fmin(1000.0, std::fmax(-1000.0, orp_));
    double lpp = LitresPerPulseLocked();
    // Fractions of a pulse build up here until TakePulses removes the whole ones.
    makeupPulses_ += makeup * dt / lpp;
    bleedPulses_ += bleed * dt / lpp;
    makeupLitres_ += makeup * dt;
    bleedLitres_ += bleed * dt;
    t_ += dt;
}

void SimPlant::Advance(uint64_t now_ms, uint8_t relays) {
    std::lock_guard<std::mutex> lock(mutex_);
    relays_ = relays;
    // The first call, or a clock that went backwards, only sets a new time base. Without this the
    // unsigned subtraction below would give a huge interval.
    if (!started_ || now_ms < last_ms_) {
        started_ = true;
        last_ms_ = now_ms;
        return;
    }
    double left = static_cast<double>(now_ms - last_ms_) / 1000.0;
    last_ms_ = now_ms;
    // Short steps keep the linear updates accurate: 2500 ms runs as 1, 1 and 0.5 s. A long gap
    // costs one pass per simulated second with the mutex held.
    while (left > 0.0) {
        double dt = left > 1.0 ? 1.0 : left;
        StepLocked(dt, relays);
        left -= dt;
    }
}

double SimPlant::TempAtLocked() const {
    // Time counts from the plant's start, not the calendar: the defaults give 30 C at first, 33 C
    // after six hours and 27 C after eighteen.
    return p_.tempMeanC + p_.tempSwingC * std::sin(2.0 * kPi * t_ / 86400.0);
}

// On false both words are left untouched.
bool SimPlant::SensorWords(int sensor, uint8_t latch, uint16_t& w0, uint16_t& w1) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (sensor < 0 || sensor > 3) return false;
    const Channel& ch = p_.channels[static_cast<size_t>(sensor)];
    if (!ch.kind) return false;
    if (latch & kLatchSelfTest) {
        // Self-test: the front end measures its own reference.
        w0 = CountWord(14000);
        w1 = CountWord(0);
        return true;
    }
    double t = TempAtLocked();
    // Pt100 stands for the pH and ORP channels; the conductivity kinds choose their own element
    // below.
    int element = fe::kPt100;
    long count = kRailHigh;
    switch (ch.kind) {
        case 'C': case 'E': case 'H': {
            element = ch.kind == 'C' ? fe::kNtc10k : (ch.kind == 'E' ? fe::kNtc100k : fe::kPt1000);
            double water = sensor == p_.makeupSensor ? p_.makeupUScm : sensed_;
            // Undoes the compensation to 25 C: 1300 uS/cm at 30 C with 0.02 per degree gives a raw
            // 1430.
            double raw = water * (1.0 + ch.tempComp * (t - 25.0));
            if (ch.kind == 'E') {
                count = Clamp(std::lround(raw));  // an electrodeless cell of gain 1, offset 0
            } else if (!fe::CellCounts(raw, ch.cellConstant, count)) {
                count = kRailHigh;
            }
            break;
        }
        case 'P': count = fe::ElectrodeCounts(fe::PhElectrodeMv(ph_, t, ch.slope, ch.offset)); break;
        case 'O': count = fe::ElectrodeCounts(orp_ + ch.offset); break;
        default: return false;
    }
    w0 = CountWord(count);
    double mv = 0.0;
    w1 = fe::ElementMv(element, t, mv) ? CountWord(fe::Counts(mv)) : CountWord(kRailHigh);  // open element
    return true;
}

// Taking is destructive, so each counter needs a single reader. From 2.7 gathered pulses it
// returns 2 and keeps 0.7 for later.
unsigned SimPlant::TakePulses(int counter) {
    std::lock_guard<std::mutex> lock(mutex_);
    double* acc = nullptr;
    if (counter >= 0 && counter == p_.makeupCounter) acc = &makeupPulses_;
    else if (counter >= 0 && counter == p_.bleedCounter) acc = &bleedPulses_;
    if (!acc || *acc < 1.0) return 0;
    double whole = std::floor(*acc);
    *acc -= whole;
    return static_cast<unsigned>(whole);
}

double SimPlant::PulseRate(int counter) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The negative test keeps -1 from matching a meter that has no counter.
    if (counter < 0 || (counter != p_.makeupCounter && counter != p_.bleedCounter)) return 0.0;
    double makeup, bleed;
    FlowsLocked(relays_, makeup, bleed);
    return (counter == p_.makeupCounter ? makeup : bleed) / LitresPerPulseLocked();
}

bool SimPlant::AnalogWord(int input, uint16_t& word) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (input < 0 || input != p_.makeupFlowInput) return false;
    double makeup, bleed;
    FlowsLocked(relays_, makeup, bleed);
    double full = p_.makeupFlowFullLph > 1.0 ? p_.makeupFlowFullLph : 1.0;
    double share = makeup * 3600.0 / full;
    // A makeup of 20000 L/h against a full scale of 40000 gives 12 mA; flows beyond the scale stay
    // at 20 mA.
    double mA = 4.0 + 16.0 * (share < 0.0 ? 0.0 : share > 1.0 ? 1.0 : share);
    word = CountWord(fe::LoopCounts(mA));
    return true;
}

double SimPlant::Conductivity() {
    std::lock_guard<std::mutex> lock(mutex_);
    return sensed_;
}
double SimPlant::BasinConductivity() {
    std::lock_guard<std::mutex> lock(mutex_);
    return basin_;
}
double SimPlant::Temperature() {
    std::lock_guard<std::mutex> lock(mutex_);
    return TempAtLocked();
}
double SimPlant::Ph() {
    std::lock_guard<std::mutex> lock(mutex_);
    return ph_;
}
double SimPlant::Orp() {
    std::lock_guard<std::mutex> lock(mutex_);
    return orp_;
}
double SimPlant::Product() {
    std::lock_guard<std::mutex> lock(mutex_);
    return product_;
}
double SimPlant::Hours() {
    std::lock_guard<std::mutex> lock(mutex_);
    return t_ / 3600.0;
}
SimPlant::Params SimPlant::GetParams() {
    std::lock_guard<std::mutex> lock(mutex_);
    return p_;
}

std::string SimPlant::Control(const std::string& line) {
    std::istringstream in(line);
    std::string verb, name;
    in >> verb;
    // The mutex is not recursive, so the code below must use TempAtLocked and the fields, never
    // the public getters.
    std::lock_guard<std::mutex> lock(mutex_);
    if (verb == "get") {
        char buf[260];
        snprintf(buf, sizeof buf,
                 "OK cond=%.1f basin=%.1f temp=%.2f ph=%.3f orp=%.1f product=%.2f hours=%.3f makeup_l=%.1f "
                 "bleed_l=%.1f",
                 sensed_, basin_, TempAtLocked(), ph_, orp_, product_, t_ / 3600.0, makeupLitres_, bleedLitres_);
        return buf;
    }
    if (verb != "set" || !(in >> name)) return "ERR plant: get | set NAME VALUE";
    std::string text;
    in >> text;
    char* end = nullptr;
    double v = strtod(text.c_str(), &end);
    // Trailing characters such as "12x" are refused, and so are NaN and infinity, which would
    // otherwise spread through every later step.
    if (text.empty() || *end || !std::isfinite(v)) return "ERR plant: bad value";
    // Each entry sets exactly one of the two pointers; integer fields drop the fraction, so 2.9
    // stores 2.
    struct Field {
        const char* name;
        double* d;
        int* i;
    } fields[] = {{"cond", &sensed_, nullptr},          {"basin", &basin_, nullptr},
                  {"ph", &ph_, nullptr},               {"orp", &orp_, nullptr},
                  {"evaporation", &p_.evaporationLph, nullptr}, {"bleed", &p_.bleedLph, nullptr},
                  {"makeup_cond", &p_.makeupUScm, nullptr}, {"mix", &p_.mixSeconds, nullptr},
                  {"temp_mean", &p_.tempMeanC, nullptr}, {"temp_swing", &p_.tempSwingC, nullptr},
                  {"bleed_relay", nullptr, &p_.bleedRelay}, {"acid_relay", nullptr, &p_.acidRelay},
                  {"biocide_relay", nullptr, &p_.biocideRelay}, {"feed_relay", nullptr, &p_.feedRelay},
                  {"feed_lph", &p_.feedLph, nullptr}, {"product", &product_, nullptr},
                  {"makeup_sensor", nullptr, &p_.makeupSensor},
                  {"flow420_input", nullptr, &p_.makeupFlowInput}, {"flow420_full", &p_.makeupFlowFullLph, nullptr},
                  {"sample_line", nullptr, &p_.sampleLine}, {"sample_drift", &p_.sampleDriftUScmPerHour, nullptr}};
    for (const Field& f : fields) {
        if (name != f.name) continue;
        if (f.d) *f.d = v;
        else *f.i = static_cast<int>(v);
        // The basin moves along with the sensor, or mixing would pull the new reading back to the
        // old value. Setting "basin" alone leaves the sensor to catch up.
        if (name == "cond") basin_ = v;
        // The makeup's own cell, wired as a contacting one unless it is already.
        if (name == "makeup_sensor" && p_.makeupSensor >= 0 && p_.makeupSensor < 4 &&
            !p_.channels[static_cast<size_t>(p_.makeupSensor)].kind)
            p_.channels[static_cast<size_t>(p_.makeupSensor)].kind = 'C';
        return "OK";
    }
    return "ERR plant: unknown " + name;
}

}  // namespace plat::sim
