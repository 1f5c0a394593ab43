#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "core/critsec.h"
#include "platform/lock_rule.h"
#include "platform/plat.h"
#include "tests/support/work_folder.h"

namespace {

class LockRuleTest : public testsupport::WorkFolderTest {
protected:
    void SetUp() override {
        WorkFolderTest::SetUp();
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        fd_ = ::open("flushed", O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd_, 0);
    }
    void TearDown() override {
        ::close(fd_);
        WorkFolderTest::TearDown();
    }
    int fd_ = -1;
};

// Every flush of the seam, under each way of breaking the rule, ends the
// program with the flush and what held it; the same flush is free otherwise.
TEST_F(LockRuleTest, AFlushUnderANamedLockOrOnTheScanThreadEndsTheProgram) {
#ifndef CTRL_LOCK_CHECK
    GTEST_SKIP() << "the release build does not check the lock rule";
#endif
    // The child is a fork, not a new start of this program, which an
    // emulator could not run.
    GTEST_FLAG_SET(death_test_style, "fast");
    const int fd = fd_;
    struct Flush {
        const char* name;
        std::function<void()> run;
    } flushes[] = {{"fsync", [fd] { plat::fsync(fd); }}, {"sync", [] { plat::sync(); }}};
    for (const Flush& f : flushes) {
        std::string what = f.name;
        auto underTwo = [&] {
            CritSec outer("outer");
            CritSec inner("inner");
            CritLock a(outer);
            CritLock b(inner);
            f.run();
        };
        auto underNamedAndPlain = [&] {
            CritSec named("csTest");
            CritSec plain;
            CritLock a(named);
            CritLock b(plain);
            f.run();
        };
        auto underTried = [&] {
            CritSec named("csTest");
            if (named.TryEnter()) f.run();
        };
        auto onTheScan = [&] {
            plat::forbid_flush_here("control scan");
            f.run();
        };
        EXPECT_DEATH(underTwo(), "lock rule broken: " + what + " while holding inner") << what;
        EXPECT_DEATH(underNamedAndPlain(), "lock rule broken: " + what + " while holding csTest") << what;
        EXPECT_DEATH(underTried(), "while holding csTest") << what;
        EXPECT_DEATH(onTheScan(), "lock rule broken: " + what + " on the control scan thread") << what;

        // Free once the named locks are let go, and under a plain one.
        CritSec named("csTest"), plain;
        { CritLock a(named); }
        CritLock b(plain);
        f.run();
        EXPECT_EQ(plat::lock_held(), nullptr);
    }
}

}  // namespace
