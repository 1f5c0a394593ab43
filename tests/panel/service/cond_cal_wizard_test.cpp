// The conductivity wizard on the frame the calibration wizards share, over a
// sensor object that answers with the codes the test chooses: result texts,
// what a typed entry passes on, the steps and their controls, the live row,
// and the calibration hold of another caller left alone.
#include <string>
#include <vector>

#include "control/sensor.h"
#include "control/sensor_links.h"
#include "core/live_data.h"
#include "panel/kit/peg_window.h"
#include "tests/panel/setup/setup_fixture.h"

namespace {

// Stands in for the measuring side of a sensor: both calibration calls record that they were
// reached and return the code the test has set. The hold calls the tests use, PreCal, PostCal and
// CalibrationOpen, are not overridden here, so they run as CSensor implements them.
class ScriptedCond : public CSensor {
public:
    ScriptedCond(int channel, SensorType_e type) : CSensor(channel, type) {}
    void Update() override {}
    void ReadACF() override {}
    // The value is stored before the code is returned, so a calibration that reports a failure
    // leaves an entry too. The size of the vector is the number of calls, whatever their outcome.
    int Calibrate(float value) override {
        values.push_back(value);
        return code;
    }
    int CalibrateNull() override {
        ++nulls;
        return code;
    }
    int GetCondUnits() override { return units; }
    int GetRange() override { return range; }

    // The defaults describe a sensor that calibrates with success (code 0) and whose units 1 and
    // range 3 give the \xE6S label with a whole-number reading.
    int code = 0, units = 1, range = 3, nulls = 0;
    std::vector<float> values;
};

constexpr WORD kProcessCal = 1115, kAirCal = 1113, kEntry = 1108, kContinue = 1106, kCancel = 1105;
constexpr WORD kResultBox = 1104, kResultContinue = 1103;
const char* const kCanceledText = "User Canceled.\rCal Fail!";

class CondCalTest : public SetupPanelTest {
protected:
    void SetUp() override {
        SetupPanelTest::SetUp();
        Set("Sensors", "S1Type", "C");
    }
    // The sensor object goes before the base fixture is torn down. DD is global, so channel 0, the
    // one these tests fit a sensor to, is put back to an empty reading for the next test.
    void TearDown() override {
        Drop();
        DD.sensor[0] = SensorData();
        SetupPanelTest::TearDown();
    }
    // The fixture owns the object and the caller borrows the pointer. A second Fit deletes the
    // first object, so a pointer kept from an earlier call must not be used afterwards.
    ScriptedCond* Fit(SensorType_e type = kSensorCCond, int channel = 0) {
        Drop();
        sensor_ = new ScriptedCond(channel, type);
        Sensor[channel] = sensor_;
        // A new object starts with no reading.
        DD.sensor[channel].value = 1234.0f;
        // The fractions matter: the air step is expected to show 321 for 321.9, cut off and not
        // rounded to 322.
        DD.sensor[channel].rawMean = 321.9f;
        return sensor_;
    }
    // The slot in Sensor is cleared before the delete, so the global table never points to a freed
    // object. Without a fitted sensor it does nothing, which lets Fit and TearDown call it
    // unconditionally.
    void Drop() {
        if (!sensor_) return;
        Sensor[sensor_->Channel()] = nullptr;
        delete sensor_;
        sensor_ = nullptr;
    }
    // The channel counts from 0 and has to be set before the window opens: 0 gives the title "S1
    // SensorCal", 1 gives "S2 SensorCal".
    void OpenWizard(int channel = 0) {
        PegSensor = channel;
        Open(W_COND_CAL);
    }
    // The carriage return acts on whatever holds the focus, so the focus is checked before the key
    // is sent. A failed ASSERT leaves this helper but not the test that called it.
    void Click(WORD id) {
        FocusOn(W_COND_CAL, id);
        ASSERT_EQ(Focus(), Find(W_COND_CAL, id)) << "#" << id << " is not a focus stop";
        Key(PK_CR);
    }
    std::string Result() { return Text(W_COND_CAL, kResultBox); }
    // A control missing from the window also gives false, so a false result does not tell an
    // absent control from one that cannot be reached.
    bool TabStop(WORD id) {
        PegThing* t = Find(W_COND_CAL, id);
        return t && t->IsTabStop();
    }
    std::string TitleText() {
        // The cast is unchecked and the window pointer is used directly, so the wizard must have
        // been opened before this is called.
        PegTitle* t = static_cast<PegDecoratedWindow*>(Win[W_COND_CAL])->Title();
        return t ? t->DataGet() : "(none)";
    }
    // The quotes make it a match on a whole text: "Step 1" is not found inside "Step 10".
    // Characters outside ASCII have to be given in the escaped form the dump uses, as in \\xE6S.
    bool Has(const std::string& text) { return Dump().find("\"" + text + "\"") != std::string::npos; }

