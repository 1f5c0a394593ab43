// The panel with sensor objects, live values and alarm text a test sets,
// and the screens' controls read back through the control listing.
#pragma once
#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "alarms/alarm_manager.h"
#include "control/cond.h"
#include "control/input_manager.h"
#include "control/ph.h"
#include "control/sensor.h"
#include "core/hw/hardware.h"
#include "core/live_data.h"
#include "tests/panel/panel_fixture.h"

class StatusScreenTest : public PanelTest {
protected:
    void SetUp() override {
        PanelTest::SetUp();
        savedHw_ = HW.hwFlags;
        for (int n = 0; n < 4; ++n) {
            DD.sensor[n].value = DD.sensor[n].temperature = kValueNotAvailable;
            DD.out420[n] = Output420Data{0.0f, 0.0f};
        }
        AlarmManager.SetPanelAlarmText("");
    }
    void TearDown() override {
        if (pPresentation) ChangeWindowTo(W_HOME), Dispatch();
        for (int n = 0; n < 4; ++n) DropSensor(n + 1);
        AlarmManager.SetPanelAlarmText("");
        HW.hwFlags = savedHw_;
        SV = StatusData();
        PanelTest::TearDown();
    }
    // Channel n (1-4) of kind letter C, E, H, P or O with its object, or
    // N: not used, no object.
    void SetSensor(int n, char kind) {
        DropSensor(n);
        char key[] = "S0Type";
        key[1] = static_cast<char>('0' + n);
        Set("Sensors", key, std::string(1, kind).c_str());
        SensorType_e type = SensorKindOfLetter(kind);
        CSensor* s = nullptr;
        if (type >= kSensorCCond && type <= kSensorHCond) s = new CCond(n - 1, type);
        else if (type == kSensorPh || type == kSensorOrp) s = new CpH(n - 1, type);
        CritLock hold(InputManager.objects);
        Sensor[n - 1] = s;
    }
    static void DropSensor(int n) {
        CSensor* s;
        {
            CritLock hold(InputManager.objects);
            s = Sensor[n - 1];
            Sensor[n - 1] = nullptr;
        }
        delete s;
    }
    void Set(const char* section, const char* key, const char* value) {
        store_.editField(String(section), String(key), String(value));
    }
    static void Reading(int n, float value, float temperature) {
        DD.sensor[n - 1].value = value;
        DD.sensor[n - 1].temperature = temperature;
    }
    void Open(Windows_e w) {
        ChangeWindowTo(w);
        Dispatch();
    }
    // What the configuration writers do after a change.
    void ConfigChanged() { gFlags.SetAllChanged(); }
    void Refresh() { Tick(24); }

    // The front window's visible controls as "id rect text" lines, sorted,
    // without the window's own line and the focus columns.
    std::vector<std::string> Layout() {
        std::vector<std::string> out;
        std::istringstream in(DumpControls(Win[Front()]));
        for (std::string line; std::getline(in, line);) {
            if (line.empty() || line[0] != ' ') continue;
            size_t id = line.find("id="), focus = line.find(" focus="), text = line.find(" text=");
            out.push_back(line.substr(id, focus - id) + line.substr(text));
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    static std::vector<std::string> Sorted(std::vector<std::string> v) {
        std::sort(v.begin(), v.end());
        return v;
    }
    // The text of control id on the front window, "(none)" when it is not
    // on the window.
    std::string Text(WORD id) {
        PegThing* t = FindIn(Win[Front()], id);
        return t ? t->ShownText() : "(none)";
    }
    static PegThing* FindIn(PegThing* t, WORD id) {
        for (PegThing* c = t ? t->First() : nullptr; c; c = c->Next()) {
            if (c->Id() == id) return c;
            if (PegThing* f = FindIn(c, id)) return f;
        }
        return nullptr;
    }
    // n panel alarm lines, each ended by CR.
    static std::string AlarmLines(int n) {
        std::string out;
        for (int i = 0; i < n; ++i) {
            char line[32];
            snprintf(line, sizeof line, "S1 High Alarm %03d\r", i);
            out += line;
        }
        return out;
    }

    uint32_t savedHw_ = 0;
};
