// The 4-20 mA input wizard with the control side on the simulated board:
// the 4 mA and then the 20 mA point taken from the currents fed to input 1,
// each in its own visit, after which the input reads on the new scale; a
// current far from the point stores nothing.
#include <cmath>
#include <string>

#include "control/four20_in.h"
#include "tests/panel/service/cal_board_fixture.h"

namespace {

class Four20CalOnBoardTest : public CalBoardTest {
protected:
    void Configure() override {
        sim().SetProfile(plat::sim::kProfileFull);
        savedFlags_ = HW.hwFlags;
        HW.hwFlags |= kHw420In;
        Set("Sensors", "S1Type", "C");
        Set("Sensors", "S1Name", "Tower");
        plant_->Control("set cond 1600");
    }
    void TearDown() override {
        HW.hwFlags = savedFlags_;
        CalBoardTest::TearDown();
    }
    // The input's converter word for a current, and time for the
    // acquisition to come round to the input.
    void Feed(float mA) {
        sim().SetAnalogInput(0, static_cast<uint16_t>(std::lround(mA * 16384.0 / (1.457 * 40.0))));
        Run(5);
    }
    // The menu's row of input 1, then the wizard.
    void OpenWizard() {
        Press("*");
        for (int i = 0; i < 16 && pPresentation->GetInputThing()->Id() != 526; ++i) Press("9");
        ASSERT_EQ(FocusText(), "Not Used");
        Press("3");
        ASSERT_EQ(Front(), W_420_CAL);
        ASSERT_EQ(FocusText(), "Calibrate 4mA");
    }
    uint32_t savedFlags_ = 0;
};

TEST_F(Four20CalOnBoardTest, BothEndPointsFromTheFedCurrentsRescaleTheInput) {
    Feed(4.3f);
    ASSERT_NEAR(DD.in420mA[0], 4.3f, 0.01f) << "the shipped points read the raw current";
    OpenWizard();
    Run(1);
    EXPECT_TRUE(Shows("4.30")) << Screen();
    Press("3");
    EXPECT_TRUE(Shows("Cal Successful!")) << Screen();
    EXPECT_NEAR(std::stof(Get("4-20mA inputs", "AI14mACal")), 4.3f, 0.01f);
    EXPECT_EQ(Get("4-20mA inputs", "AI120mACal"), "20");
    Press("3");
    EXPECT_EQ(Front(), W_CALIBRATION);
    Run(2);
    EXPECT_NEAR(DD.in420mA[0], 4.0f, 0.01f);

    Feed(19.6f);
    Press("3");  // the menu kept the row
    ASSERT_EQ(Front(), W_420_CAL);
    Press("9");
    ASSERT_EQ(FocusText(), "Calibrate 20mA");
    Press("3");
    EXPECT_TRUE(Shows("Cal Successful!")) << Screen();
    EXPECT_NEAR(std::stof(Get("4-20mA inputs", "AI120mACal")), 19.6f, 0.01f);
    Press("3");

    // Between the points the input now reads on their scale.
    Feed(11.95f);
    EXPECT_NEAR(DD.in420mA[0], 12.0f, 0.02f);
    Press("3");
    Run(1);
    EXPECT_TRUE(Shows("12.00") || Shows("11.99") || Shows("12.01")) << Screen();

    // A current far from the point: refused, nothing stored.
    Feed(8.0f);
    std::string p4 = Get("4-20mA inputs", "AI14mACal");
    Press("3");
    EXPECT_TRUE(Shows("New value out of\\nlimits. Cal Fail!")) << Screen();
    EXPECT_EQ(Get("4-20mA inputs", "AI14mACal"), p4);
    Press("3");
    Flush();
    for (const char* f : {"acf.ini", "bacf.ini"})
        for (const char* key : {"AI14mACal", "AI120mACal"})
            EXPECT_NE(file(f).find(std::string(key) + "=" + Get("4-20mA inputs", key) + "\r\n"), std::string::npos)
                << f;
}

}  // namespace
