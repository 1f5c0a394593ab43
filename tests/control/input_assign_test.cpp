// Input assignment: source keys repaired against the uses of the inputs.
#include "control/input_assign.h"

#include <gtest/gtest.h>

#include <string>

#include "core/hw/hardware.h"
#include "core/section.h"

namespace {
class AssignTest : public ::testing::Test {
protected:
    void SetUp() override { HW.hwFlags = kHw420In | kHwDigitalIn; }
    void Set(const char* section, const char* key, const char* value) { acf.acfset(section, key, value); }
    std::string Get(const char* section, const char* key) { return acf.getFieldValue(section, key).c_str(); }
    void AnalogUses(const char* codes) {  // one letter per input 1-8
        for (int i = 0; i < 8; ++i) {
            std::string key = "AI" + std::to_string(i + 1) + "Type";
            Set("4-20mA inputs", key.c_str(), std::string(1, codes[i]).c_str());
        }
    }
    IniSection acf;
};
}  // namespace

TEST_F(AssignTest, AnalogFamiliesAgreeWithTheUses) {
    AnalogUses("NNGFNGNN");
    Set("Generics", "G2Src", "3");
    Set("Generics", "G5Src", "3");
    Set("Levels", "AL1Src", "6");  // input 6 is generic, not a level
    Set("FlowMeters", "AFM1Src", "9");  // no such input
    Set("FlowMeters", "AFM2Src", "x");
    ValidateInputAssignment(acf);
    EXPECT_EQ(Get("Generics", "G2Src"), "3");  // the lower number keeps it
    EXPECT_EQ(Get("Generics", "G5Src"), "0");
    EXPECT_EQ(Get("Levels", "AL1Src"), "0");
    EXPECT_EQ(Get("Generics", "G1Src"), "6");  // input 6 gets the first free generic
    EXPECT_EQ(Get("FlowMeters", "AFM1Src"), "4");
    EXPECT_EQ(Get("FlowMeters", "AFM2Src"), "0");
    EXPECT_EQ(Get("4-20mA inputs", "AI3Type"), "G");
    In420mA_t all[8];
    GetAllAnalogAssignment(all, 8, acf);
    EXPECT_EQ(all[5].type, k420Generic);
    EXPECT_EQ(all[5].number, 1);
    EXPECT_EQ(all[3].type, k420FlowMeter);
    EXPECT_EQ(all[0].type, k420NotUsed);

    // "l" is not a level; without the input board nothing is used.
    Set("4-20mA inputs", "AI1Type", "l");
    EXPECT_EQ(GetAnalogInputType(1, acf), k420NotUsed);
    HW.hwFlags = kHwDigitalIn;
    ValidateInputAssignment(acf);
    for (int i = 1; i <= 8; ++i) {
        std::string t = "AI" + std::to_string(i) + "Type", g = "G" + std::to_string(i) + "Src",
                    f = "AFM" + std::to_string(i) + "Src";
        EXPECT_EQ(Get("4-20mA inputs", t.c_str()), "N");
        EXPECT_EQ(Get("Generics", g.c_str()), "0");
        EXPECT_EQ(Get("FlowMeters", f.c_str()), "0");
    }
}

TEST_F(AssignTest, ReassigningAnInputMovesItsSource) {
    AnalogUses("GNNNNNNN");
    ValidateInputAssignment(acf);
    ASSERT_EQ(Get("Generics", "G1Src"), "1");
    ReAssignAnalogInput(1, k420Level, 1, acf);
    EXPECT_EQ(Get("4-20mA inputs", "AI1Type"), "L");
    EXPECT_EQ(Get("Generics", "G1Src"), "0");
    EXPECT_EQ(Get("Levels", "AL1Src"), "1");
    ReAssignAnalogInput(9, k420Level, 1, acf);  // no such input
    ReAssignAnalogInput(1, static_cast<In420mAType_t>(7), 0, acf);
    EXPECT_EQ(Get("4-20mA inputs", "AI1Type"), "L");

    int values[5] = {4, 0, 4, 2, 0};
    EXPECT_EQ(AssignFreeStdInput(values, 5, 2), 4);  // already there
    EXPECT_EQ(AssignFreeStdInput(values, 5, 7), 2);
    RmvDupStdIns(values, 5);
    EXPECT_EQ(values[2], 0);
    int full[2] = {1, 2};
    EXPECT_EQ(AssignFreeStdInput(full, 2, 3), 0);
    String key("GXSrc");
    EXPECT_EQ(GetStdInputForSource(String("Generics"), key, 1, 8, 1, acf), -1);
    EXPECT_EQ(std::string(key.c_str()), "GXSrc");  // the template is never changed
}

