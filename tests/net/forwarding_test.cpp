// Message forwarding as a master takes it (offers, reservations, the
// confirmation), receipts as a slave takes them, and the dispatcher's
// wake-ups over many hand-overs.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <random>
#include <sstream>
#include <thread>

#include "core/log_writer.h"
#include "net/addm.h"
#include "net/fsu.h"
#include "net/message_services.h"
#include "net/omf.h"
#include "platform/sim/sim_clock.h"
#include "tests/net/datagram_layout.h"
#include "tests/net/dialup_fixture.h"
#include "tests/net/heard_master.h"
#include "tests/net/loopback.h"
#include "tests/net/mail_fixture.h"

namespace {

class ForwardingTest : public nettest::MailTest {
protected:
    void SetUp() override {
        MailTest::SetUp();
        SetMessageForwarder(nullptr);
        Omf::slot_pause_ms = 0;
        service_mgr.Slot(ServiceMgr::ADDM)->Init();
        omf_ = OmfService();
        omf_->Init();
        alarmlog.Clear();
        reportlog.Clear();
        omftmplog.Clear();
    }
    // A slave hands over a message the master cannot read, so each send of
    // it fails: its slot, or -1 when none was given.
    int TakeUnreadableMessageFrom(uint32_t slave) {
        std::vector<int> open;
        std::string reply;
        omf_->MasterLine("NMSG syssum.txt", slave, reply, &open);
        if (open.size() != 1u) return -1;
        testsupport::write_file("mbox/msg." + std::to_string(open[0]), "NOT A MESSAGE\r\n");
        omf_->MasterLine("SMSG " + std::to_string(open[0]) + " syssum.txt", slave, reply, &open);
        return open[0];
    }
    void TearDown() override {
        omf_->Init();
        Omf::slot_pause_ms = 100;
        MailTest::TearDown();
    }
    std::string Say(const std::string& line, uint32_t peer, bool* go_on = nullptr) {
        std::string reply;
        bool more = omf_->MasterLine(line, peer, reply);
        if (go_on) *go_on = more;
        return reply;
    }
    void SmtpPeerFixture() { peer_ = std::make_unique<testsupport::SmtpPeer>(dir_ + "/mail", std::vector<std::string>{}); }
    std::unique_ptr<testsupport::SmtpPeer> peer_;
    Omf* omf_ = nullptr;
    const uint32_t slave_ = inet_addr("10.77.0.2"), other_ = inet_addr("10.77.0.3");
};

TEST_F(ForwardingTest, EightOffersGetSevenSlotsAndASlotIsFreedAfterItsTime) {
    auto slave = [](int i) { return inet_addr(("10.77.0." + std::to_string(10 + i)).c_str()); };
    // Slaves that proved themselves: the last slots are theirs too.
    Nlt* list = static_cast<Addm*>(service_mgr.Slot(ServiceMgr::ADDM))->Table();
    for (int i = 0; i < 8; ++i) list->Prove(slave(i));
    list->Prove(other_);
    for (int i = 0; i < 7; ++i) {
        std::string reply = Say("NMSG syssum.txt", slave(i));
        EXPECT_EQ(reply.compare(0, 7, "OSND " + std::to_string(i) + " "), 0) << reply;
        EXPECT_EQ(reply.substr(reply.size() - 13), " syssum.txt\r\n") << reply;
    }
    bool go_on = true;
    EXPECT_EQ(Say("NMSG syssum.txt", slave(7), &go_on), "FERR -1\r\n");
    EXPECT_FALSE(go_on);
    // A reservation that is never confirmed ends after 1080 s.
    plat::sim::clock_jump(1081);
    EXPECT_EQ(Say("NMSG message.txt", other_).compare(0, 7, "OSND 0 "), 0);
}

// One slave holds no more than its share of the mailbox, and an offer it
// leaves unconfirmed frees its slot when its connection ends.
TEST_F(ForwardingTest, ASlaveHoldsOnlyItsShareOfSlotsAndOnlyWhileItsOfferLasts) {
    std::vector<int> open;
    std::string reply;
    for (int i = 0; i < Omf::kReservationsPerPeer; ++i) {
        EXPECT_TRUE(omf_->MasterLine("NMSG syssum.txt", slave_, reply, &open));
        EXPECT_EQ(reply.compare(0, 5, "OSND "), 0) << reply;
    }
    EXPECT_FALSE(omf_->MasterLine("NMSG syssum.txt", slave_, reply, &open));
    EXPECT_EQ(reply, "FERR -1\r\n");
    EXPECT_EQ(Say("NMSG syssum.txt", other_).compare(0, 5, "OSND "), 0) << "another slave still gets a slot";
    ASSERT_EQ(open.size(), static_cast<size_t>(Omf::kReservationsPerPeer));
    // The first offer is stored and confirmed, the second left open.
    testsupport::write_file("mbox/msg." + std::to_string(open[0]), "TYPE EMAIL \r\n");
    testsupport::write_file("mbox/msg." + std::to_string(open[1]), "TYPE EMAIL \r\n");
    EXPECT_FALSE(omf_->MasterLine("SMSG " + std::to_string(open[0]) + " syssum.txt", slave_, reply, &open));
    ASSERT_EQ(open.size(), 1u);
    int left = open[0];
    omf_->ReleaseReservation(left, other_);
    EXPECT_EQ(omf_->Slot(left).used, 'y') << "only its own slave frees it";
    omf_->ReleaseReservation(left, slave_);
    EXPECT_EQ(omf_->Slot(left).used, 'n');
    EXPECT_FALSE(testsupport::file_exists("mbox/msg." + std::to_string(left)));
    EXPECT_NE(omf_->Slot(0).pendingTime, 0) << "the confirmed message stays";
    EXPECT_EQ(Say("NMSG syssum.txt", slave_).compare(0, 5, "OSND "), 0) << "its share is free again";
}

// A slave holds at most three slots, open and confirmed together, and
// listed addresses that never proved themselves (1, 4 or 31 of them) leave
// the last two slots to the slaves that did.
TEST_F(ForwardingTest, NoSlaveAndNoCrowdOfStrangersTakesTheWholeMailbox) {
    Nlt* list = static_cast<Addm*>(service_mgr.Slot(ServiceMgr::ADDM))->Table();
    for (int strangers : {1, 4, 31}) {
        SCOPED_TRACE(strangers);
        for (int i = 0; i < Omf::kSlots; ++i) unlink(("mbox/msg." + std::to_string(i)).c_str());
        unlink("mbox/slots");
        omf_->Init();
        list->Prove(slave_);
        list->Prove(other_);
        std::vector<int> open;
        std::string reply;
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(omf_->MasterLine("NMSG syssum.txt", slave_, reply, &open)) << reply;
            testsupport::write_file("mbox/msg." + std::to_string(open.back()), "TYPE EMAIL \r\n");
            omf_->MasterLine("SMSG " + std::to_string(open.back()) + " syssum.txt", slave_, reply, &open);
            EXPECT_NE(omf_->Slot(i).pendingTime, 0);
        }
        EXPECT_EQ(Say("NMSG syssum.txt", slave_), "FERR -1\r\n") << "three confirmed are its share";
        int held = 0;
        for (int s = 0; s < strangers; ++s)
            for (int offer = 0; offer < 3; ++offer)
                held += Say("NMSG syssum.txt", inet_addr(("10.77.1." + std::to_string(s + 1)).c_str()))
                            .compare(0, 5, "OSND ") == 0;
        EXPECT_LE(held, Omf::kSlots - 3 - 2);
        EXPECT_EQ(Say("NMSG syssum.txt", other_).compare(0, 5, "OSND "), 0) << "a proven slave still gets a slot";
    }
}

