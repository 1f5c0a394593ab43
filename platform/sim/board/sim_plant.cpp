#include "platform/sim/board/sim_plant.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "control/sensor_curves.h"

namespace plat::sim {

namespace {
constexpr long kRailHigh = 16383;
constexpr long kRailLow = -16384;
constexpr double kPi = 3.14159265358979323846;

long Clamp(long c) { return c > kRailHigh ? kRailHigh : (c < kRailLow ? kRailLow : c); }

double CountForMv(double mv) { return mv / static_cast<double>(curves::kCountToMv); }

// The count whose reading the sensor's own table turns into the temperature
// closest to the target, searched over the table's measured points (RTD
// tables also over the stretch their last segment is extended by).
bool InvertTable(const curves::TempTable& t, double target, long& count) {
    double kmin = 1e9, kmax = -1e9;
    for (int i = 0; i < t.count; ++i) {
        float c = t.points[i].celsius;
        if (c == curves::kEndMark || c == curves::kInvalid) continue;
        kmin = std::fmin(kmin, t.points[i].key);
        kmax = std::fmax(kmax, t.points[i].key);
    }
    long lo = static_cast<long>(std::ceil(CountForMv(kmin))) - (t.rtd ? 120 : 0);
    // Between the first measured key and the next millivolt the table still
    // interpolates from its end mark: stay a millivolt inside.
    long hi = static_cast<long>(std::floor(CountForMv(kmax - 1.0)));
    auto at = [&](long c) { return static_cast<double>(curves::TableTemp(t, static_cast<float>(c))); };
    bool rising = at(hi) > at(lo);
    long a = lo, b = hi;
    while (b - a > 1) {
        long mid = a + (b - a) / 2;
        if ((at(mid) < target) == rising) a = mid; else b = mid;
    }
    count = a;
    for (long c = a - 3; c <= b + 3; ++c)
        if (c >= lo && c <= hi && std::fabs(at(c) - target) < std::fabs(at(count) - target)) count = c;
    return std::fabs(at(count) - target) < 0.5;  // the curve steps where a segment ends
}
}  // namespace

uint16_t CountWord(long count) { return static_cast<uint16_t>(static_cast<int16_t>(Clamp(count))); }

bool TempCount(int element, double celsius, long& count) {
    if (element < 0 || element > 3) return false;
    return InvertTable(curves::Table(static_cast<curves::TempElement>(element)), celsius, count);
}

bool CondCount(double uScm, double cell, long& count) {
    if (!(uScm > 0.0) || !(cell > 0.0)) return false;
    double r = cell * 1000.0 / uScm;  // kilohms
    for (int s = 0; s < 3; ++s) {
        const curves::CondSegment& g = curves::kCondSegments[s];
        double m = (g.b + g.c * r) / (r - g.a);
        if (curves::CondSegmentOf(static_cast<float>(m)) != s || m > curves::kCondTopMean) continue;
        // The nearest whole count by the sensor's own curve.
        long best = std::lround(m);
        for (long c = best - 2; c <= best + 2; ++c) {
            double v = curves::CondFromMean(static_cast<float>(c), static_cast<float>(cell));
            double bv = curves::CondFromMean(static_cast<float>(best), static_cast<float>(cell));
            if (v != curves::kInvalid && std::fabs(v - uScm) < std::fabs(bv - uScm)) best = c;
        }
        count = best;
        return best >= kRailLow && best <= kRailHigh;
    }
    return false;
}

long PhCount(double ph, double celsius, double slope, double offset) {
    double mv = offset - (ph - 7.0) * (slope + 0.1984 * (celsius - 25.0));
    return Clamp(std::lround(mv / curves::kPhMvPerCount));
}

long OrpCount(double mv) { return Clamp(std::lround(mv / curves::kPhMvPerCount)); }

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

bool SimPlant::OnLocked(int relay, uint8_t relays) const { return relay >= 0 && relay < 8 && (relays >> relay) & 1; }

void SimPlant::FlowsLocked(uint8_t relays, double& makeup, double& bleed) const {
    bleed = OnLocked(p_.bleedRelay, relays) ? p_.bleedLph / 3600.0 : 0.0;
    makeup = p_.evaporationLph / 3600.0 + bleed;  // the basin level is held
}

double SimPlant::LitresPerPulseLocked() const { return p_.litresPerPulse > 0.0 ? p_.litresPerPulse : 1.0; }

void SimPlant::StepLocked(double dt, uint8_t relays) {
    auto on = [&](int relay) { return OnLocked(relay, relays); };
    double makeup, bleed;
    FlowsLocked(relays, makeup, bleed);
    double v = p_.volumeL > 1.0 ? p_.volumeL : 1.0;
    basin_ += (makeup * p_.makeupUScm - bleed * basin_) / v * dt;
    if (basin_ < 0.0) basin_ = 0.0;
    // The product leaves with the bleed only; a litre of it is 1e6 mg.
    double dosed = on(p_.feedRelay) && p_.feedLph > 0.0 ? p_.feedLph / 3600.0 * 1e6 : 0.0;
    product_ += (dosed - bleed * product_) / v * dt;
    if (product_ < 0.0) product_ = 0.0;
    double mix = p_.mixSeconds > 0.0 ? 1.0 - std::exp(-dt / p_.mixSeconds) : 1.0;
    if (!p_.sampleLine || on(p_.bleedRelay))
        sensed_ += (basin_ - sensed_) * mix;
    else
        sensed_ = std::fmax(0.0, sensed_ + p_.sampleDriftUScmPerHour * dt / 3600.0);
    ph_ += (p_.phRest - ph_) * (1.0 - std::exp(-dt / (p_.phHours * 3600.0 + 1.0)));
    if (on(p_.acidRelay)) ph_ -= p_.acidPhPerHour * dt / 3600.0;
    ph_ = std::fmin(12.0, std::fmax(2.0, ph_));
    orp_ += (p_.orpRest - orp_) * (1.0 - std::exp(-dt / (p_.orpHours * 3600.0 + 1.0)));
    if (on(p_.biocideRelay)) orp_ += p_.biocideMvPerHour * dt / 3600.0;
    orp_ = std::fmin(1000.0, std::fmax(-1000.0, orp_));
    double lpp = LitresPerPulseLocked();
    makeupPulses_ += makeup * dt / lpp;
    bleedPulses_ += bleed * dt / lpp;
    makeupLitres_ += makeup * dt;
    bleedLitres_ += bleed * dt;
    t_ += dt;
}

void SimPlant::Advance(uint64_t now_ms, uint8_t relays) {
    std::lock_guard<std::mutex> lock(mutex_);
    relays_ = relays;
    if (!started_ || now_ms < last_ms_) {
        started_ = true;
        last_ms_ = now_ms;
        return;
    }
    double left = static_cast<double>(now_ms - last_ms_) / 1000.0;
    last_ms_ = now_ms;
    while (left > 0.0) {
        double dt = left > 1.0 ? 1.0 : left;
        StepLocked(dt, relays);
        left -= dt;
    }
}

double SimPlant::TempAtLocked() const {
    return p_.tempMeanC + p_.tempSwingC * std::sin(2.0 * kPi * t_ / 86400.0);
}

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
    int element = curves::kRtd100;
    long count = kRailHigh;
    switch (ch.kind) {
        case 'C': case 'E': case 'H': {
            element = ch.kind == 'C' ? curves::kTherm10k : (ch.kind == 'E' ? curves::kTherm100k : curves::kRtd1000);
            double water = sensor == p_.makeupSensor ? p_.makeupUScm : sensed_;
            double raw = water * (1.0 + ch.tempComp * (t - 25.0));
            if (ch.kind == 'E') {
                count = Clamp(std::lround(raw));  // an electrodeless cell of gain 1, offset 0
            } else if (!CondCount(raw, ch.cellConstant, count)) {
                count = kRailHigh;
            }
            break;
        }
        case 'P': count = PhCount(ph_, t, ch.slope, ch.offset); break;
        case 'O': count = OrpCount(orp_ + ch.offset); break;
        default: return false;
    }
    w0 = CountWord(count);
    long tc = 0;
    w1 = TempCount(element, t, tc) ? CountWord(tc) : CountWord(kRailHigh);  // open element
    return true;
}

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
    double mA = 4.0 + 16.0 * (share < 0.0 ? 0.0 : share > 1.0 ? 1.0 : share);
    // The input's scale: 16384 counts are 1.457 V across its 40-ohm shunt.
    word = CountWord(std::lround(mA * 16384.0 / (1.457 * 40.0)));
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
    if (text.empty() || *end || !std::isfinite(v)) return "ERR plant: bad value";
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
