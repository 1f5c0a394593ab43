// The system information menu, the software upgrade screens following the
// upgrade status text, and the copy of the user log to the simulated stick
// with its true report.
#include <string>

#include "core/hw/hardware.h"
#include "core/netutil.h"
#include "core/upgrade_status.h"
#include "panel/main_menu.h"
#include "panel/service/system_info.h"
#include "panel/service/upgrade_screens.h"
#include "panel/service/usb_copy_screen.h"
#include "platform/plat.h"
#include "platform/sim/sim_clock.h"
#include "platform/sim/sim_env.h"
#include "tests/net/upgrade_keys.h"
#include "tests/net/usb_upgrade_file.h"
#include "tests/panel/panel_fixture.h"
#include "tests/support/work_folder.h"
#include "web/upgrade_start.h"

namespace {

// Runs the service screens against a simulated platform rooted in a temporary folder, which is
// also the working directory. Tests put files or command scripts there, act through keys and
// focus, and read back box texts, the front window and the shared upgrade status. That status and
// gFlags.systemState are global, so TearDown resets both.
class ServiceScreensTest : public PanelTest {
protected:
    void SetUp() override {
        dir_ = testsupport::make_temp_dir("service");
        ASSERT_FALSE(dir_.empty());
        // The simulated platform gets its folder before PanelTest::SetUp builds the panel, so that
        // nothing of the panel runs against another folder.
        plat::sim::set_dir(dir_);
        // The simulated clock runs 200 times as fast to shorten waits; TearDown sets it back to 1
        // for the tests that follow.
        plat::sim::clock_set_rate(200);
        ASSERT_TRUE(cwd_.Enter(dir_));
        SetSoftwareUpgradeStatus("");
        PanelTest::SetUp();
        CurrentAccessLevel.store(5);
    }
    void TearDown() override {
        PanelTest::TearDown();
        gFlags.systemState.store(0);
        SetSoftwareUpgradeStatus("");
        EXPECT_TRUE(cwd_.Leave());
        plat::sim::clock_set_rate(1);
        // Setting CTRL_KEEP_TEST_DIRS in the environment keeps the folder, so its files can be
        // looked at after a failure.
        if (!getenv("CTRL_KEEP_TEST_DIRS")) testsupport::remove_tree(dir_);
    }
    PegThing* Focus() const { return pPresentation->GetInputThing(); }
    // Searches the direct children only and returns the first match; a null parent or an unknown
    // id gives null.
    static PegThing* FindIn(PegThing* t, WORD id) {
        for (PegThing* c = t ? t->First() : nullptr; c; c = c->Next())
            if (c->Id() == id) return c;
        return nullptr;
    }
    // A missing window, a missing control and a control without data all read as "(none)", which
    // differs from an empty box.
    std::string Text(int window, WORD id) {
        PegThing* t = FindIn(Win[window], id);
        return t && t->DataGet() ? t->DataGet() : "(none)";
    }
    void Push(Windows_e w) {
        ChangeWindowWithPushTo(w);
        Dispatch();
    }
    void Refresh() { Tick(24); }
    // ENTER goes to whatever has the focus, so the focus is moved first and dispatched before the
    // key. The id must be a direct child of the window.
    void Click(int window, WORD id) {
        pPresentation->SetFocus(FindIn(Win[window], id));
        Dispatch();
        Key(PK_CR);
    }
    bool MenuOffersSystemInfo() {
        for (PegThing* c = Win[W_MAIN]->First(); c; c = c->Next())
            if (c->DataGet() && std::string(c->DataGet()) == "System Info") return true;
        return false;
    }
    // The simulator reads its script from this file; a line such as "umount exit 1" makes that
    // command end with the given code.
    void Script(const char* text) { testsupport::write_file(plat::sim::sim_path("script"), text); }
    std::string dir_;
    testsupport::WorkingDir cwd_;
};

TEST_F(ServiceScreensTest, SystemInfoMenuOrderItsButtonsAndHidingIt) {
    Push(W_MAIN);
    // This call puts the System Info entry in the main menu, and kHide takes it out again at the
    // end of the test.
    ShowSystemInfo();
    Dispatch();
    ASSERT_EQ(Front(), W_SYSTEM_INFO);
    EXPECT_TRUE(MenuOffersSystemInfo());
    std::vector<int> walk;
    // Four buttons and five reads: the fifth gives 1902 again, which shows that TAB wraps round to
    // the first.
    for (int i = 0; i < 5; ++i) {
        walk.push_back(Focus()->Id());
        Key(PK_TAB);
    }
    EXPECT_EQ(walk, (std::vector<int>{1902, 1901, 1903, 1900, 1902}));

    for (WORD quiet : {P19_SystemInfo::kShowTrace, P19_SystemInfo::kMemStats}) {
        Click(W_SYSTEM_INFO, quiet);
        EXPECT_EQ(Front(), W_SYSTEM_INFO) << quiet;
    }
    // The I/O summary of the production test, and back on any key.
    int relay = output_test_relay;
    Click(W_SYSTEM_INFO, P19_SystemInfo::kIoSummary);
    EXPECT_EQ(Front(), W_PRODUCTION);
    // LNUP is the telling key here, because on the production test pages it would step the test
    // relay.
    Key(PK_LNUP);
    EXPECT_EQ(Front(), W_SYSTEM_INFO);
    EXPECT_EQ(output_test_relay, relay) << "relays untouched";

    Click(W_SYSTEM_INFO, P19_SystemInfo::kHide);
    EXPECT_EQ(Front(), W_MAIN);
    EXPECT_FALSE(MenuOffersSystemInfo());
}

TEST_F(ServiceScreensTest, UpgradeStartFollowsTheStatusText) {
    Push(W_MAIN);
    // The text is set before the screen opens, to show that the box starts with the status as it
    // stands.
    SetSoftwareUpgradeStatus("old text");
    Push(W_SW_UP_START);
    EXPECT_EQ(Text(W_SW_UP_START, P40_SWUpStart::kBox), "old text");
    EXPECT_EQ(Focus()->Id(), P40_SWUpStart::kStart);
    const char* texts[] = {"Unmount USB drive ..if mounted.", "Unmount USB drive ..if mounted.",
                           "USB Flash drive mount failed."};
    for (const char* t : texts) {
        SetSoftwareUpgradeStatus(t);
        Refresh();
    }
    EXPECT_EQ(Text(W_SW_UP_START, P40_SWUpStart::kBox),
              "old textUnmount USB drive ..if mounted.USB Flash drive mount failed.")
        << "the same text twice is appended once";
    // Cancel, then again: an empty box until the text changes.
    Click(W_SW_UP_START, P40_SWUpStart::kCancel);
    EXPECT_EQ(Front(), W_MAIN);
    Push(W_SW_UP_START);
    Refresh();
    EXPECT_EQ(Text(W_SW_UP_START, P40_SWUpStart::kBox), "");
    // A text of 511 characters and more is taken to 511, the box to its newest 1000.
    std::string longText(700, 'a');
    SetSoftwareUpgradeStatus(longText.c_str());
    Refresh();
    EXPECT_EQ(Text(W_SW_UP_START, P40_SWUpStart::kBox), std::string(511, 'a'));
    // The box holds 511 a's and takes 511 of the 600 b's, 1022 in all. Cut to the newest 1000, it
    // loses the first 22 a's and keeps 511 - 22 = 489.
    SetSoftwareUpgradeStatus(std::string(600, 'b').c_str());
    Refresh();
    EXPECT_EQ(Text(W_SW_UP_START, P40_SWUpStart::kBox), std::string(489, 'a') + std::string(511, 'b'));
}

TEST_F(ServiceScreensTest, NoSecondStartWhileAnUpgradeRuns) {
    Push(W_MAIN);
    Push(W_SW_UP_START);
    // 12 is the state that a start from the stick sets too, as
    // UsbUpgradeFromThePanelRunsToTheRestart checks.
    gFlags.systemState.store(12);
    Click(W_SW_UP_START, P40_SWUpStart::kStart);
    // An accepted start hides the Start button, so a button that is still a tab stop means the
    // press was refused.
    EXPECT_TRUE(FindIn(Win[W_SW_UP_START], P40_SWUpStart::kStart)->IsTabStop()) << "nothing started";
    // The frame brings the upgrade screen to the front, with the status.
    SetSoftwareUpgradeStatus("Upgrading the controller");
    Tick(1);
    ASSERT_EQ(Front(), W_SW_UPGRADE);
    // This screen ends each status with \r, while the start screen joins its texts with nothing
    // between them.
    EXPECT_EQ(Text(W_SW_UPGRADE, P21_SWUpgrade::kBox), "Upgrading the controller\r");
    SetSoftwareUpgradeStatus("Copying files");
    Refresh();
    EXPECT_EQ(Text(W_SW_UPGRADE, P21_SWUpgrade::kBox), "Upgrading the controller\rCopying files\r");
    // ESC and F1 may move to another window for a moment; the next frame must bring the upgrade
    // screen back.
    Key(PK_ESC);
    Key(PK_F1);
    Tick(1);
    EXPECT_EQ(Front(), W_SW_UPGRADE) << "kept in front while the upgrade runs";
}

// The upgrade threads recorded instead of started, the restart recorded
// instead of done, no settling waits: the test runs each thread itself.
class PanelUpgradeTest : public ServiceScreensTest {
protected:
    void SetUp() override {
        ServiceScreensTest::SetUp();
        // Both lists are static and keep the entries of the test before, so they are emptied
        // first.
        started().clear();
        restarts().clear();
        savedStart_ = UpgradeStartThread;
        savedRestart_ = UpgradeRestart;
        savedSettle_ = gUsbSettleSeconds;
        // The hooks are plain function pointers, so the lambdas cannot capture the fixture. That
        // is why started() and restarts() are static functions.
        UpgradeStartThread = [](void (*body)(void*), unsigned, void*) {
            started().push_back(body);
            return 0;
        };
        UpgradeRestart = [](int16_t code) { restarts().push_back(code); };
        gUsbSettleSeconds = 0;
        stick_ = plat::sim::sim_path("usb");
        ASSERT_TRUE(plat::sim::make_dirs(stick_));
        // The names are relative and land in the temporary folder. A file signed with own.key
        // matches upgrade.pub, the key the unit checks against; one signed with other.key does
        // not.
        ASSERT_TRUE(upgradetest::MakeKeyPair("own.key", "upgrade.pub"));
        ASSERT_TRUE(upgradetest::MakeKeyPair("other.key", "other.pub"));
        // The installed version 1.00 of WT100 picks the folder WT100/1.00 in the archive, whose
        // upgrade.to names 1.01 as the next version.
        testsupport::write_file("store.ini", "[Hardware]\nSoftwareID=WT100V1.00\n");
        store_.readAllSections(String("store.ini"));
        // From 1.00 to 1.01: the new program, then the restart.
        const std::string tree = dir_ + "/tree";
        ASSERT_TRUE(plat::sim::make_dirs(tree + "/WT100/1.00") && plat::sim::make_dirs(tree + "/WT100/1.01"));
        testsupport::write_file(tree + "/WT100/1.00/upgrade.to", "Version=1.01\n");
        // The 11 is the length in bytes of "new program", the file content written below, so the
        // two have to change together.
        testsupport::write_file(tree + "/WT100/1.00/upgrade.txt",
                                "GETF ./WT100/1.01/controller /home/varotek/controller 11\nREBT\n");
        testsupport::write_file(tree + "/WT100/1.01/controller", "new program");
        archive_ = upgradetest::ArchiveOf(tree);
    }
    void TearDown() override {
        // The hooks are global and go back to their saved values, or later tests would record
        // threads and restarts instead of running them.
        UpgradeStartThread = savedStart_;
        UpgradeRestart = savedRestart_;
        gUsbSettleSeconds = savedSettle_;
        ServiceScreensTest::TearDown();
    }
    static std::vector<void (*)(void*)>& started() {
        static std::vector<void (*)(void*)> s;
        return s;
    }
    static std::vector<int>& restarts() {
        static std::vector<int> r;
        return r;
    }
    // Start on the panel and run the drive check; true when it found a file.
    bool StartOnThePanel() {
        // Counts are taken relative to the list's size on entry, because a test may start more
        // than once. A press of Start records one thread, the drive check, which is then run here
        // by hand. When it finds a file it records two more, the upgrade and its status thread,
        // hence before + 3. Without a file the count stays at before + 1 and the result is false.
        Push(W_MAIN);
        Push(W_SW_UP_START);
        size_t before = started().size();
        Click(W_SW_UP_START, P40_SWUpStart::kStart);
        EXPECT_EQ(started().size(), before + 1);
        // The check runs by hand only if it is the very thread that Start recorded.
        if (started().size() != before + 1 || started().back() != &StartUSBUpgradeThread) return false;
        EXPECT_FALSE(FindIn(Win[W_SW_UP_START], P40_SWUpStart::kStart)->IsTabStop()) << "Start hides itself";
        EXPECT_EQ(Focus()->Id(), P40_SWUpStart::kCancel);
        StartUSBUpgradeThread(nullptr);
        return started().size() == before + 3;
    }
    // The path goes through plat::path, so the simulated unit's file is read and not one of the
    // host. The tests take an empty string to mean that nothing was installed.
    static std::string Installed() { return testsupport::read_file(plat::path("/home/varotek/controller")); }

