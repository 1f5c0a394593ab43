// The trend log: scaled samples, the hour ring and the rotating minute
// files, the graph data block, a clock change, damaged files and readers on
// other threads.
#include "alarms/graph_log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/acf_archive.h"
#include "core/timer.h"
#include "platform/plat.h"
#include "tests/alarms/datalog_fixture.h"

namespace {

using logtest::Captured;
using testsupport::file_exists;

// One block of GraphLog::Data taken apart into fields. The count starts at -1, so a null from Data
// cannot pass for a block without samples.
struct Block {
    int32_t newest = 0;
    int period = 0, decimals = 0;
    float minimum = 0, maximum = 0;
    int16_t smallest = 0, largest = 0, count = -1;
    std::vector<int16_t> values;
    int length = 0;
};

// A block is a 24-byte head followed by two bytes a sample, so one sample gives a length of 26.
// The fields are copied out with memcpy because a byte buffer promises no alignment for them. The
// array from Data belongs to the caller, who frees it with delete[].
Block Read(GraphLog& log, int table, int channel) {
    Block b;
    unsigned char* p = log.Data(table, channel, b.length);
    if (!p) return b;
    memcpy(&b.newest, p, 4);
    b.period = p[4];
    // Read as a signed byte: taken as it stands, a stored -1 would come out as 255.
    b.decimals = static_cast<int8_t>(p[5]);
    memcpy(&b.minimum, p + 8, 4);
    memcpy(&b.maximum, p + 12, 4);
    memcpy(&b.smallest, p + 16, 2);
    memcpy(&b.largest, p + 18, 2);
    memcpy(&b.count, p + 20, 2);
    for (int i = 0; i < b.count; ++i) {
        int16_t v;
        memcpy(&v, p + 24 + 2 * i, 2);
        b.values.push_back(v);
    }
    delete[] p;
    return b;
}

constexpr int16_t X = GraphLog::Invalid;

class GraphLogTest : public logtest::LogFolderTest {
protected:
    // These settings have to be in the store before a test calls Init. time_delta is a global that
    // outlives the fixture, so it is zeroed here and again in TearDown; otherwise the hour taken
    // off by the clock test would reach the tests after it.
    void SetUp() override {
        LogFolderTest::SetUp();
        Set("Sensors", "S1Type", "P");
        Set("Sensors", "S2Type", "C");
        Set("CConds", "C2Units", "c");
        Set("Global Units", "TempUnits", "C");
        time_delta = 0;
    }
    void TearDown() override {
        time_delta = 0;
        LogLogFolderTearDown();
    }
    void LogLogFolderTearDown() { LogFolderTest::TearDown(); }
    void Init(GraphLog& log) {
        Captured([&] { log.Init(); });
    }
    // Moves the clock on and runs one scan's update.
    std::string Step(GraphLog& log, int seconds) {
        // The clock moves before the update, so the sample carries the new time. Zero seconds runs
        // an update at the time already reached. The cast comes before the multiplication to keep
        // the product out of int.
        plat::sim::clock_step_ms(static_cast<uint64_t>(seconds) * 1000);
        return Captured([&] { log.Update(); });
    }
    // A missing file gives -1, which keeps it apart from an empty one.
    long Size(const char* name) { return file_exists(name) ? static_cast<long>(file(name).size()) : -1; }
};

TEST_F(GraphLogTest, ValuesAreScaledByTheirRangeAndMissingOnesMarked) {
    DD.sensor[0].value = 7.25f;
    DD.sensor[1].value = -1000001.0f;
    DD.sensor[0].temperature = 25.5f;
    GraphLog log;
    Init(log);
    Step(log, 1);
    Block ph = Read(log, 0, 0);
    EXPECT_EQ(ph.count, 1);
    EXPECT_EQ(ph.length, 26);
    // The range of -2 to 16 gets two decimals, so 7.25 is stored as 7.25 * 100 = 725.
    EXPECT_EQ(ph.values, std::vector<int16_t>{725});
    EXPECT_EQ(ph.decimals, 2);
    EXPECT_EQ(ph.period, 1);
    EXPECT_EQ(ph.minimum, -2.0f);
    EXPECT_EQ(ph.maximum, 16.0f);
    EXPECT_EQ(ph.smallest, 725);
    EXPECT_EQ(ph.largest, 725);
    Block cond = Read(log, 0, 1);
    // A reading of -1000001 stands for no value and is stored as the marker, not scaled and
    // clamped.
    EXPECT_EQ(cond.values, std::vector<int16_t>{X});
    EXPECT_EQ(cond.decimals, 1) << "a range up to 300";
    EXPECT_EQ(Read(log, 0, 4).values, std::vector<int16_t>{255});
    EXPECT_EQ(Read(log, 0, 4).maximum, 200.0f);
    EXPECT_FALSE(log.Mapped(8)) << "a 4-20 mA input without use has no channel";
    EXPECT_EQ(Read(log, 0, 8).values, std::vector<int16_t>{X});
    // A table or channel outside the log gives null, unlike channel 8 above, which exists without
    // a use and still gives a block of markers.
    int length = 7;
    EXPECT_EQ(log.Data(0, 18, length), nullptr);
    EXPECT_EQ(log.Data(2, 0, length), nullptr);
    EXPECT_EQ(log.Data(-1, 0, length), nullptr);
}

TEST_F(GraphLogTest, RangesWithNothingInThemOrHugeValuesStayInTheSample) {
    Set("Sensors", "S1Type", "X");  // no range: 0 to 0
    Set("4-20mA inputs", "AI1Type", "G");
    Set("Generics", "G1Src", "1");
    Set("Generics", "G14ma", "5");
    Set("Generics", "G120ma", "5");
    DD.sensor[0].value = 12.9f;
    DD.sensor[1].value = 1e9f;
    DD.sensor[2].value = NAN;
    DD.genericValue[0] = -7.5f;
    GraphLog log;
    Init(log);
    Step(log, 1);
    // An empty range at 0 leaves no decimals, and the fraction is cut off rather than rounded:
    // 12.9 becomes 12.
    EXPECT_EQ(log.Exponent(0), 0);
    EXPECT_EQ(Read(log, 0, 0).values, std::vector<int16_t>{12});
    EXPECT_EQ(Read(log, 0, 1).values, std::vector<int16_t>{32767}) << "clamped, never the marker";
    EXPECT_EQ(Read(log, 0, 2).values, std::vector<int16_t>{X});
    ASSERT_TRUE(log.Mapped(8));
    // The range here is 5 to 5, also without width, yet it gets three decimals: -7.5 * 1000 =
    // -7500 still fits in 16 bits.
    EXPECT_EQ(log.Exponent(8), 3);
    EXPECT_EQ(Read(log, 0, 8).values, std::vector<int16_t>{-7500});
}

// The block covers as many slots as there are samples, newest first.
TEST_F(GraphLogTest, AHoleShowsAsOneMarkerPerEmptySlot) {
    GraphLog log;
    Init(log);
    // Minutes at which the five samples are taken. Their values 1 to 5 are stored as 100 to 500.
    const int minutes[] = {0, 10, 20, 50, 60};
    int at = 0;
    for (int i = 0; i < 5; ++i) {
        // Thirty minutes without a pass (the program was not running)
        // before the fourth sample.
        plat::sim::clock_step_ms(static_cast<uint64_t>(minutes[i] - at) * 60000 + 1000);
        at = minutes[i];
        DD.sensor[0].value = static_cast<float>(i + 1);
        Step(log, 0);
    }
    Block b = Read(log, 1, 0);
    EXPECT_EQ(b.period, 10);
    // Five samples give five slots, counted back from minute 60: 60, 50, 40, 30 and 20. Minutes 40
    // and 30 are empty and take two of them, so the samples of minutes 10 and 0 fall outside the
    // block. The markers do not count towards the smallest and largest value.
    EXPECT_EQ(b.values, (std::vector<int16_t>{500, 400, X, X, 300}));
    EXPECT_EQ(b.smallest, 300);
    EXPECT_EQ(b.largest, 500);
    EXPECT_EQ(b.newest, static_cast<int32_t>(plat::time()));
}

TEST_F(GraphLogTest, MinuteFilesRotateAtHalfTheTable) {
    GraphLog log;
    Init(log);
    // A sample takes 40 bytes, four for the time and two for each of 18 channels. The first file
    // is full at 92160 / 40 = 2304 samples, so the 2305th opens the second file.
    for (int i = 0; i < 2305; ++i) Step(log, 600);
    EXPECT_EQ(Size("GraphMn0.log"), 92160);
    EXPECT_EQ(Size("GraphMn1.log"), 40);
    EXPECT_EQ(log.CurrentFile(), 1);
    Block b = Read(log, 1, 0);
    EXPECT_EQ(b.count, 2305) << "the whole table and more";
}

TEST_F(GraphLogTest, ARestartWritesOnInTheNewestFile) {
    Set("Graph/Trend", "GraphMnSize", "4");  // two samples a file
    Set("Graph/Trend", "GraphMnPeriod", "1");
    // Five samples fill two files and leave one in the third, so the restarted log has room to
    // append. Four leave the newest file full, so its first sample has to open another one.
    for (int samples : {5, 4}) {
        for (const char* f : {"GraphMn0.log", "GraphMn1.log", "GraphMn2.log"}) unlink(f);
        {
            // The inner scope ends this log before the next one opens the same files.
            GraphLog log;
            Init(log);
            for (int i = 0; i < samples; ++i) {
                DD.sensor[0].value = static_cast<float>(i);
                Step(log, 60);
            }
        }
        // Restarted twice, with a sample in between: nothing is lost and no
        // file grows past its length.
        for (int run = 0; run < 2; ++run) {
            GraphLog log;
            std::string out = Captured([&] { log.Init(); });
            EXPECT_EQ(out.find("Clearing log"), std::string::npos) << samples << ": " << out;
            DD.sensor[0].value = static_cast<float>(samples + run);
            Step(log, 60);
            for (const char* f : {"GraphMn0.log", "GraphMn1.log", "GraphMn2.log"}) EXPECT_LE(Size(f), 80) << f;
            Block b = Read(log, 1, 0);
            // The table shows four samples. After five samples, the first restart adds value 5 and
            // reads 500, 400, 300, 200; the second adds 6 and reads 600 down to 300.
            ASSERT_EQ(b.count, 4) << samples;
            EXPECT_EQ(b.values[0], (samples + run) * 100);
            EXPECT_EQ(b.values[3], (samples + run - 3) * 100);
        }
    }
}

TEST_F(GraphLogTest, SettingTheClockStartsTheTrendAfresh) {
    GraphLog log;
    Init(log);
    for (int i = 0; i < 3; ++i) Step(log, 600);
    ASSERT_TRUE(file_exists("GraphMn0.log"));
    // The clock set back an hour, as setting the date does.
    plat::sim::clock_jump(-3600);
    // time_delta takes the same shift as the clock.
    time_delta -= 3600;
    std::string out = Step(log, 1);
    // The first and last place found are equal when the message appears once, but also when it is
    // absent, so the next line rules that out.
    EXPECT_EQ(out.find("Date change detected.\n"), out.rfind("Date change detected.\n")) << out;
    EXPECT_NE(out.find("Date change detected.\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Clearing log:GraphMn0.log\n"), std::string::npos) << out;
    EXPECT_EQ(Size("GraphMn0.log"), 40) << "one new sample";
    EXPECT_EQ(Step(log, 600).find("Date change"), std::string::npos);
    Block b = Read(log, 1, 0);
    EXPECT_EQ(b.count, 2) << "no hole and no sample of the old clock";
    EXPECT_EQ(Read(log, 0, 0).count, 2);
}

TEST_F(GraphLogTest, DamagedFilesAndFutureTimesAreRepaired) {
    // A sample cut short by a power loss is dropped; the rest stays.
    {
        GraphLog log;
        Init(log);
        Step(log, 600);
        Step(log, 600);
    }
    std::string f = file("GraphMn0.log");
    // Two samples of 40 bytes and four stray ones make 84; Init cuts the file back to the last
    // whole sample, at 80.
    testsupport::write_file("GraphMn0.log", f + "torn");
    {
        GraphLog log;
        Init(log);
        EXPECT_EQ(Size("GraphMn0.log"), 80);
        Step(log, 600);
        EXPECT_EQ(Read(log, 1, 0).count, 3);
    }
    // A file longer than its table allows: the files start afresh.
    testsupport::write_file("GraphMn2.log", std::string(92200, '\0'));
    {
        GraphLog log;
        std::string out = Captured([&] { log.Init(); });
        EXPECT_NE(out.find("Clearing log:GraphMn2.log"), std::string::npos) << out;
        EXPECT_FALSE(file_exists("GraphMn0.log"));
    }
    // A last-valid time far in the future is taken back to now.
    Set("Graph/Trend", "GraphCLastValid", std::to_string(plat::time() + 86400).c_str());
    {
        GraphLog log;
        Init(log);
        // Channel 2 keeps its time under the key with the letter C. The corrected time is also
        // written back to the store, so the next start does not meet the future one again.
        EXPECT_EQ(log.LastValid(1, 2), static_cast<int32_t>(plat::time()));
        EXPECT_EQ(std::string(store_.getFieldValue("Graph/Trend", "GraphCLastValid").c_str()),
                  std::to_string(plat::time()));
    }
    // Sizes of nothing take the defaults.
    Set("Graph/Trend", "GraphMnSize", "0");
    Set("Graph/Trend", "GraphHrSize", "-5");
    {
        GraphLog log;
        Init(log);
        for (int i = 0; i < 61; ++i) Step(log, 60);
        // Sixty-one samples, one a minute, overfill the hour table by one, and the count stays at
        // 60.
        EXPECT_EQ(Read(log, 0, 0).count, 60);
        EXPECT_EQ(Read(log, 1, 0).length, 24 + 2 * Read(log, 1, 0).count);
    }
}

TEST_F(GraphLogTest, AChangedChannelShowsNothingOfItsOldSamples) {
    GraphLog log;
    Init(log);
    DD.sensor[0].value = 7.0f;
    for (int i = 0; i < 3; ++i) Step(log, 600);
    ASSERT_EQ(Read(log, 1, 0).count, 3);
    Set("Sensors", "S1Type", "O");
    // The type changed after Init, so this flag has the next update take up the new setting.
    gFlags.change[kChgTrendLog] = 1;
    Step(log, 600);
    EXPECT_EQ(log.Maximum(0), 1400.0f);
    EXPECT_EQ(std::string(store_.getFieldValue("Graph/Trend", "GraphALastValid").c_str()),
              std::to_string(log.LastValid(1, 0)));
    // The old samples were scaled for the former range, 7.0 as 700, and would be misread under the
    // new one. The last-valid time hides them for this channel alone.
    EXPECT_LE(Read(log, 1, 0).count, 1);
    EXPECT_EQ(Read(log, 1, 1).count, 4) << "other channels keep theirs";
    // The key goes to the files within a minute; the write is done before
    // the store goes.
    EXPECT_TRUE(Acf.busy());
    // Each turn moves the simulated clock for the delay and sleeps in real time so that the
    // writing thread can run. The limit of 3000 turns keeps a stuck write from hanging the test.
    for (int i = 0; i < 3000 && Acf.busy(); ++i) {
        plat::sim::clock_step_ms(1000);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_FALSE(Acf.busy());
}

// Web threads read both tables while the scan samples, rotates the minute
// files and drops the loaded copy: every block they get is whole.
TEST_F(GraphLogTest, ReadersOnOtherThreadsWhileTheScanWrites) {
    Set("Graph/Trend", "GraphMnSize", "40");
    Set("Graph/Trend", "GraphMnPeriod", "1");
    GraphLog log;
    Init(log);
    std::atomic<bool> done{false};
    std::atomic<int> bad{0}, reads{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 4; ++r) {
        // The readers only count what they find, and the main thread checks the counters after the
        // join. Each starts at another channel and alternates between the tables.
        readers.emplace_back([&, r] {
            for (int i = 0; i < 3000 && !done.load(); ++i) {
                int length = 0;
                unsigned char* p = log.Data(i % 2, (r + i) % GraphLog::kChannels, length);
                if (!p) {
                    ++bad;
                    continue;
                }
                int16_t count;
                memcpy(&count, p + 20, 2);
                // The hour table holds at most 60 samples and the minute table 40 here. A count
                // that disagrees with the length would mean a block put together from two states.
                if (count < 0 || count > 60 || length != 24 + 2 * count) ++bad;
                delete[] p;
                ++reads;
            }
        });
    }
    // Capturing redirects the output of the whole process, so one capture spans the loop and ends
    // only after the readers have joined.
    testing::internal::CaptureStdout();
    // With a table of 40 a file takes 20 samples, so 400 passes fill 20 files while the readers
    // run.
    for (int i = 0; i < 400; ++i) {
        DD.sensor[0].value = static_cast<float>(i % 16);
        plat::sim::clock_step_ms(60000);
        log.Update();
    }
    done = true;
    // The threads hold references to the log and the counters, so they must end before either
    // leaves scope.
    for (auto& t : readers) t.join();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_GT(reads.load(), 0);
}

}  // namespace
