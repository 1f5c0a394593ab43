// The pH wizard with the control side on the simulated board, the electrode
// in the plant's water standing in for the buffers: a two-point calibration
// keyed on the panel holds the channel's relay, stores slope and offset and
// corrects the reading; a second point after the time-out stores nothing.
#include <string>

#include "core/timer.h"
#include "tests/panel/service/cal_board_fixture.h"

namespace {

class PhCalOnBoardTest : public CalBoardTest {
protected:
    plat::sim::SimPlant::Params Plant() override {
        plat::sim::SimPlant::Params p = plat::sim::SimPlant::TowerDefaults();
        p.channels[0].kind = 'P';
        p.channels[0].offset = 15.0;  // the electrode's own offset, unknown to the controller
        return p;
    }
    void Configure() override {
        Set("Sensors", "S1Type", "P");
        Set("Sensors", "S1Name", "Basin");
        Set("Phs", "P1Slope", "59.2");
        Set("Phs", "P1Offset", "0");
        Set("OnOffSetpoints", "A1SetPoint", "6.5");
        Set("OnOffSetpoints", "A1DeadBand", "0.1");
        plant_->Control("set temp_mean 25");
        plant_->Control("set temp_swing 0");
        plant_->Control("set ph 7");
    }
    // From the menu through the first buffer: the 25 C and 7 presets
    // confirmed, the first point taken; the wizard then asks to rinse.
    void FirstBuffer() {
        Press("*");
        ASSERT_EQ(FocusText(), "Basin");
        Press("3");
        ASSERT_EQ(Front(), W_PHORP_CAL);
        ASSERT_TRUE(Shows("PH CALIBRATION"));
        ASSERT_EQ(FocusText(), "Calibrate");
        Press("3");  // two buffers
        ASSERT_TRUE(Shows("pH Control will be"));
        Press("3");  // Continue starts the calibration
        ASSERT_EQ(FocusText(), "25   ");
        Press("3" "3");  // the temperature taken; Continue
        ASSERT_TRUE(Shows("Rinse electrode."));
        Press("3");
        ASSERT_EQ(FocusText(), "7    ");
        Press("3" "3");
        ASSERT_TRUE(Shows("mV meas:"));
        Run(12);
        ASSERT_TRUE(Shows("14") || Shows("15")) << Screen();  // the electrode's millivolts in buffer 7
        Press("3");
        ASSERT_TRUE(Shows("Rinse electrode.")) << Screen();
    }
};

TEST_F(PhCalOnBoardTest, TwoBuffersStoreSlopeAndOffsetAndCorrectTheReading) {
    ASSERT_NEAR(DD.sensor[0].value, 6.75f, 0.05f) << "15 mV off reads a quarter pH low";
    ASSERT_TRUE(Coil(0)) << "above 6.5 the relay runs";

    FirstBuffer();
    EXPECT_TRUE(SensorCalInterlocked(0));
    EXPECT_FALSE(Coil(0)) << "held from the start of the buffer run";
    plant_->Control("set ph 4");
    Press("3");
    EXPECT_EQ(FocusText(), "4    ");
    Press("3" "3");
    Run(12);
    Press("3");
    std::string screen = Screen();
    EXPECT_NE(screen.find("\"Cal Successful! %Difference "), std::string::npos) << screen;
    EXPECT_TRUE(Shows("Step 9")) << screen;
    EXPECT_TRUE(SensorCalInterlocked(0));
    EXPECT_NEAR(std::stof(Get("Phs", "P1Slope")), 59.2f, 0.3f);
    EXPECT_NEAR(std::stof(Get("Phs", "P1Offset")), 15.0f, 0.3f);
    EXPECT_EQ(Get("Sensors", "S1CalDate").size(), 8u);

    Press("3");
    EXPECT_EQ(Front(), W_CALIBRATION);
    EXPECT_EQ(FocusText(), "Basin");
    EXPECT_FALSE(SensorCalInterlocked(0));
    plant_->Control("set ph 7.5");
    Run(15);
    EXPECT_NEAR(DD.sensor[0].value, 7.5f, 0.03f) << "the reading is the plant's now";
    EXPECT_TRUE(Coil(0));
    Flush();
    for (const char* f : {"acf.ini", "bacf.ini"})
        for (const char* key : {"P1Slope", "P1Offset"})
            EXPECT_NE(file(f).find(std::string(key) + "=" + Get("Phs", key) + "\r\n"), std::string::npos) << f;
}

TEST_F(PhCalOnBoardTest, ASecondPointAfterTheTimeOutFailsAndStoresNothing) {
    FirstBuffer();
    // Half an hour and a second in the rinse: the channel's own countdown
    // ends the hold meanwhile.
    plat::sim::clock_step_ms(1801 * 1000);
    Run(1);
    EXPECT_FALSE(SensorCalInterlocked(0));
    plant_->Control("set ph 4");
    Press("3" "3" "3");
    Run(12);
    Press("3");
    EXPECT_NE(Screen().find("\"Cal Fail! \\nTimeout.\""), std::string::npos) << Screen();
    EXPECT_EQ(Get("Phs", "P1Slope"), "59.2");
    EXPECT_EQ(Get("Phs", "P1Offset"), "0");
    EXPECT_EQ(Get("Sensors", "S1CalDate"), "");
    Press("3");
    EXPECT_EQ(Front(), W_CALIBRATION);
    EXPECT_FALSE(SensorCalInterlocked(0));
}

TEST_F(PhCalOnBoardTest, BuffersAndTemperaturesOutsideTheLimitsStoreNothing) {
    const struct {
        const char* units;
        const char* temperature;  // nullptr: Continue without ENTER
        const char* buffer;
        const char* result;
    } rows[] = {
        {"C", "75", "7", "Cal Fail! Temp\\nout of limits."},
        {"C", "-1", "7", "Cal Fail! Temp\\nout of limits."},  // never the measured temperature instead
        {"C", nullptr, "7", "Cal Fail! \\nTemp Error."},
        {"C", "25", "17", "New value out of\\nlimits. Cal Fail!"},
        {"C", "25", "-3", "New value out of\\nlimits. Cal Fail!"},
        {"C", "25", nullptr, "New value out of\\nlimits. Cal Fail!"},
        {"F", "160", "7", "Cal Fail! Temp\\nout of limits."},  // 71 C
        {"F", "31", "7", "Cal Fail! Temp\\nout of limits."},   // below 0 C
        {"F", "-1", "7", "Cal Fail! Temp\\nout of limits."},
    };
    auto field = [&](const char* typed) {
        if (typed) {
            Press(Typing(typed, FocusText()));
            Press("3");
        } else {
            Press("9");
        }
        ASSERT_EQ(FocusText(), "Continue");
        Press("3");
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.units) + " " + (r.temperature ? r.temperature : "-") + " " +
                     (r.buffer ? r.buffer : "-"));
        Change("Global Units", "TempUnits", r.units);
        Run(1);
        Press("*");
        ASSERT_EQ(FocusText(), "Basin");
        Press("3");
        Press("9");  // the one-buffer calibration
        Press("3" "3");
        field(r.temperature);
        Press("3");  // rinsed
        field(r.buffer);
        Run(2);
        Press("3");
        EXPECT_NE(Screen().find(std::string("\"") + r.result + "\""), std::string::npos) << Screen();
        EXPECT_EQ(Get("Phs", "P1Slope"), "59.2");
        EXPECT_EQ(Get("Phs", "P1Offset"), "0");
        EXPECT_EQ(Get("Sensors", "S1CalDate"), "");
        Press("3");
        EXPECT_FALSE(SensorCalInterlocked(0));
        Press("/");
    }
    // In Fahrenheit the buffer at 78 F is taken: one buffer moves the offset.
    plant_->Control("set ph 7");  // the water drifted meanwhile
    Run(2);
    Press("*" "3" "9" "3" "3");
    field("78");
    Press("3");
    field("7");
    Press("3");
    EXPECT_NE(Screen().find("\"Cal Successful! %Difference "), std::string::npos) << Screen();
    EXPECT_NEAR(std::stof(Get("Phs", "P1Offset")), 15.0f, 0.5f);
}

}  // namespace
