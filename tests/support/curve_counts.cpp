#include "tests/support/curve_counts.h"

#include <cmath>

#include "control/sensor_curves.h"

namespace testsupport {

namespace {
double CountForMv(double mv) { return mv / static_cast<double>(curves::kCountToMv); }

// Searched over the table's measured points (RTD tables also over the
// stretch their last segment is extended by).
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

bool CurveTempCount(int element, double celsius, long& count) {
    if (element < 0 || element > 3) return false;
    return InvertTable(curves::Table(static_cast<curves::TempElement>(element)), celsius, count);
}

}  // namespace testsupport
