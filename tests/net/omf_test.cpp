// The mailbox of a unit that sends its own messages: a failed send stays for
// a retry and counts its attempts, a sent one is logged once and freed.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "alarms/alarm_messages.h"
#include "net/omf.h"
#include "tests/net/mail_fixture.h"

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

}  // namespace
