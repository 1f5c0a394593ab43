// The pH/ORP wizard over a sensor object that answers with the codes the
// test chooses: the steps of each method and their step lines, what the
// calibration calls are given, the result texts, the live rows, and the
// channel's calibration held only by a buffer run of the panel's own.
#include <string>
#include <vector>

#include "control/sensor.h"
#include "control/sensor_links.h"
#include "core/live_data.h"
#include "panel/kit/peg_window.h"
#include "tests/panel/setup/setup_fixture.h"

namespace {

class ScriptedPh : public CSensor {
public:
    ScriptedPh(int channel, SensorType_e type) : CSensor(channel, type) {}
    void Update() override {}
    void ReadACF() override {}
    struct Call {
        std::string kind;  // "first", "one" or "second"
        float value, temperature;
        bool open;         // the channel's calibration open at the call
    };
    int Calibrate1of2(float value, float temperature) override { return Take("first", value, temperature); }
    int Calibrate(float value, bool second, float temperature) override {
        return Take(second ? "second" : "one", value, temperature);
    }
    int Take(const char* kind, float value, float temperature) {
        calls.push_back({kind, value, temperature, CalibrationOpen()});
        if (codes.empty()) return 0;
        int c = codes.front();
        codes.erase(codes.begin());
        return c;
    }
    std::vector<int> codes;  // answers in turn; 0 once they run out
    std::vector<Call> calls;
};

constexpr WORD kTwoPoint = 1352, kOnePoint = 1351, kProcess = 1350, kStartContinue = 1354;
constexpr WORD kTempEntry = 1344, kBuffer1 = 1336, kBuffer2 = 1319, kProcessEntry = 1307;
constexpr WORD kMv1Continue = 1330, kRinse2Continue = 1322, kResultBox = 1311, kResultContinue = 1312;
const char* const kCanceledText = "User Canceled.\rCal Fail!";

class PhOrpCalTest : public SetupPanelTest {
protected:
    void TearDown() override {
        Drop();
        DD.sensor[0] = SensorData();
        SetupPanelTest::TearDown();
    }
    ScriptedPh* Fit(SensorType_e type = kSensorPh) {
        Drop();
        Set("Sensors", "S1Type", type == kSensorPh ? "P" : "O");
        sensor_ = new ScriptedPh(0, type);
        Sensor[0] = sensor_;
        return sensor_;
    }
    void Drop() {
        if (!sensor_) return;
        Sensor[0] = nullptr;
        delete sensor_;
        sensor_ = nullptr;
    }
    void OpenWizard() {
        PegSensor = 0;
        Open(W_PHORP_CAL);
    }
    void Click(WORD id) {
        FocusOn(W_PHORP_CAL, id);
        ASSERT_EQ(Focus(), Find(W_PHORP_CAL, id)) << "#" << id << " is not a focus stop";
        Key(PK_CR);
    }
    std::string Result() { return Text(W_PHORP_CAL, kResultBox); }
    std::string StepLine() {
        std::string dump = Dump();
        size_t at = dump.find("\"Step ");
        return at == std::string::npos ? "" : dump.substr(at + 1, dump.find('"', at + 1) - at - 1);
    }
    std::string TitleText() {
        PegTitle* t = static_cast<PegDecoratedWindow*>(Win[W_PHORP_CAL])->Title();
        return t ? t->DataGet() : "(none)";
    }
    int FocusId() { return Focus() ? Focus()->Id() : -1; }
    // Runs a method to its result: each step's focused control, with the
    // step line it showed; a field gets the next typed value and ENTER, a
    // Continue ENTER. Stops on the result step, after `cancelAt` steps
    // (Cancel there instead), or on the control stopAt. Method 0 goes on
    // from where the focus is.
    std::vector<std::pair<int, std::string>> Walk(WORD method, std::vector<std::string> typed = {},
                                                  int cancelAt = -1, int stopAt = kResultContinue) {
        std::vector<std::pair<int, std::string>> seen;
        if (method) Click(method);
        for (int i = 0; i < 12; ++i) {
            seen.emplace_back(FocusId(), StepLine());
            if (FocusId() == stopAt || FocusId() == kResultContinue) break;
            if (i == cancelAt) {
                // The step's Cancel is the next stop after its Continue.
                if (dynamic_cast<PegString*>(Focus())) Key(PK_TAB);
                Key(PK_TAB);
                Key(PK_CR);
                continue;
            }
            if (dynamic_cast<PegString*>(Focus())) {
                std::string t = typed.empty() ? std::string("7") : typed.front();
                if (!typed.empty()) typed.erase(typed.begin());
                Enter(t);
            }
            Key(PK_CR);
        }
        return seen;
    }

