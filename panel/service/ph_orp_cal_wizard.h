// The pH or ORP calibration of one sensor channel: two buffers, one buffer,
// or the value the process liquid really has. A buffer calibration holds
// the channel's outputs from its start until the wizard ends.
#pragma once
#include "panel/service/cal_wizard.h"

class P13_PhOrpCal : public CalWizard {
public:
    P13_PhOrpCal(SIGNED x = 0, SIGNED y = 0);
    void MoveToStep(short step) override;
    void UpdateLiveData() override;

    bool TwoPoint() const { return twoPoint_; }
    float BufferTemp() const { return bufferTemp_; }

protected:
    bool Signal(WORD id, WORD code) override;
    void Shown() override;
    void Hidden() override;

private:
    // A method chosen on the first step.
    void Choose(bool twoPoint, WORD phTitle, WORD orpTitle, short next);
    void StartBuffers();
    void FirstPoint();
    void SecondPoint();
    void ProcessPoint();
    // The calibration call f(sensor); false without a sensor object, or (the
    // refusal shown) while someone else's calibration holds the channel.
    template <class F>
    bool Call(F f);
    void Denied();

    // A step of a method: its buttons and, for a value, its field.
    struct Step {
        short number;
        PegTextButton* next;
        PegTextButton* cancel;
        PegString* field;
    };
    Step& AddStep(short number, int row, PegString* field = nullptr);
    const char* Preset(short step) const;

    Step steps_[9] = {};
    int stepCount_ = 0;
    bool twoPoint_ = false;
    bool celsius_ = true;
    float bufferTemp_ = kNoEntry;
    PanelCalHold hold_;

    PegPrompt* firstRow_;
    PegTextButton* twoPointCal_;
    PegTextButton* onePointCal_;
    PegTextButton* processCal_;
    PegPrompt* warning_;
    PegString* tempEntry_;
    PegPrompt* tempUnit_;
    PegString* buffer1Entry_;
    PegPrompt* buffer1Unit_;
    PegPrompt* mv1_;
    PegString* buffer2Entry_;
    PegPrompt* buffer2Unit_;
    PegPrompt* mv2_;
    PegPrompt* present_;
    PegPrompt* presentUnit_;
    PegString* processEntry_;
    PegPrompt* processUnit_;
};
