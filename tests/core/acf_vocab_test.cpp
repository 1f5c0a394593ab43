/*
 * Pins the texts of the configuration store's section names, field keys and value codes, and the
 * way a numbered key is made from a template. One check reads a string joined during static
 * initialisation, and a table compares names with their literal texts. The later tests fill a
 * template's placeholder through AcfKey, with a given position or one it finds itself, and hold
 * the published position constants against what AcfKeyPos finds. A changed text or position would
 * make code look for keys that existing stores do not contain.
 */
#include "core/acf_vocab.h"

#include <gtest/gtest.h>

#include <string>

// A global of another file, built during static initialisation: the names it
// copies must already exist then.
static String g_builtEarly(a_sHardware + "/" + a_fRelayXType);

// The order in which globals of different source files are constructed is not fixed by the
// language. The joined string was made before main, so it can hold both names only if they were
// ready by then; building them later would not repair it.
TEST(AcfVocab, BuiltBeforeOtherGlobals) { EXPECT_EQ(std::string(g_builtEarly.c_str()), "Hardware/RXType"); }

// The odd spellings are the contract: correcting "LevelSwitchs" here and in the vocabulary would
// no longer match the text in stored settings. Texts need not be unique either: the contact and
// the counter source both read "CXSrc", so the key alone does not tell them apart.
TEST(AcfVocab, TextsAsStoredIncludingMisspellings) {
    struct Case {
        const String& name;
        const char* text;
    } cases[] = {
        {a_sLevelSwitch, "LevelSwitchs"},
        {a_sBleedVolOnMakupVols, "BleedVolOnMakupVol"},
        {a_sFeedBasedOnMassBalances, "MassBalances"},
        {a_s420mAinputs, "4-20mA inputs"},
        {a_s420mAOutputs, "Output 4-20mA"},
        {a_sCriticalAlarm, "Critical Alarm"},
        {a_sRsiLsi, "RSI LSI"},
        {a_sPpiBdi, "PPI BDI"},
        {a_Sensors, "Sensors"},
        {a_fFlowBasedFeedXUnitVolume2Tigger, "IXUnitVolume2Tigger"},
        {a_fFeedPctTimeXPct, "MX%ofPeriod"},
        {a_fIntermittentBlowdownsXSensorBand, "GXSensorBand"},
        {a_fContactXSource, "CXSrc"},
        {a_fCounterXSource, "CXSrc"},
        {a_fContactX_Name, "COXName"},
        {a_f420mAOutputXType, "4-20_Outx_Type"},
        {a_fSensorXTemprHiAlarm, "SXTempHiAlarm"},
        {a_vOnOffSetpoint, "A"},
        {a_vBleedVolOnMakupVol, "Y"},
        {a_vZozoDozo, "PF"},
        {a_vNotUsed, "N"},
        {a_vYes, "yes"},
        {spCorrXp, " (Corrosion X)"},
    };
    for (const Case& c : cases) EXPECT_EQ(std::string(c.name.c_str()), c.text);
    // These names are plain C strings or single characters, not String objects. EXPECT_STREQ
    // compares the characters, where EXPECT_EQ on two C strings would compare addresses.
    EXPECT_STREQ(ForceLower, "L");
    EXPECT_EQ(a_fvDir_ForceHigher, 'H');
    EXPECT_EQ(a_vPulsesPerMonth, 'M');
    EXPECT_STREQ(D9, "D9");
    EXPECT_STREQ(a_fBleedVolOnMakupVolXMakupVol, "YxMakupVol");
}

