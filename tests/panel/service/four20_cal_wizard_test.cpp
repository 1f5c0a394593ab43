// The 4-20 mA input wizard over the inputs' published currents: each point's
// accepted window of raw current and what is stored, the input shown and
// calibrated, the scaled live current, Cancel.
#include <cmath>
#include <limits>
#include <string>

#include "control/four20_in.h"
#include "core/live_data.h"
#include "panel/kit/peg_window.h"
#include "tests/panel/setup/setup_fixture.h"

namespace {

constexpr WORD kResultContinue = 1401, kResultBox = 1402, kLive = 1404, kNumber = 1405;
constexpr WORD kCancel = 1407, kCal20 = 1408, kCal4 = 1409;
const char* const kCanceledText = "User Canceled.\rCal Fail!";
const char* const kRefused = "New value out of\rlimits. Cal Fail!";
const char* const kNoReading = "Measurement Error. Cal Fail!";

class Four20CalTest : public SetupPanelTest {
protected:
    void SetUp() override {
        SetupPanelTest::SetUp();
        // All eight inputs start with the points 4 and 20, so a point that was not calibrated can
        // be compared with these exact strings.
        for (int n = 1; n <= 8; ++n) {
            Set("4-20mA inputs", PointKey(n, "4mACal"), "4");
            Set("4-20mA inputs", PointKey(n, "20mACal"), "20");
        }
    }
    void TearDown() override {
        // The currents are global and outlive the window, so the raw and the published values of
        // all the inputs are reset for the next test.
        for (int i = 0; i < 8; ++i) {
            Four20In.rawmA[i].store(0.0f);
            DD.in420mA[i] = DD.in420Raw[i] = kValueNotAvailable;
        }
        SetupPanelTest::TearDown();
    }
    // The input number runs straight into the point's name: input 3 with "4mACal" gives AI34mACal,
    // input 8 with "20mACal" gives AI820mACal.
    static std::string PointKey(int n, const char* point) { return "AI" + std::to_string(n) + point; }
    void OpenWizard(int input) {
        // The wizard takes its input with an offset of 3: input 1 is passed as 4 and input 8 as
        // 11.
        PegSensor = input + 3;
        Open(W_420_CAL);
    }
    void Click(WORD id) {
        FocusOn(W_420_CAL, id);
        ASSERT_EQ(Focus(), Find(W_420_CAL, id)) << "#" << id << " is not a focus stop";
        Key(PK_CR);
    }
    std::string Result() { return Text(W_420_CAL, kResultBox); }
};

TEST_F(Four20CalTest, EachPointTakesTheRawCurrentInsideItsWindowOnly) {
    // Every ordered comparison with NaN is false, so a check such as raw < 2 or raw > 6 would let
    // it through. It has to end as a missing reading, not as a stored point.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The limits themselves are accepted: 2.0 to 6.0 for the lower point and 18.0 to 22.0 for the
    // upper one. The rows at 1.99, 6.01, 17.99 and 22.01 lie just outside.
    const struct {
        WORD button;
        float raw;
        const char* result;
    } rows[] = {
        {kCal4, 4.21f, "Cal Successful!"}, {kCal4, 2.0f, "Cal Successful!"}, {kCal4, 6.0f, "Cal Successful!"},
        {kCal4, 1.99f, kRefused},          {kCal4, 6.01f, kRefused},         {kCal4, 20.0f, kRefused},
        {kCal4, -1000000.0f, kNoReading},  {kCal4, nan, kNoReading},
        {kCal20, 19.87f, "Cal Successful!"}, {kCal20, 18.0f, "Cal Successful!"}, {kCal20, 22.0f, "Cal Successful!"},
        {kCal20, 17.99f, kRefused},        {kCal20, 22.01f, kRefused},       {kCal20, 4.0f, kRefused},
        {kCal20, -1000000.0f, kNoReading},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.button) + " at " + std::to_string(r.raw));
        const std::string key = PointKey(3, r.button == kCal4 ? "4mACal" : "20mACal");
        const std::string before = Get("4-20mA inputs", key);
        // The array counts from 0, so index 2 is the input 3 that the wizard is opened for.
        Four20In.rawmA[2].store(r.raw);
        OpenWizard(3);
        Click(r.button);
        EXPECT_EQ(Result(), r.result);
        EXPECT_EQ(Focus(), Find(W_420_CAL, kResultContinue));
        if (std::string(r.result) == "Cal Successful!") {
            // Compared as a number, so the digits used to write the value do not matter.
            EXPECT_FLOAT_EQ(std::stof(Get("4-20mA inputs", key)), r.raw);
            // The other point is left as it was.
            EXPECT_EQ(Get("4-20mA inputs", PointKey(3, r.button == kCal4 ? "20mACal" : "4mACal")),
                      r.button == kCal4 ? "20" : "4");
            // The old point is put back, so the next row again finds 4 and 20 and can check the
            // point it does not touch.
            Set("4-20mA inputs", key, before);
        } else {
            EXPECT_EQ(Get("4-20mA inputs", key), before) << "nothing stored";
        }
        Key(PK_CR);
        EXPECT_EQ(Front(), W_HOME);
    }
}

