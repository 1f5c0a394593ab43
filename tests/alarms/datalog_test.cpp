// The active data log: fixed-width fields, the 733-byte record of the live
// values, how often it is kept, its header and its exported functions.
#include "alarms/datalog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "alarms/datalog_columns.h"
#include "core/log_writer.h"
#include "core/thread.h"
#include "tests/alarms/datalog_fixture.h"

namespace {

using logtest::Captured;
using testsupport::file_exists;

// Formats one value and returns exactly the characters the formatter claims to have written. The
// buffer is filled with X first, so a position it counted but left untouched shows up in the
// comparison. The expected length is the width plus one for the comma that closes the field.
std::string Field(int format, float value) {
    char out[64];
    memset(out, 'X', sizeof out);
    int n = FormatDatalogValue(out, DF[format], value);
    EXPECT_EQ(n, FormatWidth(DF[format]) + 1) << value;
    return std::string(out, static_cast<size_t>(n));
}

TEST(DatalogFieldTest, EveryValueTakesExactlyItsWidth) {
    // Three values stand for states, not readings: -1000001 for not available, -1000000 for
    // invalid and -1000002 for over range. Their text is cut to the field, so "Invalid" becomes
    // "Inva" in four characters, or padded on the left when there is room.
    struct Case {
        int format;
        float value;
        const char* field;
    } cases[] = {
        {1, 123.456f, "  123.46,"},       {1, -1000001.0f, "     N/A,"},   {0, -1000001.0f, " N/A,"},
        {2, -1000001.0f, "Not Availab,"}, {0, -1000000.0f, "Inva,"},       {3, -1000000.0f, "Inval,"},
        {2, -1000000.0f, "    Invalid,"}, {0, -1000002.0f, "Over,"},       {3, -1000002.0f, "Over ,"},
        {2, -1000002.0f, " Over Range,"}, {6, -1000001.0f, "   N/A,"},     {1, 100000.0f, "   Range,"},
        {1, 99999.99f, "99999.99,"},      {2, 2.5e11f, " 2.5000e+11,"},    {0, -150.0f, "Rang,"},
        {0, 25.0f, "  25,"},              {0, -99.0f, " -99,"},            {10, 7.25f, " 7.25,"},
        {2, 12345678901.0f, "12345678848,"}, {2, -2.5e11f, "-2.5000e+11,"}, {7, 123456.78f, "123456.78,"},
        // Rounding would add a digit: the field would grow and move every
        // later column.
        {0, 9999.7f, "Rang,"},            {1, 99999.9961f, "   Range,"},    {1, -9999.996f, "   Range,"},
        {3, 99999.6f, "Range,"},          {2, 99999999999.0f, " 1.0000e+11,"},
        {1, NAN, "   Range,"},            {2, INFINITY, "      Range,"},   {2, -INFINITY, "      Range,"},
    };
    // A number too wide for its field gives the range text, or an exponent in the 11-character
    // format. The test is on the rounded number: 9999.7 without decimals becomes 10000, five
    // digits for a field of four. 12345678901 prints as 12345678848 because that is the nearest
    // float.
    for (const Case& c : cases) EXPECT_EQ(Field(c.format, c.value), c.field) << c.value << " DF " << c.format;
}

TEST(DatalogFieldTest, AValueOutOfRangeIsReportedOnTheConsole) {
    // The message gives the raw value and the format's width and decimals, so 8.2 is the
    // eight-character field with two decimals.
    std::string out = logtest::Captured([] { Field(1, 100000.0f); });
    EXPECT_NE(out.find("datalog range: 100000.000000 [8.2]\n"), std::string::npos) << out;
}

class DatalogTest : public logtest::LogFolderTest {
protected:
    // Distinct live values, each printable in its column.
    static float Value(int column) { return static_cast<float>(column % 7) + column * 0.5f + 0.25f; }
    // Fills the live data in column order: each Value argument is the group's first column plus
    // the index, 85 columns in all. The values all differ, so a field written into another
    // column's place holds the wrong number. They stay below 48, as in column 83 with 6 + 41.5 +
    // 0.25 = 47.75, so they fit even a four-character field.
    static void SetLive() {
        for (int i = 0; i < 4; ++i) DD.sensor[i].value = Value(i), DD.sensor[i].temperature = Value(4 + i);
        for (int i = 0; i < 8; ++i) {
            DD.in420mA[i] = Value(8 + i);
            DD.genericValue[i] = Value(16 + i);
            DD.levelValue[i] = Value(24 + i);
            DD.analogFlow[i].rate = Value(32 + i);
            DD.analogFlow[i].total = Value(40 + i);
            DD.cycles[i] = Value(77 + i);
        }
        // These groups have nine members where the ones above have eight, so they need a loop of
        // their own; their columns run from 48 to 74.
        for (int i = 0; i < 9; ++i) {
            DD.digitalFlow[i].rate = Value(48 + i);
            DD.digitalFlow[i].total = Value(57 + i);
            DD.pumpStroke[i].total = Value(66 + i);
        }
        DD.lsi = Value(75);
        DD.rsi = Value(76);
    }
    // The reverse of SetLive: finds the live value behind a column. Each test relies on the ones
    // before it having returned, so the order of the limits matters. A change to the column layout
    // has to be made in both functions.
    static float Live(int c) {
        if (c < 4) return DD.sensor[c].value;
        if (c < 8) return DD.sensor[c - 4].temperature;
        if (c < 16) return DD.in420mA[c - 8];
        if (c < 24) return DD.genericValue[c - 16];
        if (c < 32) return DD.levelValue[c - 24];
        if (c < 40) return DD.analogFlow[c - 32].rate;
        if (c < 48) return DD.analogFlow[c - 40].total;
        if (c < 57) return DD.digitalFlow[c - 48].rate;
        if (c < 66) return DD.digitalFlow[c - 57].total;
        if (c < 75) return DD.pumpStroke[c - 66].total;
        if (c == 75) return DD.lsi;
        if (c == 76) return DD.rsi;
        return DD.cycles[c - 77];
    }
    // The rounding error a field may have: half a unit of its last digit, 0.5 for whole numbers
    // and 0.005 for two decimals. Some groups are named by column because width alone does not
    // settle it: five characters occur both without decimals (DF 3) and with two (DF 10).
    static double Precision(int c) {
        int w = ColumnWidth(c);
        return w == 4 || w == 11 || (c >= 24 && c < 32) || (c >= 32 && c < 40) || (c >= 48 && c < 57) ? 0.5 : 0.005;
    }
    // Every field of a record against the live values.
    static void ExpectRecordOfLive(const std::string& rec, const char* date) {
        // The size is checked first and ends the helper on failure, since the positions read below
        // would otherwise lie outside the string. The ASSERT leaves just this function; the
        // calling test goes on.
        ASSERT_EQ(rec.size(), 733u);
        if (date) {
            EXPECT_EQ(rec.substr(0, 20), std::string(date) + ",");
        }
        EXPECT_EQ(rec[19], ',');
        EXPECT_EQ(rec.substr(731), "\r\n");
        for (int c = 0; c < kDatalogColumns; ++c) {
            // An offset points at the comma in front of a field, so the text starts one further
            // on. The first is 19, the comma after the 19-character date; the last is 725, which
            // puts its five characters at 726 to 730, just before the line end.
            const int at = datalog_offsets[c], w = ColumnWidth(c);
            EXPECT_EQ(rec[at], ',') << "column " << c + 1;
            std::string field = rec.substr(at + 1, w);
            EXPECT_NEAR(strtod(field.c_str(), nullptr), Live(c), Precision(c) + 1e-6)
                << "column " << c + 1 << " '" << field << "'";
        }
    }
};

TEST_F(DatalogTest, RecordHoldsEveryLiveValueAtItsComma) {
    // The offsets have to be computed before ExpectRecordOfLive can use them to find the fields.
    ComputeDatalogOffsets();
    EXPECT_EQ(datalog_offsets[0], 19);
    EXPECT_EQ(datalog_offsets[84], 725);
    SetLive();
    char rec[CDatalog::kRecordLength + 8];
    // Format 7 is not one of the three layouts and gives the same date as format 0. The fixture
    // puts the saved format back after the test.
    for (auto f : {std::make_pair(0, "12/15/2026 07:31:01"), std::make_pair(1, "15/12/2026 07:31:01"),
                   std::make_pair(2, "2026/12/15 07:31:01"), std::make_pair(7, "12/15/2026 07:31:01")}) {
        gData.dateFormat = f.first;
        // BuildRecord leaves the line end to its caller: it returns 732 characters, the last one a
        // comma. Turning that comma into a carriage return and adding a line feed makes the 733
        // bytes kept in the file.
        ASSERT_EQ(CDatalog::BuildRecord(rec, Local(12, 15, 2026, 7, 31, 1)), 732);
        std::string text(rec);
        ASSERT_EQ(text.back(), ',');
        text.back() = '\r';
        ExpectRecordOfLive(text + "\n", f.second);
    }
}

template <class F>
bool Within(int ms, F done) {
    // The limit is in real time, so it holds even when the simulated clock stands still or runs
    // fast.
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // One last look after the deadline, in case the condition came true during the final sleep.
    return done();
}

// The program's own writer thread, on the fast clock: its record decodes
// field by field to the live values of its pass.
TEST_F(DatalogTest, TheWriterThreadKeepsTheLiveValuesOfItsPass) {
    SetLogSize("Active", "10");
    SetLogSize("User", "10");
    SetLive();
    // Read before Init starts the thread, so that a higher count later means a thread has ended
    // since. The load is atomic because other threads change the counter.
    const int ended = __atomic_load_n(&pthread_stats.ended, __ATOMIC_SEQ_CST);
    CDatalog::writerThread = true;
    // At 2000 times real speed the ten minutes between records pass in about 0.3 s.
    plat::sim::clock_set_rate(2000.0);
    std::string out = Captured([] { EXPECT_EQ(Datalog.Init(10), 0); });
    // Lowered again straight after Init, so that later Init calls in this process do not start a
    // thread too.
    CDatalog::writerThread = false;
    EXPECT_NE(out.find(".dl:: active log freq 10 min\n"), std::string::npos) << out;
    EXPECT_EQ(Datalog.ReloadCount(), 1);
    bool written = Within(60000, [] { return testsupport::read_file("Active.log").size() >= 733; });
    // The thread ends after its next sleep once the stop byte is up.
    gFlags.stop = 1;
    bool stopped = Within(60000, [&] { return __atomic_load_n(&pthread_stats.ended, __ATOMIC_SEQ_CST) > ended; });
    // The stop byte and the clock go back before the first ASSERT, because a failing ASSERT leaves
    // the test at once and would hand both on to the next one. The byte may drop only after the
    // wait above, or the thread could miss it.
    gFlags.stop = 0;
    plat::sim::clock_set_rate(0.0);
    ASSERT_TRUE(written);
    ASSERT_TRUE(stopped);
    std::string log = file("Active.log");
    // The thread may have kept more than one record before it stopped, so the size is checked as a
    // whole number of records and the first is decoded. No date is passed, as the clock was
    // running and the exact time is not known.
    ASSERT_EQ(log.size() % 733, 0u);
    ExpectRecordOfLive(log.substr(0, 733), nullptr);
    EXPECT_EQ(file("Active.bak"), "") << "the mirror is never written";
}

TEST_F(DatalogTest, ThePeriodSetsWhichPassesKeepARecord) {
    SetLogSize("Active", "500");
    struct Case {
        int period;
        int reload;
        int firstWritten;  // pass that writes the first record
        // The count is the period divided by ten, rounded down: 25 minutes gives 2, so every
        // second pass writes. Counts of 0 and 1 both write on each pass, and a period of zero or
        // less falls back to 120.
        int every;
    } cases[] = {{0, 120, 120, 120}, {-3, 120, 120, 120}, {5, 0, 1, 1}, {10, 1, 1, 1}, {25, 2, 2, 2}, {60, 6, 6, 6}};
    char rec[CDatalog::kRecordLength + 8];
    ComputeDatalogOffsets();
    int len = CDatalog::BuildRecord(rec, 0);
    // Completes the record as it stands in the file: the closing comma becomes a carriage return,
    // followed by a line feed and the terminating zero.
    rec[len - 1] = '\r', rec[len] = '\n', rec[len + 1] = 0;
    for (const Case& c : cases) {
        // A new object for each period starts the pass count afresh; a shared one would shift the
        // first write.
        CDatalog log;
        Captured([&] { log.Init(c.period); });
        EXPECT_EQ(log.ReloadCount(), c.reload) << c.period;
        std::vector<int> written;
        // 250 passes are enough for the slowest case to write twice, at 120 and 240, so its
        // spacing can be checked too.
        for (int pass = 1; pass <= 250; ++pass)
            if (log.LogActiveRecord(rec)) written.push_back(pass);
        ASSERT_FALSE(written.empty()) << c.period;
        EXPECT_EQ(written[0], c.firstWritten) << c.period;
        for (size_t i = 1; i < written.size(); ++i) EXPECT_EQ(written[i] - written[i - 1], c.every) << c.period;
    }
}

TEST_F(DatalogTest, TheOldestRecordStartsAtTheRingPositionOnceItWrapped) {
    SetLogSize("Active", "3");
    Captured([] { Datalog.Init(5); });
    std::string rec(732, ' ');
    rec += "\n";
    rec[730] = '\r';
    // Flushes after the records are handed over, so that the position and the file are looked at
    // once they have been written.
    auto writes = [&](int n) {
        for (int i = 0; i < n; ++i) Datalog.LogActiveRecord(rec.c_str());
        LogWriter::Flush();
    };
    writes(2);
    // Until the ring has wrapped, the oldest record is the first one in the file.
    EXPECT_EQ(GetActiveLogOffset(), 0);
    writes(2);  // four records in a ring of three: the oldest is the second
    // The fourth record took the place of the first, so the position is now 1. That slot is the
    // next to be overwritten and holds the oldest record, at 1 * 733 bytes. The file stays at
    // three records, 2199 bytes.
    EXPECT_EQ(Datalog.Position(), 1);
    EXPECT_EQ(GetActiveLogOffset(), 733);
    EXPECT_EQ(file("Active.log").size(), 3u * 733);
}

TEST_F(DatalogTest, WithoutALogSizeNothingIsWrittenAndNothingBreaks) {
    // A missing, zero, negative or unreadable size switches the log off: the call returns 0 and
    // does not even create the file.
    for (const char* size : {"", "0", "-4", "junk"}) {
        SetLogSize("Active", size);
        CDatalog log;
        Captured([&] { log.Init(5); });
        char rec[CDatalog::kRecordLength + 8];
        CDatalog::BuildRecord(rec, 0);
        EXPECT_EQ(log.LogActiveRecord(rec), 0) << size;
        EXPECT_FALSE(file_exists("Active.log")) << size;
    }
}

TEST_F(DatalogTest, HeaderHasThreeLinesOfEightySixCells) {
    Set("Sensors", "S1Type", "C");
    Set("Sensors", "S1Name", "Tower conductivity probe");
    Set("CConds", "C1Units", "m");
    Set("Sensors", "S2Type", "P");
    Set("Sensors", "S3Type", "E");
    Set("EConds", "E3Units", "m");
    Set("EConds", "E3Range", "1000");
    Set("Global Units", "TempUnits", "C");
    Set("Global Units", "LiquidUnits", "Liters");
    Set("Generics", "G2Src", "3");
    Set("Generics", "G2Name", "Basin level");
    Set("Generics", "G2Units", "%Conc.");
    Set("FlowMeters", "AFM1Src", "4");
    Set("FlowMeters", "AFM1Name", "Makeup");
    Set("FlowMeters", "AFM1Units", "L");
    Set("Digital Inputs", "DI1Type", "CU");
    Set("Counters", "C1Src", "1");
    Set("Counters", "CU1Name", "Drums");
    Set("Counters", "CU1Units", "drum");
    Set("Counters", "CU1RateUnits", "hour");
    Set("ZozoDozos", "PF2Src", "5");
    char small[4095];
    // A buffer of 4095 bytes is refused outright with a null pointer; the header is not cut to
    // fit.
    EXPECT_EQ(GetActiveLogHeader(small, sizeof small), nullptr);
    static char buf[8192];
    // The buffer is larger than the size passed on and filled with #, so a write past byte 4095
    // would show.
    memset(buf, '#', sizeof buf);
    ASSERT_EQ(GetActiveLogHeader(buf, 4096), buf);
    std::string text(buf);
    ASSERT_LT(text.size(), 4096u);
    EXPECT_EQ(buf[4096], '#') << "nothing written past the buffer";
    std::vector<std::string> lines;
    // Text counts as a line only once its line end is found, so the third line must be closed as
    // well.
    for (size_t at = 0, end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
        lines.push_back(text.substr(at, end - at));
    ASSERT_EQ(lines.size(), 3u);
    auto cells = [](const std::string& l) {
        std::vector<std::string> out;
        size_t at = 0;
        for (size_t c; (c = l.find(',', at)) != std::string::npos; at = c + 1) out.push_back(l.substr(at, c - at));
        // The text after the last comma is a cell too, even when empty; without it the units line,
        // whose last cell is blank, would come out one short.
        out.push_back(l.substr(at));
        return out;
    };
    std::vector<std::string> titles = cells(lines[0]), names = cells(lines[1]), units = cells(lines[2]);
    ASSERT_EQ(titles.size(), 86u);
    ASSERT_EQ(names.size(), 86u);
    ASSERT_EQ(units.size(), 86u);
    // Cell 0 is the date, so cell n belongs to column n - 1 of the record: cell 49 heads column
    // 48, the first digital flow rate.
    EXPECT_EQ(titles[0], "Date");
    EXPECT_EQ(titles[1], "Sensor1 (S1)");
    EXPECT_EQ(titles[5], "Sensor Temperature1 (S1)");
    EXPECT_EQ(titles[9], "4-20mA_1Meas (AI_1)");
    EXPECT_EQ(titles[17], "Generic(UnAssigned)");
    EXPECT_EQ(titles[18], "Generic(AI_3)");
    // A flow meter stands at the place of its input, not of its own number: AFM1 with source 4
    // fills the fourth flow cell, 36, and leaves the first, 33, unassigned. Generics differ: G2
    // stays in the second generic cell, whatever its source.
    EXPECT_EQ(titles[36], "FlowMeter Rate(AI_4)");
    EXPECT_EQ(titles[33], "FlowMeter Rate(UnAssigned)");
    EXPECT_EQ(titles[44], "FlowMeter Total(AI_4)");
    EXPECT_EQ(titles[49], "Generic Counter Rate(DI_A)");
    EXPECT_EQ(titles[50], "Unused Digital FlowMeter(DI_B)");
    EXPECT_EQ(titles[58], "Generic Counter Total(DI_A)");
    EXPECT_EQ(titles[67], "ZozoDozo Total(UnAssigned)");
    // Source 5 is the fifth digital input counted from 1. The labels run A, B, C, 1, 2 and so on,
    // so the fifth is called DI_2.
    EXPECT_EQ(titles[68], "ZozoDozo Total(DI_2)");
    EXPECT_EQ(titles[76], "LSI");
    EXPECT_EQ(titles[77], "RSI");
    EXPECT_EQ(titles[78], "No Cycles");
    EXPECT_EQ(names[1], "Tower conductiv") << "names are cut to 15 characters";
    // A temperature column takes the name of the sensor it belongs to.
    EXPECT_EQ(names[5], "Tower conductiv");
    EXPECT_EQ(names[18], "Basin level");
    EXPECT_EQ(names[36], "Makeup");
    EXPECT_EQ(names[49], "Drums");
    // The unit letter m has two readings here: microsiemens for the C sensor, written as the
    // single byte B5 and an S, and mS for the E sensor in cell 3.
    EXPECT_EQ(units[1], "\xB5S");
    EXPECT_EQ(units[2], "pH");
    EXPECT_EQ(units[3], "mS");
    EXPECT_EQ(units[5], "C");
    EXPECT_EQ(units[9], "mA");
    EXPECT_EQ(units[18], "%Conc.") << "written as plain text";
    EXPECT_EQ(units[25], "Liters");
    EXPECT_EQ(units[36], "L/min.");
    EXPECT_EQ(units[44], "L");
    // A counter's rate unit is put together from its own unit and the time unit, while its total
    // in cell 58 has the unit alone.
    EXPECT_EQ(units[49], "drum/Hour");
    EXPECT_EQ(units[58], "drum");
    EXPECT_EQ(units[67], "Liters");
    EXPECT_EQ(units[85], "");
}

TEST_F(DatalogTest, LongNamesNeverRunPastTheHeaderBuffer) {
    const char* sections[][2] = {{"Sensors", "SXName"}, {"Generics", "GXName"}, {"Generics", "GXUnits"},
                                 {"Relays", "RXName"}, {"Levels", "ALXName"}, {"FlowMeters", "AFMXName"}};
    for (int n = 1; n <= 9; ++n) {
        for (auto& s : sections) {
            std::string key = s[1];
            // Puts the number in place of the X, so "ALXName" becomes "AL1Name" for the first
            // level.
            key[key.find('X')] = static_cast<char>('0' + n);
            Set(s[0], key.c_str(), "A name far longer than any cell");
        }
        Set("Sensors", ("S" + std::to_string(n) + "Type").c_str(), "C");
        // Each meter gets the source with its own number, so that no flow cell falls back to the
        // short unassigned title.
        Set("FlowMeters", ("AFM" + std::to_string(n) + "Src").c_str(), std::to_string(n).c_str());
        Set("FlowMeters", ("AFM" + std::to_string(n) + "Units").c_str(), "Cubic decimetres per");
    }
    static char buf[4096 + 64];
    memset(buf, '#', sizeof buf);
    ASSERT_EQ(GetActiveLogHeader(buf, 4096), buf);
    EXPECT_LT(strlen(buf), 4096u);
    // With long text in every one of these settings the header must still end inside the 4096
    // bytes; the 64 spare bytes catch an overrun without damaging other data.
    EXPECT_EQ(buf[4096], '#');
}

TEST(DatalogHelpersTest, LabelsAndUnits) {
    const char labels[] = "ABC123456";
    // Three letters come first and then six digits, so index 3 is '1', not 'D'.
    for (int i = 0; i < 9; ++i) EXPECT_EQ(GetDigitalInputLabel(i), labels[i]);
    EXPECT_EQ(GetSensorUnits('m'), 0);
    EXPECT_EQ(GetSensorUnits('p'), 1);
    EXPECT_EQ(GetSensorUnits('c'), 2);
    // An unknown letter falls back to index 0, the same unit as 'm', so the result can always be
    // used to index sensor_units.
    EXPECT_EQ(GetSensorUnits('x'), 0);
    EXPECT_STREQ(sensor_units[0], "\xB5S");
}

}  // namespace