    ScriptedCond* sensor_ = nullptr;
};

TEST_F(CondCalTest, ResultTextPerCalibrationCode) {
    const struct {
        int code;
        const char* text;
    } rows[] = {
        {0, "Cal Successful!"},
        {1, "Calibration Failed!"},
        {2, "Measurement Error. Cal Fail!"},
        {3, "New value out of\rlimits. Cal Fail!"},
        {4, kCanceledText},  // not a conductivity code: the box keeps its text
        {5, kCanceledText},
        {6, kCanceledText},
        {-1, kCanceledText},
    };
    ScriptedCond* s = Fit();
    for (const auto& r : rows) {
        // Calibrate reads the code when it is called, so setting it before Continue is early
        // enough and one sensor object serves all the rows.
        s->code = r.code;
        OpenWizard();
        Click(kProcessCal);
        Enter("1500");
        // ENTER in the field has moved the focus to Continue, so the next key presses that button
        // and needs no Click.
        ASSERT_EQ(Focus(), Find(W_COND_CAL, kContinue));
        Key(PK_CR);
        EXPECT_EQ(Result(), r.text) << r.code;
        EXPECT_EQ(Focus(), Find(W_COND_CAL, kResultContinue));
        Key(PK_CR);
        EXPECT_EQ(Front(), W_HOME) << "back where it was opened from";
    }
    // Eight rows make eight calls. The codes 4, 5, 6 and -1 leave the canceled text in the box
    // although the calibration did run, so the text alone would not show it.
    EXPECT_EQ(s->values.size(), 8u);

    // Cancel calls nothing and shows the canceled text, also after a
    // success earlier.
    s->code = 0;
    OpenWizard();
    Click(kProcessCal);
    Enter("1500");
    Click(kCancel);
    EXPECT_EQ(Result(), kCanceledText);
    EXPECT_EQ(s->values.size(), 8u);
}

TEST_F(CondCalTest, WhatAnEntryPassesToTheCalibration) {
    // An entry counts once ENTER has taken it, and then its leading number is passed: "12abc"
    // gives 12, "1.2.3" gives 1.2, and blanks or a lone "-" give 0. Without ENTER the calibration
    // receives -1000000.
    const struct {
        const char* typed;  // nullptr: Continue without ENTER
        bool tabAway;       // typed, then TAB instead of ENTER
        float passed;
    } rows[] = {
        {nullptr, false, -1000000.0f}, {"", false, 0.0f},    {"     ", false, 0.0f},
        {"12abc", false, 12.0f},       {"-", false, 0.0f},   {" 7.5 ", false, 7.5f},
        {"-3", false, -3.0f},          {"1.2.3", false, 1.2f}, {"1500", true, -1000000.0f},
    };
    ScriptedCond* s = Fit();
    for (const auto& r : rows) {
        OpenWizard();
        Click(kProcessCal);
        EXPECT_EQ(Text(W_COND_CAL, kEntry), "     ");
        if (r.typed && r.tabAway) {
            // The text is put straight into the field and then left with TAB, so 1500 stands on
            // the screen but is never taken as the entry.
            Focus()->DataSet(r.typed);
            Key(PK_TAB);
        } else if (r.typed) {
            Enter(r.typed);
        }
        Click(kContinue);
        ASSERT_FALSE(s->values.empty());
        // Calibrate appends, so the last element belongs to the row just run.
        EXPECT_FLOAT_EQ(s->values.back(), r.passed) << (r.typed ? r.typed : "(no ENTER)");
        Key(PK_ESC);
    }
}

TEST_F(CondCalTest, StepsOfTheProcessAndTheAirCalibration) {
    // Contacting and high-temperature cells never offer the air calibration.
    for (SensorType_e kind : {kSensorCCond, kSensorHCond}) {
        Fit(kind);
        OpenWizard();
        EXPECT_EQ(Find(W_COND_CAL, kAirCal), nullptr) << kind;
        EXPECT_FALSE(Has("Air Cal (Zero)"));
        EXPECT_EQ(Focus(), Find(W_COND_CAL, kProcessCal));
        EXPECT_EQ(TitleText(), "S1 SensorCal");
        Key(PK_ESC);
    }

    ScriptedCond* s = Fit(kSensorECond);
    OpenWizard();
    EXPECT_TRUE(Has("Air Cal (Zero)"));
    EXPECT_TRUE(TabStop(kAirCal));
    EXPECT_FALSE(TabStop(kContinue));
    EXPECT_FALSE(Has("Step 0")) << "no step line on the choice";
    EXPECT_EQ(TabWalk(), (std::vector<std::string>{"#1115", "#1113"}));
    // The process label on screen row 15, the buttons below it.
    EXPECT_EQ(Find(W_COND_CAL, kProcessCal)->mReal.wTop, 24);
    EXPECT_EQ(Find(W_COND_CAL, kAirCal)->mReal.wTop, 51);

    Click(kAirCal);
    // Choosing the calibration has opened the hold before anything is measured. It stays open
    // until the result is confirmed, which is checked at the end of this part.
    EXPECT_TRUE(s->CalibrationOpen());
    EXPECT_EQ(TitleText(), "Sensor 1 AirCal");
    EXPECT_TRUE(Has("Step 1"));
    EXPECT_TRUE(Has("Place sensor in air."));
    EXPECT_EQ(Find(W_COND_CAL, kEntry), nullptr);
    EXPECT_EQ(Find(W_COND_CAL, kAirCal), nullptr);
    EXPECT_EQ(Focus(), Find(W_COND_CAL, kContinue));
    EXPECT_EQ(Find(W_COND_CAL, kContinue)->mReal.wTop, 51);
    // The live row is refreshed by the timer, so time has to pass before the new reading can
    // appear in the dump.
    Tick(4);
    EXPECT_TRUE(Has("321") && Has("mV")) << Dump();
    DD.sensor[0].rawMean = -1000000.0f;
    Tick(4);
    EXPECT_TRUE(Has("Err")) << Dump();
    // The Err reading does not block the step: Continue still reaches CalibrateNull, and no value
    // is passed to Calibrate.
    Click(kContinue);
    EXPECT_EQ(s->nulls, 1);
    EXPECT_TRUE(s->values.empty());
    EXPECT_TRUE(Has("Step 2"));
    EXPECT_EQ(Result(), "Cal Successful!");
    Key(PK_CR);
    EXPECT_FALSE(s->CalibrationOpen());

    // After the air calibration a contacting sensor gets the process entry
    // with its field and unit back, at their places.
    Fit(kSensorCCond);
    OpenWizard();
    EXPECT_EQ(Find(W_COND_CAL, kAirCal), nullptr);
    Click(kProcessCal);
    EXPECT_EQ(TitleText(), "S1 1Pt Proc Cal");
    EXPECT_TRUE(Has("New:"));
    EXPECT_TRUE(Has("Step 1"));
    PegThing* field = Find(W_COND_CAL, kEntry);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(Focus(), field);
    EXPECT_EQ(field->mReal.wTop, 39);
    EXPECT_EQ(Find(W_COND_CAL, kContinue)->mReal.wTop, 51);
    EXPECT_EQ(TabWalk(), (std::vector<std::string>{"#1108", "#1106", "#1105"}));
    Tick(4);
    EXPECT_TRUE(Has("1234") && Has("\\xE6S")) << Dump();
}

TEST_F(CondCalTest, LiveReadingAndUnitsFollowTheSensorsSettings) {
    // For units 1 the range picks the label, mS for 1 and 2 and \xE6S for 3 and 4. Range 1 rounds
    // to one decimal, so 12.36 shows as 12.4, while the other ranges drop the fraction, so 123.7
    // shows as 123.
    const struct {
        int units, range;
        float value;
        const char* unit;
        const char* shown;
    } rows[] = {
        {1, 1, 12.36f, "mS", "12.4"},    {1, 2, 123.7f, "mS", "123"}, {1, 3, 1234.9f, "\\xE6S", "1234"},
        {1, 4, 99.0f, "\\xE6S", "99"},    {2, 3, 800.2f, "ppm", "800"}, {3, 3, 2.5f, "%", "2"},
        {1, 1, -1000000.0f, "mS", "Err"}, {1, 3, -1000001.0f, "\\xE6S", "Err"}, {7, 3, 5.0f, "", "5"},
    };
    ScriptedCond* s = Fit(kSensorECond);
    for (const auto& r : rows) {
        s->units = r.units;
        s->range = r.range;
        DD.sensor[0].value = r.value;
        OpenWizard();
        Click(kProcessCal);
        Tick(4);
        std::string dump = Dump();
        // The searches start at the "Current:" label, so an equal text earlier in the dump cannot
        // satisfy them.
        size_t at = dump.find("\"Current:\"");
        ASSERT_NE(at, std::string::npos) << dump;
        EXPECT_NE(dump.find("\"" + std::string(r.shown) + "\"", at), std::string::npos) << r.value << "\n" << dump;
        // Both unit labels show the unit.
        size_t first = dump.find("\"" + std::string(r.unit) + "\"", at);
        ASSERT_NE(first, std::string::npos) << dump;
        // Starting one character past the first match forces a second, separate label to be found.
        EXPECT_NE(dump.find("\"" + std::string(r.unit) + "\"", first + 1), std::string::npos) << dump;
        Key(PK_ESC);
        Key(PK_ESC);
    }
}

TEST_F(CondCalTest, AChannelWithoutSensorObjectCalibratesNothing) {
    // Fit is not called here, so the wizard walks its steps with no object to ask. No code comes
    // back, and the box keeps the canceled text it starts with.
    OpenWizard(1);
    EXPECT_EQ(TitleText(), "S2 SensorCal");
    Click(kProcessCal);
    EXPECT_EQ(TitleText(), "S2 1Pt Proc Cal");
    Tick(4);
    Enter("1500");
    Key(PK_CR);
    EXPECT_EQ(Result(), kCanceledText);
    EXPECT_FALSE(SensorCalInterlocked(1));
}

TEST_F(CondCalTest, ACalibrationSomeoneElseHoldsIsNeitherEndedNorUsed) {
    ScriptedCond* s = Fit();
    // The hold has an owner: the web takes it here, and the wizard, opened afterwards, must notice
    // that it is not its own.
    ASSERT_TRUE(s->PreCal(kCalOwnerWeb));
    OpenWizard();
    Key(PK_ESC);  // opened and left at once
    EXPECT_TRUE(s->CalibrationOpen());
    EXPECT_TRUE(SensorCalInterlocked(0));

    OpenWizard();
    Click(kProcessCal);
    Enter("1500");
    Key(PK_CR);
    // The refusal comes before the sensor is asked, so Calibrate has recorded nothing.
    EXPECT_TRUE(s->values.empty());
    EXPECT_EQ(Result(), "Conductivity calibration access denied.");
    Key(PK_CR);
    EXPECT_TRUE(s->CalibrationOpen());
    EXPECT_TRUE(SensorCalInterlocked(0));

    // The panel's hold ended by its countdown, the web's taken meanwhile.
    ASSERT_TRUE(s->PostCal(kCalOwnerWeb));
    OpenWizard();
    Click(kProcessCal);
    ASSERT_TRUE(s->PostCal());  // what the scan does at the end of the countdown
    // The wizard obtained the hold when it opened but has lost it by now. It has to check the
    // owner again at Continue, since a hold that is merely open could be the other caller's.
    ASSERT_TRUE(s->PreCal(kCalOwnerWeb));
    Enter("1500");
    Key(PK_CR);
    EXPECT_TRUE(s->values.empty());
    EXPECT_EQ(Result(), "Conductivity calibration access denied.");
    Key(PK_CR);
    EXPECT_TRUE(s->CalibrationOpen());

    // Once the other caller ends, the panel calibrates and ends its own.
    ASSERT_TRUE(s->PostCal(kCalOwnerWeb));
    OpenWizard();
    EXPECT_TRUE(s->CalibrationOpen());
    Click(kProcessCal);
    Enter("1500");
    Key(PK_CR);
    // One value in the whole test: both refused attempts before this one passed nothing on.
    EXPECT_EQ(s->values.size(), 1u);
    EXPECT_EQ(Result(), "Cal Successful!");
    Key(PK_ESC);
    EXPECT_FALSE(s->CalibrationOpen());
    EXPECT_FALSE(SensorCalInterlocked(0));
}

}  // namespace
