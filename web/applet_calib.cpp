// The calibration applets: one step of a sensor, temperature or 4-20 mA
// output calibration per request, the live values of the calibration pages
// and the sensor self-test. A sensor's calibration belongs to the session
// that opened it: another session's steps are refused until it is closed
// or has timed out.
#include <cstdio>
#include <cstdlib>

#include "control/channel_objects.h"
#include "control/four20_out.h"
#include "control/sensor_types.h"
#include "core/assoc_array.h"
#include "core/sysutil.h"
#include "web/applet_text.h"
#include "web/applets.h"
#include "web/web_levels.h"

namespace applets {

namespace {

// Both readers give 0 for text that starts with no number, so a blank field looks like a typed 0.
long wholeOf(AssocArray& q, const char* key) { return strtol(q.get(key).c_str(), nullptr, 10); }
float decimalOf(AssocArray& q, const char* key) { return strtof(q.get(key).c_str(), nullptr); }

// Carries one request through its step: the handlers read further values from q, act on the
// channel under the caller's owner number and append their answer to out. Nothing is kept here
// between requests.
struct Step {
    AssocArray& q;
    String& out;
    int owner;
    int channel;  // 0-3
    long caltype, step;

    void text(CalTable t, int result) {
        out += CalResultText(t, result);
        out += ";";
    }
    // The answer to a step while someone else holds the channel.
    void refused(CalTable t) {
        int code = t == CalTable::Cond ? int{kCondCalDenied} : t == CalTable::Temp ? int{kTempCalDenied} : int{kPhCalCanceled};
        text(t, code);
    }
    bool open(CalTable t) {
        printf("Performing PreCal..");
        // A channel without a sensor counts as success and answers OK; only a PreCal that returns
        // false leads to the refusal text.
        return answer(t, WithSensor(channel, [&](CSensor* s) { return !s || s->PreCal(owner); }));
    }
    bool close(CalTable t) {
        printf("Performing PostCal..");
        return answer(t, WithSensor(channel, [&](CSensor* s) { return !s || s->PostCal(owner); }));
    }
    bool answer(CalTable t, bool ok) {
        if (ok) out += "OK;";
        else refused(t);
        return ok;
    }
    // A value step on the sensor: nothing when absent, refused when held by
    // another caller.
    template <class F>
    bool value(CalTable t, F call) {
        // The hold is checked in the same callback that makes the call, and the text is added
        // after it returns. The return value says only whether a sensor exists: a refused step
        // returns true as well.
        int result = 0;
        enum { kAbsent, kHeld, kDone } how = WithSensor(channel, [&](CSensor* s) {
            if (!s) return kAbsent;
            if (s->HeldByAnother(owner)) return kHeld;
            result = call(s);
            return kDone;
        });
        if (how == kHeld) refused(t);
        if (how == kDone) text(t, result);
        return how != kAbsent;
    }

    // caltype 0 is a single value with no open or close; 1 runs steps 0, 4 and 5; 2 runs steps 0,
    // 4, 7 and 8, with the first buffer at 4 and the second at 7. Other step numbers match no
    // branch and add nothing to the reply.
    void phOrp(CalTable t) {
        float b1 = decimalOf(q, "BUFFER_VALUE1"), b2 = decimalOf(q, "BUFFER_VALUE2"), bt = decimalOf(q, "BUFFER_TEMP");
        if (caltype == 0) {
            float v = decimalOf(q, "NEW_VALUE");
            value(t, [&](CSensor* s) { return s->Calibrate(v, false, -1.0f); });
        } else if (caltype == 1) {
            if (step == 0) open(t);
            else if (step == 4) value(t, [&](CSensor* s) { return s->Calibrate(b1, false, bt); });
            else if (step == 5) close(t);
        } else if (caltype == 2) {
            if (step == 0) open(t);
            else if (step == 4) value(t, [&](CSensor* s) { return s->Calibrate1of2(b1, bt); });
            else if (step == 7) value(t, [&](CSensor* s) { return s->Calibrate(b2, true, bt); });
            else if (step == 8) close(t);
        }
    }

    void cond() {
        const CalTable t = CalTable::Cond;
        if (caltype == 0) {
            float v = decimalOf(q, "NEW_VALUE");
            value(t, [&](CSensor* s) { return s->Calibrate(v); });
            return;
        }
        if (caltype != 4) return;
        printf("Econd#%d\n", channel);
        if (step == 0 || step == 2) {
            if (step == 0 ? open(t) : close(t)) out += "OK;";
        } else if (step == 1) {
            value(t, [](CSensor* s) { return s->CalibrateNull(); });
            out += "OK;";
        } else {
            out += "OK;";
        }
    }

