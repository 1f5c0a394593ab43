// What the configuration load starts once a copy is read.
#include <gtest/gtest.h>

#include <string>

#include <unistd.h>

#include "alarms/datalog.h"
#include "core/globals.h"
#include "core/hw/hardware.h"
#include "core/section.h"
#include "tests/web/loader_fixture.h"
#include "web/file_list.h"

using loadertest::kList;
using loadertest::LoaderTest;
using testsupport::read_file;
using testsupport::write_file;

// Settings are read as leading digits, so "15min" gives 15. SessionTimeout is in minutes and
// stored in seconds: 30 becomes 1800, and 99999999999 is held to the largest whole minute an int
// can take, 2147483640. An empty or negative log period falls back to the default.
TEST_F(LoaderTest, DataLogAndSessionsTakeTheirSettings) {
    struct Case {
        const char* hardware;  // lines of [Hardware]
        const char* logData;   // lines of [Log Data]
        int period, timeout, maxLLC;
    } cases[] = {
        {"SessionTimeout=30\nMaxLLC=10\n", "ActiveLogPeriod=10\n", 10, 1800, 10},
        {"", "", CDatalog::kDefaultPeriod, 0, SessionControl::kDefaultMaxLLC},
        {"SessionTimeout=\nMaxLLC=0\n", "ActiveLogPeriod=\n", CDatalog::kDefaultPeriod, 0, 100},
        {"SessionTimeout=-5\nMaxLLC=-1\n", "ActiveLogPeriod=-3\n", CDatalog::kDefaultPeriod, -300, 100},
        {"SessionTimeout=99999999999\nMaxLLC=x\n", "ActiveLogPeriod=15min\n", 15, 0x7FFFFFFF / 60 * 60, 100},
    };
    for (const Case& c : cases) {
        unlink("bacf.ini");  // the last case's copy would outweigh this small one
        write_file("filelist.txt", kList);
        write_file("acf.ini", std::string("[Hardware]\n") + c.hardware + "\n[Log Data]\n" + c.logData + "\n");
        // Clears what the previous case set, so that a setting the load failed to store cannot
        // pass by accident.
        gData.sessions = SessionControl();
        ASSERT_EQ(start(), 1);
        EXPECT_EQ(Datalog.Period(), c.period) << c.logData;
        EXPECT_EQ(gData.sessions.timeout, c.timeout) << c.hardware;
        // A timeout of 0 or below leaves sessions disabled, though the negative value itself is
        // kept as -300.
        EXPECT_EQ(gData.sessions.enabled, c.timeout > 0) << c.hardware;
        EXPECT_EQ(gData.sessions.maxLLC, c.maxLLC) << c.hardware;
    }
}

TEST_F(LoaderTest, SensorsWithoutTheirBoardBecomeUnusedInBothCopies) {
    // Only this one board flag is set, and it must be set before start(): S1 and S3 keep their
    // types while S2 and S4 turn to N.
    HW.hwFlags = kHwSensor3;
    write_file("filelist.txt", kList);
    write_file("acf.ini", "[Sensors]\nS1Type=C\nS2Type=C\nS3Type=P\nS4Type=O\n");
    std::string out;
    ASSERT_EQ(start(&out), 1);
    for (const char* f : {"acf.ini", "bacf.ini"}) {
        std::string text = read_file(f);
        // Searching backwards from position 0 makes this a "starts with" test. The input had bare
        // newlines, the rewritten copies have CR LF.
        EXPECT_EQ(text.rfind("[Sensors]\r\nS1Type=C\r\nS2Type=N\r\nS3Type=P\r\nS4Type=N\r\n", 0), 0u) << f << ":\n" << text;
        EXPECT_NE(text.find("AI1Type=N\r\n"), std::string::npos) << "no 4-20 mA board: " << f;
    }
    // The store in memory must agree with the files just written.
    EXPECT_EQ(std::string(gData.acf->getFieldValue("Sensors", "S4Type").c_str()), "N");
}

// Lines keep 79 characters: the 80th is lost and the rest runs on as the
// next line, so an entry cut there merges into its neighbour.
TEST_F(LoaderTest, LongFileListLinesLoseTheirEightiethCharacter) {
    // 4 + 74 + 1 characters: the longest line that survives whole, so the bacf.ini entry after it
    // must be read normally.
    std::string kept = "pad=" + std::string(74, 'x') + ";";  // 79 characters
    std::string cut = "q=" + std::string(77, 'y') + ";acf.ini=cut.ini;";  // ';' is the 80th
    ASSERT_EQ(kept.size(), 79u);
    write_file("filelist.txt", "FileList.txt=filelist.txt;\n" + kept + "\nbacf.ini=b.ini;\n" + cut +
                                   "\ndacf.ini=d.ini;\n");
    ASSERT_EQ(start(), 1);
    // The acf.ini entry lost its separator and became part of q's value, so no main copy name is
    // found, yet start() still succeeds.
    EXPECT_STREQ(gData.acfFile.c_str(), "");
    EXPECT_STREQ(gData.bacfFile.c_str(), "b.ini");
    EXPECT_STREQ(gData.dacfFile.c_str(), "d.ini");
    String base("0"), q("q");
    EXPECT_EQ(std::string(gNDM.fileLists->getFile(base, q).c_str()), std::string(77, 'y') + "acf.ini=cut.ini");
}

// On a fully fitted board the shipped defaults need no repair.
TEST_F(LoaderTest, ShippedDefaultsPassTheInputCheckUnchanged) {
    std::string defaults = acftest::shippedDefaults();
    // The expected store comes from loading the same text directly, without the start-up path and
    // its input check.
    IniSection expect;
    acftest::captured([&] { acftest::load(expect, defaults); });
    write_file("filelist.txt", kList);
    // This test writes only the default copy, so the acf.ini compared at the end has to come from
    // the load itself.
    write_file("dacf.ini", defaults);
    ASSERT_EQ(start(), 1);
    EXPECT_EQ(loaded(), acftest::textForm(expect));
    EXPECT_EQ(read_file("acf.ini"), acftest::fileForm(expect));
}