// Filling puts one digit in place of one character: "SXType" with position 1 and number 3 gives
// "S3Type". The placeholder may also be a small x, as in "4-20_Outx_Type", where position 8 gives
// "4-20_Out2_Type".
TEST(AcfVocab, PerMemberKeys) {
    struct Case {
        String tmpl;
        int pos;
        int n;
        const char* key;
    } cases[] = {
        {a_fSensorXType, a_fiSensorXIndex, 3, "S3Type"},
        {a_fFlowMeterXSource, a_fiFlowMeterXSource, 7, "AFM7Src"},
        {a_f420mAOutputXType, a_fi420mAOutputXIndex, 2, "4-20_Out2_Type"},
        {a_fFeedBasedOnMassBalanceXMakeupWM1, a_fiFeedBasedOnMassBalanceXIndex, 5, "X5MakeupWM1"},
        {a_fFeedBasedOnMassBalanceXSource, a_fiFeedBasedOnMassBalanceXIndex, 4, "X4Src"},
        {a_fRelayXHandTimeLimit, a_fiRelayXIndex, 8, "R8HandTimeLimit"},
        {a_fSensorXPresent, 1, 2, "S2"},
        {a_fSensorXTCPresent, 1, 2, "S2TC"},
        {a_f420mAOutputXBrdFailure, 4, 3, "AnOt3BdFl"},
        {a_fBiocideXSkipped, 3, 2, "Bio2Skip"},
        {a_fDigitalINXtype, a_fiDigitalINXtype, 9, "DI9Type"},
        {a_fRXCyles, a_fiRXCyles, 1, "r1coc"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(std::string(AcfKey(c.tmpl, c.pos, c.n).c_str()), c.key);
        // The lookup must not simply take the first X: in "X5MakeupWM1" the leading X belongs to
        // the key and the digit stands at 1. Finding the position after a fill also shows that
        // AcfKey left its template unchanged.
        EXPECT_EQ(AcfKeyPos(c.tmpl), c.pos) << c.tmpl.c_str();
        // Without a position AcfKey finds the placeholder itself, and must give the same key as
        // the explicit form.
        EXPECT_EQ(std::string(AcfKey(c.tmpl, c.n).c_str()), c.key);
    }
    EXPECT_EQ(std::string(a_fRelayXHandTimeLimit.c_str()), "RXHandTimeLimit");  // the template keeps its X
    // A name with no placeholder gives -1, and filling it returns the name unchanged.
    EXPECT_EQ(AcfKeyPos(a_fDeadDevice), -1);
    // Only one character is replaced, so numbers run from 1 to 9; outside that range the template
    // comes back unfilled.
    for (int bad : {0, 10, -1}) EXPECT_EQ(std::string(AcfKey(a_fSensorXType, 1, bad).c_str()), "SXType");
    EXPECT_EQ(std::string(AcfKey(a_fDeadDevice, 3).c_str()), "DeadDevice");
}

// Related keys can need different positions: "CXSrc" has its placeholder at 1 but "COXName" at 2,
// so the source and name templates have separate constants. A constant that is off by one would
// point at a fixed letter of the key.
TEST(AcfVocab, PublishedPositionsPointAtThePlaceholder) {
    struct Case {
        const String& tmpl;
        int32_t pos;
    } cases[] = {
        {a_fDigitalINXtype, a_fiDigitalINXtype},       {a_fPaddlewheelXSource, a_fiPaddlewheelXIndex},
        {a_fContactXSource, a_fiContactXSource},       {a_fLevelSwitchXSource, a_fiLevelSwitchXSource},
        {a_fGenericInputXSource, a_fiGenericInputXSource}, {a_fCounterXSource, a_fiCounterXSource},
        {a_fInterlockXSource, a_fiInterlockXSource},   {a_fZozoDozoXSource, a_fiZozoDozoXSource},
        {a_fSensorXType, a_fiSensorXIndex},            {a_fCXUnits, a_fiCCondXIndex},
        {a_fEXRange, a_fiECondXIndex},                 {a_fPXSlope, a_fiPhXIndex},
        {a_fOXSlope, a_fiOrpXIndex},                   {a_fHXUnits, a_fiHCondXIndex},
        {a_fRelayXType, a_fiRelayXIndex},              {a_fOnOffSetpointXSetpoint, a_fiOnOffSetpointXIndex},
        {a_fOnOff2ndSetpointXSetpoint, a_fiOnOff2ndSetpointXIndex},
        {a_fTimeProportionalXSetPoint, a_fiTimeProportionalXIndex}, {a_fCoCXSetPoint, a_fiCoCXIndex},
        {a_fIntermittentBlowdownsXSetPoint, a_fiIntermittentBlowdownsXIndex},
        {a_fFlowBasedFeedXSource, a_fiFlowBasedFeedXIndex}, {a_fFeedWithAnRelayXSource, a_fiFeedWithAnRelayXIndex},
        {a_fFeedAfterARelayXSource, a_fiFeedAfterARelayXIndex}, {a_fFeedPctTimeXPct, a_fiFeedPctTimeXIndex},
        {a_fSpikeSetpointXSource, a_fiSpikeSetpointXIndex}, {a_fBioTimerXSource, a_fiBioTimerXIndex},
        {a_fDispXOnTime, a_fiDispXIndex},              {a_fAlarmXSource, a_fiAlarmXIndex},
        {a_fBleedVolOnMakupVolXSource, a_fiBleedVolOnMakupVolXIndex},
        {a_fPaddlewheelX_Name, a_fiPaddlewheelX_Index}, {a_fContactX_Name, a_fiContactX_Index},
        {a_fLevelSwitchX_Name, a_fiLevelSwitchX_Index}, {a_fGenericInputX_Name, a_fiGenericInputX_Index},
        {a_fCounterX_Name, a_fiCounterX_Index},        {a_f420InputXType, a_fi420InputXType},
        {a_f420LevelXSource, a_fi420LevelXSource},     {a_fFlowMeterXSource, a_fiFlowMeterXSource},
        {a_fGenericXSource, a_fiGenericXSource},       {a_f420mAOutputXType, a_fi420mAOutputXIndex},
    };
    for (const Case& c : cases) EXPECT_EQ(AcfKeyPos(c.tmpl), c.pos) << c.tmpl.c_str();
    // The first index plus n - 1 must reach the fifth when n is 5.
    EXPECT_EQ(a_fiStr1Index + 4, a_fiStr5Index);
}
