/*
 * Turns live values into 4-20 mA currents, one object per output. Init reads the configuration;
 * after that each Update re-reads it if it changed, applies a requested loop calibration, or else
 * scales the source value and hands the current to UpdateOutputs, which writes the converter count
 * and the live data. Lock and Unlock keep a bit mask per output, and while it is not zero
 * UpdateOutputs repeats the last stored current.
 */
#include "control/four20_out.h"

#include <cmath>
#include <cstring>

#include "control/acf_read.h"
#include "control/interlocks.h"
#include "control/live_word.h"
#include "core/acf_vocab.h"
#include "core/globals.h"
#include "core/hw/cci_b.h"
#include "core/live_data.h"

CFour20Out Four20Out[CFour20Out::kOutputs];

namespace {
constexpr float kMinSpan = 0.00025f;
// Keeps 1u << kind inside the 32 bits of lockMask.
constexpr int kLockKinds = 24;

// Outputs that still owe a configuration read from the last change byte:
// the byte is taken once and every output re-reads, in loop calibration too.
unsigned rereadPending = 0;

// Index 8 is the x of "4-20_OUTx_present", so output 3 gives "4-20_OUT3_present". Templates must
// keep the x there, and output must be one digit.
String OutputKey(const char* tmpl, int output) {
    String key(tmpl);
    key[8] = static_cast<char>('0' + output);
    return key;
}
}  // namespace

// Takes a letter and a digit from 1, so "S3" gives &DD.sensor[2].value; characters after the digit
// are ignored.
float* CFour20Out::LookupSourceValue(const char* code) {
    if (!code || !code[0] || code[1] < '1' || code[1] > '9') return nullptr;
    int n = code[1] - '0';
    switch (code[0]) {
        case 'S': return n <= 4 ? &DD.sensor[n - 1].value : nullptr;
        case 'T': return n <= 4 ? &DD.sensor[n - 1].temperature : nullptr;
        case 'F': return n <= 8 ? &DD.analogFlow[n - 1].rate : nullptr;
        case 'P': return n <= 9 ? &DD.digitalFlow[n - 1].rate : nullptr;
        case 'G': return n <= 8 ? &DD.genericValue[n - 1] : nullptr;
        case 'L': return n <= 8 ? &DD.levelValue[n - 1] : nullptr;
        case 'I': return n == 1 ? &DD.lsi : n == 2 ? &DD.rsi : nullptr;
        default: return nullptr;
    }
}

void CFour20Out::Init(int n) {
    output = n;
    calMode = F20_Normal;
    requestedMode.store(F20_Normal);
    ReadACF();
}

void CFour20Out::ReadACF() {
    if (output < 1 || output > kOutputs) return;
    if (AcfText(a_sHardware, OutputKey("4-20_OUTx_present", output)) == "no") {
        source = nullptr;
        return;
    }
    source = LookupSourceValue(AcfText(a_s420mAOutputs, OutputKey("4-20_Outx_Type", output)).c_str());
    at4 = AcfFloat(a_s420mAOutputs, OutputKey("4-20_Outx_4mA", output));
    at20 = AcfFloat(a_s420mAOutputs, OutputKey("4-20_Outx_20mA", output));
    float span = at20 - at4;
    // Gain is in mA per unit: 0 to 100 gives 0.16, and a reversed range of 10 to 2 gives -2. A
    // span too small to divide by gives 0, which Update reports as OS_Calibrate.
    gain = std::fabs(static_cast<double>(span)) > static_cast<double>(kMinSpan) ? 16.0f / span : 0.0f;
}

