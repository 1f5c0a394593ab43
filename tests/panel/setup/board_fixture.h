// The panel with the control side on the simulated board: keys pressed on
// the board's keypad and read the way the keyboard thread reads them, the
// scan running beside the panel.
#pragma once
#include <chrono>
#include <string>
#include <thread>

#include "tests/control/feed_fixture.h"
#include "tests/panel/panel_fixture.h"

class SetupOnBoardTest : public FeedTest {
protected:
    void SetUp() override {
        FeedTest::SetUp();
        gData.acfFile = "acf.ini";
        gData.bacfFile = "bacf.ini";
        BuildPanel();
        Configure();
        StartPanel();
        StartControls();
        Scan(1);  // the first input update completes the panel's start-up (level 1)
        CurrentAccessLevel.store(5);
    }
    void TearDown() override {
        DestroyPanel();
        ResetPanelGlobals();
        FeedTest::TearDown();
    }
    // The configuration the controls start with.
    virtual void Configure() {}
    void Dispatch() { pPresentation->DispatchPending(); }
    // Board keys (the keypad's own codes), read the way the keyboard thread
    // reads them while the scan talks to the board.
    void Press(const std::string& codes) {
        ASSERT_TRUE(sim().PressKeys(codes));
        for (int i = 0; i < 200 && (sim().PendingKeys() > 0 || i < 3); ++i) {
            Scan(1);
            KeyboardPoll();
            Dispatch();
        }
        ASSERT_EQ(sim().PendingKeys(), 0);
    }
    // One refresh period of the panel, the scan running beside it.
    void Period() {
        for (int i = 0; i < 24; ++i) {
            Scan(1);
            PegTimerPass();
            Dispatch();
        }
    }
    // The delayed configuration write ends: its delay runs on the scans'
    // clock, its writing in real time (bounded to 10 s of it).
    void WaitForFlush() {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (Acf.busy() && std::chrono::steady_clock::now() < until) {
            Scan(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    int Front() const { return FrontWindow(); }
    std::string FocusText() const { return FocusedText(); }
    std::string Get(const char* section, const char* key) {
        return store_.getFieldValue(String(section), String(key)).c_str();
    }
};
