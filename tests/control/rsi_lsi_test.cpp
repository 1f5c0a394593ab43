// The Langelier and Ryznar indices: the worked example to its digits, the
// factor tables' ends, and the invalid and over-range markers.
#include "control/rsi_lsi.h"
#include "tests/control/control_fixture.h"

namespace {

class RsiLsiTest : public ControlTest {
protected:
    // Sets sensor 1 and rewrites all the settings, so a call also undoes what an earlier step
    // changed. Temperature unit 1 is Celsius and 0 Fahrenheit. Init and then Update leave fresh
    // results in DD.lsi and DD.rsi.
    void Water(float cond, int condUnit, float temp, int tempUnit, const char* hardness, const char* alkalinity) {
        DD.sensor[0].value = cond;
        DD.sensor[0].condUnit = condUnit;
        DD.sensor[0].temperature = temp;
        DD.sensor[0].temperatureUnit = tempUnit;
        Set("RSI LSI", "SysCondInput", "S1");
        Set("RSI LSI", "pHInput", "M");
        Set("RSI LSI", "pHVal", "8.0");
        Set("RSI LSI", "CalHard", hardness);
        Set("RSI LSI", "TotAlk", alkalinity);
        Index.Init();
        Index.Update();
    }
};

TEST_F(RsiLsiTest, WorkedExampleToTheGivenDigits) {
    Water(1000.0f, 1, 25.0f, 1, "200", "100");
    CRsiLsi& x = Index.rsiLsi;
    EXPECT_NEAR(x.CalculateA(), 0.2f, 1e-6);
    EXPECT_NEAR(x.CalculateB(), 1.95f, 1e-5);
    EXPECT_NEAR(x.CalculateC(), 1.94545f, 5e-6);
    EXPECT_NEAR(x.CalculateD(), 2.05217f, 5e-6);
    // The saturation pH is 9.3 + A + B - C - D, here about 7.45237. The Langelier index is 8.0
    // less that, 0.54763, and the Ryznar index is twice that less 8.0, 6.90474.
    EXPECT_NEAR(DD.lsi, 0.54763f, 5e-6);
    EXPECT_NEAR(DD.rsi, 6.90474f, 5e-6);
}

TEST_F(RsiLsiTest, FactorRangesGiveOverRange) {
    struct Row {
        const char* what;
        float cond;
        int condUnit;
        float temp;
        int tempUnit;
        const char* hardness;
        bool over;
    };
    // The rows sit on either side of the limits: 72 C passes and 73 C does not, hardness 1050
    // passes and 1100 does not. An invalid temperature gives the over-range marker, not the
    // invalid one.
    const Row rows[] = {
        {"TDS 375.5", 375.5f, 2, 25.0f, 1, "200", false},  {"TDS 1050.9", 1050.9f, 2, 25.0f, 1, "200", false},
        {"TDS 49.9", 49.9f, 2, 25.0f, 1, "200", true},     {"TDS 5001", 5001.0f, 2, 25.0f, 1, "200", true},
        {"72 C", 1000.0f, 1, 72.0f, 1, "200", false},      {"73 C", 1000.0f, 1, 73.0f, 1, "200", true},
        {"162 F", 1000.0f, 1, 162.0f, 0, "200", false},    {"hardness 1050", 1000.0f, 1, 25.0f, 1, "1050", false},
        {"hardness 1100", 1000.0f, 1, 25.0f, 1, "1100", true},
        {"temperature invalid", 1000.0f, 1, kValueInvalid, 1, "200", true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Water(r.cond, r.condUnit, r.temp, r.tempUnit, r.hardness, "100");
        if (r.over) {
            EXPECT_FLOAT_EQ(DD.lsi, kValueOverRange);
            EXPECT_FLOAT_EQ(DD.rsi, kValueOverRange);
        } else {
            // These bounds are loose; the exact factors for some of the accepted rows are checked
            // after the loop.
            EXPECT_GT(DD.lsi, -10.0f);
            EXPECT_GT(DD.rsi, 0.0f);
        }
    }
    Water(1000.0f, 1, 72.0f, 1, "200", "100");
    EXPECT_NEAR(Index.rsiLsi.CalculateB(), 1.2f, 1e-6);
    // 162 F is about 72.2 C, slightly above the 72 C row, yet it must still give the same factor
    // of 1.2.
    Water(1000.0f, 1, 162.0f, 0, "200", "100");
    EXPECT_NEAR(Index.rsiLsi.CalculateB(), 1.2f, 1e-6);
    Water(375.5f, 2, 25.0f, 1, "200", "100");
    EXPECT_NEAR(Index.rsiLsi.CalculateA(), 0.1f, 1e-6);
    Water(1050.9f, 2, 25.0f, 1, "200", "100");
    EXPECT_NEAR(Index.rsiLsi.CalculateA(), 0.2f, 1e-6);
}

TEST_F(RsiLsiTest, MissingInputsAreInvalidAndTheManualPhIsUsedAsGiven) {
    Water(1000.0f, 1, 25.0f, 1, "200", "100");
    DD.sensor[0].value = kValueNotAvailable;
    Index.Update();
    EXPECT_FLOAT_EQ(DD.lsi, kValueInvalid);
    EXPECT_FLOAT_EQ(DD.rsi, kValueInvalid);
    // Brings back a good reading, so that the empty input name is the only thing wrong in the next
    // check.
    Water(1000.0f, 1, 25.0f, 1, "200", "100");
    Change("RSI LSI", "SysCondInput", "");
    Index.Update();
    EXPECT_FLOAT_EQ(DD.lsi, kValueInvalid);
    // pH from a sensor, or a manual 0.0 taken as it is.
    Water(1000.0f, 1, 25.0f, 1, "200", "100");
    // The index is pH less saturation pH, so this recovers the latter, about 7.45237. It does not
    // depend on the pH, and a sensor pH of 7.0 must therefore give about -0.45237.
    float phs = 8.0f - DD.lsi;
    DD.sensor[1].value = 7.0f;
    Change("RSI LSI", "pHInput", "S2");
    Index.Update();
    EXPECT_NEAR(DD.lsi, 7.0f - phs, 1e-5);
    // S9 supplies no reading here, so the manual value is used. Its 0 counts as a real pH, giving
    // about -7.45237 and 14.90474, not an invalid marker.
    Change("RSI LSI", "pHInput", "S9");
    Change("RSI LSI", "pHVal", "0");
    Index.Update();
    EXPECT_NEAR(DD.lsi, -phs, 1e-5);
    EXPECT_NEAR(DD.rsi, 2 * phs, 1e-5);
}

}  // namespace
