#include <signal.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include "core/globals.h"
#include "core/live_data.h"
#include "core/system_alarms.h"
#include "tests/net/dialup_fixture.h"

namespace {
using namespace nettest;

// The link-down signal is blocked before any thread of this program starts,
// as main does it.
const bool kSignalBlocked = (BlockLinkDownSignal(), true);

class DialServerTest : public DialupTest {};

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A caller who rings as many times as configured is answered: pppd runs on
// the direct peer, and the link drops after the idle time.
std::atomic<int> gLinkDownCalls{0};
void CountLinkDown() { ++gLinkDownCalls; }

TEST_F(DialServerTest, RingsInAreCountedAndAnsweredAfterTheConfiguredCount) {
    DialStore("DtapRings=4\nDirectModemIPAddr=10.9.0.1\n");
    Modem();
    PPPManager.DialServerStart();
    EXPECT_EQ(testsupport::read_file("ulox.pid"), std::to_string(getpid()) + "\n");
    EXPECT_EQ(Comm("ModemBaud"), "38400");
    StartRound();
    ASSERT_TRUE(WaitUntil([] { return PPPManager.modemState.load() == 3; }));
    EXPECT_TRUE(modem_->Seen("ats0=0"));
    modem_->Ring(3);
    ASSERT_TRUE(WaitUntil([] { return ModemStatusWord() == kMsRing; }));
    EXPECT_FALSE(PPPManager.linkUp);
    modem_->Ring(1);
    ASSERT_TRUE(WaitUntil([] { return PPPManager.linkUp.load() != 0; }));
    gLinkDownCalls = 0;
    PPPManager.SetCallBack(CountLinkDown);
    EXPECT_EQ(MinRingsForDtap, 4);
    EXPECT_EQ(PPPManager.connectionMode, 1);
    EXPECT_EQ(gData.dialupAddr, inet_addr("10.9.0.1"));
    int pppd = read_ppppid();
    EXPECT_GT(pppd, 0);
    ASSERT_TRUE(RoundEnds());  // the one-minute idle time on the fast clock
    EXPECT_FALSE(PPPManager.linkUp);
    EXPECT_EQ(gLinkDownCalls.load(), 1) << "the end of the link runs its call-back";
    EXPECT_EQ(PPPManager.CallCallBackFunctions(), 1) << "and forgets it";
    EXPECT_EQ(ModemStatusWord(), kMsDisconnecting);
    EXPECT_TRUE(Has(Commands(), R"("argv":["/usr/sbin/pppd","/dev/modem","38400","updetach","call","dtap"])"));
    EXPECT_TRUE(WaitUntil([&] { return kill(pppd, 0) != 0; })) << "pppd still runs after the link ended";
    EXPECT_EQ(read_ppppid(), 0);
}

// Two rings and silence: the unit dials the provider, stores the address
// it was given, calls home and keeps the link for the idle time.
TEST_F(DialServerTest, RingsThenSilenceDialOutStoreTheAddressAndCallHome) {
    DialStore("HttpPort=8080\n");
    Modem();
    PPPManager.DialServerStart();
    StartRound();
    ASSERT_TRUE(WaitUntil([] { return PPPManager.modemState.load() == 3; }));
    modem_->Ring(2);
    ASSERT_TRUE(WaitUntil([] { return PPPManager.linkUp.load() != 0; }));
    EXPECT_EQ(PPPManager.connectionMode, 0);
    EXPECT_EQ(Comm("LastDialupIP"), "10.64.0.2");
    EXPECT_EQ(std::string(gData.lastDialupIP.c_str()), "10.64.0.2");
    EXPECT_FALSE(Comm("LastDialDate").empty());
    ASSERT_TRUE(RoundEnds());
    auto requests = server_.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].substr(0, 6), "ver=4&");
    EXPECT_EQ(Plain(requests[0]), "ver=4&ip=10.64.0.2:8080&ph=5551234567");
    EXPECT_EQ(requests[1], std::string("ver=4&ip=10.64.0.2:8080&ph=0000000000", 38));
    EXPECT_TRUE(Has(Commands(), R"("argv":["/usr/sbin/pppd","/dev/modem","38400","updetach","call","razu"])"));
}

