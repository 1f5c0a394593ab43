/*
 * Holds an input at a normal setpoint and, when a scheduled event falls due, moves it to a spike
 * point for a set time. Background looks for due events and marks one pending; Process switches
 * the relay and then steps the phase, which goes from 0 (normal) through 1 (moving to the spike
 * point) to 2 (holding) and back. The seconds left are shared through DD.spikeSecsLeft, from which
 * both Save and the recovery after a lock work. ReadACF has to come before Restore, because a
 * first load of the schedule counts as a change and would drop a restored spike.
 */
#include "control/ctl_spike.h"

#include <cstdio>
#include <new>

#include "control/acf_read.h"
#include "control/live_word.h"
#include "core/acf_vocab.h"
#include "core/clog.h"
#include "core/hw/hardware.h"
#include "core/system_alarms.h"
#include "platform/plat.h"

namespace {
EventSchedule::Kind KindOf(char letter) {
    return letter == 'P' ? EventSchedule::Week2 : letter == 'Q' ? EventSchedule::Week4 : EventSchedule::Week1;
}
String SpikeKey(const String& tmpl, int relay) { return AcfKey(tmpl, a_fiSpikeSetpointXIndex, relay + 1); }
constexpr float kNoInput = -1000000.0f;
}  // namespace

CtlSpike::CtlSpike(int relay, char letter) : CtlOutput(relay, letter) { CtlSpike::Init(); }

CtlSpike::~CtlSpike() {
    if (phase_ != 0) Abort();
    ClearShared();
}

// The shared data outlives this object, so the destructor clears it too, and the relay's next
// control does not inherit a spike or a skipped alarm.
void CtlSpike::ClearShared() {
    DD.scheduleWeek[relay_] = 1;
    DD.spikeMode[relay_] = 1;
    DD.spikeSecsLeft[relay_] = 0;
    LiveStoreByte(SV.alarms.byte[AlarmByteOf(kAlarmSpikeSkipped1, relay_ + 1)], 0);
    Record().cycleActive = 0;
}

void CtlSpike::Init() {
    phase_ = 0;
    entry_ = -1;
    direction_ = DIR_ForceLower;
    current_ = spikePoint_ = normal_ = deadBand_ = 0;
    spikeStart_ = 0;
    spikeDuration_ = 0;
    setpointMode_ = 1;
    pending_ = resync_ = 0;
    sched_.Clear(plat::time());
    sched_.kind = KindOf(letter_);
    ClearShared();
}

void CtlSpike::Reset() {
    // Abort has to come before Init, which zeroes phase_ without switching the relay off.
    if (phase_ != 0) Abort();
    Init();
    ReadACF();
}

void CtlSpike::ReadACF() {
    CtlOutput::ReadACF();
    const String& s = a_sSpikeWeeklySetpoints;
    normal_ = AcfFloat(s, SpikeKey(a_fSpikeSetpointXSetpoint, relay_));
    spikePoint_ = AcfFloat(s, SpikeKey(a_fSpikeSetpointXSpikepoint, relay_));
    deadBand_ = AcfFloat(s, SpikeKey(a_fSpikeSetpointXDeadBand, relay_));
    direction_ = AcfText(s, SpikeKey(a_fSpikeSetpointXControlDirection, relay_)) == "L" ? DIR_ForceLower : DIR_ForceHigher;
    // Read returns true only if some entry differs, so rereading unchanged settings leaves a
    // running spike alone. After a change the done marks are dropped as well, letting a new time
    // later in the same day still fire.
    if (sched_.Read(KindOf(letter_), s, relay_)) {
        if (phase_ != 0) Abort();
        pending_ = 0;
        sched_.Forget();
    }
}

void CtlSpike::ModeChanged(HOA_e mode) {
    // Leaving Auto ends the event's spike: back in Auto it does not start over.
    if (mode_ == HOA_Auto && mode != HOA_Auto && phase_ != 0) {
        // mode_ still holds the old mode here. Abort leaves pending_ set, and StepPhase would
        // start the spike again from phase 0 if it were not cleared.
        Abort();
        pending_ = 0;
    }
}

