// The fixed conversion curves of the sensor front ends: temperature element
// tables (signal in millivolts to degrees Celsius) and the contacting
// conductivity resistance curve. Header-only, so that tests can find the
// counts the curves map to a value.
#pragma once
#include <cstdint>

namespace curves {

constexpr float kInvalid = -1000000.0f;
constexpr float kEndMark = 1000000.0f;
// Converter counts to millivolts: count x 1457/16384.
constexpr float kCountToMv = 1457.0f * 6.103515625e-05f;

struct TempPoint {
    int32_t key;  // element signal, mV (descending)
    float celsius;
};

enum TempElement : int32_t { kRtd100 = 0, kRtd1000 = 1, kTherm10k = 2, kTherm100k = 3 };

inline constexpr TempPoint kLut100Rtd[] = {
    {1500, -1000000.0f}, {-154, -1000000.0f}, {-155, -10.4f}, {-188, 0.0f},  {-197, 5.0f},    {-205, 10.0f},
    {-223, 15.0f},       {-239, 20.0f},       {-255, 25.0f},  {-271, 30.0f}, {-287, 35.0f},   {-303, 40.0f},
    {-318, 45.0f},       {-334, 50.0f},       {-347, 55.0f},  {-363, 60.0f}, {-377, 65.0f},   {-383, 70.0f},
    {-398, 75.0f},       {-412, 80.0f},       {-425, 85.0f},  {-440, 90.0f}, {-453, 95.0f},   {-466, 100.0f},
    {-500, 110.1f},      {-501, 1000000.0f},  {-1500, 1000000.0f}};
inline constexpr TempPoint kLut1000Rtd[] = {
    {1500, -1000000.0f}, {-566, -1000000.0f}, {-567, 0.0f},    {-602, 10.0f},  {-635, 20.0f},  {-666, 30.0f},
    {-698, 40.0f},       {-727, 50.0f},       {-756, 60.0f},   {-784, 70.0f},  {-810, 80.0f},  {-836, 90.0f},
    {-861, 100.0f},      {-886, 110.0f},      {-909, 120.0f},  {-933, 130.0f}, {-954, 140.0f}, {-976, 150.0f},
    {-998, 160.0f},      {-1018, 170.0f},     {-1037, 180.0f}, {-1056, 190.0f}, {-1075, 200.0f},
    {-1076, 1000000.0f}, {-1500, 1000000.0f}};
inline constexpr TempPoint kLut10kTherm[] = {
    {1500, -1000000.0f}, {1060, -1000000.0f}, {1059, 72.219f}, {1027, 66.162f}, {986, 59.864f}, {948, 54.873f},
    {896, 48.944f},      {835, 42.87f},       {758, 36.068f},  {684, 30.169f},  {600, 23.895f}, {524, 18.296f},
    {440, 12.11f},       {362, 6.1464f},      {286, -0.20878f}, {285, 1000000.0f}, {-1500, 1000000.0f}};
inline constexpr TempPoint kLut100kTherm[] = {
    {1500, -1000000.0f}, {1207, -1000000.0f}, {747, 100.0f}, {674, 90.0f},     {569, 80.0f},
    {463, 70.0f},        {362, 60.0f},        {272, 50.0f},  {196, 40.0f},     {136, 30.0f},
    {90, 20.0f},         {58, 10.0f},         {36, 0.0f},    {35, 1000000.0f}, {-1500, 1000000.0f}};

struct TempTable {
    const TempPoint* points;
    int count;
    bool rtd;  // RTD walks extend their last segment; thermistor walks reach the end marks
};

inline TempTable Table(TempElement e) {
    switch (e) {
        case kRtd100: return {kLut100Rtd, static_cast<int>(sizeof kLut100Rtd / sizeof kLut100Rtd[0]), true};
        case kRtd1000: return {kLut1000Rtd, static_cast<int>(sizeof kLut1000Rtd / sizeof kLut1000Rtd[0]), true};
        case kTherm10k: return {kLut10kTherm, static_cast<int>(sizeof kLut10kTherm / sizeof kLut10kTherm[0]), false};
        default: return {kLut100kTherm, static_cast<int>(sizeof kLut100kTherm / sizeof kLut100kTherm[0]), false};
    }
}

// Degrees Celsius for a converter value of the temperature signal, before
// the element's valid range is applied.
inline float TableTemp(const TempTable& t, float reading) {
    float v = reading * kCountToMv;
    int32_t n = static_cast<int32_t>(v);
    auto atEnd = [&](int next) {
        if (next >= t.count) return true;
        return t.rtd ? t.points[next].celsius == kEndMark : t.points[next].key <= 0;
    };
    int i = 1;
    if (!(t.points[0].key <= n) && !atEnd(2)) {
        while (i < t.count - 1 && !(t.points[i].key <= n) && !atEnd(i + 1)) ++i;
    }
    const TempPoint& a = t.points[i - 1];
    const TempPoint& b = t.points[i];
    float slope = (b.celsius - a.celsius) / static_cast<float>(b.key - a.key);
    float product = slope * (v - static_cast<float>(a.key));
    return a.celsius + product;
}

// Upper end of the valid range of an element (the lower end is 0 C).
inline float ValidTop(TempElement e, bool highTempConductivity) {
    switch (e) {
        case kRtd100: return 110.0f;
        case kRtd1000: return highTempConductivity ? 205.0f : 110.0f;
        case kTherm10k: return 70.0f;
        default: return 100.0f;
    }
}

// The element reading in C, or kInvalid outside the element's range.
inline float ElementTemp(TempElement e, float reading, bool highTempConductivity) {
    float t = TableTemp(Table(e), reading);
    if (!(t >= 0.0f) || t > ValidTop(e, highTempConductivity)) return kInvalid;
    return t;
}

// Contacting and high-temperature conductivity: R = (a m + b) / (m - c) in
// kilohms by segment of the converter mean m.
struct CondSegment {
    float from;  // segment applies from this mean (inclusive)
    float a, b, c;
};
inline constexpr CondSegment kCondSegments[] = {
    {-1.0e30f, -1.1204122f, 17043.895f, -15411.717f},
    {-3100.0f, -1.1176023f, 17133.41f, -15458.6f},
    {8272.0f, -1.0273464f, 15867.307f, -13770.497f},
};
constexpr float kCondTopMean = 15000.0f;

inline int CondSegmentOf(float m) { return m < kCondSegments[1].from ? 0 : (m < kCondSegments[2].from ? 1 : 2); }

// uS/cm for the converter mean, or kInvalid above the curve.
inline float CondFromMean(float m, float cellConstant) {
    if (m > kCondTopMean) return kInvalid;
    const CondSegment& s = kCondSegments[CondSegmentOf(m)];
    float r = (s.a * m + s.b) / (m - s.c);
    return (cellConstant / r) * 1000.0f;
}

// Electrode millivolts per converter count of a pH or ORP front end.
constexpr float kPhMvPerCount = 0.09155f;

}  // namespace curves
