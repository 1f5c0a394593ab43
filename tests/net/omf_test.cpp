// The mailbox of a unit that sends its own messages: a failed send stays for
// a retry and counts its attempts, a sent one is logged once and freed.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/stat.h>

#include <cstring>
#include <sstream>
#include <vector>
#include "alarms/alarm_messages.h"
#include "net/omf.h"
#include "tests/net/mail_fixture.h"
#include "tests/support/test_support.h"

namespace {

class MailboxTest : public nettest::MailTest {
protected:
    void SetUp() override {
        MailTest::SetUp();
        SetMessageForwarder(nullptr);  // the real forwarding service
        Omf::slot_pause_ms = 0;
        omf_ = OmfService();
        ASSERT_NE(omf_, nullptr);
        omf_->Init();  // no dispatcher thread: the test makes its passes
        alarmlog.Clear();
        reportlog.Clear();
        omftmplog.Clear();
    }
    void TearDown() override {
        omf_->Init();
        Omf::slot_pause_ms = 100;
        MailTest::TearDown();
    }
    bool InMailbox(int slot) const {
        struct stat st{};
        return stat(("mbox/msg." + std::to_string(slot)).c_str(), &st) == 0;
    }
    Omf* omf_ = nullptr;
};

TEST_F(MailboxTest, AFailedAlarmMailIsTriedThreeTimesAndLoggedEachTime) {
    nettest::ScriptedSmtp refusing(std::map<std::string, std::string>{{"MAIL", "451 try later"}});
    MessageSender::smtp_port = refusing.port();
    Omf::OmfTmpMsgRec alarm{};
    alarm.type = 65;
    alarm.newAlarms.byte[15] = 1;
    ASSERT_EQ(CrtSysSumEmlMsg("Alarm", "See attachment", "HTML", 65, 1, &alarm), 0);
    EXPECT_FALSE(testsupport::file_exists("syssum.txt")) << "the mailbox holds the message now";
    ASSERT_TRUE(InMailbox(0));
    for (int pass = 1; pass <= 3; ++pass) {
        omf_->DispatchPass();
        auto log = alarmlog.Entries();
        ASSERT_EQ(log.size(), static_cast<size_t>(pass));
        EXPECT_EQ(log.back().result, -20);
        EXPECT_EQ(log.back().attempts, pass);
        EXPECT_EQ(log.back().kind, 0);
        EXPECT_EQ(log.back().interface, 'E');
        EXPECT_EQ(log.back().record.newAlarms.byte[15], 1);
        EXPECT_EQ(InMailbox(0), pass < 3) << pass;
        EXPECT_EQ(omf_->Slot(0).used, pass < 3 ? 'y' : 'n');
    }
    EXPECT_EQ(omf_->State(), 0);
    EXPECT_EQ(refusing.Delivered(), 0);

    // With the server taking mail: one attempt, one record, slot freed.
    nettest::ScriptedSmtp taking({});
    MessageSender::smtp_port = taking.port();
    ASSERT_EQ(CrtSysSumEmlMsg("Alarm", "See attachment", "HTML", 65, 1, &alarm), 0);
    omf_->DispatchPass();
    omf_->DispatchPass();
    EXPECT_EQ(taking.Delivered(), 1);
    auto log = alarmlog.Entries();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log.back().result, 0);
    EXPECT_EQ(log.back().attempts, 1);
    EXPECT_FALSE(InMailbox(0));
}

