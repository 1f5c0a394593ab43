/*
 * Checks the event log through its files: each successful Log call adds one 8-byte record, a time
 * and a bit mask of active relays and interlocks, to Event.log and its copy Event.bak. Inputs come
 * from the globals SV and DD and the change byte from gFlags, so the fixture resets them around
 * each test. The log size is configured before Init. Update empties the log when the change byte
 * is set and the interlock sources differ from the set recorded earlier.
 */
#include "core/event_log.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/live_data.h"
#include "core/log_writer.h"
#include "platform/plat.h"
#include "tests/support/log_config.h"

namespace {

class EventLogTest : public testsupport::LogConfigTest {
protected:
    void SetUp() override {
        LogConfigTest::SetUp();
        ClearInputs();
    }
    void TearDown() override {
        ClearInputs();
        // A change byte left set by a failed test would make a later test's Update read the
        // configuration.
        gFlags.change[kChgEventLog].store(0);
        LogConfigTest::TearDown();
    }
    static void ClearInputs() {
        for (auto& o : SV.output) o.on = 0;
        for (auto& i : DD.interlockActive) i = 0;
    }
    void Start(CEventLog& log) {
        testing::internal::CaptureStdout();
        log.Init();
        testing::internal::GetCapturedStdout();
    }
    // True means the log held data before Update and none after it, so an already empty log gives
    // false. Update must also put the change byte back to 0.
    bool UpdateAfterConfigChange(CEventLog& log) {
        size_t before = file("Event.log").size();
        gFlags.change[kChgEventLog].store(1);
        testing::internal::CaptureStdout();
        log.Update();
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(gFlags.change[kChgEventLog].load(), 0);
        return before > 0 && file("Event.log").empty();
    }
    static uint32_t Word(const std::string& s, size_t at) {
        return GetLe32(reinterpret_cast<const unsigned char*>(s.data()) + at);
    }
};

TEST_F(EventLogTest, OffWithoutASizeSoNothingIsWritten) {
    for (const char* size : {"", "0"}) {
        if (*size) SetLogSize("Event", size);
        CEventLog log;
        Start(log);
        SV.output[0].on = 1;
        EXPECT_EQ(log.Log(), 0) << size;
        EXPECT_EQ(file("Event.log"), "");
        EXPECT_FALSE(testsupport::file_exists(dir_ + "/Event.fp0"));
    }
}

TEST_F(EventLogTest, RecordHoldsTheTimeAndEveryRelayAndInterlock) {
    SetLogSize("Event", "50");
    CEventLog log;
    Start(log);
    SV.output[2].on = 1;          // relay 3
    DD.interlockActive[1] = 1;    // interlock on digital input 2
    uint32_t before = static_cast<uint32_t>(plat::time());
    ASSERT_EQ(log.Log(), 1);
    // Every record on, parked ones too: only relays 1-8 and interlocks 1-9 count.
    for (auto& o : SV.output) o.on = 1;
    for (auto& i : DD.interlockActive) i = 1;
    ASSERT_EQ(log.Log(), 1);

    std::string data = file("Event.log");
    ASSERT_EQ(data.size(), 16u);
    EXPECT_EQ(data, file("Event.bak"));
    EXPECT_GE(Word(data, 0), before);
    EXPECT_LE(Word(data, 0), static_cast<uint32_t>(plat::time()));
    // Relay bits start at 0 and interlock bits at 8: relay 3 gives 0x004, interlock index 1 gives
    // 0x200.
    EXPECT_EQ(Word(data, 4), 0x204u);
    // The second record starts at byte 8, so its mask is at 12. Eight relays and nine interlocks
    // fill 17 bits.
    EXPECT_EQ(Word(data, 12), 0x1FFFFu);
    EXPECT_EQ(log.Position(), 2);
    EXPECT_EQ(log.Report(nullptr, 0), 0);
}

TEST_F(EventLogTest, ChangedInterlockSourcesStartTheLogAfresh) {
    SetLogSize("Event", "50");
    CEventLog log;
    Start(log);
    ASSERT_EQ(log.Log(), 1);

    // No source configured: never empties the log, however often read.
    EXPECT_FALSE(UpdateAfterConfigChange(log));
    EXPECT_EQ(log.SourceSet(), 0);

    Set("Interlocks", "I1Src", "1");
    Set("Interlocks", "I4Src", "2");
    EXPECT_FALSE(UpdateAfterConfigChange(log));  // the first reading only records
    // Source n sets bit n: 1 and 2 give 0x2 | 0x4 = 0x6.
    EXPECT_EQ(static_cast<uint32_t>(log.SourceSet()), CEventLog::kSetRecorded | 0x6u);
    EXPECT_FALSE(UpdateAfterConfigChange(log));  // same sources again

    // Without the change byte the configuration is not looked at.
    Set("Interlocks", "I4Src", "5");
    log.Update();
    EXPECT_EQ(file("Event.log").size(), 8u);

    ASSERT_EQ(log.Log(), 1);
    // Source 5 is picked up now: the set goes from 0x6 to 0x22, and that difference empties the
    // log.
    EXPECT_TRUE(UpdateAfterConfigChange(log));
    EXPECT_FALSE(testsupport::file_exists(dir_ + "/Event.bak"));
    EXPECT_EQ(log.Position(), 0);
    EXPECT_EQ(file("Event.fp0"), std::string(4, '\0'));
    EXPECT_EQ(file("Event.fp1"), std::string(4, '\0'));
    ASSERT_EQ(log.Log(), 1);  // starts again at record 0
    EXPECT_EQ(file("Event.log").size(), 8u);
    EXPECT_EQ(file("Event.bak").size(), 8u);

    // Values that name no usable source count as set but give no bit.
    Set("Interlocks", "I4Src", "32");
    Set("Interlocks", "I5Src", "-3");
    Set("Interlocks", "I6Src", "x");
    Set("Interlocks", "I9Src", "31");
    EXPECT_EQ(log.ReadACF(), 1);
    // Sources 1 and 31 give bits 1 and 31; 32, -3 and x add nothing.
    EXPECT_EQ(static_cast<uint32_t>(log.SourceSet()), CEventLog::kSetRecorded | 0x80000002u);

    // A restart forgets the recorded set.
    Start(log);
    EXPECT_EQ(log.SourceSet(), 0);
    EXPECT_EQ(log.ReadACF(), 0);
}

TEST_F(EventLogTest, RelaysSwitchedOnSeveralThreadsEachGetARecord) {
    SetLogSize("Event", "1000");
    CEventLog log;
    Start(log);
    constexpr int kThreads = 4, kEach = 100;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&log] {
            for (int i = 0; i < kEach; ++i) EXPECT_EQ(log.Log(), 1);
        });
    }
    for (auto& th : threads) th.join();
    LogWriter::Flush();
    EXPECT_EQ(log.Position(), kThreads * kEach);
    // 400 records of 8 bytes make 3200; a lost or overwritten record would leave the file shorter.
    EXPECT_EQ(file("Event.log").size(), 8u * kThreads * kEach);
    EXPECT_EQ(file("Event.log"), file("Event.bak"));
}

}  // namespace
