// Algorithms O-Q: on/off control of one input about a normal setpoint, with
// scheduled spikes. At an event the setpoint moves to the spike point; once
// the input has reached it, it is held there for the event's duration.
#pragma once
#include "control/ctl_output.h"
#include "control/event_schedule.h"

class CtlSpike : public CtlOutput {
public:
    static constexpr unsigned kRecordBytes = 12;

    CtlSpike(int relay, char letter);
    ~CtlSpike() override;

    void Init() override;
    void Reset() override;
    void ReadACF() override;
    void ModeChanged(HOA_e mode) override;
    void Background() override;
    void Process() override;
    int Save(void* buffer, unsigned size) override;
    void Restore(void* buffer, unsigned size) override;
    void Abort();

    int Phase() const { return phase_; }
    int Entry() const { return entry_; }
    bool EventPending() const { return pending_ != 0; }
    float CurrentSetpoint() const { return current_; }
    const EventSchedule& Schedule() const { return sched_; }

private:
    void StepPhase(float value);
    void ClearShared();

    int phase_ = 0;
    EventSchedule sched_;
    int entry_ = -1;
    int direction_ = DIR_ForceLower;
    float current_ = 0;
    long spikeStart_ = 0;
    int spikeDuration_ = 0;
    float spikePoint_ = 0;
    float normal_ = 0;
    float deadBand_ = 0;
    int setpointMode_ = 1;
    uint8_t pending_ = 0;
    uint8_t resync_ = 0;
};

CtlOutput* NewCtlSpike(int relay, char letter);
