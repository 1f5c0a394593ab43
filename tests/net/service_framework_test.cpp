/*
 * Tests the parts the services are built on: the manager that routes messages, the word splitter,
 * the event with an optional deadline, the debug log and the counting of repeated refusals. In the
 * routing tests, recorders fill the manager's slots and write their calls to one shared log, so
 * both the receivers and their order can be compared. The reboot test ends its process, so it
 * reads the same calls from stderr. The system state and the simulated clock's rate live outside
 * the objects a test creates, and a changed value carries over to the tests that follow.
 */
#include <sys/time.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "core/globals.h"
#include "net/object.h"
#include "net/refusal_trace.h"
#include "net/service.h"
#include "net/single_event.h"
#include "platform/sim/sim_clock.h"
#include "platform/sim/sim_env.h"
#include "tests/support/work_folder.h"

namespace {

using Call = std::tuple<int, int, int, int>;  // slot, kind, command, argument

// Answers 40 plus its slot number, so a result shows who replied: 46 can only come from slot 6.
struct Recorder : Service {
    Recorder(ServiceMgr::ServiceName n, std::vector<Call>& log) : Service(n), log_(log) {}
    int Message(int kind, int command, int argument) override {
        log_.emplace_back(Name(), kind, command, argument);
        // The reboot test's child process takes its log with it when it exits, so that test
        // matches this text instead. The argument is left out of it.
        fprintf(stderr, "%d/%d/%d ", Name(), kind, command);
        return 40 + Name();
    }
    // Shared by the recorders of one Managed, which keeps calls to different services in a single
    // order.
    std::vector<Call>& log_;
};

// Fills slots 0 to 3 and 6, and leaves 4 and 5 null. The members' order matters: the recorders
// refer to the log and the manager is given the recorders' addresses, so what is used is declared
// before its user and destroyed after it.
struct Managed {
    Managed()
        : addm(ServiceMgr::ADDM, log), httpg(ServiceMgr::HTTPG, log), omf(ServiceMgr::OMF, log),
          fsu(ServiceMgr::FSU, log), modbus(ServiceMgr::MODBUS, log),
          mgr({&addm, &httpg, &omf, &fsu, nullptr, nullptr, &modbus}) {}
    std::vector<Call> log;
    Recorder addm, httpg, omf, fsu, modbus;
    ServiceMgr mgr;
};

TEST(ServiceMgrTest, RoutesByServiceAndKind) {
    struct Case {
        int service, kind, command;
        int result;
        std::vector<int> called;
    } cases[] = {
        {0, 8, 0, 40, {0}},
        {1, 8, 9, 41, {1}},
        {6, 8, 17, 46, {6}},
        {4, 8, 9, 0, {}},          // empty slots
        {5, 8, 9, 0, {}},
        {8, 8, 0, 0, {}},          // no such service
        {-2, 8, 0, 0, {}},
        {0, 9, 0, 0, {}},          // kinds outside -1..8 are ignored
        {0, -2, 0, 0, {}},
        {0, -1, 3, 40, {0}},
        {-1, 8, 10, 5, {0, 1, 2, 3, 6}},  // fan-out counts the services called
    };
    // A new Managed for each row keeps earlier calls out of its log. Service -1 reaches the five
    // filled slots and returns 5, the number of calls, not a sum of the recorders' answers.
    for (const Case& c : cases) {
        Managed m;
        EXPECT_EQ(m.mgr.Message(c.service, c.kind, c.command, 3), c.result) << c.service << "/" << c.kind;
        ASSERT_EQ(m.log.size(), c.called.size()) << c.service << "/" << c.kind;
        for (size_t i = 0; i < c.called.size(); ++i)
            EXPECT_EQ(m.log[i], Call(c.called[i], c.kind, c.command, 3));
    }
}

// Service 7 is no recorder's slot: the manager acts on the message itself and returns 1. The calls
// it makes carry kind 7, not the 8 it was sent.
TEST(ServiceMgrTest, UpgradeDeclaredStopsTheServicesInOrder) {
    for (int argument : {0, 1}) {
        gFlags.systemState = 0;
        Managed m;
        EXPECT_EQ(m.mgr.Message(7, 8, 19, argument), 1);
        EXPECT_EQ(gFlags.systemState.load(), 12);
        std::vector<Call> expected = {Call(3, 7, 16, 0), Call(2, 7, 14, 0)};
        // Slot 1 is called only for a non-zero argument, and then between slot 2 and slot 0.
        if (argument) expected.insert(expected.end(), {Call(1, 7, 10, 0), Call(1, 7, 12, 0)});
        expected.insert(expected.end(), {Call(0, 7, 3, 0), Call(0, 7, 6, 0)});
        EXPECT_EQ(m.log, expected) << "argument " << argument;
    }
    // Left at 12, the state would be seen by later tests in the same process.
    gFlags.systemState = 0;
}

// Command 20 restarts the services with argument 0, as the reboot test shows; with 1 it calls none
// of them, yet still returns 1.
TEST(ServiceMgrTest, OtherManagerCommandsDoNothing) {
    for (auto cmd : {std::pair<int, int>{20, 1}, {0, 0}, {21, 0}}) {
        Managed m;
        EXPECT_EQ(m.mgr.Message(7, 8, cmd.first, cmd.second), 1);
        EXPECT_TRUE(m.log.empty());
    }
}

class ServiceMgrRebootTest : public testsupport::WorkFolderTest {};

TEST_F(ServiceMgrRebootTest, UpgradeEndedRestartsTheServicesAndReboots) {
    // Forked without a new exec: the cross build runs under an emulator.
    GTEST_FLAG_SET(death_test_style, "fast");
    // Set before the fork, so the child starts with this rate.
    plat::sim::clock_set_rate(1000.0);
    EXPECT_EXIT(
        {
            Managed m;
            m.mgr.Message(7, 8, 20, 0);
        },
        ::testing::ExitedWithCode(plat::sim::kRebootExit), "0/7/0 3/7/15 2/7/13 1/7/9 1/7/12 6/7/17 ");
}

TEST(TokenizeTest, SplitsOnAnyRunOfSeparators) {
    struct Case {
        const char* text;
        std::vector<std::string> words;
    } cases[] = {
        {"OSND 3 1200 mbox/msg.3\r\n", {"OSND", "3", "1200", "mbox/msg.3"}},
        {"  \r\nOSND \r\n 3\r\r 1200   mbox/msg.3", {"OSND", "3", "1200", "mbox/msg.3"}},
        {"", {}},
        {" \r\n ", {}},
        {"one", {"one"}},
    };
    for (const Case& c : cases) {
        char text[128];
        snprintf(text, sizeof text, "%s", c.text);
        Tokenize t;
        ASSERT_TRUE(t.Set(text, " \r\n"));
        EXPECT_EQ(t.Next(), nullptr) << "before First";
        std::vector<std::string> got;
        // The loop ends on the first null; the two calls after it check that Next stays at the end
        // instead of starting over.
        for (char* w = t.First(); w; w = t.Next()) got.push_back(w);
        EXPECT_EQ(got, c.words) << c.text;
        EXPECT_EQ(t.Next(), nullptr);
        EXPECT_EQ(t.Next(), nullptr);
    }
}

TEST(TokenizeTest, RefusesNullAndChangesSeparators) {
    Tokenize t;
    char text[] = "a,b c";
    EXPECT_FALSE(t.Set(nullptr, " "));
    EXPECT_FALSE(t.Set(text, nullptr));
    EXPECT_FALSE(t.SetPat(nullptr));
    ASSERT_TRUE(t.Set(text, ","));
    EXPECT_STREQ(t.First(), "a");
    EXPECT_STREQ(t.First(), "a");  // First does not move on
    // The new separator applies to the text not yet read: "b c" would be one word with the comma,
    // and becomes two with the space.
    ASSERT_TRUE(t.SetPat(" "));
    EXPECT_STREQ(t.Next(), "b");
    EXPECT_STREQ(t.Next(), "c");
    EXPECT_EQ(t.Next(), nullptr);
}

TEST(SingleEventTest, DeadlineReturnsAfterItsTime) {
    SingleEvent e;
    ASSERT_EQ(CreateEvent(&e), 0);
    // The deadline is one second after the clock read inside the call, which
    // lies between these two reads (a second may turn in between).
    timeval before, set;
    gettimeofday(&before, nullptr);
    ASSERT_EQ(SetEventTimeout(&e, 1, 0), 0);
    gettimeofday(&set, nullptr);
    // The deadline is cut to a whole second, so the wait may last less than the second asked for:
    // set at 10.9, it ends at 11.0.
    EXPECT_EQ(e.nanoseconds, 0);  // the start of a second
    EXPECT_GE(e.seconds, before.tv_sec + 1);
    EXPECT_LE(e.seconds, set.tv_sec + 1);
    EXPECT_EQ(WaitForEvent(&e), -2);
    timeval after;
    gettimeofday(&after, nullptr);
    EXPECT_GE(after.tv_sec, e.seconds);
    EXPECT_EQ(DestroyEvent(&e), 0);
}

TEST(SingleEventTest, NoDeadlineWaitsForTheSignal) {
    SingleEvent e;
    ASSERT_EQ(CreateEvent(&e), 0);
    ASSERT_EQ(SetEventTimeout(&e, 0, 0), 0);
    EXPECT_EQ(e.seconds, 0);
    EXPECT_EQ(e.nanoseconds, 0);
    // 99 is none of the results expected here and means the waiter has not returned yet.
    std::atomic<int> result{99};
    std::thread waiter([&] { result = WaitForEvent(&e); });
    // A signal with nobody waiting is lost, so keep signalling until it lands.
    for (int i = 0; i < 20000 && result.load() == 99; ++i) {
        SetEvent(&e);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    waiter.join();
    EXPECT_EQ(result.load(), 0);
    DestroyEvent(&e);
}

TEST(SingleEventTest, NullEventIsRefused) {
    EXPECT_EQ(CreateEvent(nullptr), -1);
    EXPECT_EQ(SetEvent(nullptr), -1);
    EXPECT_EQ(SetEventTimeout(nullptr, 1, 0), -1);
    EXPECT_EQ(DestroyEvent(nullptr), -1);
}

class ObjectTraceTest : public testsupport::WorkFolderTest {};

TEST_F(ObjectTraceTest, LevelZeroStaysOnTheConsoleAndTheLogIsKeptSmall) {
    Object::Trace(0, "console only %d", 1);
    EXPECT_FALSE(testsupport::file_exists("debug.log"));
    Object::Trace(2, "first %s", "line");
    EXPECT_EQ(file("debug.log"), "first line\r\n");
    // A full log is rotated: its last part stays beside the new one.
    for (char part : {'x', 'y'}) {
        // At 10240 bytes the log counts as full, so the next trace moves it aside. The second
        // pass, with another letter, shows that the newer part replaces the older debug.log.1.
        testsupport::write_file("debug.log", std::string(10240, part));
        Object::Trace(1, "fresh");
        EXPECT_EQ(file("debug.log"), "fresh\r\n");
        EXPECT_EQ(file("debug.log.1"), std::string(10240, part));
    }
    EXPECT_EQ(Object::FileSize("debug.log"), 7);
    EXPECT_EQ(Object::FileSize(nullptr), 0);
    EXPECT_EQ(Object::FileSize("missing"), 0);
}

// A flood of refusals from 1, 4 or 31 addresses writes one line per
// address, and one line a minute with the count of the repeats.
TEST_F(ObjectTraceTest, RepeatedRefusalsAreCountedInOneLine) {
    // With the clock standing still, the 2000 refusals of a round fall in the same moment; only
    // the 61 second step takes them past the minute.
    plat::sim::clock_set_rate(0);
    for (int addresses : {1, 4, 31}) {
        unlink("debug.log");
        RefusalTrace refusals;
        for (int round = 0; round < 2; ++round) {
            for (int i = 0; i < 2000; ++i) refusals.Note(static_cast<uint32_t>(i % addresses + 1), "Offer refused");
            plat::sim::clock_step_ms(61000);
        }
        refusals.Note(1, "Offer refused");
        std::string log = file("debug.log");
        size_t lines = 0;
        for (char c : log) lines += c == '\n';
        // Each round writes one line per address and the last Note adds one more: 63 lines for 31
        // addresses.
        EXPECT_EQ(lines, static_cast<size_t>(2 * addresses + 1)) << addresses;
        // Address 1 gets the rounded-up share of a round, and its first refusal is already
        // written. With 31 addresses that is 65 refusals, so 64 repeats are counted.
        EXPECT_NE(log.find("Offer refused: 1.0.0.0 (and " + std::to_string((2000 + addresses - 1) / addresses - 1) + " times more"),
                  std::string::npos)
            << log.substr(0, 400);
    }
    plat::sim::clock_set_rate(1000.0);
}

}  // namespace