TEST_F(Four20CalTest, TheChosenInputIsShownCalibratedAndItsScaledCurrentRead) {
    OpenWizard(1);
    PegTitle* title = static_cast<PegDecoratedWindow*>(Win[W_420_CAL])->Title();
    EXPECT_STREQ(title->DataGet(), "4-20mA In Cal");
    EXPECT_EQ(Focus(), Find(W_420_CAL, kCal4));
    EXPECT_EQ(Find(W_420_CAL, kLive)->mReal.wTop, 13) << "the Input line under the title";
    EXPECT_EQ(Find(W_420_CAL, kCal4)->mReal.wTop, 23);
    EXPECT_EQ(TabWalk(), (std::vector<std::string>{"#1409", "#1408", "#1407"}));
    EXPECT_EQ(Text(W_420_CAL, kNumber), "1");
    Key(PK_ESC);

    // The live value is the current after the input's stored points, not
    // the raw one a calibration takes.
    Four20In.rawmA[7].store(3.1f);
    DD.in420Raw[7] = 3.1f;
    // The scaled current differs clearly from the raw 3.1, so the checks can tell the two apart:
    // the screen must show 12.35, while the calibration must store 3.1.
    DD.in420mA[7] = 12.3456f;
    OpenWizard(8);
    EXPECT_EQ(Text(W_420_CAL, kNumber), "8");
    EXPECT_EQ(Text(W_420_CAL, kLive), "12.35");
    for (float marker : {-1000000.0f, -1000001.0f, -1000002.0f}) {
        DD.in420mA[7] = marker;
        Tick(4);
        EXPECT_EQ(Text(W_420_CAL, kLive), "Err") << marker;
    }
    EXPECT_TRUE(Find(W_420_CAL, kCal4)->IsTabStop()) << "still offered";
    // The scaled value still holds an error marker, but the raw current is 3.1 and inside the
    // window from 2 to 6, so the calibration succeeds.
    Click(kCal4);
    EXPECT_EQ(Result(), "Cal Successful!");
    EXPECT_FLOAT_EQ(std::stof(Get("4-20mA inputs", "AI84mACal")), 3.1f);
    // Input 1 was opened earlier in this test. Its point is unchanged, so the calibration went to
    // the input chosen last.
    EXPECT_EQ(Get("4-20mA inputs", "AI14mACal"), "4");
    Key(PK_CR);

    // Cancel calls nothing.
    Four20In.rawmA[7].store(19.0f);
    // The raw current of 19.0 would be accepted for the 20 mA point, so a stored 20 afterwards
    // shows that Cancel took nothing.
    OpenWizard(8);
    Click(kCancel);
    EXPECT_EQ(Result(), kCanceledText);
    EXPECT_EQ(Get("4-20mA inputs", "AI820mACal"), "20");
    EXPECT_FALSE(Find(W_420_CAL, kCal20)->IsTabStop()) << "one point per visit";
}

}  // namespace
