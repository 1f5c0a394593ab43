/*
 * Checks the texts made from the alarm flags: long entries ending in a comma, and short panel
 * entries ending in a carriage return. SetUp fixes the boards present and names inputs of each
 * family; the tests then raise flag bytes, alone or in groups, and compare the whole output.
 * Further tests cover the message choice for generic inputs, the pump name taken from a relay, and
 * switching off a sensor that has no board.
 */
#include "alarms/alarm_texts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/input_manager.h"
#include "core/sysutil.h"
#include "tests/control/sensor_fixture.h"

namespace {

using sensortest::SensorTest;

// Every input family on its own board position, named, as an installer
// would set it up.
class AlarmTextsTest : public SensorTest {
protected:
    void SetUp() override {
        SensorTest::SetUp();
        HW.hwFlags = kHwSensor2 | kHwSensor4 | kHw420In | kHwDigitalIn;  // no board for sensor 3
        Set("Sensors", "S1Name", "Cond");
        Set("Sensors", "S2Name", "Second");
        FeedTemp(0, 0, k10kTherm, 40.0);  // channel 1 has its thermistor
        Scan();
        // A failed ASSERT in SetUp keeps the test body from running, so the temperature cases are
        // not tried on channels that differ from what they assume.
        ASSERT_TRUE(SensorTCPresent(1));
        ASSERT_FALSE(SensorTCPresent(2));
        // Relay 2 carries the 72-character name, 66 letters and 6 of markup; the long text must
        // show it whole and unescaped.
        Set("Relays", "R2Name", longName_.c_str());
        Set("Relays", "R3Name", "Acid");
        Set("Relays", "R8Name", "Relay 8");
        Set("Relays", "R1Name", "Bleed");
        // Each row is section, key, value. Slot and input numbers differ, so a mix-up shows: level
        // 2 reads analog input 3 and prints as AI_3. Digital inputs 1 to 3 print as A to C and the
        // later ones as their number minus 3, so DI5 becomes DI_2. Contacts and counters use
        // different key prefixes for source and name, as in C1Src and CO1Name.
        for (auto& kv : std::vector<std::vector<const char*>>{
                 {"4-20mA inputs", "AI3Type", "L"}, {"Levels", "AL2Src", "3"},      {"Levels", "AL2Name", "Tank"},
                 {"4-20mA inputs", "AI5Type", "G"}, {"Generics", "G1Src", "5"},     {"Generics", "G1Name", "Press"},
                 {"4-20mA inputs", "AI2Type", "F"}, {"FlowMeters", "AFM4Src", "2"}, {"FlowMeters", "AFM4Name", "Makeup"},
                 {"Digital Inputs", "DI5Type", "PW"}, {"Paddlewheels", "PW1Src", "5"}, {"Paddlewheels", "PW1Name", "Paddle"},
                 {"Digital Inputs", "DI4Type", "CO"}, {"Contacts", "C1Src", "4"},     {"Contacts", "CO1Name", "Meter"},
                 {"Digital Inputs", "DI1Type", "CU"}, {"Counters", "C3Src", "1"},     {"Counters", "CU3Name", "Count"},
                 {"Digital Inputs", "DI6Type", "LS"}, {"LevelSwitchs", "LS2Src", "6"}, {"LevelSwitchs", "LS2Name", "Sump"},
                 {"Digital Inputs", "DI7Type", "GI"}, {"GenericInputs", "GI1Src", "7"}, {"GenericInputs", "GI1Name", "Door"},
                 {"GenericInputs", "GI1ActiveWhen", "Closed"}, {"GenericInputs", "GI1OpenMsg", "Opened"},
                 {"GenericInputs", "GI1CloseMsg", "Shut"},
                 {"Digital Inputs", "DI8Type", "GI"}, {"GenericInputs", "GI2Src", "8"}, {"GenericInputs", "GI2Name", "Lid"},
                 {"GenericInputs", "GI2ActiveWhen", "Never"},
                 {"Digital Inputs", "DI2Type", "I"}, {"Interlocks", "I1Src", "2"},    {"Interlocks", "I1Name", "Flow"},
                 {"Digital Inputs", "DI9Type", "PF"}, {"ZozoDozos", "PF1Src", "9"},   {"ZozoDozos", "PF1Name", "R3"},
                 {"Digital Inputs", "DI3Type", "PF"}, {"ZozoDozos", "PF2Src", "3"},   {"ZozoDozos", "PF2Name", ""}})
            Set(kv[0], kv[1], kv[2]);
    }
    // Raises just the given bytes in a zeroed flag set and returns the long text. Passing a start
    // text shows whether entries are appended to what the caller already had.
    std::string Long(const std::vector<int>& bytes, const char* start = "") {
        SystemAlarms a{};
        for (int b : bytes) a.byte[b] = 1;
        String out(start);
        MakeAlarmStrings(*store_, a, out);
        return out.c_str();
    }
    std::string Panel(const std::vector<int>& bytes) {
        SystemAlarms a{};
        for (int b : bytes) a.byte[b] = 1;
        String out;
        MakeAlarmsString_forPEG(*store_, a, out);
        return out.c_str();
    }
    // The longest name a configuration line holds, with markup in it.
    const std::string longName_ = std::string(66, 'N') + "<b>&x;";
};

// The long text is a std::string because one case joins longName_ to it at run time. Panel entries
// are padded to 18 characters before the carriage return, 13 + 5 for the modem, except the
// interlock entry, which has 16.
struct TextCase {
    int byte;
    std::string longText;
    const char* panelText;
};

TEST_F(AlarmTextsTest, EveryAlarmGivesItsLongAndPanelEntry) {
    // Sensor flags come in blocks of 8: the sensor error is 13 for channel 1, 21 for channel 2 and
    // 29 for channel 3. Relay flags take one byte per relay within a kind, so cycles low is 257
    // for relay 1 and 264 for relay 8. Interlocks go by input, not slot: interlock 1 sits on
    // digital input 2 and so uses 167, one after input A.
    const std::vector<TextCase> cases = {
        {1, "Core Interface Board Not Present,", "NoCoreInterfaceBrd\r"},
        {2, "Modem Failure,", "Modem Failure     \r"},
        {3, "Ethernet Failure,", "Ethernet Failure  \r"},
        {4, "", ""},
        {5, "", ""},
        {7, "4-20mA Output_2 Board Failure,", "4-20mAOut Brd2Fail\r"},
        {9, "4-20mA Output_4 Board Failure,", "4-20mAOut Brd4Fail\r"},
        {12, "Cond (S1)Board Failure,", "(S1) Board Failure\r"},
        {13, "Cond (S1)Sensor Error,", "(S1) Sensor Error \r"},
        {14, "Cond (S1)Low Alarm,", "(S1) Low Alarm    \r"},
        {15, "Cond (S1)High Alarm,", "(S1) High Alarm   \r"},
        {16, "Cond (S1)Calibration Time,", "(S1) Cal. Time    \r"},
        {17, "Cond (S1)Temperature Error,", "(S1) Temp. Error  \r"},
        {18, "Cond (S1)Temperature Low Alarm,", "(S1) Temp.LowAlarm\r"},
        {19, "Cond (S1)Temperature High Alarm,", "(S1) Temp. HiAlarm\r"},
        {21, "Second (S2)Sensor Error,", "(S2) Sensor Error \r"},
        {25, "", ""},  // channel 2 has no temperature element
        {29, "", ""},  // no board for channel 3
        {45, longName_ + " (R2)Time Limit,", "(R2) Time Limit   \r"},
        {264, "Relay 8(R8)Cycles Low Alarm,", "(R8) CyclesLoAlarm\r"},
        {249, "Bleed(R1)Cycles High Alarm,", "(R1) CyclesHiAlarm\r"},
        {267, "Acid(R3)Biocide Skipped,", "(R3) Bio Skipped  \r"},
        {273, "Bleed(R1)Spike Skipped,", "(R1) Spike Skipped\r"},
        {56, "Tank (AI_3)Low Alarm,", "(AI_3) Low Alarm  \r"},
        {57, "Tank (AI_3)Sensor Error,", "(AI_3)Sensor Error\r"},
        {52, "", ""},  // level 1 is on no input
        {84, "Press (AI_5)Low Alarm,", "(AI_5) Low Alarm  \r"},
        {85, "Press (AI_5)High Alarm,", "(AI_5) High Alarm \r"},
        {86, "Press (AI_5)Sensor Error,", "(AI_5)Sensor Error\r"},
        {120, "Makeup (AI_2)Sensor Error,", "(AI_2)Sensor Error\r"},
        {121, "Makeup (AI_2)Rate High Alarm,", "(AI_2) RateHiAlarm\r"},
        {122, "Makeup (AI_2)Rate Low Alarm,", "(AI_2) RateLoAlarm\r"},
        {123, "Makeup (AI_2)Total Alarm Limit,", "(AI_2) Total Alarm\r"},
        {192, "Paddle (DI_2)Rate High Alarm,", "(DI_2) RateHiAlarm\r"},
        {193, "Paddle (DI_2)Rate Low Alarm,", "(DI_2) RateLoAlarm\r"},
        {194, "Paddle (DI_2)Total Alarm Limit,", "(DI_2) Total Alarm\r"},
        {190, "Meter (DI_1)Total Alarm Limit,", "(DI_1) Total Alarm\r"},
        {189, "", ""},  // a contact meter has no rate alarm
        {214, "Count (DI_A)Rate High Alarm,", "(DI_A) RateHiAlarm\r"},
        {223, "Count (DI_A)Rate Low Alarm,", "(DI_A) RateLoAlarm\r"},
        {232, "Count (DI_A)Total Alarm Limit,", "(DI_A) Total Alarm\r"},
        {158, "Sump (DI_3)Low Alarm,", "(DI_3) Low Alarm  \r"},
        {239, "Door (DI_4)Shut,", "(DI_4) Active     \r"},
        {240, "", ""},  // active never
        {167, "Flow (DI_B)Interlock Alarm,", "(DI_B) Interlock\r"},
        {166, "", ""},  // input A holds no interlock
        {148, "Acid (DI_6)Pump Failure,", "(DI_6) PumpFailure\r"},
        {149, " (DI_C)Pump Failure,", "(DI_C) PumpFailure\r"},
        {248, "Non Responding Slave,", "NonRespondingSlave\r"},
        {0, "", ""},
        {281, "", ""},
    };
    // Each byte is raised alone, so an empty expectation means the alarm adds nothing to either
    // text, not even a separator.
    for (const TextCase& c : cases) {
        EXPECT_EQ(Long({c.byte}), c.longText) << "byte " << c.byte;
        EXPECT_EQ(Panel({c.byte}), c.panelText) << "byte " << c.byte;
    }
}

TEST_F(AlarmTextsTest, EntriesFollowTheFamilyOrderAndOnlyAppend) {
    // Entries do not follow byte order: interlock 167 comes before relay time limit 44, and relay
    // 1's entries, with 257 ahead of 249, come before relay 2's 45.
    EXPECT_EQ(Long({248, 45, 167, 56, 15, 1, 13, 44, 257, 249}, "before:"),
              "before:Core Interface Board Not Present,Cond (S1)Sensor Error,Cond (S1)High Alarm,"
              "Tank (AI_3)Low Alarm,Flow (DI_B)Interlock Alarm,Bleed (R1)Time Limit,Bleed(R1)Cycles Low Alarm,"
              "Bleed(R1)Cycles High Alarm," + longName_ + " (R2)Time Limit,Non Responding Slave,");
    EXPECT_EQ(Panel({248, 167, 1}), "NoCoreInterfaceBrd\r(DI_B) Interlock\rNonRespondingSlave\r");
    EXPECT_EQ(Long({}, "kept"), "kept");
}

TEST_F(AlarmTextsTest, GenericInputMessageFollowsTheActiveWhenSetting) {
    // The setting picks which of the two messages is shown, and N silences the input as Never does
    // in SetUp. A changed setting counts from the next call, with no reload between.
    const struct {
        const char* when;
        const char* entry;
    } cases[] = {{"Open", "Door (DI_4)Opened,"}, {"Closed", "Door (DI_4)Shut,"}, {"", "Door (DI_4)Shut,"},
                 {"N", ""}};
    for (const auto& c : cases) {
        Set("GenericInputs", "GI1ActiveWhen", c.when);
        EXPECT_EQ(Long({239}), c.entry) << c.when;
    }
}

TEST_F(AlarmTextsTest, PumpStrokeNameComesFromItsRelay) {
    String name;
    // Pump 1's name setting is R3, so the text is relay 3's own name. The string is reused in the
    // calls below, where a leftover Acid would show.
    EXPECT_EQ(GetPosiCustomName(1, name, *store_), 1);
    EXPECT_STREQ(name.c_str(), "Acid");
    EXPECT_EQ(GetPosiCustomName(2, name, *store_), 0);
    EXPECT_STREQ(name.c_str(), "");
    Set("ZozoDozos", "PF3Name", "R");  // no relay digit
    // A setting without a relay digit still returns 1, so callers must not take 1 to mean that a
    // name was found.
    EXPECT_EQ(GetPosiCustomName(3, name, *store_), 1);
    EXPECT_STREQ(name.c_str(), "");
    EXPECT_EQ(GetPosiCustomName(10, name, *store_), 0);
}

TEST_F(AlarmTextsTest, MissingSensorBoardsAreTakenOutOfTheConfiguration) {
    // Sensor 3 has no board in SetUp and must be switched to N; sensor 2 has one and keeps its
    // type, which shows that the change is limited to the channel without a board.
    Set("Sensors", "S3Type", "C");
    Set("Sensors", "S2Type", "P");
    ValidateSensorInputs(*store_);
    EXPECT_STREQ(store_->getFieldValue(String("Sensors"), String("S3Type")).c_str(), "N");
    EXPECT_STREQ(store_->getFieldValue(String("Sensors"), String("S2Type")).c_str(), "P");
    // The change has to reach both configuration files, not just the store.
    EXPECT_NE(testsupport::read_file("acf.ini").find("S3Type=N"), std::string::npos);
    EXPECT_NE(testsupport::read_file("bacf.ini").find("S3Type=N"), std::string::npos);
}

}  // namespace
