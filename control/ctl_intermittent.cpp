/*
 * Runs the sample, hold and blowdown cycle as a state machine whose state is status_. Process
 * counts water if the letter calls for it, tests whether the current step's time has run and moves
 * on through Step, which sets both relay and timer. ReadACF builds a fresh Settings and restarts
 * the cycle when something changed; it also sets valid_, on which Process and Restore depend.
 * Background drops a cycle broken by an interlock, and Calibrate steers the cycle so that a
 * calibration finds a settled sample.
 */
#include "control/ctl_intermittent.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <new>

#include "control/acf_read.h"
#include "control/interlocks.h"
#include "control/live_word.h"
#include "control/water_meter_code.h"
#include "core/acf_vocab.h"
#include "core/clog.h"

namespace {
String Key(const String& tmpl, int relay) { return AcfKey(tmpl, a_fiIntermittentBlowdownsXIndex, relay + 1); }

float Setting(const String& tmpl, int relay) { return AcfFloat(a_sIntermittentBlowdowns, Key(tmpl, relay)); }

// Seconds, or minutes as seconds, held within the int range.
int Seconds(const String& tmpl, int relay, int scale) {
    long v = AcfLong(a_sIntermittentBlowdowns, Key(tmpl, relay));
    // Clamping before the multiplication keeps v * scale inside an int; with a scale of 60 the
    // limit is 35791394 minutes.
    long limit = INT_MAX / scale;
    if (v > limit) v = limit;
    if (v < -limit) v = -limit;
    return static_cast<int>(v * scale);
}
}  // namespace

// With a setpoint of 1000, a band of 200 and 600 s at most, a reading of 1100 gives 600 * 100 /
// 200 = 300 s, and 1200 or more gives the full 600. A band of 0 returns the full time whatever the
// reading, so the caller must compare with the setpoint first. The negated test also turns a NaN
// distance into 0.
int BlowdownTime(float reading, float setpoint, float band, int maxSecs) {
    if (band == 0.0f) return maxSecs;
    double d = static_cast<double>(reading) - setpoint;
    if (!(d > 0.0)) return 0;
    if (d >= band) return maxSecs;
    return static_cast<int>(maxSecs * d / band);
}

bool CtlIntermittent::Settings::operator==(const Settings& o) const {
    return setpoint == o.setpoint && interval == o.interval && sample == o.sample && hold == o.hold &&
           maxBlowdown == o.maxBlowdown && band == o.band && maxBeforeSample == o.maxBeforeSample &&
           triggerVolume == o.triggerVolume && input == o.input;
}

CtlIntermittent::CtlIntermittent(int relay, char letter) : CtlOutput(relay, letter) { CtlIntermittent::Init(); }

void CtlIntermittent::Init() {
    s_ = Settings();
    status_ = OS_Waiting;
    LiveStore<int32_t>(Record().status, OS_Waiting);
    // A sample follows a second after start-up.
    timerStart_ = rtime();
    timerLength_ = 1;
    lastReading_ = volumeBase_ = kValueInvalid;
    valid_ = false;
    calPending_ = false;
    meter_ = nullptr;
    volumeTriggered_ = false;
}

void CtlIntermittent::Reset() {
    Init();
    ReadACF();
}

int CtlIntermittent::Restart() {
    Reset();
    return 0;
}

// Returns the channel, or -1 when the relay has no input, the source letter is not one of those
// tested here, or the sensor's type is empty or starts with N.
int CtlIntermittent::ValidSensorInput() const {
    if (!inputValue_) return -1;
    String source = AcfText(a_sRelays, AcfKey(a_fRelayXAssignedInput, a_fiRelayXIndex, relay_ + 1));
    char kind = source.length > 0 ? source[0] : '\0';
    if (kind == 'G' || kind == 'L') return inputChannel_;
    if (kind != 'S' && kind != 'H' && kind != 'T') return -1;
    String type = AcfText(a_Sensors, AcfKey(a_fSensorXType, a_fiSensorXIndex, inputChannel_ + 1));
    return type.length > 0 && type[0] != 'N' ? inputChannel_ : -1;
}