// A call-home that is not acknowledged ends the link at once.
TEST_F(DialServerTest, AFailedCallHomeAfterRingsDropsTheLinkAtOnce) {
    DialStore("");
    server_.Reply("NOPH");
    Modem();
    PPPManager.DialServerStart();
    StartRound();
    ASSERT_TRUE(WaitUntil([] { return PPPManager.modemState.load() == 3; }));
    modem_->Ring(1);
    ASSERT_TRUE(RoundEnds());
    EXPECT_EQ(PPPManager.lastError, kDialPhoneRefused);
    EXPECT_EQ(server_.Requests().size(), 1u);
}

// A manual dial-out: the address is known before the link counts as up, the
// default route goes through it, and a stop request ends it.
TEST_F(DialServerTest, ManualDialOutKnowsItsAddressBeforeTheLinkIsUp) {
    DialStore("LastDialupIP=10.1.1.1\n");
    Script("pppd address 10.64.7.7\n");
    Modem();
    PPPManager.DialServerStart();
    gData.lastDialupIP = "10.1.1.1";
    StartRound();
    ASSERT_TRUE(WaitUntil([] { return PPPManager.modemState.load() == 3; }));
    PPPManager.manualDial = 1;
    PPPManager.StartPPP();
    ASSERT_TRUE(WaitUntil([] { return PPPManager.linkUp.load() != 0; }));
    EXPECT_EQ(std::string(gData.lastDialupIP.c_str()), "10.64.7.7");
    EXPECT_EQ(PPPManager.connectionMode, 2);
    PPPManager.SetAsDefaultGateway(1);
    EXPECT_TRUE(Has(Commands(), R"(["/sbin/route","del","default","gw","10.64.7.7","dev","ppp0"])"));
    EXPECT_TRUE(Has(Commands(), R"(["/sbin/route","add","default","gw","10.64.7.7","dev","ppp0"])"));
    gLinkDownCalls = 0;
    PPPManager.SetCallBack(CountLinkDown);
    PPPManager.StopPPP();
    ASSERT_TRUE(RoundEnds());
    EXPECT_EQ(gLinkDownCalls.load(), 1) << "the end of the link runs its call-back";
    EXPECT_EQ(server_.Connections(), 0);  // a manual dial-out does not call home
}

// Every way pppd can end without a link leaves a failure code, so no one
// waits for a link that never comes.
TEST_F(DialServerTest, EachPppdExitLeavesItsFailureCode) {
    DialStore("");
    struct Case {
        const char* script;
        int code;
        int status;
    } cases[] = {
        {"pppd exit 19\n", kDialAuthentication, kMsAuthenticationFailure},
        {"pppd exit 8 BUSY\n", kDialBusy, kMsBusy},
        {"pppd exit 8 NO DIALTONE\n", kDialNoDialTone, kMsNoDialTone},
        {"pppd exit 8 NO CARRIER\n", kDialNoCarrier, kMsNoCarrier},
        {"pppd exit 8 ERROR\n", kDialOtherScript, kMsLoginScriptError},
        {"pppd exit 5\n", 5, -1},
    };
    for (const Case& c : cases) {
        Script(c.script);
        SetModemStatus(-1);
        EXPECT_FALSE(PPPManager.PPPd("razu")) << c.script;
        EXPECT_EQ(PPPManager.lastError, c.code) << c.script;
        EXPECT_EQ(ModemStatusWord(), c.status) << c.script;
    }
    setenv("CTRL_SIMSYS", "/nonexistent/simsys", 1);
    PPPManager.lastError = kDialLinkUp;
    EXPECT_FALSE(PPPManager.PPPd("razu"));
    unsetenv("CTRL_SIMSYS");
    EXPECT_NE(PPPManager.lastError, kDialLinkUp) << "a pppd that never ran reads as a link";
}

