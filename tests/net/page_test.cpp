// Pages through the simulated modem: the dial string, the modem's answer as
// the page's result, the hang-up; and the modem hand-over's bounds.
#include <gtest/gtest.h>

#include "net/connection_manager.h"
#include "net/message_sender.h"
#include "net/message_services.h"
#include "tests/net/dialup_fixture.h"

namespace {

class PageTest : public nettest::DialupTest {
protected:
    void SetUp() override {
        DialupTest::SetUp();
        DialStore("PrimaryPagerNum=5551234\nSecondaryPagerNum=\nPrimaryPIN=42\nControllerPhoneNum=555;0100\n"
                  "ControllerID=7\nPrimaryPINDelay=5\nEthernetIPAddr=127.0.0.1\n");
        SetMessageForwarder([](const char* path, Omf::OmfTmpMsgRec*) { return rename(path, "page.msg") ? -2 : 0; });
        Omf::OmfTmpMsgRec r{};
        ASSERT_EQ(CrtPagerMsg(5, 10, 1, &r), 0);
    }
    void TearDown() override {
        PPPManager.CloseModemPort();
        SetMessageForwarder(nullptr);
        InternetConnectionManager::port_wait_seconds = 130;
        DialupTest::TearDown();
    }
    int Page() {
        FILE* f = fopen("page.msg", "rb");
        if (!f) return 1;
        char line[256];
        if (!fgets(line, sizeof line, f)) return 1;  // TYPE, read by the dispatcher
        unsigned long sender = 0;
        int r = ms.SendPageMessage(f, &sender);
        fclose(f);
        EXPECT_EQ(sender, inet_addr("127.0.0.1"));
        return r;
    }
};

TEST_F(PageTest, TheModemsAnswerIsThePagesResult) {
    const char* const kModemsOwn = "";  // what the simulated modem answers unscripted
    struct {
        const char* reply;  // to the dial command; null: no reply at all
        int result;
    } rows[] = {{kModemsOwn, 0},     {"OK", 0},           {"BUSY", kPageBusy},
                {"NO DIALTONE", kPageNoDialTone}, {"NO ANSWER", kPageNoAnswer}, {"ERROR", kPageModemError},
                {nullptr, kPageNoReply}};
    for (const auto& row : rows) {
        Modem();
        ASSERT_TRUE(modem_->ok());
        ASSERT_TRUE(PPPManager.port.Open("/dev/modem", 38400));
        if (!row.reply)
            modem_->Silent(true);
        else if (row.reply != kModemsOwn)
            modem_->Script("ATDT", row.reply);
        EXPECT_EQ(Page(), row.result) << (!row.reply ? "(silence)" : row.reply == kModemsOwn ? "(unscripted)" : row.reply);
        // PIN delay 5 s: three pauses after the number, three after the PIN.
        EXPECT_TRUE(modem_->Seen("ATDT5551234,,,42,,,55501007;")) << testing::PrintToString(modem_->Commands());
        // The stand-in modem reads the hang-up on its own thread.
        if (row.reply) {
            EXPECT_TRUE(nettest::WaitUntil([&] { return modem_->Seen("ATH0"); }, 30))
                << testing::PrintToString(modem_->Commands());
        }
        PPPManager.CloseModemPort();
        modem_.reset();
    }
}

TEST_F(PageTest, FaultyPageFilesAndDialStringsAreRefused) {
    struct {
        const char* file;
        int result;
    } rows[] = {
        {"MSTY Alarm \r\nNUMB 1;2 \r\n", -13},
        {"MSTY Alarm \r\nFRIP \r\n", -12},
        {"MSTY Alarm \r\nFRIP 1.2.3.4 \r\nPGPN 1 \r\n", -76},
        {"MSTY Alarm \r\nFRIP 1.2.3.4 \r\nNUMB ; \r\n", -77},
        {"MSTY Alarm \r\nFRIP 1.2.3.4 \r\nNUMB 5;6 \r\nIDEN 1 \r\n", -78},
        {"MSTY Alarm \r\nFRIP 1.2.3.4 \r\nNUMB 5;6 \r\nPGPN 1;2 \r\nPNDL 1 \r\n", -79},
        {"MSTY Alarm \r\nFRIP 1.2.3.4 \r\nNUMB 5;6 \r\nPGPN 1;2 \r\nIDEN 3 \r\nDLCD 1 \r\n", -80},
        {"MSTY Alarm \r\nFRIP 1.2.3.4 \r\nNUMB 5;6 \r\nPGPN 1;2 \r\nIDEN 3 \r\nPNDL 1 \r\nDLHG 1 \r\n", -81},
        {"MSTY Alarm \r\nFRIP 1.2.3.4 \r\nNUMB 5;6 \r\nPGPN 1;2 \r\nIDEN 3 \r\nPNDL 1 \r\nDLCD 1 \r\n", -82},
        {"MSTY Alarm \r\nFRIP 1.2.3.4 \r\nNUMB 5;6 \r\nPGPN 1;2 \r\nIDEN 3 \r\nPNDL 190 \r\nDLCD 1 \r\nDLHG 1 \r\n",
         kPageTooLong},
        // Modem commands in the number never reach the modem.
        {"MSTY Alarm \r\nFRIP 1.2.3.4 \r\nNUMB 5&F1;6 \r\nPGPN 1;2 \r\nIDEN 3 \r\nPNDL 1 \r\nDLCD 1 \r\nDLHG 1 \r\n",
         -77},
    };
    for (const auto& row : rows) {
        FILE* f = fmemopen(const_cast<char*>(row.file), strlen(row.file), "rb");
        unsigned long sender = 0;
        EXPECT_EQ(ms.SendPageMessage(f, &sender), row.result) << row.file;
        fclose(f);
    }
}

TEST_F(PageTest, WithoutAModemOrADialServerThePagingSetUpFailsInBoundedTime) {
    Store("[Hardware]\nModem_present=no\n");
    EXPECT_FALSE(ic_mgr.ModemSetupForPaging());
    // A modem, but nobody listening for rings: nobody hands it over.
    Store("[Hardware]\nModem_present=yes\n");
    InternetConnectionManager::port_wait_seconds = 20;
    PPPManager.ringWait = 0;
    EXPECT_FALSE(ic_mgr.ModemSetupForPaging());
    EXPECT_EQ(PPPManager.hold.load(), 0);
    // E-mail over Ethernet never needs the modem.
    EXPECT_TRUE(ic_mgr.BringUpConnection('E'));
    ic_mgr.BringDownConnection('E');
    EXPECT_EQ(PPPManager.startRequest.load(), 0);
    EXPECT_EQ(PPPManager.users.load(), -1);
}

}  // namespace
