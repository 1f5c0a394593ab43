// The calibration screens with the control side on the simulated board and
// a simulated plant, keys pressed on the board's keypad, the scan passes and
// the acquisition stepped by the test on a stopped clock.
#pragma once
#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "control/sensor_links.h"
#include "core/hw/adc.h"
#include "platform/sim/board/sim_plant.h"
#include "tests/control/control_fixture.h"
#include "tests/panel/panel_fixture.h"

class CalBoardTest : public ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        gData.acfFile = "acf.ini";
        gData.bacfFile = "bacf.ini";
        plant_ = std::make_shared<plat::sim::SimPlant>(Plant());
        sim().AttachPlant(plant_);
        Configure();
        for (int s = 0; s < 4; ++s)
            for (int c = 0; c < 2; ++c) ADC.EnableADCBuffer(s, c);
        BuildPanel();
        StartPanel();
        StartControls();
        Run(1);  // the first input update completes the panel's start-up
        CurrentAccessLevel.store(5);
        Run(30);  // the sensors' means settle on the plant's water
    }
    void TearDown() override {
        DestroyPanel();
        ResetPanelGlobals();
        sim().AttachPlant(nullptr);
        ControlTest::TearDown();
    }
    // The plant, and the settings and plant values the test starts with.
    virtual plat::sim::SimPlant::Params Plant() { return plat::sim::SimPlant::TowerDefaults(); }
    virtual void Configure() = 0;

    void Dispatch() { pPresentation->DispatchPending(); }
    // Scan passes with the acquisition every fifth, as on the board.
    void Run(int seconds) {
        for (int i = 0; i < seconds * 10; ++i) Pass();
    }
    void Pass() {
        if (pass_ % 5 == 0) ADC.ADCPass(pass_ / 5 % 8);
        ++pass_;
        Scan(1);
    }
    // Keys one after the other, each handled, and what it set off, before
    // the next, as the operator's fingers give them.
    void Press(const std::string& codes) {
        for (char code : codes) {
            ASSERT_TRUE(sim().PressKeys(std::string(1, code)));
            for (int i = 0; i < 200 && (sim().PendingKeys() > 0 || i < 3); ++i) {
                Pass();
                KeyboardPoll();
                Dispatch();
            }
            ASSERT_EQ(sim().PendingKeys(), 0);
        }
    }
    int Front() const { return FrontWindow(); }
    std::string FocusText() const { return FocusedText(); }
    std::string Screen() { return DumpControls(pPresentation->First()); }
    bool Shows(const std::string& text) { return Screen().find("\"" + text + "\"") != std::string::npos; }
    std::string Get(const char* section, const char* key) {
        return store_.getFieldValue(String(section), String(key)).c_str();
    }
    // The delayed configuration write ends: its delay runs on the passes'
    // clock, its writing in real time (bounded to 10 s of it).
    void Flush() {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (Acf.busy() && std::chrono::steady_clock::now() < until) {
            Pass();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_FALSE(Acf.busy());
    }
    // The keys that cycle a field showing `over` (the cursor after its first
    // character) to the text, character after character through the numeric
    // set " 0123456789.-"; what is left of `over` becomes blanks.
    static std::string Typing(const std::string& text, const std::string& over = "") {
        static const std::string set = " 0123456789.-";
        std::string keys;
        for (size_t i = 0; i < std::max(text.size(), over.size()); ++i) {
            size_t to = set.find(i < text.size() ? text[i] : ' ');
            size_t from = set.find(i < over.size() ? over[i] : ' ');
            if (i) keys += "6";
            keys += std::string((to + set.size() - from) % set.size(), '8');
        }
        return keys;
    }

    std::shared_ptr<plat::sim::SimPlant> plant_;
    int pass_ = 0;
};
