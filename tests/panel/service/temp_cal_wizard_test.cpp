// The temperature wizard with the control side on the simulated board: an
// offset to a reference thermometer keyed on the panel, the limits of
// CTemp's calibration in either unit, an invalid raw reading, and on a
// channel without element the manual temperature, never the no-value marker.
#include <string>

#include "control/channel_objects.h"
#include "tests/panel/service/cal_board_fixture.h"

namespace {

const char* const kRefused = "New value out of\\nlimits. Cal Fail!";
const char* const kCanceled = "User Canceled.\\nCal Fail!";

class TempCalTest : public CalBoardTest {
protected:
    void Configure() override {
        Set("Sensors", "S1Type", "C");
        Set("Sensors", "S1Name", "Tower");
        Set("Sensors", "S1UserTempCal", "0");
        plant_->Control("set cond 1600");
        plant_->Control("set temp_swing 0");
        plant_->Control(std::string("set temp_mean ") + WaterC());
    }
    virtual const char* WaterC() { return "20"; }
    // The menu, its S1 temperature row, the wizard's entry step.
    void OpenWizard() {
        Press("*");
        ASSERT_EQ(Front(), W_CALIBRATION);
        // TAB to the channel's temperature row, unless the menu remembers it.
        for (int i = 0; i < 16 && pPresentation->GetInputThing()->Id() != 531; ++i) Press("9");
        ASSERT_EQ(FocusText(), "Tower");
        Press("3");
        ASSERT_EQ(Front(), W_TEMP_CAL);
        ASSERT_EQ(FocusText(), "     ");
    }
    // Typed (nullptr: nothing, Continue reached with TAB), then Continue.
    void Calibrate(const char* typed) {
        if (typed) {
            Press(Typing(typed));
            Press("3");
        } else {
            Press("9");
        }
        ASSERT_EQ(FocusText(), "Continue");
        Press("3");
    }
    bool ShowsResult(const char* text) { return Screen().find(std::string("\"") + text + "\"") != std::string::npos; }
    // The live row: value and both unit labels.
    bool ShowsLive(const std::string& value, const std::string& unit) {
        std::string s = Screen();
        size_t at = s.find("\"Current:\"");
        if (at == std::string::npos) return false;
        size_t v = s.find("\"" + value + "\"", at);
        size_t u = s.find("\"" + unit + "\"", at);
        return v != std::string::npos && u != std::string::npos && s.find("\"" + unit + "\"", u + 1) != std::string::npos;
    }
};

TEST_F(TempCalTest, AnOffsetToTheReferenceIsStoredAndMovesTheReading) {
    ASSERT_NEAR(DD.sensor[0].temperature, 20.0f, 0.2f);
    bool bleeding = Coil(0);
    OpenWizard();
    EXPECT_TRUE(Shows("Temp 1 Cal"));
    EXPECT_TRUE(Shows("Step 1"));
    Run(1);
    EXPECT_TRUE(ShowsLive("20.0", "\\xF8C")) << Screen();
    Press(Typing("22.5"));
    Press("3");
    EXPECT_FALSE(SensorCalInterlocked(0)) << "the outputs stay in control";
    EXPECT_EQ(Coil(0), bleeding);
    Press("3");
    EXPECT_TRUE(ShowsResult("Cal Successful!")) << Screen();
    EXPECT_TRUE(Shows("Step 2"));
    EXPECT_NEAR(std::stof(Get("Sensors", "S1UserTempCal")), 2.5f, 0.2f);
    Press("3");
    EXPECT_EQ(Front(), W_CALIBRATION);
    EXPECT_EQ(pPresentation->GetInputThing()->Id(), 531) << "back on the temperature row";

    Run(15);
    EXPECT_NEAR(DD.sensor[0].temperature, 22.5f, 0.05f);
    Press("3");
    Run(1);
    EXPECT_TRUE(ShowsLive("22.5", "\\xF8C")) << Screen();
    Flush();
    for (const char* f : {"acf.ini", "bacf.ini"})
        EXPECT_NE(file(f).find("S1UserTempCal=" + Get("Sensors", "S1UserTempCal") + "\r\n"), std::string::npos) << f;
}

TEST_F(TempCalTest, LimitsAndUnitsOfTheCalibration) {
    // The water at 20 C (68 F) on a 10k thermistor (limit 70 C); the offset
    // must stay under 40 C.
    const struct {
        const char* units;
        const char* typed;  // nullptr: Continue without ENTER
        const char* unit;
        const char* live;
        const char* result;
        float offset;  // stored when accepted
    } rows[] = {
        {"C", nullptr, "\\xF8C", "20.0", kRefused, 0},
        {"C", "", "\\xF8C", "20.0", kRefused, 0},  // blank: 0, not above 0
        {"C", "-5", "\\xF8C", "20.0", kRefused, 0},
        {"C", "75", "\\xF8C", "20.0", kRefused, 0},    // above the element's limit
        {"C", "65", "\\xF8C", "20.0", kRefused, 0},    // offset 45
        {"C", "59.5", "\\xF8C", "20.0", "Cal Successful!", 39.5f},
        {"C", "1", "\\xF8C", "20.0", "Cal Successful!", -19.0f},
        {"F", "32", "\\xF8F", "68.0", kRefused, 0},    // 0 C
        {"F", "71.6", "\\xF8F", "68.0", "Cal Successful!", 2.0f},
        {"F", "160", "\\xF8F", "68.0", kRefused, 0},   // 71 C
        {"c", "71.6", "\\xF8F", "68.0", "Cal Successful!", 2.0f},
        {"", "71.6", "\\xF8F", "68.0", "Cal Successful!", 2.0f},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.units) + " " + (r.typed ? r.typed : "(no ENTER)"));
        Change("Global Units", "TempUnits", r.units);
        Change("Sensors", "S1UserTempCal", "0");
        Run(12);
        OpenWizard();
        Run(1);
        EXPECT_TRUE(ShowsLive(r.live, r.unit)) << Screen();
        Calibrate(r.typed);
        EXPECT_TRUE(ShowsResult(r.result)) << Screen();
        if (r.offset != 0)
            EXPECT_NEAR(std::stof(Get("Sensors", "S1UserTempCal")), r.offset, 0.2f);
        else
            EXPECT_EQ(Get("Sensors", "S1UserTempCal"), "0") << "nothing stored";
        Press("3");
        Press("/");
    }
}

