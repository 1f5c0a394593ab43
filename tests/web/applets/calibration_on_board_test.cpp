// Calibration through the web against the simulated board and tower: each
// step's answer, the channel's outputs locked while a calibration is open
// and released after it, also when the browser goes away and it times out,
// and another session's steps refused.
#include <memory>
#include <string>

#include "control/four20_out.h"
#include "control/sensor_links.h"
#include "core/hw/adc.h"
#include "platform/sim/board/sim_plant.h"
#include "tests/control/control_fixture.h"
#include "tests/web/applets/ndm_request.h"

namespace {

// Drives calibrations by "Calib" requests while the control scan works on a simulated tower. Start
// sets the sensor's kind, attaches the plant and runs until the reading settles; Calib then sends
// one step, and Run advances scans and converter passes so that its effect reaches the readings,
// coils and outputs. A sensor calibration stays open between requests and keeps its channel
// interlocked, so each test depends on the order of its steps. The two session ids stand for two
// browsers competing for one channel.
const char kSessionA[] = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
const char kSessionB[] = "BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB";

class WebCalibrationTest : public ControlTest {
protected:
    // The configured sensor type and the plant's channel kind must agree, so both follow from the
    // same letter: 'P' gives pH at 7, anything else conductivity at 1600.
    void Start(char kind) {
        gData.acfFile = "acf.ini";
        gData.bacfFile = "bacf.ini";
        Set("Sensors", "S1Type", kind == 'P' ? "P" : "C");
        Set("Phs", "P1Slope", "59.2");
        Set("Phs", "P1Offset", "0");
        auto params = plat::sim::SimPlant::TowerDefaults();
        params.channels[0].kind = kind;
        plant_ = std::make_shared<plat::sim::SimPlant>(params);
        if (kind == 'P') plant_->Control("set ph 7");
        else plant_->Control("set cond 1600");
        sim().AttachPlant(plant_);
        // Done before Run, whose converter passes deliver the readings that the scan works with.
        for (int s = 0; s < 4; ++s)
            for (int c = 0; c < 2; ++c) ADC.EnableADCBuffer(s, c);
        StartControls();
        Run(30);  // the sensor's mean settles on the tower's water
    }
    void TearDown() override {
        // Detached before the base fixture shuts down, so the board does not keep this test's
        // plant.
        sim().AttachPlant(nullptr);
        ControlTest::TearDown();
    }
    // Ten scans make a second, and every fifth one is preceded by a converter pass, numbered 0 to
    // 7 in turn. A full round therefore takes 40 scans, or 4 seconds. pass_ is a member so that a
    // short Run continues the round: after Run(2) from the start, the next pass is number 4.
    void Run(int seconds) {
        for (int i = 0; i < seconds * 10; ++i) {
            if (pass_ % 5 == 0) ADC.ADCPass(pass_ / 5 % 8);
            ++pass_;
            Scan(1);
        }
    }
    // One "Calib" request of a session of the given level.
    std::string Calib(const std::string& query, const char* session = kSessionA, const char* level = "2") {
        std::string body;
        Quiet([&] { body = webtest::NdmRequest("/app_dd_Calib.txt", query, level, "GET", session).body; });
        return body;
    }