// A name longer than a peer's line is cut in the echo, so the line fits.
TEST_F(ForwardingTest, TheOfferEchoFitsAPeersLine) {
    std::string reply = Say("NMSG " + std::string(295, 'n'), slave_);
    EXPECT_EQ(reply.compare(0, 5, "OSND "), 0) << reply;
    EXPECT_LE(reply.size(), 63u);
    EXPECT_EQ(reply.substr(reply.size() - 4), "nn\r\n");
}

TEST_F(ForwardingTest, OnlyTheStoredMessageOfTheSlaveThatReservedItIsConfirmed) {
    ASSERT_EQ(Say("NMSG syssum.txt", slave_).compare(0, 7, "OSND 0 "), 0);
    struct {
        const char* line;
        uint32_t peer;
    } refused[] = {
        {"SMSG 0 syssum.txt", slave_},   // nothing stored yet
        {"SMSG", slave_},                // no slot
        {"SMSG abc syssum.txt", slave_}, // not a number
        {"SMSG 9 syssum.txt", slave_},   // no such slot
        {"SMSG 1 syssum.txt", slave_},   // not reserved
    };
    for (const auto& r : refused) {
        bool go_on = true;
        EXPECT_EQ(Say(r.line, r.peer, &go_on), "") << r.line;
        EXPECT_FALSE(go_on) << r.line;
        EXPECT_EQ(omf_->Slot(0).pendingTime, 0) << r.line;
    }
    EXPECT_FALSE(omf_->StoreAllowed(0, other_)) << "another peer may not store into it";
    EXPECT_TRUE(omf_->StoreAllowed(0, slave_));
    testsupport::write_file("mbox/msg.0", "TYPE EMAIL \r\n");
    EXPECT_EQ(Say("SMSG 0 syssum.txt", other_), "");
    EXPECT_EQ(omf_->Slot(0).pendingTime, 0);
    EXPECT_EQ(Say("SMSG 0 syssum.txt", slave_), "");
    EXPECT_NE(omf_->Slot(0).pendingTime, 0);
    EXPECT_FALSE(omf_->StoreAllowed(0, slave_)) << "a pending message is not overwritten";
    // Garbage and receipts on a forwarding connection change nothing.
    bool go_on = false;
    EXPECT_EQ(Say("MSRC 1 2 3 4 5 6 7 8 9", slave_, &go_on), "");
    EXPECT_TRUE(go_on);
    EXPECT_EQ(Say("NMSG", slave_, &go_on), "");
    EXPECT_FALSE(go_on);
}

