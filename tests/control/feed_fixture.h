// Relay controls driven through the scan with the stopped clock: the coil
// edges of a relay over a stretch of simulated time. These controls time in
// whole seconds, so a pass a second is enough.
#pragma once
#include <string>
#include <vector>

#include "core/timer.h"
#include "tests/control/control_fixture.h"

class FeedTest : public ControlTest {
protected:
    struct Edge {
        long at;  // s since the stretch began
        bool on;
        bool operator==(const Edge& o) const { return at == o.at && on == o.on; }
    };

    // Scans `seconds` and returns the relay's coil changes.
    std::vector<Edge> Edges(int relay, int seconds) {
        std::vector<Edge> out;
        long start = rtime();
        bool last = Coil(relay);
        Quiet([&] {
            for (int i = 0; i < seconds; ++i) {
                Pass();
                bool on = Coil(relay);
                if (on != last) out.push_back({rtime() - start, on});
                last = on;
            }
        });
        return out;
    }
    // Seconds the coil was on during `seconds` of scans.
    int OnSeconds(int relay, int seconds) {
        int scans = 0;
        Quiet([&] {
            for (int i = 0; i < seconds; ++i) {
                Pass();
                scans += Coil(relay);
            }
        });
        return scans;
    }
    static void Pass() {
        IOManager.ScanPass();
        plat::sim::clock_step_ms(1000);
    }
    void Run(int seconds) {
        Quiet([&] {
            for (int i = 0; i < seconds; ++i) Pass();
        });
    }
    static std::string Text(const std::vector<Edge>& edges) {
        std::string s;
        for (const Edge& e : edges) s += (e.on ? "+" : "-") + std::to_string(e.at) + " ";
        return s;
    }
    // The edges are the wanted ones, each within a second.
    static testing::AssertionResult SameEdges(const std::vector<Edge>& got, const std::vector<Edge>& want) {
        bool same = got.size() == want.size();
        for (size_t i = 0; same && i < want.size(); ++i)
            same = got[i].on == want[i].on && got[i].at >= want[i].at - 1 && got[i].at <= want[i].at + 1;
        if (same) return testing::AssertionSuccess();
        return testing::AssertionFailure() << "got " << Text(got) << "want " << Text(want);
    }
    // Relay n (1-8) runs `type` on the assigned input.
    void Relay(int n, const char* type, const char* input = "") {
        std::string r = "R" + std::to_string(n);
        Set("Relays", (r + "Type").c_str(), type);
        Set("Relays", (r + "AssnInput").c_str(), input);
    }
    // The power goes for `down` seconds and the unit starts again with the
    // board's FRAM as it was.
    void PowerLoss(long down) {
        Quiet([] { output_mgr.DeleteControls(); });
        plat::sim::clock_step_ms(static_cast<uint64_t>(down) * 1000);
        HW.bootTime = plat::time();
        HW.lastUpTime = HW.bootTime - down;
        ctl_hold.store(1);
        StartControls();
    }
    // Relay 2 runs C on sensor 2: setpoint 1000, period 10 min, band 100.
    void TimePropOnRelay2() {
        Relay(2, "C", "S2");
        Set("TimeProportionals", "C2Setpoint", "1000");
        Set("TimeProportionals", "C2SamplePeriod", "10");
        Set("TimeProportionals", "C2PropBand", "100");
    }
    // Relay 2 runs D: the tower on sensor 2 over the makeup on sensor 3
    // (400), setpoint 4.5 cycles, dead band 0.5, alarms at 6.0 and 2.0.
    void CyclesOnRelay2() {
        Relay(2, "D", "S2");
        Set("Relays", "R2AssnInput2", "S3");
        Set("CoCs", "D2SetPoint", "4.5");
        Set("CoCs", "D2Deadband", "0.5");
        Set("CoCs", "D2HighAlarm", "6.0");
        Set("CoCs", "D2LowAlarm", "2.0");
        SetSensor(2, 400);
    }
    // An interlock on digital input 1 that locks `relays` while the contact is open.
    void InterlockOnInput1(const char* relays) {
        Set("Interlocks", "I1Src", "1");
        Set("Interlocks", "I1St", "O");
        Set("Interlocks", "I1Ops", relays);
        SetInput(0, true);
    }
};