    decltype(UpgradeStartThread) savedStart_ = nullptr;
    decltype(UpgradeRestart) savedRestart_ = nullptr;
    int savedSettle_ = 0;
    std::string stick_;
    upgradetest::Bytes archive_;
};

// A stick without an upgrade file leaves only Cancel; with a signed one the
// upgrade screen is in front while it runs, through to the restart the
// upgrade ends with.
TEST_F(PanelUpgradeTest, UsbUpgradeFromThePanelRunsToTheRestart) {
    // The extension fits but there is no archive inside, so the content decides whether the file
    // counts as an upgrade.
    testsupport::write_file(stick_ + "/notes.exe", "no archive in here");
    ASSERT_FALSE(StartOnThePanel());
    Refresh();
    EXPECT_NE(Text(W_SW_UP_START, P40_SWUpStart::kBox).find("Upgrade file does not exist."), std::string::npos)
        << Text(W_SW_UP_START, P40_SWUpStart::kBox);
    EXPECT_EQ(gFlags.systemState.load(), 0);
    EXPECT_EQ(started().size(), 1u) << "nothing more started";
    Click(W_SW_UP_START, P40_SWUpStart::kCancel);

    upgradetest::WriteUsbUpgradeFile(stick_ + "/upgrade.exe", upgradetest::SignedArchive(archive_, "own.key"));
    ASSERT_TRUE(StartOnThePanel()) << "the upgrade and its status thread";
    EXPECT_EQ(gFlags.systemState.load(), 12);
    // Entry 0 is the drive check of the first try and entry 1 that of the second, so the upgrade
    // itself is entry 2 and its status thread entry 3.
    EXPECT_EQ(started()[2], &StartUsbSwUpgrade);
    Tick(1);
    ASSERT_EQ(Front(), W_SW_UPGRADE) << "the upgrade screen in front while it runs";
    EXPECT_EQ(Text(W_SW_UPGRADE, P21_SWUpgrade::kBox), "Upgrade file found.\r");
    // The body runs to its end on the test's own thread, so the installed file can be read
    // straight afterwards.
    StartUsbSwUpgrade(nullptr);
    EXPECT_EQ(Installed(), "new program");
    ASSERT_FALSE(restarts().empty());
    EXPECT_EQ(restarts().front(), 2) << "the upgrade ends with the restart";
}

// A file nobody signed, or signed with a key the unit does not hold: the
// upgrade screen says so, nothing is installed, and the unit restarts.
TEST_F(PanelUpgradeTest, AnUnsignedOrWronglySignedFileIsRefusedOnTheScreen) {
    const struct {
        const char* what;
        upgradetest::Bytes file;
    } cases[] = {{"unsigned", archive_}, {"other key", upgradetest::SignedArchive(archive_, "other.key")}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The earlier pass set state 12, and a start is refused while an upgrade counts as
        // running, so the state goes back to 0 first.
        gFlags.systemState.store(0);
        // Emptied so that the restart found below belongs to this pass; started() may keep
        // growing, as StartOnThePanel counts from its size on entry.
        restarts().clear();
        upgradetest::WriteUsbUpgradeFile(stick_ + "/upgrade.exe", c.file);
        ASSERT_TRUE(StartOnThePanel());
        Tick(1);
        ASSERT_EQ(Front(), W_SW_UPGRADE);
        StartUsbSwUpgrade(nullptr);
        Refresh();
        EXPECT_NE(Text(W_SW_UPGRADE, P21_SWUpgrade::kBox).find("Upgrade file signature is not valid. Nothing of the upgrade runs."),
                  std::string::npos)
            << Text(W_SW_UPGRADE, P21_SWUpgrade::kBox);
        EXPECT_EQ(Installed(), "") << "nothing installed";
        EXPECT_FALSE(testsupport::file_exists(plat::path("/home/varotek/upgrade.txt"))) << "nothing extracted";
        ASSERT_FALSE(restarts().empty());
        // A refusal ends in the same restart code as a finished upgrade, so the code alone does
        // not tell the two apart.
        EXPECT_EQ(restarts().front(), 2);
    }
}

TEST_F(ServiceScreensTest, CopyToUsbReportsWhatReallyHappened) {
    testsupport::write_file(dir_ + "/User.log", "12/15/2026 07:31:01 ,  123.46,  25\r\n");
    const std::string stick = plat::sim::sim_path("usb");
    Push(W_MAIN);
    Push(W_USB_DISK);
    EXPECT_EQ(Focus()->Id(), P41_USBdisk::kCopy);
    // Relies on the focus being on the Copy button, as checked just above, and gives back the
    // whole box, so each expected text below carries the earlier reports too.
    auto copy = [&] {
        Key(PK_CR);
        Refresh();
        return Text(W_USB_DISK, P41_USBdisk::kBox);
    };
    // No stick.
    EXPECT_EQ(copy(), "Copy failed.\n");
    // A stick: the file lands on it; the same report again adds nothing.
    ASSERT_TRUE(plat::sim::make_dirs(stick));
    // The box gains a line only when the report differs from the one before it. The first success
    // is therefore added, and the second one below leaves the text unchanged.
    EXPECT_EQ(copy(), "Copy failed.\nFile copied.\n");
    EXPECT_NE(testsupport::read_file(stick + "/logs/User.csv").find("123.46"), std::string::npos);
    EXPECT_EQ(copy(), "Copy failed.\nFile copied.\n");
    // Left mounted by the upgrade check: released first, copied all the same.
    ASSERT_TRUE(MountUsbDrive());
    // The report would read the same whether or not this copy worked, so the old file is removed
    // and its return is the proof.
    remove((stick + "/logs/User.csv").c_str());
    EXPECT_EQ(copy(), "Copy failed.\nFile copied.\n");
    EXPECT_TRUE(testsupport::file_exists(stick + "/logs/User.csv"));
    // Full (the file cannot be written), not a FAT drive, held by someone else.
    remove((stick + "/logs/User.csv").c_str());
    // A directory under the target's name makes opening the file for writing fail, which stands in
    // for a full drive.
    ASSERT_TRUE(plat::sim::make_dirs(stick + "/logs/User.csv"));
    EXPECT_EQ(copy(), "Copy failed.\nFile copied.\nCopy failed.\n");
    testsupport::remove_tree(stick + "/logs/User.csv");
    EXPECT_EQ(copy(), "Copy failed.\nFile copied.\nCopy failed.\nFile copied.\n");
    // 32 is the exit code with which mount reports a failed mount.
    Script("mount exit 32\n");
    EXPECT_EQ(copy(), "Copy failed.\nFile copied.\nCopy failed.\nFile copied.\nCopy failed.\n");
    Script("");
    // The drive is mounted while mount still works; after that umount is made to fail, so the copy
    // cannot release it.
    ASSERT_TRUE(MountUsbDrive());
    Script("umount exit 1\n");
    Push(W_MAIN);
    Push(W_USB_DISK);
    EXPECT_EQ(Text(W_USB_DISK, P41_USBdisk::kBox), "") << "emptied on show";
    // The last report before the screen was opened again was "Copy failed.", and it is remembered
    // although the box was emptied. Another failure therefore adds nothing, while the success
    // after it does.
    EXPECT_EQ(copy(), "") << "the report equals the last one shown";
    Script("");
    EXPECT_EQ(copy(), "File copied.\n");
    char status[kUpgradeStatusRoom];
    GetSoftwareUpgradeStatus(status, sizeof status);
    // Copying to the stick also touches the upgrade status text, which SetUp had cleared: the
    // unmount message is what remains in it.
    EXPECT_STREQ(status, "Unmount USB drive ..if mounted.");
}

}  // namespace
