// The configuration a new unit ships with.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "core/acf_vocab.h"
#include "core/section.h"
#include "tests/core/acf_test_util.h"

namespace {
// Reads from the config folder of the source tree, so the tests see the files themselves and not a
// unit's edited copy.
std::string shipped(const char* name) { return testsupport::read_file(testsupport::source_dir() + "/config/" + name); }

// Returns a std::string with its own copy of the text, so results compare by content and outlive
// the value that getFieldValue gave.
std::string get(IniSection& s, const String& section, const String& key) {
    return s.getFieldValue(section, key).c_str();
}
}  // namespace

TEST(DefaultConfig, FilesKeepTheStoreFormat) {
    for (const char* name : {"dacf.ini", "ucf.ini"}) {
        std::string text = shipped(name);
        // The check below takes the last four bytes, and size() - 4 would wrap round on a shorter
        // text.
        ASSERT_GE(text.size(), 4u) << name;
        EXPECT_EQ(text.substr(text.size() - 4), "\r\n\r\n") << name;
        size_t start = 0;
        bool sawHeader = false;
        while (start < text.size()) {
            // Every line must end in CR LF, the last one included, so a failed search inside the
            // text is an error and not the end of the loop.
            size_t end = text.find("\r\n", start);
            ASSERT_NE(end, std::string::npos) << name << ": line without CR LF at " << start;
            std::string line = text.substr(start, end - start);
            // The limit of 79 leaves out the CR LF.
            EXPECT_LE(line.size(), 79u) << name << ": " << line;
            // The search stopped at the first CR LF pair, so anything found here is a stray CR or
            // LF inside the line.
            EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << name;
            if (!line.empty() && line[0] == '[') {
                if (sawHeader) {
                    // The four bytes before a later header must be the end of the previous line
                    // and one blank line, as in "k=v", CR LF, CR LF, "[B]". The first header has
                    // nothing before it and is exempt.
                    EXPECT_EQ(text.substr(start - 4, 4), "\r\n\r\n") << name << ": " << line;
                }
                sawHeader = true;
            } else if (!line.empty()) {
                EXPECT_TRUE(sawHeader) << name << ": key before the first section";
            }
            start = end + 2;
        }
        IniSection s;
        acftest::captured([&] { EXPECT_EQ(acftest::load(s, text), 1); });
        // Loading the text and writing it out again must give the same bytes. A repeated key or
        // section would not survive the round trip unchanged.
        EXPECT_EQ(acftest::fileForm(s), text) << name << " has duplicate keys or sections";
    }
    std::string list = shipped("filelist.txt");
    ASSERT_FALSE(list.empty());
    // rfind with position 0 can match only at the start, so this tests that the list names itself
    // first.
    EXPECT_EQ(list.rfind("FileList.txt=filelist.txt;\n", 0), 0u);
    EXPECT_EQ(list.back(), '\n');
    // Unlike the ini files, the list ends its lines with LF alone.
    EXPECT_EQ(list.find('\r'), std::string::npos);
    std::istringstream lines(list);
    for (std::string l; std::getline(lines, l);) EXPECT_LE(l.size(), 79u);
    // Each file needs a full entry such as "acf.ini=acf.ini;" with its line end. Matching the
    // whole entry matters, since "acf.ini" is also the tail of "bacf.ini" and "dacf.ini".
    for (const char* name : {"acf.ini", "bacf.ini", "dacf.ini", "ucf.ini", "almemail.so", "email.so", "supgrade.so",
                             "proclog.so", "ftpsrv.so", "almlimit.so"})
        EXPECT_NE(list.find(std::string(name) + "=" + name + ";\n"), std::string::npos) << name;
}

