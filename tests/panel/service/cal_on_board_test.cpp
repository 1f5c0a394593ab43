// The conductivity wizard with the control side on the simulated board and
// tower: a process calibration typed on the panel locks the channel's relay
// while it runs, stores the new correction and moves the reading; leaving in
// the middle stores nothing and releases the relay.
#include <string>

#include "tests/panel/service/cal_board_fixture.h"

namespace {

class CalOnBoardTest : public CalBoardTest {
protected:
    void Configure() override {
        Set("Sensors", "S1Type", "C");
        Set("Sensors", "S1Name", "Tower");
        plant_->Control("set cond 1600");
    }
    // Into the wizard of sensor 1 and on to its process entry.
    void OpenProcessEntry() {
        Press("*");  // F2: the calibration menu
        ASSERT_EQ(Front(), W_CALIBRATION);
        ASSERT_EQ(FocusText(), "Tower");
        Press("3");
        ASSERT_EQ(Front(), W_COND_CAL);
        ASSERT_EQ(FocusText(), "Calibrate");
        Press("3");
        ASSERT_EQ(FocusText(), "     ");
    }
};

TEST_F(CalOnBoardTest, ProcessCalibrationLocksTheRelayStoresTheCorrectionAndMovesTheReading) {
    ASSERT_NEAR(DD.sensor[0].value, 1600.0f, 10.0f);
    ASSERT_TRUE(Coil(0)) << "above the set point of 1500 the bleed runs";
    float before = DD.sensor[0].value;

    OpenProcessEntry();
    Run(2);
    EXPECT_TRUE(SensorCalInterlocked(0));
    EXPECT_FALSE(Coil(0)) << "the channel's relay is locked while the wizard runs";
    EXPECT_NE(Screen().find("Step 1"), std::string::npos) << Screen();

    // "1760": each character cycled up from the blank, then right.
    Press("88" "6" "88888888" "6" "8888888" "6" "8");
    ASSERT_EQ(FocusText(), "1760 ");
    Press("3");  // ENTER takes the value, the focus goes to Continue
    ASSERT_EQ(FocusText(), "Continue");
    Press("3");
    EXPECT_NE(Screen().find("Cal Successful!"), std::string::npos) << Screen();
    EXPECT_NE(Screen().find("Step 2"), std::string::npos) << Screen();
    EXPECT_TRUE(Coil(0) == false && SensorCalInterlocked(0)) << "still locked on the result step";

    float correction = std::stof(Get("CConds", "C1UserCondCorrection"));
    EXPECT_NEAR(correction, 1760.0f / before, 0.01f);
    Press("3");  // the result's Continue: back to the menu, on the same row
    EXPECT_EQ(Front(), W_CALIBRATION);
    EXPECT_EQ(FocusText(), "Tower");
    EXPECT_FALSE(SensorCalInterlocked(0));

    Run(15);
    EXPECT_NEAR(DD.sensor[0].value, 1760.0f, 15.0f);
    EXPECT_TRUE(Coil(0)) << "released, the relay runs again";
    Flush();
    for (const char* f : {"acf.ini", "bacf.ini"}) {
        std::string text = file(f);
        EXPECT_NE(text.find("C1UserCondCorrection=" + Get("CConds", "C1UserCondCorrection") + "\r\n"),
                  std::string::npos)
            << f;
    }
}

TEST_F(CalOnBoardTest, EscapeInTheMiddleStoresNothingAndReleasesTheRelay) {
    Flush();
    std::string files = file("acf.ini");
    std::string correction = Get("CConds", "C1UserCondCorrection");
    OpenProcessEntry();
    Press("88" "6" "8888888" "3");  // "16", ENTER: taken, not yet calibrated
    Run(2);
    ASSERT_FALSE(Coil(0));
    Press("1");  // ESC from Continue
    EXPECT_EQ(Front(), W_CALIBRATION);
    EXPECT_FALSE(SensorCalInterlocked(0));
    Run(2);
    EXPECT_TRUE(Coil(0));
    EXPECT_EQ(Get("CConds", "C1UserCondCorrection"), correction);
    Flush();
    EXPECT_EQ(file("acf.ini"), files);

    // ESC while the focus rests in the entry field acts as TAB; the second
    // one leaves. F1 leaves from anywhere.
    OpenProcessEntry();
    Press("1" "1");
    EXPECT_EQ(Front(), W_CALIBRATION);
    EXPECT_FALSE(SensorCalInterlocked(0));
    Press("3" "3");
    ASSERT_TRUE(SensorCalInterlocked(0));
    Press("/");
    EXPECT_EQ(Front(), W_HOME);
    EXPECT_FALSE(SensorCalInterlocked(0));
    EXPECT_EQ(Get("CConds", "C1UserCondCorrection"), correction);
}

TEST_F(CalOnBoardTest, RefusedEntriesStoreNothingAndLeaveNothingLocked) {
    Flush();
    std::string files = file("acf.ini");
    const struct {
        const char* keys;  // typed in the entry field; nullptr: Continue without ENTER
        const char* result;  // as the control listing shows it
    } rows[] = {
        {nullptr, "Measurement Error. Cal Fail!"},  // the marker itself
        {"3", "New value out of\\nlimits. Cal Fail!"},                  // blank: 0
        {"888888888888" "3", "New value out of\\nlimits. Cal Fail!"},   // "-": 0
        {"8888888888" "6" "8" "6" "8" "6" "8" "3", "New value out of\\nlimits. Cal Fail!"},  // 9000
    };
    for (const auto& r : rows) {
        OpenProcessEntry();
        if (r.keys)
            Press(r.keys);
        else
            Press("9");  // TAB to Continue: nothing taken
        ASSERT_EQ(FocusText(), "Continue");
        Press("3");
        EXPECT_NE(Screen().find(r.result), std::string::npos) << (r.keys ? r.keys : "(none)") << "\n" << Screen();
        Press("3");
        EXPECT_EQ(Front(), W_CALIBRATION);
        EXPECT_FALSE(SensorCalInterlocked(0));
        Press("/");
    }
    Run(2);
    EXPECT_TRUE(Coil(0));
    Flush();
    EXPECT_EQ(file("acf.ini"), files);
}

}  // namespace