// Settings that would reach pppd's argument vector are only ever a peer
// name and a modem speed.
TEST_F(DialServerTest, OptionWordsInThePeerOrSpeedNeverReachPppd) {
    testing::internal::CaptureStdout();
    for (const char* options : {"-detach", "../../tmp/x", "razu nodetach", ""}) {
        DialStore(std::string("PPPOptions=") + options + "\nModemBaud=nodetach\nPPPTimeOut=abc\n");
        Script("pppd exit 8 BUSY\n");
        PPPManager.DialOutToISP();
    }
    std::string out = testing::internal::GetCapturedStdout();
    // The stale pppd files that are not there are not deleted either.
    EXPECT_FALSE(Has(out, "file delete failed")) << out;
    std::string log = Commands();
    EXPECT_FALSE(Has(log, "nodetach"));
    EXPECT_FALSE(Has(log, "-detach"));
    EXPECT_FALSE(Has(log, "tmp"));
    EXPECT_TRUE(Has(log, R"("argv":["/usr/sbin/pppd","/dev/modem","38400","updetach","call","razu"])"));
    EXPECT_FALSE(PPPManager.PPPd("nosuchpeer"));
    EXPECT_EQ(PPPManager.lastError, kDialCannotStart);
}

// Idle time-out settings that are no number of minutes give ten minutes.
TEST_F(DialServerTest, UnusableIdleTimeOutsGiveTenMinutes) {
    for (const char* value : {"0", "-5", "abc", ""}) {
        DialStore(std::string("PPPTimeOut=") + value + "\n");
        PPPManager.stopRequest = 1;  // ends the watch after its first second
        PPPManager.PPPIdleTimeOut();
        EXPECT_EQ(giModemConnectionTimeOut, 600) << value;
        EXPECT_EQ(Comm("PPPTimeOut"), "10") << value;
    }
}