TEST(DefaultConfig, NewUnitBleedsOnConductivityAndIsOtherwiseOff) {
    IniSection s;
    acftest::captured([&] { ASSERT_EQ(acftest::load(s, shipped("dacf.ini")), 1); });
    // The bleed is spread over three sections: sensor 1 measures conductivity, relay 1 is an
    // on/off setpoint relay fed from S1, and entry 1 of the setpoints holds 1500 with a dead band
    // of 50.
    EXPECT_EQ(get(s, a_Sensors, AcfKey(a_fSensorXType, 1)), a_vCCond.c_str());
    EXPECT_EQ(get(s, a_sRelays, AcfKey(a_fRelayXType, 1)), a_vOnOffSetpoint.c_str());
    EXPECT_EQ(get(s, a_sRelays, AcfKey(a_fRelayXAssignedInput, 1)), S1);
    EXPECT_EQ(get(s, a_sOnOffSetpoints, AcfKey(a_fOnOffSetpointXSetpoint, 1)), "1500");
    EXPECT_EQ(get(s, a_sOnOffSetpoints, AcfKey(a_fOnOffSetpointXDeadBand, 1)), "50");
    // "L" drives the value down: the bleed opens above the setpoint.
    EXPECT_EQ(get(s, a_sOnOffSetpoints, AcfKey(a_fOnOffSetpointXControlDirection, 1)), ForceLower);
    // Number 1 is in use, so the loops start at 2. Giving another sensor or relay a default use
    // means changing these ranges too.
    for (int n = 2; n <= 4; ++n) EXPECT_EQ(get(s, a_Sensors, AcfKey(a_fSensorXType, n)), a_vNotUsed.c_str()) << n;
    for (int n = 2; n <= 8; ++n) EXPECT_EQ(get(s, a_sRelays, AcfKey(a_fRelayXType, n)), a_vNotUsed.c_str()) << n;
    // The tower's makeup meter (contact head) and bleed meter (paddlewheel).
    EXPECT_EQ(get(s, a_sDigitalInputs, AcfKey(a_fDigitalINXtype, 1)), a_vContact.c_str());
    // Meter entries are numbered within their own section and name their digital input as the
    // source: contact 1 reads input 1, but paddlewheel 1 reads input 2.
    EXPECT_EQ(get(s, a_sContact, AcfKey(a_fContactXSource, 1)), "1");
    EXPECT_EQ(get(s, a_sDigitalInputs, AcfKey(a_fDigitalINXtype, 2)), a_vPaddlewheel.c_str());
    EXPECT_EQ(get(s, a_sPaddlewheel, AcfKey(a_fPaddlewheelXSource, 1)), "2");
    for (int n = 3; n <= 9; ++n) EXPECT_EQ(get(s, a_sDigitalInputs, AcfKey(a_fDigitalINXtype, n)), "N") << n;
    for (int n = 1; n <= 8; ++n) EXPECT_EQ(get(s, a_s420mAinputs, AcfKey(a_f420InputXType, n)), "N") << n;
    for (int n = 1; n <= 4; ++n) EXPECT_EQ(get(s, a_s420mAOutputs, AcfKey(a_f420mAOutputXType, n)), "N") << n;

    // Stand-alone: no sub-network role that broadcasts, no outside servers,
    // no built-in codes or passwords.
    EXPECT_EQ(get(s, "Hardware", "RunAs"), "I");
    for (const char* key : {"UserName", "LevelOneAccessCode", "LevelTwoAccessCode", "LevelThreeAccessCode"})
        EXPECT_EQ(get(s, "Hardware", key), "") << key;
    for (const char* key : {"SMTPIPAddr", "VarotekWebIP", "ControllerISPPassword", "ASMTPPassword", "PrimaryPIN",
                            "1stEMailAddr", "PrimaryPagerNum", "ISPPrimaryPhoneNum"})
        EXPECT_EQ(get(s, "Communications", key), "") << key;
    // Values are compared as exact text, so "no" here and "n" in the report settings below cannot
    // be swapped.
    for (const char* key : {"CriticalAlarmActionEmail", "CriticalAlarmActionCell", "CriticalAlarmActionPage"})
        EXPECT_EQ(get(s, a_sCriticalAlarm, key), "no") << key;
    EXPECT_EQ(get(s, "Auto Report", "StRptEnable"), "n");
    EXPECT_EQ(get(s, "Auto Report", "LogRptEnable"), "n");
}

TEST(DefaultConfig, UserTemplateNamesOnlyUserSettings) {
    IniSection s;
    acftest::captured([&] { ASSERT_EQ(acftest::load(s, shipped("ucf.ini")), 1); });
    EXPECT_EQ(s.searchSection("Hardware"), nullptr);
    EXPECT_EQ(s.searchSection("Communications"), nullptr);
    // One setting that must be present, so that an empty template could not pass on the two absent
    // sections alone.
    EXPECT_NE(s.searchField("OnOffSetpoints", "A1SetPoint"), nullptr);
}
