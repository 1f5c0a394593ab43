// The manual dial-up screen without a modem thread: its texts, the
// requests its buttons leave for the modem thread, and the last dial-up
// address and date read while the modem thread replaces them.
#include <atomic>
#include <string>
#include <thread>

#include "core/globals.h"
#include "net/ppp_manager.h"
#include "panel/service/dial_isp_screen.h"
#include "tests/panel/service/comm_fixture.h"

namespace {

enum : WORD { kCancel = 1601, kDateLine = 1602, kLogOff = 1605, kAddressLine = 1606, kStatusLine = 1608, kDialIsp = 1611 };
constexpr int W = W_DIAL_ISP;

TEST(DialTextsTest, StatusLineAndDateLine) {
    struct Case {
        int status, left, timeout;
        const char* text;
    } cases[] = {
        {0, 0, 600, "Off-Line"},
        {3, 0, 600, "Connecting to ISP"},
        {12, 0, 600, "Carrier Detect Dropped"},
        {17, 583, 600, "Timeout in 583 Sec."},
        {17, 0, 600, "Timeout in 600 Sec."},
        {17, -4, 900, "Timeout in 900 Sec."},
        {22, 583, 600, "Manual Dialup"},
        {23, 0, 600, "Manual Logoff"},
        {39, 0, 600, "Authentication Failure"},
        {40, 0, 600, ""},
        {-1, 0, 600, ""},
        {1 << 30, 0, 600, ""},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(DialStatusText(c.status, c.left, c.timeout).c_str(), c.text) << c.status;
    struct Date {
        const char* stored;
        const char* shown;
    } dates[] = {
        {"12-25-26 13:45:10", "12-25-26 13:45"},
        {"12-25-26 13:45:1", "12-25-26 13:45"},
        {"12-25-26 13:45", ""},
        {"", ""},
    };
    for (const Date& d : dates) EXPECT_STREQ(DialDateText(String(d.stored)).c_str(), d.shown) << d.stored;
}

class DialScreenTest : public CommPanelTest {
protected:
    void SetUp() override {
        CommPanelTest::SetUp();
        Reset();
        giTimeLeft = 0;
        giModemConnectionTimeOut = 600;
        PublishLastDial("10.64.0.2", "12-25-26 13:45:10");
        // In from the communications screen, as the operator comes.
        Open(W_COMMUNICATIONS);
        FocusOn(W_COMMUNICATIONS, 615);
        Key(PK_CR);
    }
    void TearDown() override {
        Reset();
        PublishLastDial("", "");
        CommPanelTest::TearDown();
    }
    static void Reset() {
        CPPPManager& m = PPPManager;
        m.startRequest = m.stopRequest = m.manualDial = m.linkUp = 0;
        SetModemStatus(kMsOffLine);
    }
    void Press(WORD id) {
        FocusOn(W, id);
        Key(PK_CR);
    }
    std::string Status() { return Text(W, kStatusLine); }
};

TEST_F(DialScreenTest, ButtonsLeaveRequestsAndTheLinesFollowTheModemThread) {
    ASSERT_EQ(Front(), W);
    EXPECT_EQ(TabWalk(), (std::vector<std::string>{"#1611", "#1605", "#1601"}));
    EXPECT_EQ(Status(), "Off-Line");
    EXPECT_EQ(Text(W, kAddressLine), "10.64.0.2");
    EXPECT_EQ(Text(W, kDateLine), "12-25-26 13:45");

    Press(kDialIsp);
    EXPECT_EQ(ModemStatusWord(), kMsManualDialup);
    EXPECT_EQ(PPPManager.startRequest.load(), 1);
    EXPECT_EQ(PPPManager.manualDial.load(), 1);
    Period();
    EXPECT_EQ(Status(), "Manual Dialup");
    // Again before the link is up: the request is repeated.
    SetModemStatus(3);
    Press(kDialIsp);
    EXPECT_EQ(ModemStatusWord(), kMsManualDialup);

    // The modem thread's states, the count-down and the new connection.
    SetModemStatus(kMsConnected);
    PPPManager.linkUp = 1;
    PPPManager.startRequest = 0;
    giTimeLeft = 583;
    PublishLastDial("10.64.7.7", "12-26-26 09:05:59");
    Period();
    EXPECT_EQ(Status(), "Timeout in 583 Sec.");
    EXPECT_EQ(Text(W, kAddressLine), "10.64.7.7");
    EXPECT_EQ(Text(W, kDateLine), "12-26-26 09:05");
    // With the link up "DialISP" changes nothing.
    Press(kDialIsp);
    EXPECT_EQ(ModemStatusWord(), kMsConnected);
    EXPECT_EQ(PPPManager.startRequest.load(), 0);

    Press(kLogOff);
    EXPECT_EQ(ModemStatusWord(), kMsManualLogoff);
    EXPECT_EQ(PPPManager.stopRequest.load(), 1);
    Period();
    EXPECT_EQ(Status(), "Manual Logoff");
    // Also without a link.
    PPPManager.linkUp = 0;
    PPPManager.stopRequest = 0;
    SetModemStatus(kMsOffLine);
    Press(kLogOff);
    EXPECT_EQ(PPPManager.stopRequest.load(), 1);
    // Words outside the table show nothing.
    SetModemStatus(77);
    Period();
    EXPECT_EQ(Status(), "");

    Press(kCancel);
    EXPECT_EQ(Front(), W_COMMUNICATIONS);
}

// The modem thread replaces the address and date after each connection
// while the panel refreshes: every refresh shows one whole pair.
TEST_F(DialScreenTest, TheLastDialIsReadWholeWhileTheModemThreadReplacesIt) {
    const std::string shortIp = "10.64.0.2", longIp = "172.31.255.254";
    std::atomic<bool> stop{false};
    std::thread modem([&] {
        for (int i = 0; i < 200000 && !stop; ++i) {
            if (i % 2) PublishLastDial(shortIp.c_str(), "12-25-26 13:45:10");
            else PublishLastDial(longIp.c_str(), "01-02-27 08:09:59 and a longer tail");
        }
    });
    auto* screen = static_cast<P16_Dial_ISP*>(Win[W]);
    int torn = 0;
    for (int i = 0; i < 3000; ++i) {
        screen->UpdateLiveData();
        std::string ip = Text(W, kAddressLine), date = Text(W, kDateLine);
        bool whole = (ip == shortIp && date == "12-25-26 13:45") ||
                     (ip == longIp && date == "01-02-27 08:09 and a longer tail");
        if (!whole) ++torn;
    }
    stop = true;
    modem.join();
    EXPECT_EQ(torn, 0);
}

}  // namespace