TEST_F(ForwardingTest, AReceiptIsLoggedOnlyWhenItNamesAMessageOfThisUnit) {
    Omf::OmfTmpMsgRec made{};
    made.time = 1700000000;
    made.masterSlot = 3;
    made.type = 65;
    made.newAlarms.byte[15] = 1;
    omftmplog.Update(&made);
    Omf::OmfTmpMsgRec report{};
    report.time = 1700000100;
    report.masterSlot = 4;
    report.type = 68;
    omftmplog.Update(&report);
    testsupport::write_file("report.csv", "x");
    const char* ignored[] = {
        "",
        "garbage",
        "MSRC 1700000000 1700000050 65 0 69 1 0 33574154 \r\n",       // eight numbers
        "MSRC 1700000000 1700000050 65 0 69 1 0 33574154 9 \r\n",     // no such slot
        "MSRC 1700000001 1700000050 65 0 69 1 0 33574154 3 \r\n",     // unknown message
        "MSRC 1700000000 1700000050 65 0 69 x 0 33574154 3 \r\n",     // not a number
        "OSND 1700000000 1700000050 65 0 69 1 0 33574154 3 \r\n",     // not a receipt
    };
    for (const char* r : ignored) EXPECT_FALSE(omf_->LogReceipt(r)) << r;
    EXPECT_TRUE(alarmlog.Entries().empty());
    ASSERT_TRUE(omf_->LogReceipt("MSRC 1700000000 1700000050 65 0 69 2 -20 33574154 3 \r\n"));
    ASSERT_EQ(alarmlog.Entries().size(), 1u);
    auto e = alarmlog.Entries()[0];
    EXPECT_EQ(e.time, 1700000050);
    EXPECT_EQ(e.interface, 'E');
    EXPECT_EQ(e.attempts, 2);
    EXPECT_EQ(e.result, -20);
    EXPECT_EQ(e.record.newAlarms.byte[15], 1);
    // A data-log report that went out takes its attachment copy with it.
    ASSERT_TRUE(omf_->LogReceipt("MSRC 1700000100 1700000150 68 0 69 1 0 33574154 4 \r\n"));
    ASSERT_EQ(reportlog.Entries().size(), 1u);
    EXPECT_EQ(reportlog.Entries()[0].type, 68);
    EXPECT_FALSE(testsupport::file_exists("report.csv"));
}

// What the mailbox took over outlives a restart of its unit: a pending
// message stays to be sent; one that cannot be sent any more (its file went,
// or it was stored but never confirmed) is reported to its creator as a
// failed attempt, and only once.
TEST_F(ForwardingTest, AMessageTakenOverOutlivesARestart) {
    Omf::OmfTmpMsgRec own{};
    ASSERT_EQ(CrtSysSumCellPhoneEmlMsg("Status", "b", "TEXT", 83, 1, &own), 0);
    const int mine = static_cast<int>(own.masterSlot);
    std::vector<int> open;
    std::string reply;
    omf_->MasterLine("NMSG syssum.txt", slave_, reply, &open);
    ASSERT_EQ(open.size(), 1u);
    const int kept = open[0];
    testsupport::write_file("mbox/msg." + std::to_string(kept), "TYPE EMAIL \r\n");
    omf_->MasterLine("SMSG " + std::to_string(kept) + " syssum.txt", slave_, reply, &open);
    omf_->MasterLine("NMSG syssum.txt", other_, reply, &open);
    ASSERT_EQ(open.size(), 1u);
    const int unconfirmed = open[0];
    testsupport::write_file("mbox/msg." + std::to_string(unconfirmed), "TYPE EMAIL \r\n");
    unlink(("mbox/msg." + std::to_string(mine)).c_str());
    const Omf::OmfMsgRec before = omf_->Slot(kept);

    omf_->Init();  // the restart
    Omf::OmfMsgRec after = omf_->Slot(kept);
    EXPECT_EQ(after.used, 'y');
    EXPECT_EQ(after.pendingTime, before.pendingTime);
    EXPECT_EQ(after.receiveTime, before.receiveTime);
    EXPECT_TRUE(testsupport::file_exists("mbox/msg." + std::to_string(kept)));
    EXPECT_FALSE(omf_->StoreAllowed(kept, slave_));
    EXPECT_EQ(omf_->Slot(unconfirmed).used, 'n');
    EXPECT_FALSE(testsupport::file_exists("mbox/msg." + std::to_string(unconfirmed)));
    EXPECT_EQ(omf_->Slot(mine).used, 'n');
    EXPECT_EQ(omf_->ReceiptsWaiting(), 1u) << "the unconfirmed offer's slave is told";
    ASSERT_EQ(reportlog.Entries().size(), 1u) << "this unit's own lost message";
    EXPECT_NE(reportlog.Entries()[0].result, 0);
    EXPECT_EQ(reportlog.Entries()[0].attempts, Omf::kAttempts);

    omf_->Init();  // and again: nothing new to report, the receipt still owed
    EXPECT_EQ(omf_->Slot(kept).used, 'y');
    EXPECT_EQ(omf_->ReceiptsWaiting(), 1u);
    EXPECT_EQ(reportlog.Entries().size(), 1u);

    // A damaged table keeps nothing and harms nothing.
    testsupport::write_file("mbox/slots", "x y z\n9 1 2 3 4 5 6 7 8 9\n" + std::to_string(kept) + " 1 2\n");
    omf_->Init();
    for (int i = 0; i < Omf::kSlots; ++i) EXPECT_EQ(omf_->Slot(i).used, 'n') << i;
    EXPECT_FALSE(testsupport::file_exists("mbox/msg." + std::to_string(kept)));
}

