// The applet commands against the control side on the simulated board: the
// reply of each and what it did (relay modes on the board, totals in the
// live record and FRAM, the dial-up requests, the recorded restart), and
// the refusal for a session of too low a level.
#include <sys/wait.h>

#include <string>
#include <vector>

#include "alarms/auto_report.h"
#include "control/four20_in.h"
#include "control/meter_total.h"
#include "control/pump_stroke.h"
#include "net/modem_log.h"
#include "net/ppp_manager.h"
#include "platform/sim/sim_env.h"
#include "tests/control/control_fixture.h"
#include "tests/web/applets/ndm_request.h"
#include "web/upgrade_start.h"

namespace {

using webtest::NdmRequest;

// Sends command requests through NdmRequest to the control side that ControlTest sets up, then
// checks both the reply text and the state left behind. SetUp configures a pump-stroke input,
// starts the controls and swaps the upgrade's thread starter for a recorder. The relay and reset
// tests alternate Cmd with Scan, because the reply comes at once while the total, the relay mode
// and the coil are read after the scan has run. The dial-up flags, the modem log mode and the
// start hook are globals, so TearDown puts them back.
std::vector<void (*)(void*)> gStarted;
// Keeps the body without running it and returns 0, so a test can see which thread would have
// started while no upgrade takes place.
int RecordStart(void (*body)(void*), unsigned, void*) {
    gStarted.push_back(body);
    return 0;
}

class CommandTest : public ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        gData.acfFile = "acf.ini";
        gData.bacfFile = "bacf.ini";
        Set("ZozoDozos", "PF1Src", "3");
        Set("ZozoDozos", "PF1Name", "R2");
        Set("ZozoDozos", "PF1VPS", "1000");
        Set("ZozoDozos", "PF1Alm", "1");
        StartControls();
        Scan(2);
        // Cleared and hooked only after the controls have started, so the list holds nothing but
        // what a test's commands start.
        gStarted.clear();
        savedStart_ = UpgradeStartThread;
        UpgradeStartThread = RecordStart;
        PPPManager.startRequest = 0;
        PPPManager.stopRequest = 0;
        PPPManager.manualDial = 0;
        PPPManager.linkUp = 0;
    }
    // These globals outlive the fixture object: a link left up or a request left pending would
    // change what the next test's dial-up commands do.
    void TearDown() override {
        UpgradeStartThread = savedStart_;
        PPPManager.startRequest = 0;
        PPPManager.stopRequest = 0;
        PPPManager.manualDial = 0;
        PPPManager.linkUp = 0;
        SetModemStatus(0);
        modem_log.mode = 3;
        ControlTest::TearDown();
    }
    // Cmd("2010", "MODE=1&OUTPUT=2503") asks for /cmd_2010.txt. The default level "2" is one that
    // most commands accept, so a test names a level mainly to provoke a refusal.
    std::string Cmd(const std::string& name, const std::string& query = "", const char* level = "2",
                    const char* method = "GET") {
        std::string body;
        Quiet([&] { body = NdmRequest("/cmd_" + name + ".txt", query, level, method).body; });
        return body;
    }
    // The index counts from 0, so Mode(2) is relay 3, the one addressed as OUTPUT=2503.
    int Mode(int relay) { return SV.output[relay].mode; }

    int (*savedStart_)(void (*)(void*), unsigned, void*) = nullptr;
};

