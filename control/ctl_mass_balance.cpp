/*
 * Converts makeup water into feed time at a rate that depends on the cycles. ReadACF turns the
 * settings into feedFactor_ and a set of meter pointers. Process divides the factor by the current
 * cycles, lets TrackVolume count the set volumes that have passed and adds that many feeds to the
 * base class's timer. A fault found before the counting switches the relay off and leaves the base
 * volume alone, so water that passes meanwhile is counted once the fault clears.
 */
#include "control/ctl_mass_balance.h"

#include <cmath>
#include <cstdio>
#include <new>

#include "control/acf_read.h"
#include "control/water_meter_code.h"
#include "core/acf_vocab.h"
#include "core/clog.h"

namespace {
String Key(const char* tmpl, int relay) { return AcfKey(String(tmpl), a_fiFeedBasedOnMassBalanceXIndex, relay + 1); }
float Setting(const char* tmpl, int relay) { return AcfFloat(a_sFeedBasedOnMassBalances, Key(tmpl, relay)); }
constexpr long kMaxFeedSecs = 86400;
}  // namespace

float MassBalanceFeedFactor(float level, float volume, float density, float rating, float setting) {
    double divisor = static_cast<double>(density) * 1000000.0 * rating * (setting / 100.0);
    if (divisor == 0.0) return 0.0f;
    double f = static_cast<double>(level) * volume * 8.34 * 86400.0 / divisor;
    return std::isfinite(f) && std::fabs(f) < 3.0e38 ? static_cast<float>(f) : 0.0f;
}

// A factor of 1441 at 2 cycles with a setpoint of 3 gives 1441 / 3, cut to 480 s; without the
// floor, low cycles would lengthen the feed. One feed is held to kMaxFeedSecs, a day.
long MassBalanceFeedSecs(float factor, float cycles, float cyclesSetpoint) {
    double c = cycles < cyclesSetpoint ? cyclesSetpoint : cycles;
    if (!(c > 0.0)) return -1;
    double secs = std::trunc(static_cast<double>(factor) / c);
    if (!std::isfinite(secs) || secs < 0.0) return -1;
    return secs > kMaxFeedSecs ? kMaxFeedSecs : static_cast<long>(secs);
}

CtlFMB::CtlFMB(int relay, char letter) : CtlOutput(relay, letter) { CtlFMB::Init(); }

void CtlFMB::Init() {
    volumePerFeed_ = 0;
    for (float*& m : meters_) m = nullptr;
    // The meters were just cleared, so this is kValueInvalid and Process takes the base from the
    // first total it sees.
    volumeBase_ = MakeupVolume();
    pendingVolume_ = 0;
    feedFactor_ = 0;
    lastTotal_ = 0;
    cyclesSetpoint_ = 0;
    makeupCond_ = nullptr;
}

void CtlFMB::Reset() {
    Init();
    ReadACF();
}

void CtlFMB::ResetMakeup() { Reset(); }

void CtlFMB::ReadACF() {
    CtlOutput::ReadACF();
    volumePerFeed_ = Setting(a_fFeedBasedOnMassBalanceXAccumSetpoint, relay_);
    cyclesSetpoint_ = Setting(a_fFeedBasedOnMassBalanceXCyclesSetpoint, relay_);
    float level = Setting(a_fFeedBasedOnMassBalanceXProductLevel, relay_);
    float density = Setting(a_fFeedBasedOnMassBalanceXProductDensity, relay_);
    float rating = Setting(a_fFeedBasedOnMassBalanceXPumpRating, relay_);
    float setting = Setting(a_fFeedBasedOnMassBalanceXPumpSetting, relay_);
    String second = AcfText(a_sRelays, AcfKey(a_fRelayXAssignedInput2, a_fiRelayXIndex, relay_ + 1));
    makeupCond_ = nullptr;
    if (second.length >= 2 && second[0] == 'S' && second[1] >= '1' && second[1] <= '4') {
        makeupCond_ = &DD.sensor[second[1] - '1'].value;
    } else if (second.length >= 1 && second[0] == 'N') {
        fixedMakeupCond_ = Setting(a_fFeedBasedOnMassBalanceXFixedMakeupCond, relay_);
        // A fixed value goes through the same pointer as a sensor, so Process needs no second
        // case.
        makeupCond_ = &fixedMakeupCond_;
    }
    feedFactor_ = MassBalanceFeedFactor(level, volumePerFeed_, density, rating, setting);
    const char* keys[kMeters] = {a_fFeedBasedOnMassBalanceXMakeupWM1, a_fFeedBasedOnMassBalanceXMakeupWM2,
                                 a_fFeedBasedOnMassBalanceXMakeupWM3};
    for (int i = 0; i < kMeters; ++i) {
        String code = AcfText(a_sFeedBasedOnMassBalances, Key(keys[i], relay_));
        float* m = code.length == 3 ? WaterMeterTotal(code, false) : nullptr;
        // A meter named twice counts once.
        for (int j = 0; j < i; ++j)
            if (m == meters_[j]) m = nullptr;
        meters_[i] = m;
    }
}

