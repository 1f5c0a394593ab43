// Web sessions through the login page and the table itself: time-out on
// the simulated clock, a full table, ids from another address, preset and
// malformed ids, the per-address login delay, and one access record per
// attempt with the web and the panel writing at once.
#include <thread>
#include <vector>

#include "core/log_writer.h"
#include "platform/sim/sim_clock.h"
#include "tests/web/web_app_fixture.h"
#include "web/session_requests.h"

namespace webtest {
namespace {

class SessionTest : public WebAppTest {
protected:
    void SetUp() override {
        WebAppTest::SetUp();
        plat::sim::clock_set_rate(0);
    }
    static bool Valid(const std::string& id, const std::string& client = "127.0.0.1") {
        Reply r = Get("/htm_home.htm", "SESSION_ID=" + id, client);
        return !r.refused();
    }
    std::vector<unsigned char> AccessRecords() {
        std::string data = file("Access.log");
        return std::vector<unsigned char>(data.begin(), data.end());
    }
};

TEST_F(SessionTest, ASessionLastsTenMinutesAfterItsLastUse) {
    std::string id = Login("1111");
    ASSERT_EQ(id.size(), 50u);
    for (int i = 0; i < 3; ++i) {
        Minutes(9);
        EXPECT_TRUE(Valid(id)) << i;
    }
    Minutes(10);
    Reply timedOut = Get("/htm_home.htm", "SESSION_ID=" + id);
    EXPECT_NE(timedOut.body.find("Your session has timed out."), std::string::npos) << timedOut.body;
    EXPECT_NE(timedOut.body.find("Session Timeout: 10 Min."), std::string::npos);
    Reply after = Get("/htm_home.htm", "SESSION_ID=" + id);
    EXPECT_NE(after.body.find("Your session id is invalid."), std::string::npos);
}

TEST_F(SessionTest, IdsAreBoundToTheirAddressAndCheckedWhole) {
    std::string id = Login("2222");
    ASSERT_EQ(id.size(), 50u);
    std::string other = Login("2222", "127.0.0.2");
    EXPECT_NE(id, other);
    for (char c : id) EXPECT_TRUE(isalnum(static_cast<unsigned char>(c)));
    EXPECT_FALSE(Valid(id, "127.0.0.2"));
    EXPECT_TRUE(Valid(id));
    const std::string bad[] = {id.substr(0, 49), id + "x", id.substr(0, 49) + (id[49] == 'a' ? "b" : "a"),
                               std::string(50, '0'), "", std::string(50, ' ')};
    for (const std::string& b : bad) EXPECT_FALSE(Valid(b)) << b;
    // A slot preset with zeros (as a login module that never set its id
    // would leave it) names no session.
    int slot = gData.sessions.existing_session(in_addr{htonl(INADDR_LOOPBACK)}, kLevelTwo, nullptr);
    ASSERT_GE(slot, 0);
    SetSessionID(slot, std::string(50, '0').c_str());
    EXPECT_FALSE(Valid(std::string(50, '0')));
    // Logging out ends the session.
    EXPECT_FALSE(Get("/htm_logout.htm", "SESSION_ID=" + other, "127.0.0.2").refused());
    EXPECT_FALSE(Valid(other, "127.0.0.2"));
}

TEST_F(SessionTest, NineSessionsFillTheTable) {
    for (int i = 1; i <= 9; ++i) EXPECT_EQ(Login("3333", "127.0.1." + std::to_string(i)).size(), 50u) << i;
    Reply tenth = Post("/htm_login.htm", "USER=x&UPDATE_ACF=0&CODE=3333", "127.0.1.10");
    EXPECT_NE(tenth.body.find("No session is free"), std::string::npos) << tenth.body;
    // The same address and level again reuses its session.
    EXPECT_EQ(Login("3333", "127.0.1.4").size(), 50u);
    Minutes(11);
    EXPECT_EQ(Login("3333", "127.0.1.10").size(), 50u);
}

TEST_F(SessionTest, FailedLoginsDelayOnlyTheirOwnAddressAndTheDelayExpires) {
    for (int i = 0; i < SessionControl::kFreeFailures; ++i) {
        Reply r = Post("/htm_login.htm", "USER=x&UPDATE_ACF=0&CODE=9999", "127.0.0.5");
        EXPECT_NE(r.body.find("Login failed."), std::string::npos);
    }
    EXPECT_EQ(Login("1111", "127.0.0.5").size(), 50u);  // still before any wait
    for (int i = 0; i < 6; ++i) Post("/htm_login.htm", "USER=x&UPDATE_ACF=0&CODE=9999", "127.0.0.5");
    Reply waiting = Post("/htm_login.htm", "USER=x&UPDATE_ACF=0&CODE=1111", "127.0.0.5");
    EXPECT_NE(waiting.body.find("Try again later"), std::string::npos) << waiting.body;
    EXPECT_EQ(Login("1111", "127.0.0.6").size(), 50u);
    Minutes(16);
    EXPECT_EQ(Login("1111", "127.0.0.5").size(), 50u);
}

TEST_F(SessionTest, RotatingGuessersKeepTheBudgetAndNeverLockAGoodUserOut) {
    // 50 guesses a second from 1, 40 and 200 rotating addresses for over two
    // budget windows, and a user who logs in once a second from another
    // address: every one of the user's logins goes through, the guessers get
    // the budget per window and one try for each address new to a window.
    constexpr int kSeconds = 130;
    const int windows = kSeconds / SessionControl::kBudgetSeconds + 1;
    for (int addresses : {1, 40, 200}) {
        gData.sessions = SessionControl();
        gData.sessions.ReadACF();
        int checked = 0, userIn = 0, guess = 0;
        for (int second = 0; second < kSeconds; ++second) {
            for (int i = 0; i < 50; ++i, ++guess) {
                int a = guess % addresses;
                std::string client = "10.1." + std::to_string(a / 250) + "." + std::to_string(a % 250 + 1);
                Reply r = Post("/htm_login.htm", "USER=x&UPDATE_ACF=0&CODE=9999", client);
                checked += r.body.find("Login failed.") != std::string::npos;
                plat::sim::clock_step_ms(20);
            }
            userIn += Login("2222", "127.0.0.9").size() == 50u;
        }
        EXPECT_EQ(userIn, kSeconds) << addresses << " guessing addresses";
        EXPECT_LE(checked, windows * SessionControl::kFailureBudget + windows * addresses) << addresses;
        if (addresses >= SessionControl::kFailureBudget) {
            EXPECT_GE(checked, SessionControl::kFailureBudget);
        }
    }
}

TEST_F(SessionTest, PastTheBudgetOnlyFailedAddressesWaitUnlessTooManyFailed) {
    SessionControl& t = gData.sessions;
    for (int i = 0; i < SessionControl::kFailureBudget; ++i) t.TrackFailedLoginCount(htonl(0x0A000100 + i), false);
    // A failed address waits, with the words for it; a fresh one is checked.
    Reply failed = Post("/htm_login.htm", "USER=x&UPDATE_ACF=0&CODE=1111", "10.0.1.3");
    EXPECT_NE(failed.body.find("Too many failed logins from this address."), std::string::npos) << failed.body;
    EXPECT_EQ(Login("1111", "127.0.0.7").size(), 50u);
    // Once the window's table of failing addresses is full nobody can be
    // told apart: every address waits, and is told why.
    for (int i = SessionControl::kFailureBudget; i < SessionControl::kBudgetAddresses; ++i)
        t.TrackFailedLoginCount(htonl(0x0A010000 + i), false);
    Reply full = Post("/htm_login.htm", "USER=x&UPDATE_ACF=0&CODE=1111", "127.0.0.8");
    EXPECT_NE(full.body.find("Too many failed logins from many addresses."), std::string::npos) << full.body;
    Minutes(1);
    EXPECT_EQ(Login("1111", "127.0.0.8").size(), 50u);
    EXPECT_EQ(Login("1111", "10.0.1.3").size(), 50u);

    // An address that waits keeps its entry however many others fail.
    uint32_t waiting = htonl(0x0A000201);
    for (int i = 0; i < 14; ++i) t.TrackFailedLoginCount(waiting, false);
    for (uint32_t a = 0; a < 2 * SessionControl::kTrackedAddresses; ++a) t.TrackFailedLoginCount(htonl(0x0A000300 + a), false);
    Minutes(2);  // the budget's window is over, the long wait is not
    EXPECT_TRUE(t.LoginDelayed(waiting));
    EXPECT_FALSE(t.LoginDelayed(htonl(0x0A0004FF)));
}

TEST_F(SessionTest, EveryAttemptLeavesOneAccessRecord) {
    Login("1111");
    Post("/htm_login.htm", "USER=averyveryverylongname&UPDATE_ACF=0&CODE=9", "127.0.0.7");
    std::vector<unsigned char> r = AccessRecords();
    ASSERT_GE(r.size(), 56u);
    auto le = [&](size_t at) { return r[at] | r[at + 1] << 8 | r[at + 2] << 16 | r[at + 3] << 24; };
    EXPECT_EQ(static_cast<int>(le(4)), -1);  // Ethernet
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&r[8])), "op");
    EXPECT_EQ(le(20), 1u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&r[28 + 8])), "averyveryve");
    EXPECT_EQ(le(28 + 20), 0u);
    in_addr a;
    memcpy(&a, &r[28 + 24], 4);
    EXPECT_EQ(std::string(inet_ntoa(a)), "127.0.0.7");
}

// Web logins and panel logins at once: the ring keeps every record.
TEST_F(SessionTest, ConcurrentWebAndPanelWritersLoseNoRecord) {
    constexpr int kEach = 60;
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kEach; ++i)
                Post("/htm_login.htm", "USER=w&UPDATE_ACF=0&CODE=1111", "127.0.2." + std::to_string(t + 1));
        });
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < kEach; ++i) access_log.Log(kConnectionFrontPanel, "panel", 1, 0);
        });
    for (auto& th : threads) th.join();
    LogWriter::Flush();
    EXPECT_EQ(access_log.Position(), 5 * kEach);
    std::vector<unsigned char> r = AccessRecords();
    ASSERT_GE(r.size(), 28u * 5 * kEach);
    int panel = 0, web = 0;
    for (int i = 0; i < 5 * kEach; ++i) {
        int type = static_cast<int>(r[i * 28 + 4] | r[i * 28 + 5] << 8 | r[i * 28 + 6] << 16 | r[i * 28 + 7] << 24);
        (type == kConnectionFrontPanel ? panel : web)++;
    }
    EXPECT_EQ(panel, 2 * kEach);
    EXPECT_EQ(web, 3 * kEach);
}

}  // namespace
}  // namespace webtest
