// The control side of the controller against the simulated board, in this
// process: a fresh working folder and board, the shipped default
// configuration as the live store, and the start-up calls of the control
// side (output manager, interlocks, Hold released). The clock is stopped and
// moved by the test (Scan), or running fast for the real scan thread.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "alarms/alarm_manager.h"
#include "control/contact_inputs.h"
#include "control/controls_lock.h"
#include "control/ctl_requests.h"
#include "control/flow_meter.h"
#include "control/four20_out.h"
#include "control/input_manager.h"
#include "control/inputs_init.h"
#include "control/interlocks.h"
#include "control/io_manager.h"
#include "control/output_mgr.h"
#include "control/rsi_lsi.h"
#include "core/acf_archive.h"
#include "core/event_log.h"
#include "core/globals.h"
#include "core/hw/cci_b.h"
#include "core/hw/hardware.h"
#include "core/live_data.h"
#include "core/section.h"
#include "core/timer.h"
#include "platform/plat.h"
#include "platform/sim/board/sim_board.h"
#include "platform/sim/sim_clock.h"
#include "platform/sim/sim_devices.h"
#include "tests/support/config_store.h"
#include "tests/support/work_folder.h"

class ControlTest : public testsupport::WorkFolderTest {
protected:
    void SetUp() override {
        WorkFolderTest::SetUp();
        plat::sim::clock_set_rate(1000.0);  // the link's start-up waits
        sim().Restart();
        ASSERT_GE(CI.Init(), 0);
        plat::sim::clock_set_rate(0.0);
        ResetGlobals();
        ASSERT_EQ(store_.readAllSections(String((testsupport::source_dir() + "/config/dacf.ini").c_str())), 1);
        Set("Diagnostics", "EventLogSize", "200");
        Set("Sensors", "S1Type", "N");  // the test sets the readings itself
        saved_ = gData.acf;
        testsupport::use_store(&store_);
        // A cold start: the board was off for longer than the restore window.
        HW.bootTime = plat::time();
        HW.lastUpTime = HW.bootTime - 100000;
        HW.TellUp(true);  // the alive stamp's due time on this folder's clock
    }

    void TearDown() override {
        StopScanThread();
        // A configuration write asked for by the test must end before the
        // store goes.
        plat::sim::clock_set_rate(1000.0);
        for (int i = 0; i < 20000 && Acf.busy(); ++i) usleep(1000);
        output_mgr.DeleteControls();
        testsupport::use_store(saved_);
        CI.link.AVRCommsClose();
        plat::sim::set_device_opener(nullptr);
        WorkFolderTest::TearDown();
    }

    static void ResetGlobals() {
        memset(SV.alarms.byte, 0, sizeof SV.alarms.byte);
        for (OutStatus& o : SV.output) o = OutStatus();
        memset(SV.digitalInput, 0, sizeof SV.digitalInput);
        for (SensorData& s : DD.sensor) {
            s.value = kValueNotAvailable;
            s.temperature = kValueNotAvailable;
        }
        for (int i = 0; i < 8; ++i) DD.genericValue[i] = DD.levelValue[i] = kValueNotAvailable;
        memset(DD.interlockActive, 0, sizeof DD.interlockActive);
        for (auto& c : gFlags.change) c.store(0);
        gFlags.stop.store(0);
        gFlags.systemState.store(kStateNormal);
        for (int& m : OutputInterlock::mask) m = -1;
        memset(OutputInterlock::locking, 0, sizeof OutputInterlock::locking);
        ctl_hold.store(1);
        CIOManager::ResetHousekeeping();
        HW.relayMask.store(0);
        ResetInputObjects();
    }
    // The meters and inputs as a fresh start finds them.
    static void ResetInputObjects() {
        for (CFlow* slots : {Flow420, FlowDig})
            for (int k = 0; k < (slots == Flow420 ? 8 : 9); ++k) {
                CFlow& f = slots[k];
                delete f.meter;
                f.meter = nullptr;
                f.analogType = static_cast<In420mAType_t>(0);
                f.digitalType = static_cast<DigInType_t>(0);
                f.resetRequest.store(0);
            }
        LevelSwitch = CLevelSwitch();
        GenericInput = CGenericInputs();
        for (CFour20Out& o : Four20Out) {
            o.lockMask = 0;
            o.calMode = F20_Normal;
            o.requestedMode.store(F20_Normal);
            o.status = o.savedStatus = OS_Blank;
            o.source = nullptr;
        }
        for (int i = 0; i < 4; ++i) DD.out420[i] = Output420Data{0.0f, 0.0f};
        for (int i = 0; i < 8; ++i) DD.in420mA[i] = DD.in420Raw[i] = kValueNotAvailable;
    }

