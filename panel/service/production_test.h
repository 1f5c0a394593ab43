// The production test of a new controller (an all-black page, the detected
// boards with the raw sensor signals, a final page that ends the test while
// the arrow keys step a test relay), and later the service view of its I/O
// summary page.
#pragma once
#include "panel/kit/peg_controls.h"
#include "panel/kit/peg_window.h"

class P22_Production : public PegDecoratedWindow {
public:
    P22_Production(SIGNED x = 0, SIGNED y = 0);
    ~P22_Production() override;
    int Message(const PegMessage& mesg) override;
    void UpdateLiveData();
    void DrawWindowBlack();
    void ShowIOSummary();
    void ShowFinalWindow();
    bool testIOAddr(int address);

    static constexpr WORD kHeader = 2200, kMillivolts = 2201, kSensorMarks = 2202, kBoardMarks = 2203,
                          kSensorNames = 2204, kBoardNames = 2205, kFinalText = 2207;
    int Page() const { return page_; }

private:
    void Key(const PegMessage& mesg);
    void EndTest();
    void ShowSummaryControls(bool on);

    PegPrompt* header_;
    PegTextBox* millivolts_;
    PegTextBox* sensorMarks_;
    PegTextBox* boardMarks_;
    PegTextBox* sensorNames_;
    PegTextBox* boardNames_;
    PegTextBox* finalText_;
    int page_ = 0;
    int summaryCalls_ = 0;
    bool deleteFailed_ = false;
};