void CtlIntermittent::ReadACF() {
    // Taken before the base call, which runs Init when the input changed and would wipe the values
    // to compare with.
    Settings before = s_;
    String codeBefore = meterCode_;
    CtlOutput::ReadACF();
    // With 0, AutoControl applies no output time limit to this relay.
    outputLimit_ = 0;
    Settings now;
    now.input = ValidSensorInput();
    now.setpoint = Setting(a_fIntermittentBlowdownsXSetPoint, relay_);
    now.interval = Seconds(a_fIntermittentBlowdownsXInterval, relay_, 60);
    now.sample = Seconds(a_fIntermittentBlowdownsXSampleDuration, relay_, 1);
    now.hold = Seconds(a_fIntermittentBlowdownsXHoldTime, relay_, 1);
    now.maxBlowdown = Seconds(a_fIntermittentBlowdownsXMaxTime, relay_, 60);
    now.band = letter_ == 'G' || letter_ == 'H' ? Setting(a_fIntermittentBlowdownsXSensorBand, relay_) : 0.0f;
    volumeTriggered_ = letter_ == 'F' || letter_ == 'H';
    meter_ = nullptr;
    if (volumeTriggered_) {
        meterCode_ = AcfText(a_sIntermittentBlowdowns, Key(a_fIntermittentBlowdownsXWaterMeterInput, relay_));
        meter_ = WaterMeterTotal(meterCode_, true);
        if (meter_) {
            now.triggerVolume = Setting(a_fIntermittentBlowdownsXUnitVol2TriggerSample, relay_);
            now.maxBeforeSample = Seconds(a_fIntermittentBlowdownsXMaxTimeBeforeSample, relay_, 60);
        }
    } else {
        meterCode_ = String();
    }
    s_ = now;
    valid_ = now.input >= 0 && (!volumeTriggered_ || (meter_ && now.triggerVolume > 0.0f));
    if (!valid_) {
        Disable();
    } else {
        // An unchanged re-read leaves the running step alone. After Disable the old input is -1,
        // so a valid read differs and starts a sample.
        if (!(now == before)) StartSample();
        if (meter_ && !(meterCode_ == codeBefore)) volumeBase_ = *meter_;
    }
    // This control waits for its own sensor's calibration itself: the
    // calibration must not lock it. Only this relay, only for a sensor.
    if (inputChannel_ >= 0 && inputChannel_ < Interlock::kSensors && !InputIs420())
        Interlocks.sensorRelayMask[inputChannel_] &= ~(1 << relay_);
}

void CtlIntermittent::Disable() {
    // A re-read of the settings must not end the operator's Hand.
    if (mode_ != HOA_Hand) Off(OS_Blank);
    s_.input = -1;
    timerStart_ = 0;
    timerLength_ = 0;
}

void CtlIntermittent::ResetMakeup() {
    DD.relayVolume[relay_] = 0.0f;
    if (meter_) volumeBase_ = lastReading_ = *meter_;
}

// The step starts now and lasts `seconds`; the relay's timer counts it
// also while the valve is closed.
void CtlIntermittent::Step(OutSt_e status, long seconds) {
    if (status == OS_Sampling || status == OS_Blowdown)
        On(status);
    else
        Off(status);
    // Set after On and Off: a real switch-off clears both timer fields, and a switch-on keeps an
    // old timerStart_.
    timerStart_ = rtime();
    timerLength_ = seconds;
}

void CtlIntermittent::StartSample() { Step(OS_Sampling, s_.sample); }

// With a base of 100 and a last reading of 150, a meter that restarts at 5 moves the base to -50,
// so the count goes from 50 to 55.
void CtlIntermittent::CountVolume(float total) {
    // A meter reset: what was counted before it stays counted.
    if (total < lastReading_) volumeBase_ -= lastReading_;
    DD.relayVolume[relay_] = total - volumeBase_;
    lastReading_ = total;
}

void CtlIntermittent::Process() {
    if (!valid_) {
        Disable();
        return;
    }
    if (volumeTriggered_) {
        float total = *meter_;
        if (volumeBase_ <= kValueInvalid) {
            if (total <= kValueInvalid) return;
            volumeBase_ = total;
        }
        // A meter that stops reading adds nothing; the count waits for it.
        if (total > kValueInvalid) CountVolume(total);
    }
    bool due = Remaining(timerStart_, timerLength_) == 0;
    switch (status_) {
        case OS_Calibrate:
            break;
        case OS_Waiting:
            if (due) StartSample();
            break;
        case OS_Sampling:
        case OS_Blowdown:
            // A blowdown ends in a hold just as a sample does, so the reading is judged again and
            // blowdowns repeat while it stays too high.
            if (due) Step(OS_Holding, s_.hold);
            break;
        case OS_Holding: {
            if (!due) break;
            if (calPending_) {
                Step(OS_Calibrate, 0);
                break;
            }
            float reading = inputValue_ ? *inputValue_ : kValueInvalid;
            // A missing reading gives 0 s, so a failed sensor does not start a blowdown. So does a
            // distance above the setpoint small enough for BlowdownTime to cut to 0.
            int secs = reading > kValueInvalid && reading > s_.setpoint
                           ? BlowdownTime(reading, s_.setpoint, s_.band, s_.maxBlowdown)
                           : 0;
            if (secs > 0)
                Step(OS_Blowdown, secs);
            else if (volumeTriggered_)
                Step(OS_Waiting2, 0);
            else
                Step(OS_Waiting, s_.interval);
            break;
        }
        case OS_Waiting2: {
            float counted = DD.relayVolume[relay_];
            if (counted >= s_.triggerVolume) {
                // All water counted so far is spent, also any beyond the trigger volume: 130
                // counted against 100 leaves 0, not 30. The zero wait then lets a later call start
                // the sample.
                volumeBase_ += counted;
                Step(OS_Waiting, 0);
            } else if (Elapsed(timerStart_) >= s_.maxBeforeSample) {
                // The count goes on from its old base.
                Step(OS_Waiting, 0);
            }
            break;
        }
        default:
            // Reached, for example, after an interlock, when Unlock has put back the blank status
            // that Background left.
            StartSample();
            break;
    }
}

