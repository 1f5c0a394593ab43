/*
 * Computes the two water indices from live sensor readings and configured values, and publishes
 * them in DD. CIndex::Update rereads the settings when their change flag is set, then calls
 * CRsiLsi::Update. ReadACF stores pointers to the chosen sensor values, so later updates follow
 * the readings without another settings read. The factor functions do not report errors
 * themselves: they return a factor outside its allowed range, and Update turns that into the
 * over-range value.
 */
#include "control/rsi_lsi.h"

#include "control/live_word.h"

#include <cmath>

#include "control/acf_read.h"
#include "core/acf_vocab.h"
#include "core/globals.h"
#include "core/live_data.h"

CIndex Index;

const float CRsiLsi::ppp_conv_factor = 0.66667f;

// In these tables the bounds must rise and the list must end with bound -1, because GetBrCrDExp
// finds the table's length from that mark.
const CRsiLsi::_if_ CRsiLsi::c_temperature[] = {
    {0, 2.6f},   {2, 2.5f},   {7, 2.4f},   {10, 2.3f},  {14, 2.2f},  {18, 2.1f}, {22, 2.0f}, {28, 1.9f},
    {32, 1.8f},  {38, 1.7f},  {44, 1.6f},  {51, 1.5f},  {57, 1.4f},  {64, 1.3f}, {72, 1.2f}, {-1, -1.0f}};
const CRsiLsi::_if_ CRsiLsi::f_temperature[] = {
    {32, 2.6f},  {36, 2.5f},  {44, 2.4f},  {50, 2.3f},  {58, 2.2f},  {64, 2.1f},  {72, 2.0f}, {82, 1.9f},
    {90, 1.8f},  {100, 1.7f}, {112, 1.6f}, {124, 1.5f}, {134, 1.4f}, {148, 1.3f}, {162, 1.2f}, {-1, -1.0f}};
const CRsiLsi::_if_ CRsiLsi::cal_hardness[] = {
    {10, 0.6f},  {12, 0.7f},  {14, 0.8f},  {18, 0.9f},  {23, 1.0f},  {28, 1.1f},  {35, 1.2f},  {44, 1.3f},
    {56, 1.4f},  {70, 1.5f},  {88, 1.6f},  {111, 1.7f}, {139, 1.8f}, {175, 1.9f}, {230, 2.0f}, {280, 2.1f},
    {350, 2.2f}, {440, 2.3f}, {560, 2.4f}, {700, 2.5f}, {870, 2.6f}, {1050, 2.7f}, {-1, -1.0f}};
const CRsiLsi::_if_ CRsiLsi::tot_alkalinity[] = {
    {10, 1.0f},  {12, 1.1f},  {14, 1.2f},  {18, 1.3f},  {23, 1.4f},  {28, 1.5f},  {36, 1.6f},
    {45, 1.7f},  {56, 1.8f},  {70, 1.9f},  {88, 2.0f},  {111, 2.1f}, {140, 2.2f}, {177, 2.3f},
    {230, 2.4f}, {280, 2.5f}, {360, 2.6f}, {450, 2.7f}, {560, 2.8f}, {700, 2.9f}, {880, 3.0f}, {-1, -1.0f}};

namespace {
// Truncated toward zero, held inside the int range (a NaN reads as 0).
long Whole(float v) {
    // NaN and huge values are handled before the cast, since converting them to an integer type
    // that cannot hold them is undefined.
    if (!(v == v)) return 0;
    if (v > 2e9f) return 2000000000L;
    if (v < -2e9f) return -2000000000L;
    return static_cast<long>(v);
}
}  // namespace

// Maps S1 to S4 onto channels 0 to 3 and gives -1 for other text; characters after the second are
// not looked at.
int CRsiLsi::ValidSensor(String& value) {
    const char* v = value.c_str();
    return v[0] == 'S' && v[1] >= '1' && v[1] <= '4' ? v[1] - '1' : -1;
}

void CRsiLsi::Init() {
    condInPpm = tempInCelsius = 0;
    condSource = tempSource = phSource = nullptr;
    manualPh = hardness = alkalinity = 0.0f;
    rsi = lsi = 0.0f;
    ReadACF();
}

