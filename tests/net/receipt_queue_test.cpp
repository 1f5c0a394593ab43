// The receipts a master owes: each slave's queue served in turn, kept on
// disk, bounded in number, attempts and age.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <set>

#include "net/receipt_queue.h"
#include "tests/support/work_folder.h"

namespace {

class ReceiptQueueTest : public testsupport::WorkFolderTest {
protected:
    ReceiptQueue queue_{"receipts"};
    const uint32_t flooder_ = inet_addr("10.77.0.3");
    const int64_t now_ = 1700000000;
    static std::string Line(int n) { return "MSRC 1 2 65 0 69 1 0 0 " + std::to_string(n % 7) + " " + std::to_string(n); }
};

// However many receipts one slave has waiting, every other slave's next one
// comes after at most one of its.
TEST_F(ReceiptQueueTest, SlavesAreServedInTurnWhateverOneOfThemHasWaiting) {
    for (int others : {1, 4, 31}) {
        queue_.Clear();
        for (int i = 0; i < 30; ++i) ASSERT_TRUE(queue_.Add(flooder_, Line(i), now_));
        for (int o = 0; o < others; ++o)
            queue_.Add(inet_addr(("10.77.1." + std::to_string(o + 1)).c_str()), Line(100 + o), now_);
        std::set<uint32_t> served;
        int flooder_turns = 0;
        ReceiptQueue::Receipt r;
        while (static_cast<int>(served.size()) < others && queue_.Next(0, r)) {
            if (r.peer == flooder_) ++flooder_turns;
            else served.insert(r.peer);
            queue_.Delivered(r.id);
        }
        EXPECT_EQ(static_cast<int>(served.size()), others);
        EXPECT_LE(flooder_turns, others) << others;
    }
}

// A slave that does not take its receipt waits out the retry without holding
// up the others; its receipts survive a restart in their order, and are
// dropped (with a trace) after their attempts or their age.
TEST_F(ReceiptQueueTest, AFailedReceiptWaitsIsKeptOnDiskAndIsDroppedOnlyPastItsBounds) {
    const uint32_t away = inet_addr("10.77.0.2");
    queue_.Add(away, Line(1), now_);
    queue_.Add(away, Line(2), now_);
    queue_.Add(flooder_, Line(3), now_);
    ReceiptQueue::Receipt r;
    ASSERT_TRUE(queue_.Next(1000, r));
    ASSERT_EQ(r.peer, away);
    queue_.Failed(r.id, 1000, 500, now_);
    ASSERT_TRUE(queue_.Next(1000, r));
    EXPECT_EQ(r.peer, flooder_) << "the slave that is away waits";
    queue_.Delivered(r.id);
    EXPECT_FALSE(queue_.Next(1400, r));
    ASSERT_TRUE(queue_.Next(1500, r));
    EXPECT_EQ(r.line, Line(1)) << "its oldest first";

    ReceiptQueue restarted{"receipts"};
    restarted.Load(now_);
    EXPECT_EQ(restarted.Size(), 2u);
    ASSERT_TRUE(restarted.Next(0, r));
    EXPECT_EQ(r.line, Line(1));
    EXPECT_EQ(r.tries, 1) << "attempts are kept too";
    EXPECT_TRUE(restarted.Holds(away, Line(2)));

    for (int i = 1; i < ReceiptQueue::kTries; ++i) {
        ASSERT_TRUE(restarted.Next(0, r)) << i;
        restarted.Failed(r.id, 0, 0, now_);
    }
    EXPECT_EQ(restarted.Size(), 1u) << "the first is past its attempts";
    ASSERT_TRUE(restarted.Next(0, r));
    restarted.Failed(r.id, 0, 0, now_ + ReceiptQueue::kMaxAge + 1);
    EXPECT_EQ(restarted.Size(), 0u) << "the second is past its age";
    ReceiptQueue again{"receipts"};
    again.Load(now_);
    EXPECT_EQ(again.Size(), 0u);
}

TEST_F(ReceiptQueueTest, AFullQueueDropsItsOldestAndADamagedFileKeepsOnlyWholeLines) {
    for (size_t i = 0; i < ReceiptQueue::kPerSlave + 3; ++i) queue_.Add(flooder_, Line(static_cast<int>(i)), now_);
    EXPECT_EQ(queue_.Size(), ReceiptQueue::kPerSlave);
    EXPECT_FALSE(queue_.Holds(flooder_, Line(0)));
    EXPECT_TRUE(queue_.Holds(flooder_, Line(ReceiptQueue::kPerSlave + 2)));

    testsupport::write_file("receipts", "x\n0 1 0 MSRC 1\n12 1700000000 0 NOTMSRC\n12 1700000000 -1 MSRC 1\n"
                                        "12 1700000000 0 MSRC 1 2 3\n12 1700000000\n");
    queue_.Load(now_);
    EXPECT_EQ(queue_.Size(), 1u);
    EXPECT_TRUE(queue_.Holds(12, "MSRC 1 2 3"));
}

}  // namespace
