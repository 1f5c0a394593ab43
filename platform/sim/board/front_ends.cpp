#include "platform/sim/board/front_ends.h"

#include <cmath>

namespace plat::sim::fe {

namespace {
constexpr double kKelvin = 273.15;
// Platinum, IEC 60751.
constexpr double kPtA = 3.9083e-3;
constexpr double kPtB = -5.775e-7;
constexpr double kPtC = -4.183e-12;
// Both thermistors are beta 3950 parts, rated at 25 C.
constexpr double kBeta = 3950.0;

// The element circuits, as fitted and trimmed on the board:
// Pt100: 1 mA through the element into an inverting stage of gain 7.42
// against a 558 mV offset.
constexpr double kPt100Offset = 558.0, kPt100MvPerOhm = 7.42;
// Pt1000: the element below 1.28 kohm from a 3625 mV reference, inverted
// against a 1023 mV offset.
constexpr double kPt1000Offset = 1023.0, kPt1000Ref = 3625.0, kPt1000Upper = 1280.0;
// Thermistors: the element above a fixed resistor from a reference (the 10k
// circuit trimmed at 20 and 45 C, where towers run).
constexpr double kNtc10kRef = 1224.0, kNtc10kLower = 10140.0;
constexpr double kNtc100kRef = 1284.0, kNtc100kLower = 9700.0;

// Contacting cell: an open cell reads -15459 counts; the current through the
// cell and its 1.118 kohm drive resistor adds 34410 counts per 1/kohm.
constexpr double kCellOpenCounts = -15459.0;
constexpr double kCellCountsKohm = 34410.0;
constexpr double kCellDriveKohm = 1.118;

// The electrode amplifier's gain into the converter.
constexpr double kElectrodeGain = 0.9714;
// Nernst: 2.303 R T / F per kelvin, mV/pH.
constexpr double kNernstPerKelvin = 0.19842;

constexpr double kShuntOhms = 25.0;
}  // namespace

long Counts(double mv) {
    double c = mv * kFullScaleCounts / kFullScaleMv;
    if (!(c < kRailHigh)) return kRailHigh;  // NaN reads as over range
    if (c < kRailLow) return kRailLow;
    return std::lround(c);
}

double ElementOhms(int element, double celsius) {
    switch (element) {
        case kPt100:
        case kPt1000: {
            double r0 = element == kPt100 ? 100.0 : 1000.0;
            double t = celsius;
            double below = t < 0.0 ? kPtC * (t - 100.0) * t * t * t : 0.0;
            return r0 * (1.0 + kPtA * t + kPtB * t * t + below);
        }
        case kNtc10k:
        case kNtc100k: {
            double r25 = element == kNtc10k ? 10000.0 : 100000.0;
            return r25 * std::exp(kBeta * (1.0 / (celsius + kKelvin) - 1.0 / (25.0 + kKelvin)));
        }
        default: return NAN;
    }
}

bool ElementMv(int element, double celsius, double& mv) {
    double r = ElementOhms(element, celsius);
    if (!std::isfinite(r) || r <= 0.0) return false;
    switch (element) {
        case kPt100: mv = kPt100Offset - kPt100MvPerOhm * r; return true;
        case kPt1000: mv = kPt1000Offset - kPt1000Ref * r / (r + kPt1000Upper); return true;
        case kNtc10k: mv = kNtc10kRef * kNtc10kLower / (kNtc10kLower + r); return true;
        case kNtc100k: mv = kNtc100kRef * kNtc100kLower / (kNtc100kLower + r); return true;
        default: return false;
    }
}

bool CellCounts(double uScm, double cellConstant, long& count) {
    if (!(uScm > 0.0) || !(cellConstant > 0.0) || !std::isfinite(uScm)) return false;
    double kohm = cellConstant * 1000.0 / uScm;
    double c = kCellOpenCounts + kCellCountsKohm / (kohm + kCellDriveKohm);
    count = std::lround(c);
    return count >= kRailLow && count <= kRailHigh;
}

double PhElectrodeMv(double ph, double celsius, double slope25, double offsetMv) {
    double slope = slope25 + kNernstPerKelvin * (celsius - 25.0);
    return offsetMv - (ph - 7.0) * slope;
}

long ElectrodeCounts(double electrodeMv) { return Counts(electrodeMv * kElectrodeGain); }

long LoopCounts(double mA) { return Counts(mA * kShuntOhms); }

}  // namespace plat::sim::fe
