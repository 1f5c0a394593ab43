// The user log: the chosen columns within the window and at the period of
// their own, its header, the move to the report file and the copy to the
// stick as CSV.
#include "alarms/userlog.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "alarms/datalog.h"
#include "alarms/userlog_copy.h"
#include "core/netutil.h"
#include "platform/plat.h"
#include "platform/sim/sim_env.h"
#include "tests/alarms/datalog_fixture.h"

namespace {

using logtest::Captured;
using testsupport::file_exists;

// Fixture for the user log, which cuts its columns out of the active record. A test chooses
// columns and settings in the store, has ReadACF turn them into ranges, then passes records with
// Save. A log reads its settings only in ReadACF, so a later change needs another call.
class UserlogTest : public logtest::LogFolderTest {
protected:
    void SetUp() override {
        LogFolderTest::SetUp();
        // The column ranges are built from these offsets, so they must be worked out before a log
        // reads its configuration.
        ComputeDatalogOffsets();
        SetLogSize("User", "100");
        Set("Sensors", "S1Type", "C");
        Set("Sensors", "S1Name", "Tower");
        Set("CConds", "C1Units", "m");
        Set("Sensors", "S2Type", "C");
        Set("Sensors", "S2Name", "Makeup");
        Set("Global Units", "TempUnits", "C");
        DD.sensor[0].value = 123.456f;
        DD.sensor[0].temperature = 25.0f;
        DD.sensor[1].value = 7.0f;
    }
    // The active record of the live values now, as a pass hands it over.
    std::string Active() {
        char rec[CDatalog::kRecordLength + 8];
        CDatalog::BuildRecord(rec, plat::time());
        return rec;
    }
    void Choose(const char* key) { Set("Data Logging", key, "yes"); }
    // Init comes before the configuration is read. A second call on the same log repeats both
    // steps, and records survive it as long as the choice is unchanged.
    void ReadACF(CDatalogReport& log) {
        Captured([&] {
            log.Init();
            log.ReadACF();
        });
    }
    // Returns 1 when the pass was written and 0 when the window or the period left it out.
    int Save(CDatalogReport& log) {
        int r = 0;
        std::string rec = Active();
        Captured([&] { r = log.SaveUserReport(rec.c_str()); });
        return r;
    }
    // Copies the list up to and including its closing (0,0), so that Text shows the end mark too.
    // kRanges bounds the search if there is none.
    std::vector<CDatalogReport::Range> Ranges(const CDatalogReport& log) {
        std::vector<CDatalogReport::Range> out;
        for (int i = 0; i < CDatalogReport::kRanges; ++i) {
            out.push_back(log.Ranges()[i]);
            if (log.Ranges()[i].last == 0) break;
        }
        return out;
    }
    static std::string Text(const std::vector<CDatalogReport::Range>& r) {
        std::string s;
        for (auto& x : r) s += "(" + std::to_string(x.first) + "," + std::to_string(x.last) + ")";
        return s;
    }
};

TEST_F(UserlogTest, ChosenColumnsMakeTheRecordAndTheHeader) {
    // Both ends of a range are inclusive offsets in the active record, and a column includes its
    // leading comma. The length is the sum of the ranges plus two for the line end: (0,19),
    // (19,27) and (55,59) give 20 + 9 + 5 + 2 = 36. Neighbouring columns join into one range, as
    // S1 and S2 do in (19,36).
    struct Case {
        std::vector<const char*> keys;
        const char* ranges;
        int length;
        const char* record;  // after the date
        const char* header;
    } cases[] = {
        {{"S1Meas", "T1Meas"}, "(0,19)(19,27)(55,59)(0,0)", 36, " ,  123.46,  25\r\n",
         "Date,Sensor1 (S1),Sensor Temperature1 (S1)\r\n,Tower,Tower\r\n,\xB5S,C\r\n"},
        {{"S1Meas", "S2Meas"}, "(0,19)(19,36)(0,0)", 40, " ,  123.46,    7.00\r\n",
         "Date,Sensor1 (S1),Sensor2 (S2)\r\n,Tower,Makeup\r\n,\xB5S,\xB5S\r\n"},
        {{}, "(0,19)(0,0)", 22, " \r\n", "Date\r\n\r\n\r\n"},
        {{"G1Meas", "PF1Total", "rsi", "r3coc"}, "(0,19)(131,139)(581,590)(677,682)(695,700)(0,0)", 53,
         nullptr, "Date,Generic (AI_0),ZozoDozo Total (DI_@),RSI,(R3)Cycles\r\n,,,,\r\n,,,,\r\n"},
    };
    // The choices stay in the store from one case to the next, so the keys of all cases are
    // switched off before this one's are set.
    for (const Case& c : cases) {
        for (const Case& other : cases)
            for (const char* k : other.keys) Set("Data Logging", k, "no");
        for (const char* k : c.keys) Choose(k);
        CDatalogReport log;
        ReadACF(log);
        EXPECT_EQ(Text(Ranges(log)), c.ranges);
        EXPECT_EQ(log.UserRecordLength(), c.length);
        EXPECT_STREQ(log.HeaderText(), c.header);
        ASSERT_EQ(Save(log), 1);
        std::string rec = file("User.log");
        ASSERT_EQ(rec.size(), static_cast<size_t>(c.length));
        EXPECT_EQ(rec.substr(0, 19), "12/15/2026 07:31:01");
        if (c.record) {
            EXPECT_EQ(rec.substr(19), c.record);
        }
        // The next case expects a file of exactly one record, with a length of its own.
        unlink("User.log");
        unlink("User.bak");
    }
}

TEST_F(UserlogTest, ASensorOfTypeNIsNeverLogged) {
    Set("Sensors", "S2Type", "N");
    Choose("S2Meas");
    Choose("T2Meas");
    CDatalogReport log;
    ReadACF(log);
    // Only the date is left, although both the value and the temperature of the sensor were
    // chosen.
    EXPECT_EQ(Text(Ranges(log)), "(0,19)(0,0)");
}

TEST_F(UserlogTest, ManualWindowIncludesItsEndDay) {
    Choose("S1Meas");
    Set("Log Data", "ManualLogEnable", "yes");
    Set("Log Data", "LogStartDate", "12/01/26");
    Set("Log Data", "LogEndDate", "12/02/26");
    Set("Log Data", "LogPeriod", "10");
    Start(11, 30, 2026, 23, 59, 0);
    CDatalogReport log;
    ReadACF(log);
    EXPECT_EQ(log.WindowStart(), static_cast<uint32_t>(Local(12, 1, 2026, 0, 0, 0)));
    // The end day counts in full, so the window closes at the midnight after it. That instant
    // still belongs to it: the pass on the 3rd at 0:00 is kept, the one at 0:01 is not.
    EXPECT_EQ(log.WindowEnd(), static_cast<uint32_t>(Local(12, 3, 2026, 0, 0, 0)));
    struct Pass {
        int day, hour, minute;
        int kept;
    } passes[] = {{30, 23, 59, 0}, {1, 0, 0, 1}, {2, 12, 0, 1}, {3, 0, 0, 1}, {3, 0, 1, 0}};
    for (const Pass& p : passes) {
        // Day 30 is the one pass in November, before the window opens; the others are in December.
        Start(p.day == 30 ? 11 : 12, p.day, 2026, p.hour, p.minute, 0);
        EXPECT_EQ(Save(log), p.kept) << p.day << " " << p.hour << ":" << p.minute;
    }
}

TEST_F(UserlogTest, ThePeriodCountsPassesAndAChangeStartsTheLogAfresh) {
    Choose("S1Meas");
    Set("Log Data", "ManualLogEnable", "yes");
    Set("Log Data", "LogStartDate", "12/01/26");
    Set("Log Data", "LogEndDate", "12/31/26");
    Set("Log Data", "LogPeriod", "60");
    CDatalogReport log;
    ReadACF(log);
    std::vector<int> kept;
    // The clock stands still here, so it is the passes that are counted. A pass stands for ten
    // minutes: a period of 60 keeps every sixth, and 30 keeps every third.
    for (int pass = 1; pass <= 18; ++pass)
        if (Save(log)) kept.push_back(pass);
    EXPECT_EQ(kept, (std::vector<int>{6, 12, 18}));
    // A record with S1 alone is 20 + 9 + 2 = 31 bytes.
    EXPECT_EQ(file("User.log").size(), 3u * 31);

    // The same choice read again keeps the records.
    ReadACF(log);
    EXPECT_EQ(file("User.log").size(), 3u * 31);
    // A new period starts afresh, and so does a new choice of columns.
    Set("Log Data", "LogPeriod", "30");
    ReadACF(log);
    EXPECT_FALSE(file_exists("User.log"));
    for (int pass = 1; pass <= 3; ++pass) Save(log);
    EXPECT_EQ(file("User.log").size(), 31u);
    Choose("T1Meas");
    // Called directly instead of through the helper, which throws away the output checked here.
    std::string out = Captured([&] { log.ReadACF(); });
    EXPECT_NE(out.find("Changed user.log (fields)"), std::string::npos) << out;
    EXPECT_FALSE(file_exists("User.log"));
    for (int pass = 1; pass <= 3; ++pass) Save(log);
    // One record of the new layout: old and new records differ in length and could not share a
    // file of fixed-length records.
    EXPECT_EQ(file("User.log"), std::string("12/15/2026 07:31:01 ,  123.46,  25\r\n"));
}

TEST_F(UserlogTest, BeforeTheDataLogStartsThereAreNoColumns) {
    // A zero first offset is how the log sees that the columns of the active record are not known
    // yet. The list then starts with -1 instead of the date. SetUp works the offsets out again for
    // the next test.
    datalog_offsets[0] = 0;
    Choose("S1Meas");
    CDatalogReport log;
    ReadACF(log);
    EXPECT_EQ(log.Ranges()[0].first, -1);
    // A pass with such a list tries the configuration again and then gives up.
    EXPECT_EQ(Save(log), 0);
    EXPECT_FALSE(file_exists("User.log"));
}

TEST_F(UserlogTest, ReportCopiesTheHeaderOnlyWhenItFits) {
    Choose("S1Meas");
    CDatalogReport log;
    ReadACF(log);
    const size_t n = strlen(log.HeaderText());
    // One byte more than the text, for the closing null. The fill character shows whether anything
    // was written.
    std::vector<char> buf(n + 1, '#');
    // A size of n leaves no room for the null, so nothing is copied. The result is 1 all the same,
    // so a caller cannot tell from it whether the buffer was filled.
    EXPECT_EQ(log.Report(buf.data(), static_cast<int>(n)), 1);
    EXPECT_EQ(buf[0], '#');
    EXPECT_EQ(log.Report(buf.data(), static_cast<int>(n + 1)), 1);
    EXPECT_STREQ(buf.data(), log.HeaderText());
}

TEST_F(UserlogTest, MakeBackupMovesTheRecordsAndWritesTheHeader) {
    Choose("S1Meas");
    CDatalogReport log;
    ReadACF(log);
    Save(log);
    Save(log);
    std::string records = file("User.log");
    ASSERT_EQ(records.size(), 2u * 31);
    EXPECT_EQ(log.MakeBackup("report.csv"), 1);
    // The report file gets the records alone; the header goes to user.hdr.
    EXPECT_EQ(file("report.csv"), records);
    EXPECT_EQ(file("user.hdr"), log.HeaderText());
    EXPECT_EQ(file("User.log"), "");
    // The write position has to go back with the file. The next record then lands at the start and
    // the file is 31 bytes long, not 93.
    EXPECT_EQ(log.Position(), 0);
    Save(log);
    EXPECT_EQ(file("User.log").size(), 31u);
}

// The export as the panel starts it: the CSV on the simulated stick reads
// cleanly with Python's csv module and its numbers are the logged ones.
TEST_F(UserlogTest, ExportToTheStickReadsAsCsv) {
    // The order of choosing does not matter: the columns come out in the order of the active
    // record, with the second sensor ahead of the first one's temperature.
    for (const char* k : {"S1Meas", "T1Meas", "S2Meas", "A1Meas", "lsi"}) Choose(k);
    Set("Log Data", "ManualLogEnable", "yes");
    Set("Log Data", "LogStartDate", "12/01/26");
    Set("Log Data", "LogEndDate", "12/31/26");
    Set("Log Data", "LogPeriod", "0");
    // The export takes no log as an argument, so this test fills the global Userlog rather than
    // one of its own.
    ReadACF(Userlog);
    // Each row is S1, its temperature and S2. 99999.99 fills the whole width of eight characters,
    // and -1000001 is the missing value that has to come out as N/A.
    const float values[3][3] = {{123.456f, 25.0f, 7.0f}, {99999.99f, -1000001.0f, 0.5f}, {0.0f, 199.0f, -5.25f}};
    for (auto& v : values) {
        DD.sensor[0].value = v[0];
        DD.sensor[0].temperature = v[1];
        DD.sensor[1].value = v[2];
        DD.in420mA[0] = 12.5f;
        DD.lsi = -1.25f;
        ASSERT_EQ(Save(Userlog), 1);
        plat::sim::clock_step_ms(600000);
    }
    std::string stick = plat::sim::sim_path("usb");
    ASSERT_TRUE(plat::sim::make_dirs(stick));
    char message[32];
    plat::sim::clock_set_rate(100.0);  // the mount waits for its child on the clock
    Captured([&] { ExportUserLog(message); });
    // The clock is held again once the export is done.
    plat::sim::clock_set_rate(0.0);
    ASSERT_STREQ(message, "File copied.\n");
    const std::string csv = stick + "/logs/User.csv";
    // The file holds the micro sign as the single byte B5, hence latin-1; it is printed as the two
    // bytes C2 B5. Stripping the cells removes the padding of the fixed-width columns.
    const std::string script =
        "import csv,sys\n"
        "rows=list(csv.reader(open(sys.argv[1],newline='',encoding='latin-1')))\n"
        "for r in rows: print('|'.join(c.strip() for c in r))\n";
    testsupport::write_file("read.py", script);
    // Error output is joined to the normal output, so a failing script shows its message in the
    // assertion on pclose.
    FILE* p = popen(("/usr/bin/python3 read.py '" + csv + "' 2>&1").c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char line[512];
    while (fgets(line, sizeof line, p)) out += line;
    ASSERT_EQ(pclose(p), 0) << out;
    EXPECT_EQ(out,
              "Date|Sensor1 (S1)|Sensor2 (S2)|Sensor Temperature1 (S1)|4-20mA_1Meas (AI_1)|LSI\n"
              "|Tower|Makeup|Tower||\n"
              "|\xC2\xB5S|\xC2\xB5S|C|mA|\n"
              "12/15/2026 07:31:01|123.46|7.00|25|12.50|-1.25\n"
              "12/15/2026 07:41:01|99999.99|0.50|N/A|12.50|-1.25\n"
              "12/15/2026 07:51:01|0.00|-5.25|199|12.50|-1.25\n");
}

}  // namespace