    ScriptedPh* sensor_ = nullptr;
};

using Seen = std::vector<std::pair<int, std::string>>;

TEST_F(PhOrpCalTest, StepsAndStepLinesOfEveryMethod) {
    const struct {
        SensorType_e kind;
        WORD method;
        int cancelAt;
        const char* title;
        Seen steps;
    } rows[] = {
        {kSensorPh, kTwoPoint, -1, "2 PT PH BUF CAL",
         {{1354, "Step 1"}, {1344, "Step 2"}, {1339, "Step 3"}, {1336, "Step 4"}, {1330, "Step 5"},
          {1322, "Step 6"}, {1319, "Step 7"}, {1314, "Step 8"}, {1312, "Step 9"}}},
        {kSensorOrp, kTwoPoint, -1, "2PT ORP BUF CAL",
         {{1354, "Step 1"}, {1339, "Step 2"}, {1336, "Step 3"}, {1330, "Step 4"}, {1322, "Step 5"},
          {1319, "Step 6"}, {1314, "Step 7"}, {1312, "Step 8"}}},
        {kSensorPh, kOnePoint, -1, "1 PT PH BUF CAL",
         {{1354, "Step 1"}, {1344, "Step 2"}, {1339, "Step 3"}, {1336, "Step 4"}, {1330, "Step 5"},
          {1312, "Step 6"}}},
        {kSensorOrp, kOnePoint, -1, "1PT ORP BUF CAL",
         {{1354, "Step 1"}, {1339, "Step 2"}, {1336, "Step 3"}, {1330, "Step 4"}, {1312, "Step 5"}}},
        {kSensorPh, kProcess, -1, "1PT PH PROC CAL", {{1307, "Step 1"}, {1312, "Step 2"}}},
        {kSensorOrp, kProcess, -1, "1PT ORP PROCCAL", {{1307, "Step 1"}, {1312, "Step 2"}}},
        // A Cancel gives the result the next number.
        {kSensorPh, kTwoPoint, 5, "2 PT PH BUF CAL",
         {{1354, "Step 1"}, {1344, "Step 2"}, {1339, "Step 3"}, {1336, "Step 4"}, {1330, "Step 5"},
          {1322, "Step 6"}, {1312, "Step 7"}}},
        {kSensorPh, kOnePoint, 1, "1 PT PH BUF CAL", {{1354, "Step 1"}, {1344, "Step 2"}, {1312, "Step 3"}}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.title);
        Fit(r.kind);
        OpenWizard();
        EXPECT_EQ(TitleText(), r.kind == kSensorPh ? "PH CALIBRATION" : "ORP CALIBRATION");
        EXPECT_EQ(StepLine(), "") << "no step line on the choice";
        EXPECT_EQ(FocusId(), kTwoPoint);
        EXPECT_EQ(Find(W_PHORP_CAL, kTwoPoint)->mReal.wTop, 19) << "the first row on screen row 11";
        EXPECT_EQ(TabWalk(), (std::vector<std::string>{"#1352", "#1351", "#1350"}));
        Seen seen = Walk(r.method, {}, r.cancelAt);
        EXPECT_EQ(seen, r.steps);
        EXPECT_EQ(TitleText(), r.title);
        EXPECT_EQ(Result().substr(0, 15), r.cancelAt >= 0 ? "User Canceled.\r" : "Cal Successful!") << Result();
        Key(PK_CR);
        EXPECT_EQ(Front(), W_HOME);
    }
}

TEST_F(PhOrpCalTest, WhatTheCallsAreGiven) {
    // A two-point pH run: the first buffer's temperature serves both points.
    ScriptedPh* s = Fit();
    OpenWizard();
    Walk(kTwoPoint, {"22.5", "6.86", "4.01"});
    ASSERT_EQ(s->calls.size(), 2u);
    EXPECT_EQ(s->calls[0].kind, "first");
    EXPECT_FLOAT_EQ(s->calls[0].value, 6.86f);
    EXPECT_FLOAT_EQ(s->calls[0].temperature, 22.5f);
    EXPECT_EQ(s->calls[1].kind, "second");
    EXPECT_FLOAT_EQ(s->calls[1].value, 4.01f);
    EXPECT_FLOAT_EQ(s->calls[1].temperature, 22.5f);
    EXPECT_TRUE(s->calls[0].open && s->calls[1].open) << "a buffer run holds the channel";
    Key(PK_CR);

    // The presets are shown, never taken: Continue without ENTER passes the
    // no-value marker for the temperature and the buffer.
    s->calls.clear();
    OpenWizard();
    Click(kOnePoint);
    Key(PK_CR);
    ASSERT_EQ(FocusId(), kTempEntry);
    EXPECT_EQ(FocusText(), "25   ");
    Key(PK_TAB);
    Key(PK_CR);  // Continue: to the rinse
    Key(PK_CR);
    ASSERT_EQ(FocusId(), kBuffer1);
    EXPECT_EQ(FocusText(), "4    ") << "one buffer: the 4 preset";
    Key(PK_TAB);
    Key(PK_CR);
    ASSERT_EQ(FocusId(), kMv1Continue);
    Key(PK_CR);
    ASSERT_EQ(s->calls.size(), 1u);
    EXPECT_EQ(s->calls[0].kind, "one");
    EXPECT_FLOAT_EQ(s->calls[0].value, -1000000.0f);
    EXPECT_FLOAT_EQ(s->calls[0].temperature, -1000000.0f);
    Key(PK_CR);

    // The process calibration asks the sensor for its own temperature and
    // never holds the channel.
    s->calls.clear();
    OpenWizard();
    Walk(kProcess, {" 8.2x"});
    ASSERT_EQ(s->calls.size(), 1u);
    EXPECT_EQ(s->calls[0].kind, "one");
    EXPECT_FLOAT_EQ(s->calls[0].value, 8.2f);
    EXPECT_FLOAT_EQ(s->calls[0].temperature, -1.0f);
    EXPECT_FALSE(s->calls[0].open);
    EXPECT_FALSE(SensorCalInterlocked(0));
    Key(PK_CR);

    // ORP: no temperature step, the same presets, millivolts.
    s = Fit(kSensorOrp);
    OpenWizard();
    Click(kTwoPoint);
    EXPECT_NE(Dump().find("\"ORP control will be\""), std::string::npos);
    Key(PK_CR);
    Key(PK_CR);
    ASSERT_EQ(FocusId(), kBuffer1);
    EXPECT_EQ(FocusText(), "7    ");
    EXPECT_TRUE(Showing(W_PHORP_CAL, "mV"));
    Enter("250");
    Key(PK_CR);
    Key(PK_CR);
    ASSERT_EQ(s->calls.size(), 1u);
    EXPECT_FLOAT_EQ(s->calls[0].value, 250.0f);
    EXPECT_FLOAT_EQ(s->calls[0].temperature, -1000000.0f) << "no temperature asked for";
    Key(PK_CR);
    ASSERT_EQ(FocusId(), kBuffer2);
    EXPECT_EQ(FocusText(), "4    ");
}

TEST_F(PhOrpCalTest, TemperatureUnitsGivePresetAndUnit) {
    const struct {
        const char* units;
        const char* preset;
        const char* unit;
    } rows[] = {{"C", "25   ", "\xF8" "C"}, {"F", "78   ", "\xF8" "F"}, {"c", "78   ", "\xF8" "F"}, {"", "78   ", "\xF8" "F"}};
    Fit();
    for (const auto& r : rows) {
        Set("Global Units", "TempUnits", r.units);
        OpenWizard();
        Click(kOnePoint);
        Key(PK_CR);
        EXPECT_EQ(FocusText(), r.preset) << r.units;
        EXPECT_TRUE(Showing(W_PHORP_CAL, r.unit)) << r.units << "\n" << Dump();
        Key(PK_ESC);
        Key(PK_ESC);
    }
}

TEST_F(PhOrpCalTest, ResultTextPerCode) {
    const struct {
        int code;
        const char* text;
    } rows[] = {
        {0, "Cal Successful! %Difference -1.25"},
        {1, "Calibration Failed!"},
        {2, "New value out of\rlimits. Cal Fail!"},
        {3, "Cal Fail! Temp\rout of limits."},
        {4, "Measurement Error. Cal Fail!"},
        {5, "Cal Fail! \rTemp Error."},
        {6, "Cal Fail! \rTimeout."},
        {7, "Calibration Failed!"},
        {8, kCanceledText},
        {9, kCanceledText},  // no code of the sensor's: the box keeps its text
        {-1, kCanceledText},
    };
    ScriptedPh* s = Fit();
    DD.sensor[0].slopeDeviation = -1.2549f;
    for (const auto& r : rows) {
        s->codes = {r.code};
        OpenWizard();
        Walk(kOnePoint);
        EXPECT_EQ(Result(), r.text) << r.code;
        Key(PK_CR);
    }
    // ORP reads the success alone; a refused first point of two ends at once.
    s = Fit(kSensorOrp);
    OpenWizard();
    Walk(kProcess);
    EXPECT_EQ(Result(), "Cal Successful!");
    Key(PK_CR);
    s->codes = {2};
    s->calls.clear();
    OpenWizard();
    Seen seen = Walk(kTwoPoint);
    EXPECT_EQ(seen.back(), Seen::value_type(kResultContinue, "Step 5"));
    EXPECT_EQ(Result(), "New value out of\rlimits. Cal Fail!");
    EXPECT_EQ(s->calls.size(), 1u);
}

TEST_F(PhOrpCalTest, LiveRowsShowMillivoltsAndTheValue) {
    const struct {
        SensorType_e kind;
        float value, millivolts;
        const char* shownValue;
        const char* shownMv;
    } rows[] = {
        {kSensorPh, 7.456f, 12.9f, "7.46", "12"},       {kSensorOrp, 245.9f, -12.7f, "245", "-12"},
        {kSensorOrp, -12.7f, 0.4f, "-12", "0"},         {kSensorPh, -1000000.0f, -1000001.0f, "Err", "Err"},
        {kSensorOrp, -1000002.0f, -1000000.0f, "Err", "Err"},
    };
    for (const auto& r : rows) {
        Fit(r.kind);
        DD.sensor[0].value = r.value;
        DD.sensor[0].uncorrected = r.millivolts;
        OpenWizard();
        Click(kProcess);
        Tick(4);
        std::string dump = Dump();
        size_t at = dump.find("\"Current:\"");
        ASSERT_NE(at, std::string::npos) << dump;
        EXPECT_NE(dump.find("\"" + std::string(r.shownValue) + "\"", at), std::string::npos) << r.value << "\n"
                                                                                            << dump;
        EXPECT_NE(dump.find(r.kind == kSensorPh ? "\"pH\"" : "\"mV\"", at), std::string::npos) << dump;
        Key(PK_ESC);
        Key(PK_ESC);
        // The electrode millivolts of the buffer steps, whole.
        OpenWizard();
        Walk(kOnePoint, {}, -1, kMv1Continue);
        ASSERT_EQ(FocusId(), kMv1Continue);
        Tick(4);
        dump = Dump();
        at = dump.find("\"mV meas:\"");
        ASSERT_NE(at, std::string::npos);
        EXPECT_NE(dump.find("\"" + std::string(r.shownMv) + "\"", at), std::string::npos) << r.millivolts << "\n"
                                                                                         << dump;
        Key(PK_ESC);
    }
}

TEST_F(PhOrpCalTest, OnlyABufferRunOfThePanelsOwnHoldsTheChannel) {
    ScriptedPh* s = Fit();
    // Leaving on the choice or the warning ends nothing; the Continue of the
    // warning starts the hold, leaving ends it.
    OpenWizard();
    Click(kTwoPoint);
    EXPECT_FALSE(s->CalibrationOpen());
    Key(PK_ESC);
    EXPECT_FALSE(s->CalibrationOpen());
    OpenWizard();
    Click(kOnePoint);
    Key(PK_CR);
    EXPECT_TRUE(s->CalibrationOpen());
    EXPECT_TRUE(SensorCalInterlocked(0));
    Key(PK_ESC);
    Key(PK_ESC);
    EXPECT_EQ(Front(), W_HOME);
    EXPECT_FALSE(s->CalibrationOpen());
    EXPECT_FALSE(SensorCalInterlocked(0));

    // Someone else's calibration: neither ended nor used, by any method.
    ASSERT_TRUE(s->PreCal(kCalOwnerWeb));
    for (WORD method : {kTwoPoint, kProcess}) {
        OpenWizard();
        Walk(method);
        EXPECT_EQ(Result(), "pH calibration access denied.") << method;
        Key(PK_CR);
        EXPECT_TRUE(s->CalibrationOpen());
        EXPECT_TRUE(SensorCalInterlocked(0));
    }
    EXPECT_TRUE(s->calls.empty());
    ASSERT_TRUE(s->PostCal(kCalOwnerWeb));

    // A hold the scan ended (its countdown ran out) and someone else took
    // meanwhile: the held point is not finished over it.
    OpenWizard();
    Walk(kTwoPoint, {}, 6);
    ASSERT_EQ(s->calls.size(), 1u);
    Key(PK_CR);
    s->calls.clear();
    OpenWizard();
    Walk(kTwoPoint, {}, -1, kRinse2Continue);
    ASSERT_EQ(FocusId(), kRinse2Continue);
    ASSERT_TRUE(s->PostCal());  // what the scan does at the end of the countdown
    ASSERT_TRUE(s->PreCal(kCalOwnerWeb));
    Walk(0);
    EXPECT_EQ(Result(), "pH calibration access denied.");
    EXPECT_EQ(s->calls.size(), 1u) << "only the first point";
    Key(PK_CR);
    EXPECT_TRUE(s->CalibrationOpen());
    ASSERT_TRUE(s->PostCal(kCalOwnerWeb));
}

TEST_F(PhOrpCalTest, AChannelWithoutSensorObjectCalibratesNothing) {
    Set("Sensors", "S1Type", "P");
    OpenWizard();
    Click(kOnePoint);
    Key(PK_CR);
    EXPECT_EQ(FocusId(), kStartContinue) << "the step stays";
    Key(PK_ESC);
    OpenWizard();
    Walk(kProcess);
    EXPECT_EQ(Result(), kCanceledText);
    EXPECT_FALSE(SensorCalInterlocked(0));
}

}  // namespace