void CRsiLsi::ReadACF() {
    String cond = AcfText(a_sRsiLsi, a_fSysCondInput);
    int s = ValidSensor(cond);
    if (s < 0) {
        condSource = tempSource = nullptr;
    } else {
        condSource = &DD.sensor[s].value;
        tempSource = &DD.sensor[s].temperature;
        // The sensors write their unit words from start-up and the scan.
        condInPpm = LiveLoad(DD.sensor[s].condUnit) == 2;
        tempInCelsius = LiveLoad(DD.sensor[s].temperatureUnit) == 1;
    }
    hardness = AcfFloat(a_sRsiLsi, a_fCalciumHardness);
    alkalinity = AcfFloat(a_sRsiLsi, a_fTotalAlkalinity);
    manualPh = AcfFloat(a_sRsiLsi, a_fPHManualValue);
    String ph = AcfText(a_sRsiLsi, a_fPHInput);
    int t = ValidSensor(ph);
    // With no pH sensor chosen, the pointer leads to this object's own manualPh, so a copied
    // object would still point into the original.
    phSource = t < 0 ? &manualPh : &DD.sensor[t].value;
}

// Temperature is not tested here; a reading off the table is caught by the factor ranges in
// Update.
bool CRsiLsi::ValidSensorInput() {
    return condSource && *condSource > kValueInvalid && phSource && *phSource > kValueInvalid;
}

// Interpolates linearly between the two bounds around the value: hardness 100 lies between 88 and
// 111, giving 1.6 + 12 * 0.1 / 23, about 1.652.
float CRsiLsi::GetBrCrDExp(const _if_* table, float* value) {
    float x = *value;
    long n = Whole(x);
    int last = 0;
    while (table[last + 1].bound != -1) ++last;
    int i = 0;
    while (i <= last && table[i].bound <= n) ++i;
    // Off either end, the nearest segment is extended. Hardness 5 gives 0.6 - 5 * 0.1 / 2 = 0.35,
    // which Update rejects as below 0.6.
    if (i > last) i = last;
    if (i == 0) i = 1;
    const _if_& lo = table[i - 1];
    const _if_& hi = table[i];
    float product = (x - static_cast<float>(lo.bound)) * (hi.factor - lo.factor);
    float quotient = product / static_cast<float>(hi.bound - lo.bound);
    return lo.factor + quotient;
}

float CRsiLsi::CalculateA() {
    // A conductivity of 1500 becomes about 1000 and selects 0.2. Truncating to a whole number
    // closes the gaps between the ranges: 375.9 counts as 375.
    float tds = condInPpm ? *condSource : *condSource * ppp_conv_factor;
    long n = Whole(tds);
    if (n >= 50 && n <= 375) return 0.1f;
    if (n >= 376 && n <= 1050) return 0.2f;
    if (n >= 1051 && n <= 5000) return 0.3f;
    return 0.0f;
}

float CRsiLsi::CalculateB() {
    float t = tempSource ? *tempSource : kValueInvalid;
    return GetBrCrDExp(tempInCelsius ? c_temperature : f_temperature, &t);
}

float CRsiLsi::CalculateC() { return GetBrCrDExp(cal_hardness, &hardness); }
float CRsiLsi::CalculateD() { return GetBrCrDExp(tot_alkalinity, &alkalinity); }

void CRsiLsi::Update() {
    if (!ValidSensorInput()) {
        rsi = lsi = kValueInvalid;
    } else {
        float a = CalculateA(), b = CalculateB(), c = CalculateC(), d = CalculateD();
        // NaN fails every range test and reads as out of range.
        bool inRange = a >= 0.1f && a <= 0.3f && b >= 1.2f && b <= 2.6f && c >= 0.6f && c <= 2.7f && d >= 1.0f &&
                       d <= 3.0f;
        if (!inRange) {
            rsi = lsi = kValueOverRange;
        } else {
            // With factors 0.2, 2.0, 1.6 and 2.0, pHs is 9.3 + 2.2 - 3.6 = 7.9; a pH of 8.2 then
            // gives rsi 7.6 and lsi 0.3.
            float phs = static_cast<float>(9.3 + static_cast<double>(a) + static_cast<double>(b) -
                                           (static_cast<double>(c) + static_cast<double>(d)));
            float ph = *phSource;
            rsi = (phs + phs) - ph;
            lsi = ph - phs;
            // An infinite pH passes ValidSensorInput, so the results are tested as well.
            if (!std::isfinite(rsi) || !std::isfinite(lsi)) rsi = lsi = kValueInvalid;
        }
    }
    LiveStore(DD.rsi, rsi);
    LiveStore(DD.lsi, lsi);
}

void CIndex::Init() { rsiLsi.Init(); }
void CIndex::ReadACF() { rsiLsi.ReadACF(); }

void CIndex::Update() {
    if (gFlags.TakeChange(kChgIndices)) ReadACF();
    rsiLsi.Update();
}