TEST_F(MailboxTest, ReportsAreLoggedByTypeAndATestReportIsTriedOnce) {
    nettest::ScriptedSmtp refusing(std::map<std::string, std::string>{{"RCPT", "550 no"}});
    MessageSender::smtp_port = refusing.port();
    Omf::OmfTmpMsgRec report{};
    ASSERT_EQ(CrtSysSumEmlMsg("(Test)Status report", "See attachment for report", "HTML", 84, 1, &report), 0);
    omf_->DispatchPass();
    ASSERT_EQ(reportlog.Entries().size(), 1u);
    EXPECT_EQ(reportlog.Entries()[0].type, 84);
    EXPECT_EQ(reportlog.Entries()[0].result, -94);
    EXPECT_FALSE(InMailbox(0)) << "a test report is not tried again";

    // A data-log report that went out takes its attachment copy with it.
    nettest::ScriptedSmtp taking({});
    MessageSender::smtp_port = taking.port();
    testsupport::write_file("report.csv", "01/02/24,1500\r\n");
    ASSERT_EQ(CrtDatalogEmlMsg("Datalog report", "See attachment for report", 1, &report), 0);
    omf_->DispatchPass();
    EXPECT_EQ(taking.Delivered(), 1);
    ASSERT_EQ(reportlog.Entries().size(), 2u);
    EXPECT_EQ(reportlog.Entries()[1].type, 68);
    EXPECT_EQ(reportlog.Entries()[1].result, 0);
    EXPECT_FALSE(testsupport::file_exists("report.csv"));
}

TEST_F(MailboxTest, SevenSlotsThenTheMailboxIsFull) {
    Omf::OmfTmpMsgRec r{};
    for (int i = 0; i < 7; ++i) ASSERT_EQ(CrtSysSumCellPhoneEmlMsg("s", "b", "TEXT", 65, 1, &r), 0) << i;
    EXPECT_EQ(CrtSysSumCellPhoneEmlMsg("s", "b", "TEXT", 65, 1, &r), -1);
    EXPECT_TRUE(testsupport::file_exists("syssum.txt")) << "the message stays with its creator";
    ASSERT_EQ(alarmlog.Entries().size(), 1u);
    EXPECT_EQ(alarmlog.Entries()[0].result, -1);
    for (int i = 0; i < 7; ++i) EXPECT_TRUE(InMailbox(i));
    // A file whose first line is not TYPE fails at every attempt.
    testsupport::write_file("mbox/msg.3", "SUBJ x \r\n");
    EXPECT_EQ(omf_->SendMessage(3), -2);
}

// The unit is killed at each step of handing its own alarm to its mailbox
// and of mailing it, then restarts: the alarm is mailed once (twice only when
// the kill falls between the server's 250 and the mark that follows it), or
// it is still with its creator, or its log says it failed; never gone
// without a trace.
TEST_F(MailboxTest, AKillAtAnyStepOfAHandOverOrItsMailingLosesNoMessage) {
    // Each killed child starts the log writer's thread.
    if (testsupport::threads_after_fork_unsupported()) GTEST_SKIP() << testsupport::kThreadsAfterForkSkip;
    GTEST_FLAG_SET(death_test_style, "fast");
    // The logs on disk, as the board keeps them: a restart reads them back.
    store_->acfset("Diagnostics", "TMsgLogSize", "20");
    store_->acfset("Diagnostics", "AlmLogSize", "20");
    static int kill_at;
    for (kill_at = Omf::kRecorded; kill_at <= Omf::kSlotFreed; ++kill_at) {
        SCOPED_TRACE(kill_at);
        unlink("syssum.txt");
        for (int i = 0; i < Omf::kSlots; ++i) unlink(("mbox/msg." + std::to_string(i)).c_str());
        unlink("mbox/slots");
        unlink("mbox/receipts");
        for (const char* log : {"Alm", "TMsg"})
            for (const char* end : {".log", ".bak", ".fp0", ".fp1"}) unlink((std::string(log) + end).c_str());
        alarmlog.Clear();
        omftmplog.Clear();
        omf_->Init();
        nettest::ScriptedSmtp server({});
        MessageSender::smtp_port = server.port();
        EXPECT_EXIT(
            {
                Omf::step_hook = [](int step) {
                    if (step == kill_at) _exit(9);
                };
                Omf::OmfTmpMsgRec alarm{};
                alarm.type = 65;
                alarm.newAlarms.byte[15] = 1;
                CrtSysSumEmlMsg("Alarm", "See attachment", "HTML", 65, 1, &alarm);
                OmfService()->DispatchPass();
                _exit(0);
            },
            ::testing::ExitedWithCode(9), "");
        omf_->Init();  // the restart
        for (int pass = 0; pass < Omf::kAttempts; ++pass) omf_->DispatchPass();
        const int mailed = server.Delivered();
        EXPECT_LE(mailed, kill_at == Omf::kServerTook ? 2 : 1);
        // The alarm log as the disk holds it, whichever run wrote it: the
        // result and the alarm byte of each record.
        std::vector<std::pair<int32_t, int>> log;
        std::string bytes = testsupport::read_file("Alm.log");
        for (size_t at = 0; at + 724 <= bytes.size(); at += 724) {
            int32_t time, result;
            memcpy(&time, &bytes[at], 4);
            memcpy(&result, &bytes[at + 720], 4);
            if (time != 0) log.emplace_back(result, bytes[at + 4 + 15]);
        }
        if (mailed > 0) {
            ASSERT_FALSE(log.empty()) << "a mailed alarm is logged";
            for (const auto& e : log) EXPECT_EQ(e.first, 0);
            EXPECT_EQ(log.back().second, 1);
        } else if (log.empty()) {
            EXPECT_TRUE(testsupport::file_exists("syssum.txt")) << "neither mailed, nor logged, nor kept";
        } else {
            EXPECT_NE(log.back().first, 0);
        }
        for (int i = 0; i < Omf::kSlots; ++i) EXPECT_EQ(omf_->Slot(i).used, 'n') << i;
        if (kill_at >= Omf::kHandedOver) {
            EXPECT_EQ(mailed, kill_at == Omf::kServerTook ? 2 : 1);
        }
    }
}