// The dispatcher hands a slave's receipt to the receipt sender and goes on
// with the next message: a slave that does not answer never holds up mail.
TEST_F(ForwardingTest, TheDispatcherLeavesReceiptsToTheReceiptSender) {
    const uint32_t slave = inet_addr("127.0.0.2");
    Omf::port = nettest::FreePort();  // nothing answers there
    const int slot = TakeUnreadableMessageFrom(slave);
    ASSERT_GE(slot, 0);
    omf_->DispatchPass();
    EXPECT_EQ(omf_->ReceiptsWaiting(), 1u);
    EXPECT_EQ(omf_->Slot(slot).attempts, 2) << "the failed attempt counts";
    Omf::port = 9003;
}

// The record of a made message keeps the old alarm image at 12 and the new
// one at 296, in its log file too, and reads back from there the same way.
TEST_F(ForwardingTest, TheMadeMessageRecordHoldsTheOldImageFirst) {
    store_->acfset("Diagnostics", "TMsgLogSize", "5");
    OpenMessageLogs(false);
    Omf::OmfTmpMsgRec made{};
    made.time = 1700000000;
    made.masterSlot = 2;
    made.type = 65;
    made.oldAlarms.byte[3] = 7;
    made.newAlarms.byte[15] = 1;
    omftmplog.Update(&made);
    LogWriter::Flush();
    std::string bytes = testsupport::read_file("TMsg.log");
    ASSERT_EQ(bytes.size(), 716u);
    EXPECT_EQ(bytes[12 + 3], 7);
    EXPECT_EQ(bytes[296 + 15], 1);
    EXPECT_EQ(bytes[12 + 15], 0);
    omftmplog.Clear();  // made before a restart: only the file has it
    Omf::OmfTmpMsgRec found{};
    long time = 1700000000;
    int slot = 2;
    ASSERT_TRUE(omftmplog.FindRec(&found, &time, &slot));
    EXPECT_EQ(found.oldAlarms.byte[3], 7);
    EXPECT_EQ(found.newAlarms.byte[15], 1);
}

// A hundred hand-overs at random moments, each while the dispatcher may be
// busy with the last: every one is mailed once.
TEST_F(ForwardingTest, EveryHandOverIsMailedOnceWhateverItsMoment) {
    mkdir((dir_ + "/mail").c_str(), 0700);
    SmtpPeerFixture();
    if (!peer_->port()) GTEST_SKIP() << "aiosmtpd (python3-aiosmtpd) is not installed";
    MessageSender::smtp_port = peer_->port();
    Omf::port = nettest::FreePort();
    omf_->QmStart();
    std::mt19937 random(7);
    std::uniform_int_distribution<int> pause(500, 3000);
    constexpr int kMessages = 100;
    int handed = 0;
    for (int i = 0; i < kMessages; ++i) {
        std::string subject = "Status " + std::to_string(i);
        Omf::OmfTmpMsgRec r{};
        // The mailbox has seven slots: a full one is tried again, as the
        // report handler does.
        for (int attempt = 0; attempt < 200; ++attempt) {
            if (CrtSysSumCellPhoneEmlMsg(subject.c_str(), "b", "TEXT", 83, 1, &r) == 0) {
                ++handed;
                break;
            }
            Sleep(500);
        }
        Sleep(static_cast<unsigned long>(pause(random)) / 20);  // on the simulated clock's scale
    }
    EXPECT_EQ(handed, kMessages);
    EXPECT_TRUE(nettest::WaitUntil([&] { return peer_->Count() >= kMessages; }, 300)) << peer_->Count();
    std::vector<int> seen(kMessages, 0);
    for (int n = 1; n <= peer_->Count(); ++n) {
        std::string mail = peer_->Mail(n);
        size_t at = mail.find("Subject: Status ");
        ASSERT_NE(at, std::string::npos);
        int i = atoi(mail.c_str() + at + 16);
        ASSERT_TRUE(i >= 0 && i < kMessages);
        ++seen[static_cast<size_t>(i)];
    }
    for (int i = 0; i < kMessages; ++i) EXPECT_EQ(seen[static_cast<size_t>(i)], 1) << i;
    omf_->QmStop();
    Omf::port = 9003;
}

}  // namespace