    void temperature() {
        float v = decimalOf(q, "NEW_VALUE");
        // The hold is kept by the sensor while the value goes to the channel's CTemp, so the
        // sensor is asked first. A channel without a sensor counts as not held.
        bool held = WithSensor(channel, [&](CSensor* s) { return s && s->HeldByAnother(owner); });
        if (held) {
            refused(CalTable::Temp);
            return;
        }
        // -1 marks a missing CTemp; the test below then adds no text.
        int result = WithTemp(channel, [&](CTemp* t) { return t ? t->Calibrate(v) : -1; });
        if (result >= 0) text(CalTable::Temp, result);
    }

    void output420() {
        long n = wholeOf(q, "OUTPUT_420_NUM");
        if (n < 0 || n >= CFour20Out::kOutputs) return;
        if (step == 0) {
            // Step 0 asks for one of two hold modes, F20_Hold4 for type 0 and F20_Hold20 for other
            // types; step 1 goes back to F20_Normal.
            Four20Out[n].LoopCal(wholeOf(q, "OUTPUT_420_TYPE") == 0 ? F20_Hold4 : F20_Hold20);
            out += "OK;";
        } else if (step == 1) {
            Four20Out[n].LoopCal(F20_Normal);
            out += "OK;";
        }
    }

    void wholeValue() {
        const CalTable t = CalTable::Cond;
        if (caltype == 0 && step == 0) {
            open(t);
        } else if (caltype == 0 && step == 1) {
            printf("Out %s,Cal %s Pt,Step %s:", q.get("OUTPUT").c_str(), q.get("CALTYPE").c_str(),
                   q.get("STEP").c_str());
            // The value is read as a whole number, so 12.7 is used as 12.
            float v = static_cast<float>(wholeOf(q, "NEW_VALUE"));
            // With a sensor present PostCal follows at once, and its result does not reach the
            // reply. Steps 2 and 3 close without a value.
            if (value(t, [&](CSensor* s) { return s->Calibrate(v); }))
                WithSensor(channel, [&](CSensor* s) { return s && s->PostCal(owner); });
        } else if (caltype == 0 && (step == 2 || step == 3)) {
            close(t);
        }
        printf("Live Data is %s\n", out.c_str());
    }
};

}  // namespace

void serveCalibrationStep(AssocArray& q, String& out) {
    out = "RESULT=";
    if (!WebLevelAllows(q, kWebLevelOperate)) return;
    long sensor = wholeOf(q, "SENNUM");
    // Only the four channels exist: any other number names nothing.
    if (sensor < 0 || sensor > kSensorChannels) return;
    // Step is filled by position, so these values must keep the order of its fields. SENNUM counts
    // from 1 and channel from 0: 3 gives channel 2, while 0 and 1 both give channel 0.
    Step s{q, out, WebCalibrationOwner(q), sensor == 0 ? 0 : static_cast<int>(sensor - 1), wholeOf(q, "CALTYPE"),
           wholeOf(q, "STEP")};
    switch (wholeOf(q, "OUTPOUT")) {
        case 0: s.phOrp(CalTable::Ph); break;
        case 1: s.phOrp(CalTable::Orp); break;
        case 2:
        case 3:
        case 6:
        case 7: s.cond(); break;
        case 4:
        case 5: s.temperature(); break;
        case 8: s.output420(); break;
        case 9: s.wholeValue(); break;
        default: break;
    }
}

// Joins state, time and status word with commas. The time is left out when the output is off with
// zero seconds, so the number of fields varies.
void serveOSVCalibApplets(const OutStatus& record, String& out) {
    out = record.on != 0 ? "On" : "Off";
    if (record.on != 0 || record.secsShown != 0) {
        out += ",";
        out += TimeText(static_cast<unsigned int>(record.secsShown));
    }
    out += ",";
    out += OutputStatusWordText(record.status);
}

// An absent sensor is left out while all eight outputs are listed, so values have to be found by
// key, not by position. Keys count from 1: s3cur comes from sensor[2].
void serveCalSensor(const LiveSnapshot& l, String& out) {
    out = "";
    for (int n = 1; n <= 4; ++n) {
        if (!SensorPresent(n)) continue;
        const SensorData& s = l.dd.sensor[n - 1];
        AppendF(out, "s%dcur=%.2f;s%draw=%.2f;s%dmv=%.2f;s%dcurtemp=%.1f;s%drawtemp=%.1f;", n, s.value, n,
                s.uncorrected, n, s.rawMean, n, s.temperature, n, s.temperatureUncorrected);
    }
    for (int n = 1; n <= 8; ++n) {
        String state;
        serveOSVCalibApplets(l.sv.output[n - 1], state);
        AppendF(out, "BlowdownState%d=%s;", n, state.c_str());
    }
}

// sensor counts from 1. A caller below the operate level gets empty text, as does a channel
// without a sensor.
void serveSelftest(int sensor, AssocArray& q, String& out) {
    out = "";
    // A self-test holds the channel's outputs as a calibration does.
    if (WebLevelAllows(q, kWebLevelOperate))
        out = WithSensor(sensor - 1, [](CSensor* s) { return s ? s->Selftest() : String(""); });
    printf("SelfTest %d\n", sensor);
}

}  // namespace applets