TEST_F(CommandTest, HandOffAutoSetsTheRelayOnTheBoard) {
    ASSERT_FALSE(Coil(2));
    // The rows run in order on one board, so mode3 is the state built up so far. The third row
    // sets mode 1 and no later row changes it, although MODE=7 and MODE=x are echoed in the reply
    // just as an accepted mode is.
    struct Row {
        const char* query;
        const char* level;
        const char* reply;
        int mode3;  // relay 3's mode after the command
    } rows[] = {
        {"MODE=0&OUTPUT=2503", "2", "0", 0},   {"MODE=2&OUTPUT=2503", "2", "2", 2},
        {"MODE=1&OUTPUT=2503", "1", "1", 1},   {"MODE=0&OUTPUT=2509", "2", "0", 1},
        {"MODE=0&OUTPUT=2500", "2", "0", 1},   {"MODE=&OUTPUT=2503", "2", "", 1},
        {"OUTPUT=2503", "2", "", 1},           {"MODE=7&OUTPUT=2503", "2", "7", 1},
        {"MODE=x&OUTPUT=2503", "2", "x", 1},   {"MODE=0&OUTPUT=2503", "3", "Access Denied.", 1},
        {"MODE=0&OUTPUT=2503", "0", "Access Denied.", 1},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(Cmd("2010", r.query, r.level), r.reply) << r.query << " level " << r.level;
        Scan(2);
        EXPECT_EQ(Mode(2), r.mode3) << r.query << " level " << r.level;
        // Covers the seven other relays: OUTPUT=2500 and OUTPUT=2509 lie just outside 2501 to 2508
        // and must not spill over onto a neighbour.
        for (int relay : {0, 1, 3, 4, 5, 6, 7}) EXPECT_NE(Mode(relay), 0) << r.query;
    }
    // The table leaves relay 3 in mode 1 with its coil off, so the coil seen on below comes from
    // this request.
    EXPECT_EQ(Cmd("2010", "MODE=0&OUTPUT=2503"), "0");
    Scan(2);
    EXPECT_TRUE(Coil(2)) << "hand switches the relay on";
    EXPECT_EQ(Cmd("2010x", "MODE=1&OUTPUT=2503"), "1") << "matched by its leading number";
    Scan(2);
    EXPECT_FALSE(Coil(2));
}

TEST_F(CommandTest, ResetsAreCarriedOutByTheScan) {
    // Puts 5 in both the live record and FRAM, so a reset that cleared only one of them would
    // show.
    ZozoDozo[0].UpdateDD(5.0f, 0.0f);
    StoreFramTotal(ZozoDozo[0].fram, 5.0f);
    ASSERT_FLOAT_EQ(DD.pumpStroke[0].total, 5.0f);
    EXPECT_EQ(Cmd("pf1rst", "", "3"), "Access Denied.");
    // The scan runs after the refused request too, which shows that no reset was left pending for
    // it.
    Scan(2);
    EXPECT_FLOAT_EQ(DD.pumpStroke[0].total, 5.0f);
    EXPECT_EQ(Cmd("pf1rst"), "RESULT=DONE;");
    EXPECT_EQ(ZozoDozo[0].resetRequest.load(), 1) << "handed to the scan";
    Scan(2);
    EXPECT_FLOAT_EQ(DD.pumpStroke[0].total, 0.0f);
    // Starts at -1 so that the zero checked below has to come from the load and not from the
    // variable's first value.
    float fram = -1.0f;
    ASSERT_TRUE(LoadFramTotal(ZozoDozo[0].fram, fram, 0.0f));
    EXPECT_FLOAT_EQ(fram, 0.0f);
    for (const char* name : {"fm8rst", "dig9rst", "rstsamp", "racmk", "rlytmt"})
        EXPECT_EQ(Cmd(name), "RESULT=DONE;") << name;
    EXPECT_EQ(Cmd("rstsamp", "RLY=12"), "RESULT=DONE;");
    // Numbers just outside each range and names in the wrong case get the single-space reply of an
    // unknown command: manualdial fails where ManualDial works.
    for (const char* name : {"pf0rst", "pf10rst", "fm9rst", "dig0rst", "s5dflt", "set4mA9", "manualdial", "RSTSAMP"})
        EXPECT_EQ(Cmd(name), " ") << name;
}

TEST_F(CommandTest, FourTwentyCalibrationPoints) {
    // Index 2 is input 3, the one named by set4mA3. 9.0 mA is too far from 4 to be taken as the
    // low point, while 4.2 is accepted and stored as AI34mACal.
    Four20In.rawmA[2] = 9.0f;
    EXPECT_EQ(Cmd("set4mA3"), "RESULT=ACK;MESSAGE=Range Error;");
    Four20In.rawmA[2] = 4.2f;
    // Refused while the reading is a usable 4.2, so only the level can be the cause.
    EXPECT_EQ(Cmd("set4mA3", "", "3"), "Access Denied.");
    EXPECT_EQ(Cmd("set4mA3"), "RESULT=ACK;MESSAGE=Calibration Sucess;");
    EXPECT_FLOAT_EQ(std::stof(store_.getFieldValue(String("4-20mA inputs"), String("AI34mACal")).c_str()), 4.2f);
    Four20In.rawmA[2] = kValueInvalid;
    EXPECT_EQ(Cmd("set20mA3"), "RESULT=ACK;MESSAGE=Input Error;");
}