    std::shared_ptr<plat::sim::SimPlant> plant_;
    int pass_ = 0;
};

TEST_F(WebCalibrationTest, ConductivityProcessCalibrationLocksTheRelayAndMovesTheReading) {
    Start('C');
    ASSERT_NEAR(DD.sensor[0].value, 1600.0f, 10.0f);
    ASSERT_TRUE(Coil(0)) << "above the set point the bleed runs";
    // Kept because the correction is the ratio of the entered value to the reading at that moment:
    // about 1760 / 1600 = 1.1.
    float before = DD.sensor[0].value;

    EXPECT_EQ(Calib("OUTPOUT=9&CALTYPE=0&SENNUM=1&STEP=0"), "RESULT=OK;");
    Run(2);
    EXPECT_TRUE(SensorCalInterlocked(0));
    EXPECT_FALSE(Coil(0)) << "locked while the calibration is open";
    EXPECT_EQ(Calib("OUTPOUT=9&CALTYPE=0&SENNUM=1&STEP=1&NEW_VALUE=1760&OUTPUT=1"), "RESULT=OK;");
    EXPECT_FALSE(SensorCalInterlocked(0)) << "the value step closes the calibration";
    float correction = std::stof(store_.getFieldValue(String("CConds"), String("C1UserCondCorrection")).c_str());
    EXPECT_NEAR(correction, 1760.0f / before, 0.01f);
    // The reading is averaged, so it needs some seconds to move to the corrected value.
    Run(15);
    EXPECT_NEAR(DD.sensor[0].value, 1760.0f, 15.0f);
    EXPECT_TRUE(Coil(0)) << "released, the relay runs again";

    // The zero calibration's framing steps, and a value out of limits.
    EXPECT_EQ(Calib("OUTPOUT=2&CALTYPE=4&SENNUM=1&STEP=0"), "RESULT=OK;OK;");
    EXPECT_TRUE(SensorCalInterlocked(0));
    // Step 3 is answered but does not end the calibration; step 2 does. The answers differ as
    // well, with a second "OK;" on the opening and closing steps only.
    EXPECT_EQ(Calib("OUTPOUT=2&CALTYPE=4&SENNUM=1&STEP=3"), "RESULT=OK;");
    EXPECT_EQ(Calib("OUTPOUT=2&CALTYPE=4&SENNUM=1&STEP=2"), "RESULT=OK;OK;");
    EXPECT_FALSE(SensorCalInterlocked(0));
    // Sent with no calibration open: the value is refused for its size alone.
    EXPECT_EQ(Calib("OUTPOUT=3&CALTYPE=0&SENNUM=1&NEW_VALUE=9000"), "RESULT=Conductivity out of limits.;");
}

TEST_F(WebCalibrationTest, PhTwoPointAndOneBufferCalibrations) {
    Start('P');
    ASSERT_NEAR(DD.sensor[0].value, 7.0f, 0.1f);
    // The buffer temperature sent is the sensor's own reading, so both describe the same water.
    std::string t = std::to_string(DD.sensor[0].temperature);
    EXPECT_EQ(Calib("OUTPOUT=0&CALTYPE=2&SENNUM=1&STEP=0"), "RESULT=OK;");
    EXPECT_TRUE(SensorCalInterlocked(0));
    EXPECT_EQ(Calib("OUTPOUT=0&CALTYPE=2&SENNUM=1&STEP=4&BUFFER_VALUE1=7.0&BUFFER_TEMP=" + t), "RESULT=OK;");
    // The plant's water plays the second buffer. The run lets the reading settle at pH 4 before
    // the point is taken, and the temperature is read again for it.
    plant_->Control("set ph 4");
    Run(10);
    t = std::to_string(DD.sensor[0].temperature);
    EXPECT_EQ(Calib("OUTPOUT=0&CALTYPE=2&SENNUM=1&STEP=7&BUFFER_VALUE2=4.0&BUFFER_TEMP=" + t), "RESULT=OK;");
    EXPECT_TRUE(SensorCalInterlocked(0)) << "open until the last step";
    EXPECT_EQ(Calib("OUTPOUT=0&CALTYPE=2&SENNUM=1&STEP=8"), "RESULT=OK;");
    EXPECT_FALSE(SensorCalInterlocked(0));

    EXPECT_EQ(Calib("OUTPOUT=0&CALTYPE=1&SENNUM=1&STEP=0"), "RESULT=OK;");
    // The water is still at pH 4 from the first half, which is why 4.0 is the right buffer here.
    EXPECT_EQ(Calib("OUTPOUT=0&CALTYPE=1&SENNUM=1&STEP=4&BUFFER_VALUE1=4.0&BUFFER_TEMP=" + t), "RESULT=OK;");
    // 17 lies above the upper limit of 16. The refusal comes as a message, and step 5 then closes
    // the calibration as usual.
    EXPECT_EQ(Calib("OUTPOUT=0&CALTYPE=1&SENNUM=1&STEP=4&BUFFER_VALUE1=17&BUFFER_TEMP=" + t),
              "RESULT=Value is outside the range(-2,+16).;");
    EXPECT_EQ(Calib("OUTPOUT=0&CALTYPE=1&SENNUM=1&STEP=5"), "RESULT=OK;");
    EXPECT_FALSE(SensorCalInterlocked(0));
    // The earlier two-point calibration has been closed, so its first point no longer counts.
    EXPECT_EQ(Calib("OUTPOUT=0&CALTYPE=2&SENNUM=1&STEP=7&BUFFER_VALUE2=4.0&BUFFER_TEMP=" + t),
              "RESULT=1Pt cal error.;")
        << "a second point without a first";
}

TEST_F(WebCalibrationTest, ACalibrationBelongsToItsSessionAndTimesOutWhenTheBrowserLeaves) {
    Start('C');
    EXPECT_EQ(Calib("OUTPOUT=2&CALTYPE=4&SENNUM=1&STEP=0"), "RESULT=OK;OK;");
    // While session A holds the channel, session B can neither open a calibration, close A's, nor
    // enter a value directly. Temperature requests are refused too, with a text of their own.
    EXPECT_EQ(Calib("OUTPOUT=2&CALTYPE=4&SENNUM=1&STEP=0", kSessionB), "RESULT=Conductivity calibration access denied.;");
    EXPECT_EQ(Calib("OUTPOUT=2&CALTYPE=4&SENNUM=1&STEP=2", kSessionB), "RESULT=Conductivity calibration access denied.;");
    EXPECT_EQ(Calib("OUTPOUT=2&CALTYPE=0&SENNUM=1&NEW_VALUE=1700", kSessionB),
              "RESULT=Conductivity calibration access denied.;");
    EXPECT_EQ(Calib("OUTPOUT=4&SENNUM=1&NEW_VALUE=25", kSessionB), "RESULT=Temperature calibration access denied.;");
    EXPECT_TRUE(SensorCalInterlocked(0)) << "another session ends nothing";
    Run(2);
    EXPECT_FALSE(Coil(0));

    // The browser goes away: the scan ends the calibration after its time-out.
    plat::sim::clock_step_ms(1801 * 1000);
    Run(2);
    EXPECT_FALSE(SensorCalInterlocked(0));
    Run(3);
    EXPECT_TRUE(Coil(0)) << "released after the time-out";
    // With A's calibration timed out, the channel is free and the session refused before can open
    // and close one itself.
    EXPECT_EQ(Calib("OUTPOUT=2&CALTYPE=4&SENNUM=1&STEP=0", kSessionB), "RESULT=OK;OK;");
    EXPECT_EQ(Calib("OUTPOUT=2&CALTYPE=4&SENNUM=1&STEP=2", kSessionB), "RESULT=OK;OK;");
}

TEST_F(WebCalibrationTest, LoopCalibrationHoldsTheOutputAndReleasesIt) {
    Start('C');
    // OUTPUT_420_NUM counts from 0, so 1 is the second output. Type 1 drives it to 20 mA and type
    // 0 to 4 mA, and status 17 marks the output as held.
    EXPECT_EQ(Calib("OUTPOUT=8&OUTPUT_420_NUM=1&STEP=0&OUTPUT_420_TYPE=1"), "RESULT=OK;");
    Run(1);
    EXPECT_FLOAT_EQ(DD.out420[1].current, 20.0f);
    EXPECT_EQ(SV.out420Status[1], 17);
    EXPECT_EQ(Calib("OUTPOUT=8&OUTPUT_420_NUM=1&STEP=0&OUTPUT_420_TYPE=0"), "RESULT=OK;");
    Run(1);
    EXPECT_FLOAT_EQ(DD.out420[1].current, 4.0f);
    // Step 1 ends the hold. The current then depends on the control again, so only the status is
    // checked.
    EXPECT_EQ(Calib("OUTPOUT=8&OUTPUT_420_NUM=1&STEP=1"), "RESULT=OK;");
    Run(1);
    EXPECT_NE(SV.out420Status[1], 17);
}

TEST_F(WebCalibrationTest, BadStepsAnswerWithoutActing) {
    Start('C');
    // A bare "RESULT=" means the step was not carried out. The rows try channels beyond both ends,
    // a number too large for 32 bits, unknown steps and types, and levels that may not calibrate.
    struct Case {
        const char* query;
        const char* level;
        const char* reply;
    } cases[] = {
        {"OUTPOUT=2&CALTYPE=4&SENNUM=5&STEP=0", "2", "RESULT="},
        {"OUTPOUT=2&CALTYPE=4&SENNUM=-1&STEP=0", "2", "RESULT="},
        {"OUTPOUT=2&CALTYPE=4&SENNUM=99999999999&STEP=0", "2", "RESULT="},
        {"OUTPOUT=8&OUTPUT_420_NUM=4&STEP=0", "2", "RESULT="},
        {"OUTPOUT=8&OUTPUT_420_NUM=-1&STEP=0", "2", "RESULT="},
        {"OUTPOUT=8&OUTPUT_420_NUM=0&STEP=2", "2", "RESULT="},
        {"OUTPOUT=10&SENNUM=1", "2", "RESULT="},
        {"OUTPOUT=0&CALTYPE=3&SENNUM=1&STEP=0", "2", "RESULT="},
        {"OUTPOUT=0&CALTYPE=1&SENNUM=1&STEP=2", "2", "RESULT="},
        {"OUTPOUT=2&CALTYPE=4&SENNUM=1&STEP=0", "3", "RESULT="},
        {"OUTPOUT=2&CALTYPE=4&SENNUM=1&STEP=0", "0", "RESULT="},
        // Channel 2 has no sensor: the framing steps still answer.
        {"OUTPOUT=0&CALTYPE=1&SENNUM=2&STEP=0", "2", "RESULT=OK;"},
        {"OUTPOUT=0&CALTYPE=1&SENNUM=2&STEP=4&BUFFER_VALUE1=7", "2", "RESULT="},
        {"OUTPOUT=2&CALTYPE=4&SENNUM=2&STEP=1", "2", "RESULT=OK;"},
        {"OUTPOUT=9&CALTYPE=0&SENNUM=2&STEP=1&NEW_VALUE=5", "2", "RESULT="},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Calib(c.query, kSessionA, c.level), c.reply) << c.query << " level " << c.level;
        // Checked after every row, so the first one that locked sensor 1 or held output 1 is
        // named. The rows for channel 2 must leave sensor 1 alone as well.
        EXPECT_FALSE(SensorCalInterlocked(0)) << c.query;
        EXPECT_NE(SV.out420Status[0], 17) << c.query;
    }
}

}  // namespace