void CtlIntermittent::Background() {
    // An interlock (not the start-up hold) ends the cycle: a fresh sample
    // starts once it is released, as the held reading is stale by then.
    if (mode_ == HOA_Auto && (lockMask_ & ~(1 << IL_Hold)) != 0) {
        // Unlock would otherwise reopen the valve for the rest of the old step.
        wantedOn_ = false;
        savedStatus_ = OS_Blank;
        timerStart_ = 0;
        timerLength_ = 0;
    }
}

// Returns the seconds until a settled sample is ready; calPending_ then makes Process stop in
// OS_Calibrate instead of deciding on a blowdown. The call that reports the end starts a new
// sample, since the held water is old by then.
int CtlIntermittent::Calibrate(bool ended) {
    if (ended) {
        if (calPending_) {
            StartSample();
            calPending_ = false;
        }
        return 0;
    }
    calPending_ = true;
    long left = Remaining(timerStart_, timerLength_);
    switch (status_) {
        case OS_Sampling:
            return static_cast<int>(left + s_.hold);
        case OS_Holding:
            return static_cast<int>(left);
        case OS_Blowdown: {
            long run = Elapsed(timerStart_);
            // The blowdown has already run at least as long as a sample, so the sensor has fresh
            // water and only the hold is left.
            if (run >= s_.sample) {
                Step(OS_Holding, s_.hold);
                return s_.hold;
            }
            // The rest of the blowdown becomes the sample.
            long start = timerStart_;
            On(OS_Sampling);
            timerStart_ = start;
            timerLength_ = s_.sample;
            // 40 s into a blowdown, with a sample of 60 s and a hold of 30 s, the valve stays open
            // 20 s more and the answer is 50.
            return static_cast<int>(s_.sample + s_.hold - run);
        }
        default:
            StartSample();
            return s_.sample + s_.hold;
    }
}

int CtlIntermittent::Save(void* buffer, unsigned size) {
    int n = StartRecord(buffer, size, kRecordBytes);
    if (n == 0) return 0;
    unsigned char* p = static_cast<unsigned char*>(buffer);
    bool timed = status_ == OS_Waiting || status_ == OS_Sampling || status_ == OS_Holding ||
                 status_ == OS_Blowdown || status_ == OS_Waiting2;
    // The rest is saved instead of the start time, so time without power does not shorten the
    // step.
    long left = timed ? Remaining(timerStart_, timerLength_) : 0;
    PutLe32(p + 4, static_cast<uint32_t>(static_cast<int32_t>(left)));
    float counted = lastReading_ > kValueInvalid && volumeBase_ > kValueInvalid ? lastReading_ - volumeBase_ : 0.0f;
    PutRecordFloat(p + 8, counted);
    PutLe32(p + 12, static_cast<uint32_t>(status_));
    return n;
}

void CtlIntermittent::Restore(void*, unsigned) {
    if (!valid_) {
        Disable();
        return;
    }
    unsigned char rec[kRecordBytes];
    if (!ReadSavedRecord(rec, sizeof rec)) return;
    printf("restoring Intermittent status..\n");
    int32_t status = static_cast<int32_t>(GetLe32(rec + 12));
    if (status < 0) {
        printf("Intermittent status invalid setting it to empty.\n");
        status = 0;
    }
    if (rec[0] != static_cast<unsigned char>(letter_)) return;
    int32_t left = static_cast<int32_t>(GetLe32(rec + 4));
    printf("restoring Intermittent...\n");
    printf("  %d remaining\n", left);
    bool known = status == OS_Waiting || status == OS_Sampling || status == OS_Holding || status == OS_Blowdown ||
                 status == OS_Waiting2;
    // The saved step runs on for its rest; a status that is no timed step, such as OS_Calibrate,
    // leads to a fresh sample.
    if (known && left >= 0)
        Step(static_cast<OutSt_e>(status), left);
    else
        StartSample();
    if (lastReading_ <= kValueInvalid) lastReading_ = meter_ ? *meter_ : kValueInvalid;
    float saved = GetRecordFloat(rec + 8);
    if (std::isfinite(saved) && saved > 0.0f) volumeBase_ -= saved;
}

CtlOutput* NewCtlIntermittent(int relay, char letter) { return new (std::nothrow) CtlIntermittent(relay, letter); }