void CFour20Out::Update() {
    if (output < 1 || output > kOutputs) return;
    unsigned bit = 1u << (output - 1);
    if (gFlags.TakeChange(kChg420Out)) rereadPending = (1u << kOutputs) - 1;
    if (rereadPending & bit) {
        rereadPending &= ~bit;
        ReadACF();
    }
    int32_t wanted = requestedMode.load();
    // Acts on the change alone, so the hold current is written once. Going back to normal falls
    // through and scales in the same pass.
    if (wanted != calMode) {
        calMode = static_cast<Four20OutCalMode>(wanted);
        if (calMode != F20_Normal) {
            status = OS_LoopCal;
            UpdateOutputs(output, calMode == F20_Hold4 ? 4.0f : 20.0f, OS_LoopCal);
        }
    }
    if (calMode != F20_Normal) return;

    float current = 4.0f;
    OutSt_e st = OS_Blank;
    if (source) {
        float v = *source;
        // The negated comparison also catches NaN, which fails every ordering test.
        if (!(v > kValueInvalid) || !std::isfinite(v)) {
            st = OS_Invalid;
        } else if (gain == 0.0f) {
            current = 0.0f;
            st = OS_Calibrate;
        } else if (gain > 0.0f ? v < at4 : v > at4) {
            st = OS_Underrange;
        } else if (gain > 0.0f ? v > at20 : v < at20) {
            current = 20.0f;
            st = OS_Overrange;
        } else {
            current = (v - at4) * gain + 4.0f;
            st = OS_Normal;
        }
    }
    status = st;
    if (source) DD.out420[output - 1].source = *source;
    UpdateOutputs(output, current, st);
}

void CFour20Out::UpdateOutputs(int n, float current, OutSt_e st) {
    if (n < 1 || n > kOutputs) return;
    CFour20Out& o = Four20Out[n - 1];
    if (o.lockMask != 0) current = DD.out420[n - 1].current;
    // 4096 counts per mA above 4 mA: 12 mA gives 32768, and 20 mA gives 65536, which is cut to
    // 65535.
    double c = (static_cast<double>(current) - 4.0) * 4096.0;
    // Bounded before the cast, because converting a double that long cannot hold is undefined.
    long count = std::isfinite(c) ? static_cast<long>(c < -1.0 ? -1.0 : c > 70000.0 ? 70000.0 : c) : 0;
    if (count < 0) count = 0;
    if (count > 65535) count = 65535;
    CI.AnalogOut(n - 1, static_cast<unsigned short>(count));
    if (o.lockMask == 0) {
        LiveStore(DD.out420[n - 1].current, current);
        LiveStore(SV.out420Status[n - 1], static_cast<int32_t>(st));
    }
}

void CFour20Out::LoopCal(Four20OutCalMode mode) {
    requestedMode.store(mode == F20_Hold4 || mode == F20_Hold20 ? mode : F20_Normal);
}

// Here n counts from 0, while UpdateOutputs counts from 1. The first lock alone saves the status,
// so a later one cannot overwrite it with a lock status.
void CFour20Out::Lock(int n, Interlock_e kind) {
    if (n < 0 || n >= kOutputs || kind < 0 || kind >= kLockKinds) return;
    CFour20Out& o = Four20Out[n];
    bool was = o.lockMask != 0;
    o.lockMask |= 1u << kind;
    if (!was) {
        o.savedStatus = o.status;
        o.LockStatus();
    }
}

void CFour20Out::Unlock(int n, Interlock_e kind) {
    if (n < 0 || n >= kOutputs || kind < 0 || kind >= kLockKinds) return;
    CFour20Out& o = Four20Out[n];
    // Releasing a kind that is not held must not restore the saved status.
    if (!(o.lockMask & (1u << kind))) return;
    o.lockMask &= ~(1u << kind);
    if (o.lockMask == 0) o.status = o.savedStatus;
    else o.LockStatus();
}

void CFour20Out::LockStatus() {
    if (output < 1 || output > kOutputs) return;
    status = Interlock::LockStatus(static_cast<Interlock_e>(Interlock::LockPriority(static_cast<int>(lockMask))));
    SV.out420Status[output - 1] = status;
}