    void Set(const char* section, const char* key, const char* value) { store_.acfset(section, key, value); }
    // A configuration edit as the web or the panel makes it.
    void Change(const char* section, const char* key, const char* value) {
        ASSERT_EQ(store_.editField(String(section), String(key), String(value)), 1);
        gFlags.SetAllChanged();
    }

    // Runs f with the console going into console_ (see Console).
    template <class F>
    void Quiet(F f) {
        testing::internal::CaptureStdout();
        f();
        console_ += testing::internal::GetCapturedStdout();
    }

    // Start-up of the control side, in the order start-up makes the calls.
    void StartControls(bool thread = false) {
        bool started = true;
        Quiet([&] { started = StartControlSide(thread); });
        ASSERT_TRUE(started);
    }
    // The same without capturing the console; false if the scan did not start.
    static bool StartControlSide(bool thread) {
        InputManager.Init();
        InputsInit();
        AlarmManager.InitScan();
        output_mgr.Initialize();
        Interlocks.Init();
        Four20OutInit();
        Index.Init();
        bool started = !thread || IOManager.Init() == 0;
        Interlocks.Update();
        for (int r = 0; r < NumRelays; ++r) output_mgr.Unlock(r, IL_Hold);
        ctl_hold.store(0);
        return started;
    }

    // n scan passes, the clock moving 100 ms after each, as in the scan loop.
    void Scan(int n = 1, int stepMs = 100) {
        Quiet([&] {
            for (int i = 0; i < n; ++i) {
                IOManager.ScanPass();
                plat::sim::clock_step_ms(static_cast<uint64_t>(stepMs));
            }
        });
    }
    // Scans until `seconds` of clock have passed.
    void ScanFor(int seconds) { Scan(seconds * 10); }

    // The real scan thread: waits (in real time) until the running clock has
    // moved `seconds`, or until done() holds.
    template <class F>
    static bool WaitFor(double seconds, F done) {
        int64_t end = plat::sim::clock_mono_ns() + static_cast<int64_t>(seconds * 1e9);
        while (plat::sim::clock_mono_ns() < end) {
            if (done()) return true;
            usleep(200);
        }
        return done();
    }
    static void RunFor(double seconds) {
        WaitFor(seconds, [] { return false; });
    }

    void StopScanThread() {
        if (!CIOManager::Running()) return;
        gFlags.systemState.store(kStateNormal);
        gFlags.stop.store(1);
        CIOManager::ReleaseStoppedScan();
        for (int i = 0; i < 20000 && CIOManager::Running(); ++i) usleep(1000);
        EXPECT_FALSE(CIOManager::Running());
    }

    // Console output of the quiet calls since the last call.
    std::string Console() {
        std::string out;
        out.swap(console_);
        return out;
    }

    static plat::sim::SimBoard& sim() { return plat::sim::board(); }
    static bool Coil(int relay) { return (sim().Relays() >> relay) & 1; }
    static bool Led(int relay) { return (sim().Leds() >> relay) & 1; }
    static OutStatus Rec(int relay) {
        ControlsLock hold;
        return SV.output[relay];
    }
    static void SetSensor(int channel, float value) {
        ControlsLock hold;
        DD.sensor[channel].value = value;
    }
    // Digital input 0-8 in the program's numbering.
    static void SetInput(int input, bool closed) { sim().SetDigitalInput(plat::sim::SimBoard::BoardInput(input), closed); }
    static std::vector<uint8_t> FramAt(int address, int n) {
        std::vector<uint8_t> f = sim().Fram();
        return std::vector<uint8_t>(f.begin() + address, f.begin() + address + n);
    }
    // Event log records (time, state word) written since the start.
    std::vector<uint32_t> EventStates() {
        std::string log = file("Event.log");
        std::vector<uint32_t> out;
        for (size_t at = 0; at + 8 <= log.size(); at += 8)
            out.push_back(GetLe32(reinterpret_cast<const unsigned char*>(log.data()) + at + 4));
        return out;
    }

    IniSection store_;
    IniSection* saved_ = nullptr;
    std::string console_;
};