// A counted user keeps the link through a stop request.
TEST_F(DialServerTest, AStopRequestWaitsForTheLastUser) {
    DialStore("");
    PPPManager.users = 0;
    PPPManager.stopRequest = 1;
    auto watch = std::async(std::launch::async, [] { PPPManager.PPPIdleTimeOut(); });
    EXPECT_EQ(watch.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout);
    PPPManager.DecUsers();
    EXPECT_EQ(watch.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    PPPManager.DecUsers();
    EXPECT_EQ(PPPManager.users, -1);
}

// Ring counts outside 4..9, or no number at all, give seven rings.
TEST_F(DialServerTest, RingCountSettingsOutsideTheRangeGiveSeven) {
    struct Case {
        const char* value;
        int rings;
    } cases[] = {{"4", 4}, {"9", 9}, {"3", 7}, {"10", 7}, {"", 7}, {"-5", 7}, {"six", 7}, {"5x", 7}};
    Modem();
    for (const Case& c : cases) {
        DialStore(std::string("DtapRings=") + c.value + "\n");
        ASSERT_TRUE(PPPManager.port.Open("/dev/modem", 38400));
        PPPManager.hold = 1;  // the listener stops at once
        EXPECT_EQ(PPPManager.WaitForRing(), kRingStopped);
        PPPManager.hold = 0;
        EXPECT_EQ(MinRingsForDtap, c.rings) << c.value;
    }
}

class ModemLineTest : public DialupTest {};

// The modem's identity and the init string; a modem that stays silent
// raises the modem alarm, one that answers clears it.
TEST_F(ModemLineTest, DetectionIdentifiesTheModemAndInitRaisesTheAlarmWhenSilent) {
    DialStore("TelcoCode=X\n");
    Modem();
    modem_->SetIdentity("Radicom 33600 socket");
    EXPECT_TRUE(PPPManager.DetectModem());
    EXPECT_EQ(PPPManager.modemType, 'A');
    PPPManager.DialServerStart();
    EXPECT_TRUE(PPPManager.ModemInit());
    EXPECT_EQ(SV.alarms.byte[kAlarmModem], 0);
    EXPECT_TRUE(modem_->Seen("ath&fm1&c1S0=13+gci=B5"));
    PPPManager.CloseModemPort();
    modem_->Silent(true);
    EXPECT_FALSE(PPPManager.ModemInit());
    EXPECT_EQ(SV.alarms.byte[kAlarmModem], 1);
    EXPECT_FALSE(PPPManager.port.IsOpen());
}

// A long reply before the OK still ends the wait; the reply keeps 254 bytes.
TEST_F(ModemLineTest, ALongReplyBeforeOkIsCutAndStillAnswers) {
    DialStore("");
    Modem();
    modem_->Script("ATH&F", std::string(300, 'x') + "\r\nOK");
    EXPECT_TRUE(PPPManager.ModemInit());
    EXPECT_EQ(strlen(PPPManager.reply), 254u);
    PPPManager.CloseModemPort();
}

// Garbage, a burst of link-down signals and a dropped line: the listener
// neither counts false rings nor dies; a dropped line asks for a new init.
TEST_F(ModemLineTest, TheRingListenerSurvivesGarbageSignalsAndADroppedLine) {
    DialStore("");
    Modem();
    PPPManager.DialServerStart();  // the link-down watch
    ASSERT_TRUE(PPPManager.port.Open("/dev/modem", 38400));
    auto ring = std::async(std::launch::async, [] { return PPPManager.WaitForRing(); });
    ASSERT_TRUE(WaitUntil([] { return PPPManager.modemState.load() == 3; }));
    modem_->Control("garbage 400");
    modem_->Send("RINX\r\nRIG\r\nring\n");
    for (int i = 0; i < 50; ++i) kill(getpid(), SIGUSR2);
    EXPECT_EQ(ring.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    EXPECT_TRUE(WaitUntil([] { return ppp_down.load() != 0; }));
    modem_->DropLine();
    ASSERT_EQ(ring.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(ring.get(), kRingPortTrouble);
    EXPECT_NE(ModemStatusWord(), kMsRing);
    EXPECT_FALSE(PPPManager.ModemInit());  // the line is gone: no modem
}

class CallHomeTest : public DialupTest {};

TEST_F(CallHomeTest, PhoneNumbersAreSentWithoutSeparators) {
    EXPECT_EQ(CallHomePhone("1;555-123-4567"), "5551234567");
    EXPECT_EQ(CallHomePhone("33;612 345 678"), "01133612345678");
    EXPECT_EQ(CallHomePhone("555-0100 x12"), "555010012");
    EXPECT_EQ(CallHomePhone(""), "");
}

// Without a usable server address no connection is made (address 0 would
// reach our own ping listener).
TEST_F(CallHomeTest, NoServerAddressMakesNoConnection) {
    for (const char* server : {"", "no.such.host.invalid"}) {
        DialStore(std::string("VarotekWebIP=") + server + "\n");
        EXPECT_FALSE(CallHome(true));
    }
    EXPECT_EQ(server_.Connections(), 0);
}

TEST_F(CallHomeTest, RepliesDecideTheResult) {
    struct Case {
        const char* reply;
        bool ok;
        int status;
    } cases[] = {{"ACK", true, -1}, {"NOPH", false, kMsPhoneMismatch}, {"NOPH ACK", true, -1},
                 {"", false, -1}};
    DialStore("LastDialupIP=10.2.3.4\nControllerPhoneNum=\n");
    for (const Case& c : cases) {
        server_.Reply(c.reply);
        SetModemStatus(-1);
        EXPECT_EQ(CallHome(true), c.ok) << c.reply;
        EXPECT_EQ(ModemStatusWord(), c.status) << c.reply;
    }
    // An empty phone number goes out plain.
    EXPECT_EQ(server_.Requests().back(), std::string("ver=4&ip=10.2.3.4:9000&ph=", 27));
}

// Pings count only from the call-home server, and at most once a minute.
TEST_F(CallHomeTest, PingsFromTheServerAloneStartACallHomeOncePerInterval) {
    DialStore("VarotekWebIP=127.0.0.2\n");
    PPPManager.StartPingServer();
    ASSERT_TRUE(WaitUntil([] {
        int fd = ConnectLoopback(ping_port);
        if (fd >= 0) close(fd);
        return fd >= 0;
    }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(server_.Connections(), 0);  // 127.0.0.1 is not the server
    gData.acf->editField(String("Communications"), String("VarotekWebIP"), String("127.0.0.1"));
    for (int i = 0; i < 3; ++i) close(ConnectLoopback(ping_port));
    ASSERT_TRUE(WaitUntil([&] { return server_.Connections() >= 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(server_.Connections(), 1);
}

class LinkInputTest : public DialupTest {};

// Queue messages that are too long, unterminated or no IPv4 address are
// dropped; the good one after them is read.
TEST_F(LinkInputTest, BadQueueMessagesAreSkippedAndTheAddressAfterThemIsRead) {
    DialStore("");
    int q = MessageQueueId();
    ASSERT_GE(q, 0);
    struct {
        long type;
        char text[200];
    } m {};
    m.type = 1;
    memset(m.text, '1', sizeof m.text);
    ASSERT_EQ(msgsnd(q, &m, 100, IPC_NOWAIT), 0);  // over 64 bytes
    ASSERT_EQ(msgsnd(q, &m, 64, IPC_NOWAIT), 0);   // no NUL
    for (const char* bad : {"10.0.0.1\nx", "0.0.0.0", "hello", "10.0.0"}) {
        strcpy(m.text, bad);
        ASSERT_EQ(msgsnd(q, &m, strlen(bad) + 1, IPC_NOWAIT), 0);
    }
    strcpy(m.text, "10.20.30.40");
    ASSERT_EQ(msgsnd(q, &m, 12, IPC_NOWAIT), 0);
    char address[65] = "";
    ReadIPAddr(address);
    EXPECT_STREQ(address, "10.20.30.40");
    ASSERT_EQ(msgsnd(q, &m, 12, IPC_NOWAIT), 0);
    ASSERT_EQ(msgsnd(q, &m, 12, IPC_NOWAIT), 0);
    ClearOldIPAddr();
    struct msqid_ds ds;
    ASSERT_EQ(msgctl(q, IPC_STAT, &ds), 0);
    EXPECT_EQ(ds.msg_qnum, 0u);
}

// Pid and queue-id files that hold garbage or name another process are
// never acted on.
TEST_F(LinkInputTest, GarbageOrStalePidFilesSignalNoOtherProcess) {
    DialStore("");
    std::string pidFile = plat::sim::root_path("/var/run/ppp0.pid");
    plat::sim::make_dirs(pidFile.substr(0, pidFile.rfind('/')));
    for (const char* text : {"", "abc\n", "-1\n", "1\n", "99999999999999\n", "12x\n"}) {
        testsupport::write_file(pidFile, text);
        EXPECT_EQ(read_ppppid(), 0) << text;
    }
    pid_t other = fork();
    if (other == 0) {
        pause();
        _exit(0);
    }
    testsupport::write_file(pidFile, std::to_string(other) + "\n");
    EXPECT_EQ(read_ppppid(), other);
    EXPECT_FALSE(SignalPppd(read_ppppid(), SIGHUP));
    EXPECT_EQ(kill(other, 0), 0);
    int st = 0;
    EXPECT_EQ(waitpid(other, &st, WNOHANG), 0) << "the stale pid's process was signalled";
    kill(other, SIGKILL);
    waitpid(other, &st, 0);
    EXPECT_FALSE(LinkDownSenderTrusted(other, getuid()));

    for (const char* text : {"", "x\n", "-3\n", "12 13\n"}) {
        testsupport::write_file("msg.qid", text);
        EXPECT_EQ(read_queue_id(), -1) << text;
    }
    testsupport::write_file("msg.qid", "0\n");
    EXPECT_EQ(read_queue_id(), 0);
}

// Routes go only through dotted addresses.
TEST_F(LinkInputTest, DefaultRouteNeedsADottedGateway) {
    for (const char* gw : {"", "gateway", "10.0.0.1; reboot", "10.0.0"}) {
        DialStore(std::string("EthernetGateway=") + gw + "\n");
        PPPManager.SetAsDefaultGateway(0);
    }
    EXPECT_FALSE(testsupport::file_exists(plat::sim::sim_path("commands.log")));
    DialStore("EthernetGateway=192.168.1.1\n");
    PPPManager.SetAsDefaultGateway(0);
    EXPECT_TRUE(Has(Commands(), R"(["/sbin/route","add","default","gw","192.168.1.1","dev","eth0"])"));
}

}  // namespace