TEST_F(AssignTest, DigitalFamiliesAgreeWithTheUses) {
    const char* uses[9] = {"PW", "CU", "PW", "PW", "PW", "PW", "PW", "I", "pw"};
    for (int i = 0; i < 9; ++i) {
        std::string key = "DI" + std::to_string(i + 1) + "Type";
        Set("Digital Inputs", key.c_str(), uses[i]);
    }
    Set("Contacts", "C1Src", "2");  // input 2 counts pulses
    Set("Interlocks", "I3Src", "8");
    Set("Interlocks", "I7Src", "8");
    Set("Interlocks", "I1Src", "3");  // input 3 is a paddlewheel: this interlock never locks
    testing::internal::CaptureStdout();
    ValidateInputAssignment(acf);
    std::string traced = testing::internal::GetCapturedStdout();
    // Every cleared source is traced, so an installer sees why it reads nothing.
    EXPECT_NE(traced.find("[Interlocks] I1Src=3: input 3 is not DI3Type=I, taken as 0"), std::string::npos) << traced;
    EXPECT_NE(traced.find("[Contacts] C1Src=2: input 2 is not DI2Type=CO, taken as 0"), std::string::npos) << traced;
    EXPECT_NE(traced.find("[Interlocks] I7Src=8: input 8 is read by a lower number already"), std::string::npos) << traced;
    EXPECT_EQ(traced.find("[Interlocks] I3Src"), std::string::npos) << traced;
    EXPECT_EQ(Get("Interlocks", "I1Src"), "0");
    const char* expected[5] = {"1", "3", "4", "5", "6"};  // six paddlewheels: the sixth has none
    for (int i = 0; i < 5; ++i) {
        std::string key = "PW" + std::to_string(i + 1) + "Src";
        EXPECT_EQ(Get("Paddlewheels", key.c_str()), expected[i]);
    }
    EXPECT_EQ(Get("Digital Inputs", "DI7Type"), "PW");
    EXPECT_EQ(Get("Contacts", "C1Src"), "0");
    EXPECT_EQ(Get("Counters", "C1Src"), "2");
    EXPECT_EQ(Get("Interlocks", "I3Src"), "8");
    EXPECT_EQ(Get("Interlocks", "I7Src"), "0");
    EXPECT_EQ(Get("Digital Inputs", "DI9Type"), "N");  // lower case is not used
    Dig_t all[9];
    GetAllDigitalAssignment(all, 9, acf);
    EXPECT_EQ(all[1].type, kDigCounter);
    EXPECT_EQ(all[1].number, 1);
    EXPECT_EQ(all[6].number, 0);

    // An empty use prints the empty-result line and counts as not used.
    Set("Digital Inputs", "DI4Type", "");
    testing::internal::CaptureStdout();
    EXPECT_EQ(GetDigitalInputType(4, acf), kDigNotUsed);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Z ACF: empty result for get(Digital Inputs,DI4Type)\n");

    // Without the digital input board inputs 4-9 are not used.
    HW.hwFlags = kHw420In;
    testing::internal::CaptureStdout();
    ValidateInputAssignment(acf);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(Get("Digital Inputs", "DI8Type"), "N");
    EXPECT_EQ(Get("Interlocks", "I3Src"), "0");
    EXPECT_EQ(Get("Digital Inputs", "DI1Type"), "PW");
    EXPECT_EQ(Get("Paddlewheels", "PW1Src"), "1");
}

TEST_F(AssignTest, SourceListsRepairedAndFilledFromTheUses) {
    // Analog: inputs 1 generic, 2 level, 3 flow meter, 4 generic, the rest unused.
    In420mAType_t analog[8] = {k420Generic, k420Level, k420FlowMeter, k420Generic,
                               k420NotUsed, k420NotUsed, k420NotUsed, k420NotUsed};
    int generic[3] = {4, 2, 4}, level[2] = {0, 0}, flow[1] = {9};
    FixAnalogSourceAssignments(generic, 3, k420Generic, analog);
    FixAnalogSourceAssignments(flow, 1, k420FlowMeter, analog);
    EXPECT_EQ(generic[0], 4);
    EXPECT_EQ(generic[1], 0);  // input 2 is a level
    EXPECT_EQ(generic[2], 0);  // a later duplicate
    EXPECT_EQ(flow[0], 0);     // no such input
    AssignAnalogStdInputs(generic, 3, level, 2, flow, 1, analog, 8);
    EXPECT_EQ(generic[0], 4);  // already listed
    EXPECT_EQ(generic[1], 1);
    EXPECT_EQ(level[0], 2);
    EXPECT_EQ(flow[0], 3);
    In420mA_t all[8] = {};
    GetAnalogStdAssign(generic, 3, k420Generic, all);
    EXPECT_EQ(all[0].type, k420Generic);
    EXPECT_EQ(all[0].number, 2);
    EXPECT_EQ(all[3].number, 1);

    // Digital: each use fills its own list; a full list drops the input.
    DigInType_t digital[9] = {kDigPaddlewheel, kDigContact,     kDigCounter,   kDigLevelSwitch, kDigGeneric,
                              kDigInterlock,   kDigPumpStroke,  kDigPaddlewheel, kDigNotUsed};
    int pw[1] = {0}, co[1] = {0}, ls[1] = {0}, gi[1] = {0}, cu[1] = {0}, il[1] = {0}, pf[1] = {0};
    AssignDigitalStdInputs(pw, 1, co, 1, ls, 1, gi, 1, cu, 1, il, 1, pf, 1, digital, 9);
    EXPECT_EQ(pw[0], 1);  // input 8 finds no free paddlewheel
    EXPECT_EQ(co[0], 2);
    EXPECT_EQ(cu[0], 3);
    EXPECT_EQ(ls[0], 4);
    EXPECT_EQ(gi[0], 5);
    EXPECT_EQ(il[0], 6);
    EXPECT_EQ(pf[0], 7);
    int named[2] = {8, 2};
    FixDigitalSourceAssignments(named, 2, kDigPaddlewheel, digital);
    EXPECT_EQ(named[0], 8);
    EXPECT_EQ(named[1], 0);  // input 2 is a contact
}