// No meter at all gives kValueInvalid, while a meter without a reading merely adds nothing to the
// sum.
float CtlFMB::MakeupVolume() const {
    bool any = false;
    double sum = 0;
    for (float* m : meters_) {
        if (!m) continue;
        any = true;
        if (*m > kValueInvalid) sum += *m;
    }
    return any ? static_cast<float>(sum) : kValueInvalid;
}

void CtlFMB::Process() {
    bool metered = meters_[0] || meters_[1] || meters_[2];
    if (!makeupCond_ || !metered) {
        Off(OS_Invalid);
        return;
    }
    float system = inputValue_ ? *inputValue_ : kValueInvalid;
    float makeup = *makeupCond_;
    float cycles = kValueInvalid;
    if (system > kValueInvalid && makeup > kValueInvalid && makeup != 0.0f) {
        float c = system / makeup;
        if (std::isfinite(c)) cycles = c;
    }
    DD.cycles[relay_] = cycles;
    if (cycles < kValueInvalid) {
        Off(OS_NoSensor);
        return;
    }
    if (cycles == kValueInvalid) {
        Off(OS_SensorError);
        return;
    }
    // Usable cycles clear an earlier fault status, which would otherwise stay on show while no
    // feed is owed.
    if (status_ == OS_SensorError || status_ == OS_NoSensor || status_ == OS_Invalid) Status(OS_Blank);
    if (volumePerFeed_ == 0.0f || feedFactor_ == 0.0f) {
        // A feed under way still runs out its time when the settings earn no new one.
        if (on_) RunTimedFeed();
        return;
    }
    long secs = MassBalanceFeedSecs(feedFactor_, cycles, cyclesSetpoint_);
    if (secs < 0) {
        // Cycles of 0 or below leave no feed time to give; the makeup is
        // counted once they are usable again.
        Off(OS_Invalid);
        return;
    }
    float total = MakeupVolume();
    if (volumeBase_ <= kValueInvalid) {
        if (total <= kValueInvalid) return;
        volumeBase_ = total - pendingVolume_;
        pendingVolume_ = 0;
        lastTotal_ = total;
    }
    int count = TrackVolume(total, volumePerFeed_, &volumeBase_, &lastTotal_);
    DD.relayVolume[relay_] = lastTotal_ - volumeBase_;
    if (count > 0) {
        // Multiplied as long long, since a large count times a day of seconds does not fit a
        // 32-bit long.
        long long owed = static_cast<long long>(secs) * count;
        AddFeedTime(owed > kMaxFeedSecs * 10 ? kMaxFeedSecs * 10 : static_cast<long>(owed));
    }
    RunTimedFeed();
}

int CtlFMB::Save(void* buffer, unsigned size) {
    return SaveVolumeFeed(buffer, size, volumeBase_ > kValueInvalid ? lastTotal_ - volumeBase_ : 0.0f);
}

void CtlFMB::Restore(void*, unsigned) {
    if (!RestoreVolumeFeed("FMB", volumeBase_, pendingVolume_)) return;
    if (lastTotal_ <= kValueInvalid) lastTotal_ = MakeupVolume();
}

CtlOutput* NewCtlFMB(int relay, char letter) { return new (std::nothrow) CtlFMB(relay, letter); }
