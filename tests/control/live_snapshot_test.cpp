#include "control/live_snapshot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <set>
#include <thread>

#include "control/live_word.h"

namespace {

// Puts the whole status record back as it was, whatever the test did to it.
class LiveSnapshotTest : public ::testing::Test {
protected:
    void SetUp() override { saved_ = SV; }
    void TearDown() override {
        SV = saved_;
        PublishLiveSnapshot();
    }
    StatusData saved_;
};

// Every byte of the record's fixed part (and the text) reaches the readers:
// a field left out of the copy keeps its old value and shows here.
TEST_F(LiveSnapshotTest, EveryFieldOfTheStatusRecordIsPublished) {
    for (int round = 1; round <= 2; ++round) {
        unsigned char* raw = reinterpret_cast<unsigned char*>(&SV);
        for (size_t i = 0; i < offsetof(StatusData, commText); ++i) raw[i] = static_cast<unsigned char>(i * 7 + round);
        for (size_t i = 0; i < sizeof SV.reserved; ++i) SV.reserved[i] = static_cast<uint8_t>(200 + i + round);
        SV.commText = round == 1 ? "Dialing" : "Connected";
        PublishLiveSnapshot();
        ReadLiveSnapshot([&](const LiveSnapshot& s) {
            const unsigned char* seen = reinterpret_cast<const unsigned char*>(&s.sv);
            for (size_t i = 0; i < offsetof(StatusData, commText); ++i)
                ASSERT_EQ(seen[i], raw[i]) << "byte " << i << ", round " << round;
            EXPECT_EQ(0, memcmp(s.sv.reserved, SV.reserved, sizeof SV.reserved)) << "round " << round;
            EXPECT_STREQ(s.sv.commText.c_str(), SV.commText.c_str());
            EXPECT_NE(s.sv.commText.c_str(), SV.commText.c_str()) << "the text is the snapshot's own";
        });
    }
}

// The modem, the web and start-up store these without the controls lock
// while the scan publishes: a reader sees only values that were stored
// (the sanitizer build also sees any plain read of them).
TEST_F(LiveSnapshotTest, WordsStoredByOtherThreadsArePublishedWhole) {
    std::atomic<bool> stop{false};
    std::thread modem([&] {
        for (int32_t v = 0; !stop.load(); v = (v + 1) % 4) LiveStore(SV.commStatus, v * 0x01010101);
    });
    std::thread web([&] {
        for (uint8_t v = 0; !stop.load(); v ^= 1) {
            LiveStoreByte(SV.statusByte[1], v);
            LiveStoreByte(SV.statusByte[2], v);
            LiveStoreByte(SV.alarms.byte[kAlarmCoreBoard], v);
        }
    });
    std::set<int32_t> seen;
    for (int i = 0; i < 2000; ++i) {
        PublishLiveSnapshot();
        ReadLiveSnapshot([&](const LiveSnapshot& s) {
            seen.insert(s.sv.commStatus);
            EXPECT_LE(s.sv.statusByte[1], 1);
            EXPECT_LE(s.sv.alarms.byte[kAlarmCoreBoard], 1);
        });
    }
    stop = true;
    modem.join();
    web.join();
    for (int32_t v : seen) EXPECT_EQ(v % 0x01010101, 0) << "a torn word: " << v;
}

}  // namespace