namespace {

// A receipt line sent to the unit's receipt port from the given address.
void SendReceiptFrom(const char* from, const std::string& line) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = inet_addr(from);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    a.sin_addr.s_addr = inet_addr("127.0.0.1");
    a.sin_port = htons(static_cast<uint16_t>(Omf::port));
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    send(fd, line.data(), line.size(), MSG_NOSIGNAL);
    close(fd);
}

TEST_F(ForwardingTest, ASlaveTakesReceiptsFromItsMasterAlone) {
    Store(nettest::UnitIni("S"));
    auto* addm = static_cast<Addm*>(service_mgr.Slot(ServiceMgr::ADDM));
    addm->Init();
    ASSERT_TRUE(addm->IsQmSlave());
    nettest::HearMaster(addm, "127.0.0.2");
    ASSERT_EQ(addm->QmMasterAddress(), inet_addr("127.0.0.2"));
    Omf::OmfTmpMsgRec made{};
    made.time = 1700000000;
    made.masterSlot = 2;
    made.type = 83;
    omftmplog.Update(&made);
    Omf::port = nettest::FreePort();
    omf_->Init();
    omf_->QmStart();
    const std::string receipt = "MSRC 1700000000 1700000050 83 0 69 1 0 16777343 2 \r\n";
    int tries = 0;
    // Anyone else: nothing logged.
    while (tries++ < 50 && reportlog.Entries().empty()) {
        int probe = nettest::ConnectLoopback(Omf::port);
        if (probe >= 0) {
            close(probe);
            break;
        }
        Sleep(100);
    }
    // The listener takes one sender after the other: once the master's
    // receipt is logged, the two before it were turned away or logged too.
    SendReceiptFrom("127.0.0.1", receipt);
    SendReceiptFrom("127.0.0.3", receipt);
    SendReceiptFrom("127.0.0.2", receipt);
    EXPECT_TRUE(nettest::WaitUntil([] { return !reportlog.Entries().empty(); }, 20));
    ASSERT_EQ(reportlog.Entries().size(), 1u);
    EXPECT_EQ(reportlog.Entries()[0].type, 83);
    EXPECT_EQ(reportlog.Entries()[0].result, 0);
    omf_->QmStop();
    // The listener sees its stop within a second and closes its port.
    EXPECT_TRUE(nettest::WaitUntil([] {
        int probe = nettest::ConnectLoopback(Omf::port);
        if (probe >= 0) close(probe);
        return probe < 0;
    }, 20));
    Omf::port = 9003;
    Store(nettest::MailIni());
    addm->Init();
}

}  // namespace