TEST_F(TempCalTest, AnInvalidRawReadingIsAMeasurementError) {
    plant_->Control("set temp_mean 250");  // past every element's table: the element reads open
    Run(12);
    OpenWizard();
    Run(1);
    EXPECT_TRUE(ShowsLive("Err", "\\xF8C")) << Screen();
    Calibrate("25");
    EXPECT_TRUE(ShowsResult("Measurement Error. Cal Fail!")) << Screen();
    EXPECT_EQ(Get("Sensors", "S1UserTempCal"), "0");
}

TEST_F(TempCalTest, ASensorCalibrationSomeoneElseRunsRefusesTheTemperatureOne) {
    ASSERT_TRUE(WithSensor(0, [](CSensor* s) { return s && s->PreCal(kCalOwnerWeb); }));
    OpenWizard();
    Calibrate("22.5");
    EXPECT_TRUE(ShowsResult("Temperature calibration access denied.")) << Screen();
    EXPECT_EQ(Get("Sensors", "S1UserTempCal"), "0");
    Press("3");
    EXPECT_TRUE(WithSensor(0, [](CSensor* s) { return s && s->CalibrationOpen(); })) << "left running";
    EXPECT_TRUE(WithSensor(0, [](CSensor* s) { return s && s->PostCal(kCalOwnerWeb); }));
}

// The water too hot for the 10k thermistor when the channel starts: no
// element detected, the channel runs on its manual temperature.
class ManualTempCalTest : public TempCalTest {
protected:
    const char* WaterC() override { return "90"; }
};

TEST_F(ManualTempCalTest, TheTypedValueBecomesTheManualTemperatureNeverTheMarker) {
    ASSERT_FLOAT_EQ(DD.sensor[0].temperature, 25.0f) << "S1ManualTemp of the defaults";
    Flush();
    std::string files = file("acf.ini");
    // Nothing typed: nothing stored, not "-1000000.000000".
    OpenWizard();
    Calibrate(nullptr);
    EXPECT_TRUE(ShowsResult(kCanceled)) << Screen();
    EXPECT_EQ(Get("Sensors", "S1ManualTemp"), "25");
    Press("3");
    Press("/");
    Flush();
    EXPECT_EQ(file("acf.ini"), files);

    // Text that is no number is refused at entry and counts as nothing
    // typed: never stored as 0 with "Cal Successful!".
    OpenWizard();
    Press(Typing("-.-.-"));
    Press("3");
    EXPECT_NE(Screen().find("\"Invalid number\""), std::string::npos) << Screen();
    Press("9");
    ASSERT_EQ(FocusText(), "Continue");
    Press("3");
    EXPECT_FALSE(ShowsResult("Cal Successful!")) << Screen();
    EXPECT_EQ(Get("Sensors", "S1ManualTemp"), "25");
    Press("3");
    Press("/");

    // Typed and confirmed: stored as typed, without a range check, and the
    // channel takes it.
    OpenWizard();
    Calibrate("28.5");
    EXPECT_TRUE(ShowsResult("Cal Successful!")) << Screen();
    EXPECT_EQ(Get("Sensors", "S1ManualTemp"), "28.500000");
    EXPECT_EQ(Get("Sensors", "S1UserTempCal"), "0");
    Press("3");
    Run(2);
    EXPECT_FLOAT_EQ(DD.sensor[0].temperature, 28.5f);
    Flush();
    EXPECT_NE(file("acf.ini").find("S1ManualTemp=28.500000\r\n"), std::string::npos);
}

}  // namespace