// A slave's message on the master, killed at each step of its mailing and
// its receipt: after the restart it is mailed once (twice only inside the
// window after the server's 250) and its slave is owed exactly one receipt,
// with the result the mail had.
TEST_F(MailboxTest, AKillAtAnyStepOfMailingASlavesMessageLeavesItOneReceipt) {
    GTEST_FLAG_SET(death_test_style, "fast");
    const uint32_t slave = inet_addr("10.77.0.2");
    Omf::OmfTmpMsgRec made{};
    ASSERT_EQ(CrtSysSumEmlMsg("Alarm", "See attachment", "HTML", 65, 1, &made), 0);
    const std::string content = testsupport::read_file("mbox/msg.0");
    ASSERT_FALSE(content.empty());
    static int kill_at;
    for (kill_at = Omf::kServerTook; kill_at <= Omf::kSlotFreed; ++kill_at) {
        SCOPED_TRACE(kill_at);
        for (int i = 0; i < Omf::kSlots; ++i) unlink(("mbox/msg." + std::to_string(i)).c_str());
        unlink("mbox/slots");
        unlink("mbox/receipts");
        omf_->Init();
        std::vector<int> open;
        std::string reply;
        omf_->MasterLine("NMSG syssum.txt", slave, reply, &open);
        ASSERT_EQ(open.size(), 1u);
        testsupport::write_file("mbox/msg." + std::to_string(open[0]), content);
        omf_->MasterLine("SMSG " + std::to_string(open[0]) + " syssum.txt", slave, reply, &open);
        nettest::ScriptedSmtp server({});
        MessageSender::smtp_port = server.port();
        EXPECT_EXIT(
            {
                Omf::step_hook = [](int step) {
                    if (step == kill_at) _exit(9);
                };
                OmfService()->DispatchPass();
                _exit(0);
            },
            ::testing::ExitedWithCode(9), "");
        omf_->Init();  // the restart
        for (int pass = 0; pass < Omf::kAttempts; ++pass) omf_->DispatchPass();
        EXPECT_EQ(server.Delivered(), kill_at == Omf::kServerTook ? 2 : 1);
        EXPECT_EQ(omf_->ReceiptsWaiting(), 1u);
        // peer, queued, tries, then the receipt: MSRC and nine numbers.
        std::istringstream owed(testsupport::read_file("mbox/receipts"));
        std::string peer, queued, tries, verb;
        long long v[9] = {};
        owed >> peer >> queued >> tries >> verb;
        for (auto& x : v) owed >> x;
        EXPECT_EQ(verb, "MSRC");
        EXPECT_EQ(v[6], 0) << "its result: sent";
        EXPECT_EQ(v[8], open[0]);
        for (int i = 0; i < Omf::kSlots; ++i) EXPECT_EQ(omf_->Slot(i).used, 'n') << i;
    }
}

}  // namespace