void CtlSpike::Abort() {
    Off(OS_Blank);
    setpointMode_ = 1;
    onStart_ = 0;
    timerStart_ = 0;
    timerLength_ = 0;
    phase_ = 0;
    spikeStart_ = 0;
    spikeDuration_ = 0;
    current_ = normal_;
    // Moving the last check to now keeps the time before the abort out of the next search.
    sched_.lastCheck = plat::time();
    Record().cycleActive = 0;
}

void CtlSpike::Background() {
    time_t now = plat::time();
    // The schedule is searched at most once for each second of the clock, however often the scan
    // comes by.
    if (now == sched_.lastCheck) return;
    int week = DD.scheduleWeek[relay_];
    int found = sched_.Check(now, &week);
    DD.scheduleWeek[relay_] = week;
    if (found >= 0) {
        uint8_t& skipped = SV.alarms.byte[AlarmByteOf(kAlarmSpikeSkipped1, relay_ + 1)];
        // A new event takes over from a spike that is still under way, and the alarm reports the
        // one cut short; an event that finds phase 0 clears the alarm.
        if (phase_ != 0) {
            Abort();
            skipped = 1;
        } else {
            skipped = 0;
        }
        phase_ = 0;
        pending_ = 1;
        entry_ = found;
    }
    // resync_ stays set until Process next runs. Until then a pending event is saved again at each
    // new second, so a restart during the lock does not lose it.
    if (!resync_ && Locked()) resync_ = 1;
    if (pending_ && resync_) {
        setpointMode_ = 2;
        DD.spikeMode[relay_] = 2;
        int n = Save(ctl_state_buffer, kStateBytes);
        if (n > 0) HW.FRAM_Write2(FRAM_Addr[relay_], FRAM_Addr2[relay_], ctl_state_buffer, n);
    }
}

void CtlSpike::Process() {
    if (resync_) {
        int left = DD.spikeSecsLeft[relay_];
        // Locked time must not count as hold. With a duration of 3600 s and 1200 s left, the start
        // is put 2400 s back, so 1200 s remain from now.
        if (left != 0) spikeStart_ = rtime() - (spikeDuration_ - left);
        resync_ = 0;
    }
    float value = inputValue_ ? *inputValue_ : kNoInput;
    // Both fault returns skip StepPhase, so a spike neither starts nor ends on a bad reading.
    if (value < kNoInput) {
        Off(OS_NoSensor);
        return;
    }
    if (value == kNoInput) {
        Off(OS_SensorError);
        return;
    }
    if (status_ == OS_SensorError || status_ == OS_NoSensor) Status(OS_Blank);
    // current_ is the setpoint chosen in the previous pass; StepPhase below picks the one for the
    // next.
    int act = Setpoint(value, current_, deadBand_, static_cast<Direction_e>(direction_), on_);
    if (act == 2) On(OS_Blank);
    else if (act == 1) Off(OS_Blank);
    StepPhase(value);
    DD.spikeMode[relay_] = setpointMode_;
}

void CtlSpike::StepPhase(float value) {
    switch (phase_) {
        // An unknown phase is aborted and then handled as phase 0, so an event still pending
        // starts over in the same pass.
        default:
            Abort();
            [[fallthrough]];
        case 0:
            spikeStart_ = 0;
            DD.spikeSecsLeft[relay_] = 0;
            if (pending_) {
                printf("Current Spike:%d\n", entry_);
                Record().cycleActive = 1;
                setpointMode_ = 2;
                phase_ = 1;
                current_ = spikePoint_;
            } else {
                entry_ = -1;
                setpointMode_ = 1;
                current_ = normal_;
            }
            break;
        case 1: {
            // There is no time limit on this phase: the hold starts only once the input is
            // strictly past the spike point.
            bool reached = direction_ == DIR_ForceLower ? value < current_ : value > current_;
            setpointMode_ = 2;
            current_ = spikePoint_;
            if (reached) {
                phase_ = 2;
                spikeStart_ = rtime();
                // An entry outside the table gives a duration of 0, which ends the hold at the
                // next pass.
                spikeDuration_ = entry_ >= 0 && entry_ < EventSchedule::kEntries ? sched_.entry[entry_].duration : 0;
            } else {
                spikeStart_ = 0;
                DD.spikeSecsLeft[relay_] = 0;
            }
            break;
        }
        case 2:
            if (Elapsed(spikeStart_) < spikeDuration_) {
                setpointMode_ = 2;
                current_ = spikePoint_;
                DD.spikeSecsLeft[relay_] = static_cast<int32_t>(Remaining(spikeStart_, spikeDuration_));
            } else {
                // The event stays pending through phases 1 and 2 and is cleared only when the hold
                // has run out.
                pending_ = 0;
                Record().cycleActive = 0;
                spikeStart_ = 0;
                setpointMode_ = 1;
                entry_ = -1;
                phase_ = 0;
                current_ = normal_;
                DD.spikeSecsLeft[relay_] = 0;
            }
            break;
    }
}