namespace {

// A master at 127.0.0.2 that answers one offer with the given lines, then
// hangs up or waits for the slave to; what the slave said is kept.
class FakeMaster {
public:
    FakeMaster(int port, std::string answer, bool hang_up) {
        listener_ = nettest::ListenAt("127.0.0.2", port);
        ok_ = listener_ >= 0;
        if (ok_) thread_ = std::thread([this, answer, hang_up] { Serve(answer, hang_up); });
    }
    ~FakeMaster() {
        if (thread_.joinable()) thread_.join();
        close(listener_);
    }
    bool ok() const { return ok_; }
    // What the slave sent, once the dialogue ended.
    std::string Heard() {
        if (thread_.joinable()) thread_.join();
        return heard_;
    }

private:
    void Serve(const std::string& answer, bool hang_up) {
        pollfd p{listener_, POLLIN, 0};
        if (poll(&p, 1, 60000) <= 0) return;
        int fd = accept(listener_, nullptr, nullptr);
        if (fd < 0) return;
        timeval wait{20, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        char buf[512];
        // The offer first, then the answer; the rest until the slave is done.
        while (heard_.find("\r\n") == std::string::npos) {
            ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            heard_.append(buf, static_cast<size_t>(n));
        }
        if (!answer.empty()) send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
        while (!hang_up) {
            ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            heard_.append(buf, static_cast<size_t>(n));
        }
        close(fd);
    }
    int listener_ = -1;
    bool ok_ = false;
    std::thread thread_;
    std::string heard_;
};

// A slave whose master refuses or breaks off the hand-over keeps the message
// for the next attempt and reports it neither delivered nor sent.
TEST_F(ForwardingTest, AHandOverTheMasterDoesNotTakeLeavesTheMessageForARetry) {
    Store(nettest::UnitIni("S"));
    auto* addm = static_cast<Addm*>(service_mgr.Slot(ServiceMgr::ADDM));
    addm->Init();
    ASSERT_TRUE(addm->IsQmSlave());
    nettest::HearMaster(addm, "127.0.0.2");
    ASSERT_EQ(addm->QmMasterAddress(), inet_addr("127.0.0.2"));
    Omf::port = nettest::FreePort();
    // Nothing listens on the file-transfer port: every store fails.
    Fsu::port = nettest::FreePort();
    // The silent cases wait for a line that never comes: as short as it goes.
    Omf::line_wait_seconds = 1;
    // The slave's second for the master's answer to its broadcast passes on
    // the fast clock.
    plat::sim::clock_set_rate(20.0);
    struct {
        const char* answer;
        bool hang_up;
        int result;
        const char* what;
    } cases[] = {
        {"FERR -1\r\n", false, -1, "mailbox full"},
        {"FERR -2\r\n", false, -2, "refused"},
        {"OSND 0 1700000000 syssum.txt\r\n", false, -2, "the store fails"},
        {"OSND 9 1700000000 syssum.txt\r\n", false, -2, "no such slot"},
        {"OSND 0\r\n", false, -2, "a short offer"},
        {"OSND 0 1700", true, -2, "hung up mid-line"},
        {"", true, -2, "hung up without a word"},
        {"", false, -2, "no answer"},
    };
    for (const auto& c : cases) {
        reportlog.Clear();
        omftmplog.Clear();
        FakeMaster fake(Omf::port, c.answer, c.hang_up);
        ASSERT_TRUE(fake.ok());
        Omf::OmfTmpMsgRec r{};
        EXPECT_EQ(CrtSysSumCellPhoneEmlMsg("Status", "b", "TEXT", 83, 1, &r), c.result) << c.what;
        std::string heard = fake.Heard();
        EXPECT_EQ(heard.compare(0, 17, "NMSG syssum.txt\r\n"), 0) << c.what << ": " << heard;
        EXPECT_EQ(heard.find("SMSG"), std::string::npos) << c.what << ": nothing is confirmed";
        EXPECT_TRUE(testsupport::file_exists("syssum.txt")) << c.what;
        Omf::OmfTmpMsgRec found{};
        long when = static_cast<long>(r.time);
        int slot = static_cast<int>(r.masterSlot);
        EXPECT_FALSE(omftmplog.FindRec(&found, &when, &slot)) << c.what << ": not waiting for a receipt";
        for (const auto& e : reportlog.Entries()) EXPECT_NE(e.result, 0) << c.what << ": logged as sent";
    }
    plat::sim::clock_set_rate(1.0);
    Omf::line_wait_seconds = 30;
    Fsu::port = 9004;
    Omf::port = 9003;
    Store(nettest::MailIni());
    addm->Init();
}

// A slave at 127.0.0.2 that listens for receipts: it resets each
// connection while it does not know its master yet, then takes them.
class ReceiptSlave {
public:
    explicit ReceiptSlave(int port) {
        listener_ = nettest::ListenAt("127.0.0.2", port);
        ok_ = listener_ >= 0;
        if (ok_) thread_ = std::thread([this] { Serve(); });
    }
    ~ReceiptSlave() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        close(listener_);
    }
    bool ok() const { return ok_; }
    std::atomic<bool> taking{false};
    std::atomic<int> refused{0};
    std::vector<std::string> Taken() {
        std::lock_guard<std::mutex> l(m_);
        return taken_;
    }

private:
    void Serve() {
        while (!stop_) {
            pollfd p{listener_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            int fd = accept(listener_, nullptr, nullptr);
            if (fd < 0) continue;
            if (!taking) {
                linger reset{1, 0};
                setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
                close(fd);
                ++refused;
                continue;
            }
            std::string line;
            char c;
            timeval wait{10, 0};
            setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
            while (recv(fd, &c, 1, 0) == 1 && c != '\n') line += c;
            close(fd);
            std::lock_guard<std::mutex> l(m_);
            taken_.push_back(line);
        }
    }
    int listener_ = -1;
    bool ok_ = false;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex m_;
    std::vector<std::string> taken_;
};

// A slave's receipt outlives the slave's absence, its refusals while it
// does not know its master, and the master's restarts, and is taken once.
TEST_F(ForwardingTest, AReceiptWaitsForItsSlaveAcrossRestartsAndIsTakenOnce) {
    Omf::port = nettest::FreePort();
    Omf::receipt_port = nettest::FreePort();
    Omf::receipt_retry_ms = 20;
    const uint32_t slave = inet_addr("127.0.0.2");
    const int slot = TakeUnreadableMessageFrom(slave);
    ASSERT_GE(slot, 0);
    // Each of its three attempts fails: three receipts are owed.
    for (int pass = 0; pass < Omf::kAttempts; ++pass) omf_->DispatchPass();
    ASSERT_EQ(omf_->Slot(slot).used, 'n');
    ASSERT_EQ(omf_->ReceiptsWaiting(), 3u);
    auto tries = [] {
        std::string text = testsupport::read_file("mbox/receipts");
        size_t at = text.find(' ', text.find(' ') + 1);
        return at == std::string::npos ? -1 : atoi(text.c_str() + at + 1);
    };
    // The slave is away, then back but without its master, each for
    // several tries, each with a restart of the master in between.
    for (int phase = 0; phase < 2; ++phase) {
        std::unique_ptr<ReceiptSlave> back;
        if (phase == 1) {
            back = std::make_unique<ReceiptSlave>(Omf::receipt_port);
            ASSERT_TRUE(back->ok());
        }
        const int before = tries();
        omf_->QmStart();
        EXPECT_TRUE(nettest::WaitUntil([&] { return tries() >= before + 10; }, 30)) << phase;
        if (back) {
            EXPECT_GE(back->refused, 1);
        }
        omf_->QmStop();
        omf_->Init();
        EXPECT_EQ(omf_->ReceiptsWaiting(), 3u) << phase;
    }
    ReceiptSlave slave_back(Omf::receipt_port);
    ASSERT_TRUE(slave_back.ok());
    slave_back.taking = true;
    omf_->QmStart();
    EXPECT_TRUE(nettest::WaitUntil(
        [&] { return omf_->ReceiptsWaiting() == 0 && testsupport::read_file("mbox/receipts").empty(); }, 30));
    omf_->QmStop();
    omf_->Init();
    EXPECT_EQ(omf_->ReceiptsWaiting(), 0u);
    ASSERT_TRUE(nettest::WaitUntil([&] { return slave_back.Taken().size() >= 3; }, 10));
    Sleep(100);
    const std::vector<std::string> taken = slave_back.Taken();
    ASSERT_EQ(taken.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        std::istringstream words(taken[static_cast<size_t>(i)]);
        std::string verb;
        long long v[9] = {};
        words >> verb;
        for (auto& x : v) words >> x;
        EXPECT_EQ(verb, "MSRC");
        EXPECT_EQ(v[5], i + 1) << "in their order";
        EXPECT_EQ(v[6], -2) << "the failed attempt's result";
    }
    Omf::receipt_retry_ms = 15000;
    Omf::receipt_port = 9003;
    Omf::port = 9003;
}

// A master at 127.0.0.2 that closes the first `refusals` offers unanswered,
// as one that does not list the slave yet, and answers the next with FERR -1.
class RefusingMaster {
public:
    RefusingMaster(int port, int refusals) {
        listener_ = nettest::ListenAt("127.0.0.2", port);
        ok_ = listener_ >= 0;
        if (ok_) thread_ = std::thread([this, refusals] { Serve(refusals); });
    }
    ~RefusingMaster() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        close(listener_);
    }
    bool ok() const { return ok_; }
    std::atomic<int> offers{0};

private:
    void Serve(int refusals) {
        while (!stop_) {
            pollfd p{listener_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            int fd = accept(listener_, nullptr, nullptr);
            if (fd < 0) continue;
            if (offers++ >= refusals) {
                char buf[128];
                timeval wait{5, 0};
                setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
                recv(fd, buf, sizeof buf, 0);
                send(fd, "FERR -1\r\n", 9, MSG_NOSIGNAL);
            }
            close(fd);
        }
    }
    int listener_ = -1;
    bool ok_ = false;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A slave's hand-over announces the slave at once, and a refused offer
// (the master restarted and does not list it yet) is made once more after
// another datagram, never more.
TEST_F(ForwardingTest, ASlaveAnnouncesItselfAtOnceAndOffersOnceMoreAfterARefusal) {
    int udp = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int on = 1;
    setsockopt(udp, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = inet_addr("127.0.0.2");
    ASSERT_EQ(bind(udp, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t length = sizeof a;
    getsockname(udp, reinterpret_cast<sockaddr*>(&a), &length);
    Store(nettest::UnitIni("S", "", "AddmPort=" + std::to_string(ntohs(a.sin_port)) + "\n"));
    auto* addm = static_cast<Addm*>(service_mgr.Slot(ServiceMgr::ADDM));
    addm->Init();
    addm->broadcast_address = inet_addr("127.0.0.2");
    addm->broadcast_delay_ms = 0;
    nettest::HearMaster(addm, "127.0.0.2");
    ASSERT_TRUE(addm->QmStart());
    ASSERT_TRUE(nettest::WaitUntil([&] { return addm->Running() && addm->senders == 0; }, 20));
    auto datagrams = [&] {
        int n = 0;
        char buf[64];
        while (recv(udp, buf, sizeof buf, MSG_DONTWAIT) == 44) ++n;
        return n;
    };
    datagrams();
    // A broadcast thread's datagram would come far too late to count.
    addm->broadcast_delay_ms = 100000000;
    Omf::port = nettest::FreePort();
    Fsu::port = nettest::FreePort();
    Omf::line_wait_seconds = 3;
    struct {
        int refusals, offers, result;
    } cases[] = {{0, 1, -1}, {1, 2, -1}, {2, 2, -2}, {5, 2, -2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.refusals);
        RefusingMaster fake(Omf::port, c.refusals);
        ASSERT_TRUE(fake.ok());
        Omf::OmfTmpMsgRec r{};
        EXPECT_EQ(CrtSysSumCellPhoneEmlMsg("Status", "b", "TEXT", 83, 1, &r), c.result);
        EXPECT_EQ(fake.offers, c.offers);
        EXPECT_EQ(datagrams(), c.offers) << "one datagram before each offer, sent at once";
    }
    addm->QmStop();
    addm->broadcast_delay_ms = 5000;
    Omf::line_wait_seconds = 30;
    Fsu::port = 9004;
    Omf::port = 9003;
    close(udp);
    Store(nettest::MailIni());
    addm->Init();
}

// A connection from a given loopback address to the unit's offer port.
int OfferFrom(const std::string& from) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = inet_addr(from.c_str());
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    a.sin_addr.s_addr = inet_addr("127.0.0.1");
    a.sin_port = htons(static_cast<uint16_t>(Omf::port));
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    timeval wait{0, 200000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    return fd;
}

// Whether the master has closed the connection (what it sent is dropped).
bool ClosedByMaster(int fd) {
    char buf[256];
    for (;;) {
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) return true;
        if (n < 0) return false;
    }
}

// Listed strangers (1, 4 or 31) that keep their offers open with blank
// lines, or talk without end, are cut off at the dialogue's deadline or
// line budget and free what they reserved; an unknown word ends a dialogue
// at once; a proven slave is served all the while.
TEST_F(ForwardingTest, ListedStrangersCannotHoldTheOfferPort) {
    Store(nettest::UnitIni("M"));
    auto* addm = static_cast<Addm*>(service_mgr.Slot(ServiceMgr::ADDM));
    addm->Init();
    ASSERT_TRUE(addm->IsQmMaster());
    auto list = [&](const std::string& ip) {
        nettest::Bytes d = nettest::Datagram(0, ip.c_str(), 0, "S", "x");
        addm->Receive(reinterpret_cast<const char*>(d.data()), static_cast<int>(d.size()), inet_addr(ip.c_str()));
    };
    const std::string proven = "127.0.0.5";
    list(proven);
    addm->Proved(inet_addr(proven.c_str()));
    Omf::port = nettest::FreePort();
    Omf::dialogue_seconds = 3;
    omf_->Init();
    omf_->QmStart();
    ASSERT_TRUE(nettest::WaitUntil([] {
        int probe = nettest::ConnectLoopback(Omf::port);
        if (probe >= 0) close(probe);
        return probe >= 0;
    }, 20));
    for (int strangers : {1, 4, 31}) {
        SCOPED_TRACE(strangers);
        std::vector<int> held;
        for (int s = 0; s < strangers; ++s) {
            std::string ip = "127.0.2." + std::to_string(s + 1);
            list(ip);
            for (int c = 0; c < 4; ++c) {
                int fd = OfferFrom(ip);
                if (fd < 0) continue;
                send(fd, "NMSG syssum.txt\r\n", 17, MSG_NOSIGNAL);
                held.push_back(fd);
            }
        }
        int talker = OfferFrom("127.0.2.1");
        for (int n = 0; talker >= 0 && n < 20; ++n) send(talker, "FERR 1\r\n", 8, MSG_NOSIGNAL);
        int rude = OfferFrom("127.0.2.2");
        if (rude >= 0) send(rude, "HELO there\r\n", 12, MSG_NOSIGNAL);
        int real = OfferFrom(proven);
        ASSERT_GE(real, 0);
        send(real, "NMSG syssum.txt\r\n", 17, MSG_NOSIGNAL);
        std::string answer;
        EXPECT_TRUE(nettest::WaitUntil([&] {
            char buf[128];
            ssize_t n = recv(real, buf, sizeof buf, 0);
            if (n > 0) answer.append(buf, static_cast<size_t>(n));
            return answer.find("\r\n") != std::string::npos;
        }, 20));
        EXPECT_EQ(answer.compare(0, 5, "OSND "), 0) << answer;
        close(real);
        if (talker >= 0) {
            EXPECT_TRUE(nettest::WaitUntil([&] { return ClosedByMaster(talker); }, 10)) << "line budget";
        }
        if (rude >= 0) {
            EXPECT_TRUE(nettest::WaitUntil([&] { return ClosedByMaster(rude); }, 10)) << "unknown word";
        }
        // A blank line a second keeps nothing open past the deadline, long
        // before the line budget is spent.
        bool all = false;
        for (int blank = 0; blank < 6 && !all; ++blank) {
            Sleep(1000);
            all = true;
            for (int fd : held) {
                send(fd, "\r\n", 2, MSG_NOSIGNAL);
                all = ClosedByMaster(fd) && all;
            }
        }
        EXPECT_TRUE(all);
        EXPECT_TRUE(nettest::WaitUntil([&] {
            for (int i = 0; i < Omf::kSlots; ++i)
                if (omf_->Slot(i).used == 'y') return false;
            return true;
        }, 10)) << "the strangers' reservations are freed";
        for (int fd : held) close(fd);
        if (talker >= 0) close(talker);
        if (rude >= 0) close(rude);
        EXPECT_TRUE(nettest::WaitUntil([&] { return omf_->Connections().Open() == 0; }, 10));
    }
    omf_->QmStop();
    Sleep(1500);
    Omf::dialogue_seconds = 120;
    Omf::port = 9003;
    Store(nettest::MailIni());
    addm->Init();
}

}  // namespace
