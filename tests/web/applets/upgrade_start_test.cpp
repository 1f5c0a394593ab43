// Starting a software upgrade: the status page shows without starting; a
// POST of a level-one session claims the state word once, the control scan
// switches every output off on the board and the engine runs; no second
// start, from the web or from a USB stick, while one runs; the USB check
// against the simulated stick, a hung mount, and a thread that will not start.
#include <atomic>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "core/upgrade_status.h"
#include "net/local_upgrade.h"
#include "platform/sim/sim_env.h"
#include "tests/control/control_fixture.h"
#include "tests/web/applets/ndm_request.h"
#include "web/upgrade_start.h"

namespace {

using webtest::NdmRequest;

std::mutex gMutex;
std::vector<int> gRestarts;
std::vector<uint64_t> gRestartTimes;  // on the simulated clock
std::atomic<int> gStarts{0};
bool gStartFails = false;
std::atomic<bool> gOffBeforeRestart{false};

// A reboot takes its time: the scan has switched the outputs off by then.
void RecordRestart(int16_t code) {
    if (code == 2 && CIOManager::Running()) {
        for (int i = 0; i < 60000 && plat::sim::board().Relays() != 0; ++i) usleep(1000);
        gOffBeforeRestart = plat::sim::board().Relays() == 0;
    }
    std::lock_guard<std::mutex> l(gMutex);
    gRestarts.push_back(code);
    gRestartTimes.push_back(plat::monotonic_ms());
}
// Records a start without running the thread: the upgrade stays running.
int RecordStart(void (*)(void*), unsigned, void*) {
    ++gStarts;
    return gStartFails ? 1 : 0;
}

class UpgradeStartTest : public ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        savedRestart_ = UpgradeRestart;
        savedStart_ = UpgradeStartThread;
        UpgradeRestart = RecordRestart;
        gRestarts.clear();
        gRestartTimes.clear();
        gStarts = 0;
        gStartFails = false;
        gUsbSettleSeconds = 0;
        gOffBeforeRestart = false;
        SetSoftwareUpgradeStatus("");
        plat::sim::clock_set_rate(1000.0);  // the mount's and the unmount's waits
    }
    void TearDown() override {
        gFlags.systemState = kStateNormal;
        ControlTest::TearDown();
        UpgradeRestart = savedRestart_;
        UpgradeStartThread = savedStart_;
        gUsbSettleSeconds = 5;
        gData.upgradingClientAddr = 0;
    }
    std::string Page(const char* level, const char* method) {
        std::string body;
        Quiet([&] { body = NdmRequest("/htm_swupStatus.htm", "", level, method).body; });
        return body;
    }
    std::vector<int> Restarts() {
        std::lock_guard<std::mutex> l(gMutex);
        return gRestarts;
    }
    static std::string Status() {
        char s[kUpgradeStatusRoom];
        GetSoftwareUpgradeStatus(s, sizeof s);
        return s;
    }
    void Stick(const char* name, const char* content) {
        std::string stick = plat::sim::sim_path("usb");
        ASSERT_TRUE(plat::sim::make_dirs(stick));
        std::ofstream(stick + "/" + name) << content;
    }
    void (*savedRestart_)(int16_t) = nullptr;
    int (*savedStart_)(void (*)(void*), unsigned, void*) = nullptr;
};

TEST_F(UpgradeStartTest, ALevelOnePostStartsTheEngineAndTheScanSwitchesEverythingOff) {
    plat::sim::clock_set_rate(20.0);
    Set("Relays", "R1Type", "N");
    StartControls(true);
    output_mgr.SetMode(0, HOA_Hand);
    ASSERT_TRUE(WaitFor(60.0, [] { return Coil(0); }));

    std::string page = Page("1", "GET");
    EXPECT_NE(page.find("<TITLE>Software Upgrade Status</TITLE>"), std::string::npos) << page;
    EXPECT_NE(page.find("5; URL=htm_swupStatus.htm?SESSION_ID=AAAA"), std::string::npos) << page;
    EXPECT_EQ(page.find("<table"), std::string::npos) << "no progress yet";
    EXPECT_EQ(gFlags.systemState.load(), kStateNormal) << "showing the page starts nothing";
    EXPECT_NE(page.find("<h3>No software upgrade is running.</h3>"), std::string::npos) << page;
    EXPECT_EQ(page.find("in progress"), std::string::npos) << page;
    Page("2", "POST");
    EXPECT_EQ(gFlags.systemState.load(), kStateNormal) << "level two starts nothing";
    RunFor(1.0);
    EXPECT_TRUE(Coil(0));

    uint64_t posted = plat::monotonic_ms();
    Page("1", "POST");
    EXPECT_TRUE(WaitFor(600.0, [this] { return Restarts().size() == 2; }));
    EXPECT_TRUE(gOffBeforeRestart.load()) << "every output off";
    EXPECT_EQ(Restarts(), (std::vector<int>{2, 18})) << "the engine's reboot, then the failed one's";
    // The refusal stays up long enough to read before the reboot.
    EXPECT_GE(gRestartTimes[0] - posted, 10000u);
    // The engine ran: without an upgrade server it ends at once, with its restart.
    EXPECT_NE(file("swup.log").find("Unable to connect to the upgrade server."), std::string::npos) << file("swup.log");
    EXPECT_NE(file("swup.log").find("Stopping upgrade.."), std::string::npos);
    EXPECT_EQ(gData.upgradingClientAddr, htonl(INADDR_LOOPBACK));
    EXPECT_EQ(gFlags.systemState.load(), kStateUpgradeEnded);
    page = Page("1", "GET");
    EXPECT_NE(page.find("1; URL=http://"), std::string::npos) << page;
    EXPECT_NE(page.find("/varotek/frontdoor.asp"), std::string::npos) << page;
    EXPECT_EQ(gFlags.systemState.load(), kStateNormal);
}