int CtlSpike::Save(void* buffer, unsigned size) {
    int n = StartRecord(buffer, size, kRecordBytes);
    if (n == 0) return 0;
    unsigned char* p = static_cast<unsigned char*>(buffer);
    p[2] = static_cast<unsigned char>(phase_);
    // 255 marks an event that a lock kept from starting; phase 0 alone would read back as idle.
    p[3] = Locked() && pending_ && phase_ == 0 ? 255 : 0;
    // An entry of -1 is stored as 255, which Restore rejects as outside the table.
    p[4] = static_cast<unsigned char>(entry_);
    p[5] = p[6] = p[7] = 0;
    PutLe32(p + 8, static_cast<uint32_t>(phase_ == 2 ? DD.spikeSecsLeft[relay_] : 0));
    return n;
}

void CtlSpike::Restore(void*, unsigned) {
    unsigned char rec[kRecordBytes];
    if (!ReadSavedRecord(rec, sizeof rec)) return;
    printf("restoring orp status..\n");
    // A record left by another algorithm on this relay is ignored.
    if (rec[0] != static_cast<unsigned char>(letter_)) return;
    int phase = rec[2];
    bool heldBack = rec[3] == 255;
    int entry = rec[4];
    bool validEntry = entry < EventSchedule::kEntries;
    int32_t left = static_cast<int32_t>(GetLe32(rec + 8));
    if ((phase == 1 || (phase == 2 && left >= 1 && left <= 86400)) && validEntry) {
        phase_ = phase;
        entry_ = entry;
        setpointMode_ = 2;
        DD.spikeMode[relay_] = 2;
        Record().cycleActive = 1;
        DD.spikeSecsLeft[relay_] = phase == 2 ? left : 0;
        pending_ = 1;
        current_ = spikePoint_;
        // Found before the restart: not due again in this period.
        sched_.MarkHandled(entry, plat::time());
        if (phase == 2) {
            spikeDuration_ = sched_.entry[entry].duration;
            spikeStart_ = rtime() - (spikeDuration_ - left);
            // The hold goes on from the first pass, not from here: start-up
            // takes seconds that are no hold.
            resync_ = 1;
        } else {
            spikeStart_ = 0;
        }
        // Entries run seven to a week, so entry 9 is the third day of week 2 and the week shown is
        // 2.
        DD.scheduleWeek[relay_] = sched_.kind == EventSchedule::Week1 ? 1 : EventSchedule::WeekOf(entry) + 1;
    } else if (phase == 0 && heldBack && validEntry) {
        printf("Spike was delayed to interlock.\n");
        entry_ = entry;
        sched_.MarkHandled(entry, plat::time());
        // phase_ stays 0, so the first pass of StepPhase starts the spike from the beginning.
        pending_ = 1;
    } else if (phase != 1 && phase != 2 && !heldBack) {
        entry_ = -1;
        phase_ = 0;
    } else {
        // Reached by a record that contradicts itself, such as a hold with no seconds left or an
        // entry outside the table.
        Abort();
    }
}

CtlOutput* NewCtlSpike(int relay, char letter) { return new (std::nothrow) CtlSpike(relay, letter); }