TEST_F(CommandTest, DialUpAndStatusCommands) {
    EXPECT_EQ(Cmd("3006"), " ");
    EXPECT_EQ(PPPManager.stopRequest.load(), 0) << "link down: nothing to log off";
    EXPECT_EQ(Cmd("ManualDial", "", "3"), "Access Denied.");
    EXPECT_EQ(PPPManager.startRequest.load(), 0);
    EXPECT_EQ(Cmd("ManualDial"), "RESULT=DONE;");
    EXPECT_EQ(PPPManager.startRequest.load(), 1);
    EXPECT_EQ(PPPManager.manualDial.load(), 1);
    EXPECT_EQ(SV.commStatus, 22);
    EXPECT_EQ(modem_log.mode.load(), 2);
    // With the link up, ManualDial must raise no new start request but still sets the modem log
    // mode to 2. Both are reset first, so that values left by the earlier dial cannot pass the
    // checks.
    PPPManager.linkUp = 1;
    PPPManager.startRequest = 0;
    modem_log.mode = 3;
    EXPECT_EQ(Cmd("ManualDial"), " ") << "already up";
    EXPECT_EQ(PPPManager.startRequest.load(), 0);
    EXPECT_EQ(modem_log.mode.load(), 2);
    EXPECT_EQ(Cmd("3006"), " ");
    EXPECT_EQ(PPPManager.stopRequest.load(), 1);
    EXPECT_EQ(SV.commStatus, 23);

    SV.statusByte[1] = 1;
    EXPECT_EQ(Cmd("3009"), " ");
    EXPECT_EQ(SV.statusByte[1], 0);
    // anst raises the modem request and anen drops it again, also emptying the stored signal text.
    // Each starting value is the opposite of the expected result.
    gFlags.modemRequest[1] = 0;
    EXPECT_EQ(Cmd("anst"), " ");
    EXPECT_EQ(gFlags.modemRequest[1].load(), 1);
    gData.modemSignal = "+CSQ: 5,3";
    EXPECT_EQ(Cmd("anen"), " ");
    EXPECT_EQ(gFlags.modemRequest[1].load(), 0);
    EXPECT_EQ(gData.modemSignal.length, 0);
    EXPECT_EQ(Cmd("nosuch"), " ");
    EXPECT_EQ(Cmd("unloaddlls", "", "3"), " ") << "changes nothing, so any session";
}

TEST_F(CommandTest, UsbUpgradeStartsOnlyFromALevelOnePost) {
    // The refused requests come first and the list must stay empty after each, so the single entry
    // at the end belongs to the level-one POST.
    EXPECT_EQ(Cmd("lupsw", "", "1", "GET"), " ");
    EXPECT_TRUE(gStarted.empty()) << "a GET starts nothing";
    EXPECT_EQ(Cmd("lupsw", "", "2", "POST"), "Access Denied.");
    EXPECT_TRUE(gStarted.empty());
    EXPECT_EQ(Cmd("lupsw", "", "1", "POST"), " ");
    ASSERT_EQ(gStarted.size(), 1u);
    EXPECT_EQ(gStarted[0], &StartUSBUpgradeThread);
}

TEST_F(CommandTest, WarmBootRebootsWithCodeOneAndOnlyForLevelOne) {
    // A forked child: the cross build runs under an emulator that cannot exec it again.
    ::testing::FLAGS_gtest_death_test_style = "fast";
    EXPECT_EQ(Cmd("3005", "", "2"), "Access Denied.");
    // The clock rate, the redirected output and the link flag change only in the forked child, so
    // later tests do not see them. The pattern is matched against the child's standard error,
    // which is why its standard output is sent there.
    EXPECT_EXIT(
        {
            plat::sim::clock_set_rate(1000.0);  // the reboot's waits
            dup2(2, 1);                         // its console lines to the checked stream
            PPPManager.linkUp = 1;
            NdmRequest("/cmd_3005.txt", "", "1");
        },
        ::testing::ExitedWithCode(plat::sim::kRebootExit), "Warm Boot in Progress.*reboot: 1\n");
}

}  // namespace
