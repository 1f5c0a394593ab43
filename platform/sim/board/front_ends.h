// The interface board's sensor front ends as circuits: what each one puts on
// its converter for a physical value. Written from the parts, so that the
// conversion the controller applies is checked against something else.
#pragma once
#include <cstdint>

namespace plat::sim::fe {

// The converter: signed counts, full scale 1457 mV at 16384 counts.
constexpr double kFullScaleMv = 1457.0;
constexpr double kFullScaleCounts = 16384.0;
constexpr long kRailHigh = 16383;
constexpr long kRailLow = -16384;

// Temperature elements as the board's switch selects them.
enum Element : int { kPt100 = 0, kPt1000 = 1, kNtc10k = 2, kNtc100k = 3 };

// Counts for millivolts at the converter input, clamped to the rails.
long Counts(double mv);

// Element resistance in ohms (platinum to IEC 60751 above 0 C and its
// quadratic below; thermistors by their beta).
double ElementOhms(int element, double celsius);
// The element circuit's output in mV; false for an unknown element.
bool ElementMv(int element, double celsius, double& mv);

// The contacting cell: a cell of the given constant (1/cm) in water of the
// conductivity (uS/cm) is a resistance in series with the drive resistor;
// the converter reads the current. False for a value no cell can have.
bool CellCounts(double uScm, double cellConstant, long& count);

// Glass electrode against its reference: mV at the temperature, by Nernst,
// for an electrode of the given slope at 25 C (mV/pH) and offset (mV at pH 7).
double PhElectrodeMv(double ph, double celsius, double slope25, double offsetMv);
// The electrode amplifier of the pH and ORP channels into the converter.
long ElectrodeCounts(double electrodeMv);

// 4-20 mA input: the loop current across the input's shunt.
long LoopCounts(double mA);

}  // namespace plat::sim::fe
