// Message forwarding as a master takes it (offers, reservations, the
// confirmation), receipts as a slave takes them, and the dispatcher's
// wake-ups over many hand-overs.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <random>
#include <thread>

#include "net/message_services.h"
#include "net/addm.h"
#include "net/fsu.h"
#include "net/omf.h"
#include "platform/sim/sim_clock.h"
#include "tests/net/dialup_fixture.h"
#include "tests/net/datagram_layout.h"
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

    omf_->Init();  // and again: nothing new to report
    EXPECT_EQ(omf_->Slot(kept).used, 'y');
    EXPECT_EQ(omf_->ReceiptsWaiting(), 0u);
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
    std::vector<int> open;
    std::string reply;
    omf_->MasterLine("NMSG syssum.txt", slave, reply, &open);
    ASSERT_EQ(open.size(), 1u);
    testsupport::write_file("mbox/msg." + std::to_string(open[0]), "NOT A MESSAGE\r\n");
    omf_->MasterLine("SMSG " + std::to_string(open[0]) + " syssum.txt", slave, reply, &open);
    omf_->DispatchPass();
    EXPECT_EQ(omf_->ReceiptsWaiting(), 1u);
    EXPECT_EQ(omf_->Slot(open[0]).attempts, 2) << "the failed attempt counts";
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
    nettest::Bytes master = nettest::Datagram(kNlteMaster | kNlteResponse, "127.0.0.2", 1, "master", "T100V1.00");
    addm->Receive(reinterpret_cast<const char*>(master.data()), static_cast<int>(master.size()), inet_addr("127.0.0.2"));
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
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int on = 1;
        setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = inet_addr("127.0.0.2");
        a.sin_port = htons(static_cast<uint16_t>(port));
        ok_ = bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(listener_, 4) == 0;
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
    nettest::Bytes master = nettest::Datagram(kNlteMaster | kNlteResponse, "127.0.0.2", 1, "master", "T100V1.00");
    addm->Receive(reinterpret_cast<const char*>(master.data()), static_cast<int>(master.size()), inet_addr("127.0.0.2"));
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

}  // namespace