TEST_F(UpgradeStartTest, OneUpgradeAtATime) {
    UpgradeStartThread = RecordStart;
    EXPECT_NE(Page("1", "POST").find("<h3>Software upgrade is in progress ...</h3>"), std::string::npos);
    EXPECT_EQ(gStarts.load(), 1);
    EXPECT_EQ(gFlags.systemState.load(), kStateUpgrading);
    Page("1", "POST");
    EXPECT_EQ(gStarts.load(), 1) << "a second start while one runs";

    // A USB start during the web one: the stick holds an upgrade, nothing starts.
    Stick("up.exe", (std::string("header") + LocalSoftwareUpgrade::magic_id + "data").c_str());
    Quiet([] { StartUSBUpgradeThread(nullptr); });
    EXPECT_EQ(Status(), "Upgrade file found.");
    EXPECT_EQ(gStarts.load(), 1);
    EXPECT_TRUE(Restarts().empty());
}

TEST_F(UpgradeStartTest, TheUsbCheckFindsAnUpgradeFileOrSaysWhyNot) {
    UpgradeStartThread = RecordStart;
    Quiet([] { StartUSBUpgradeThread(nullptr); });
    EXPECT_EQ(Status(), "USB Flash drive mount failed.") << "no stick";
    Stick("readme.txt", LocalSoftwareUpgrade::magic_id);
    Quiet([] { StartUSBUpgradeThread(nullptr); });
    EXPECT_EQ(Status(), "Upgrade file does not exist.") << "no .exe";
    Stick("old.exe", "no marker here");
    Quiet([] { StartUSBUpgradeThread(nullptr); });
    EXPECT_EQ(Status(), "Upgrade file does not exist.");
    EXPECT_EQ(gStarts.load(), 0);
    EXPECT_EQ(gFlags.systemState.load(), kStateNormal);

    // A mount that hangs is ended and reported.
    std::ofstream(plat::sim::sim_path("script")) << "mount hang\n";
    plat::sim::clock_set_rate(1000.0);
    Quiet([] { StartUSBUpgradeThread(nullptr); });
    EXPECT_EQ(Status(), "USB Flash drive mount failed.");
    std::ofstream(plat::sim::sim_path("script")) << "";

    Stick("new.exe", (std::string("xx") + LocalSoftwareUpgrade::magic_id + "yy").c_str());
    Quiet([] { StartUSBUpgradeThread(nullptr); });
    EXPECT_EQ(Status(), "Upgrade file found.");
    EXPECT_EQ(gStarts.load(), 2) << "the upgrade and its status thread";
    EXPECT_EQ(gFlags.systemState.load(), kStateUpgrading);
}

TEST_F(UpgradeStartTest, AThreadThatWillNotStartRestartsTheController) {
    UpgradeStartThread = RecordStart;
    gStartFails = true;
    Page("1", "POST");
    EXPECT_EQ(Restarts(), std::vector<int>{18});
}

}  // namespace

// The USB status poller looks every 10 s, and the engine keeps one text
// through the 30 s after it declares the upgrade: shown once, not each look.
TEST_F(UpgradeStartTest, TheUsbStatusPollerShowsEachTextOnce) {
    std::string shown;
    testing::internal::CaptureStdout();
    for (const char* text : {"Reading the current software version", "Reading the current software version",
                             "Reading the current software version", "COMMAND=>{TBTR 1}"})
        ShowLocalUpgradeStatus(text, shown);
    std::string out = testing::internal::GetCapturedStdout();
    size_t count = 0;
    for (size_t at = out.find("Reading the current software version"); at != std::string::npos;
         at = out.find("Reading the current software version", at + 1))
        ++count;
    EXPECT_EQ(count, 1u) << out;
    EXPECT_NE(out.find("COMMAND=>{TBTR 1}"), std::string::npos) << out;
    EXPECT_EQ(Status(), "COMMAND=>{TBTR 1}");
}
