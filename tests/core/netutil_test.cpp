#include "core/netutil.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/hw/cci_b.h"
#include "core/hw/fram_layout.h"
#include "core/hw/hardware.h"
#include "core/netutil_text.h"
#include "core/upgrade_status.h"
#include "platform/plat.h"
#include "platform/sim/board/sim_board.h"
#include "platform/sim/sim_clock.h"
#include "platform/sim/sim_env.h"
#include "tests/core/acf_test_util.h"
#include "tests/support/config_store.h"
#include "tests/support/log_config.h"
#include "web/file_list_name.h"
#include "web/network_data_manager.h"

namespace {

using acftest::captured;
using testsupport::file_exists;
using testsupport::read_file;
using testsupport::write_file;

// [Communications] in a store of its own, system files under the stand-in
// root, a simulated board for the FRAM and programs that answer at once.
class NetUtilTest : public testsupport::LogConfigTest {
protected:
    // The order counts: the board is restarted before CI.Init opens the link to it, so each test
    // begins with a fresh board. A failed Init ends the test here, before a FRAM check could fail
    // for the wrong reason.
    void SetUp() override {
        LogConfigTest::SetUp();
        plat::sim::clock_set_rate(200);
        plat::sim::board().Restart();
        ASSERT_GE(CI.Init(), 0);
    }
    // The link is closed while the base fixture's surroundings still exist; the base is taken down
    // last.
    void TearDown() override {
        CI.link.AVRCommsClose();
        LogConfigTest::TearDown();
    }
    void Comm(const char* key, const char* value) { Set("Communications", key, value); }
    std::string System(const char* path) { return read_file(plat::sim::root_path(path)); }
    // Gives the permission bits alone, so the result can be compared with 0600 directly; the mask
    // removes the file type. A file that is missing gives -1, which no mode can equal.
    int Mode(const char* path) {
        struct stat st;
        if (stat(plat::sim::root_path(path).c_str(), &st) != 0) return -1;
        return static_cast<int>(st.st_mode & 07777);
    }
    // The argument vectors recorded by the stand-in programs, as JSON.
    std::vector<std::string> Commands() {
        std::vector<std::string> out;
        std::string log = read_file(plat::sim::sim_path("commands.log"));
        size_t pos = 0;
        // "argv": is 7 characters long, hence the 7. The text from there up to and including the
        // closing bracket is kept: {"argv":["/bin/umount","/mnt/usb"]} gives
        // ["/bin/umount","/mnt/usb"]. This relies on argv being the last member of its object,
        // since the end is found by the bracket and brace together.
        while ((pos = log.find("\"argv\":", pos)) != std::string::npos) {
            size_t end = log.find("]}", pos);
            out.push_back(log.substr(pos + 7, end + 1 - pos - 7));
            pos = end;
        }
        return out;
    }
    void Script(const char* text) { write_file(plat::sim::sim_path("script"), text); }
};

// None of these addresses occurs in the cases below, so finding this text afterwards proves that
// the file was not rewritten.
const char kOldEth[] = "IPADDR=10.9.9.9\nMASK=255.0.0.0\nGATEWAY=10.9.9.1\n";

TEST_F(NetUtilTest, EthernetFileIsExactAndTakesOnlyAddresses) {
    struct Case {
        const char *ip, *mask, *gateway;
        const char* file;  // nullptr: refused, the old file stays
    } cases[] = {
        {"192.168.1.100", "255.255.255.0", "192.168.1.1",
         "IPADDR=192.168.1.100\nMASK=255.255.255.0\nGATEWAY=192.168.1.1\n"},
        {"\"10.0.0.5\"", "'255.255.240.0'", "10.0.0.1", "IPADDR=10.0.0.5\nMASK=255.255.240.0\nGATEWAY=10.0.0.1\n"},
        {"10.0.0.5", "255.255.255.255", "", "IPADDR=10.0.0.5\nMASK=255.255.255.255\nGATEWAY=\n"},
        {"10.0.0.5 ; reboot", "255.0.0.0", "10.0.0.1", nullptr},
        {"$(reboot)", "255.0.0.0", "10.0.0.1", nullptr},
        {"10.0.0.256", "255.0.0.0", "10.0.0.1", nullptr},
        {"", "255.0.0.0", "10.0.0.1", nullptr},
        {"10.0.0.5", "255.0.255.0", "10.0.0.1", nullptr},
        {"10.0.0.5", "", "10.0.0.1", nullptr},
        {"10.0.0.5", "255.0.0.0", "`id`", nullptr},
        {"10.0.0.5", "255.0.0.0", "10.0.0.1 GATEWAY2=1.2.3.4", nullptr},
    };
    for (const Case& c : cases) {
        // The old text is put back for each case; otherwise a refusal would be compared with what
        // the case before it wrote.
        write_file(plat::path("/etc/eth/eth0"), kOldEth);
        Comm("EthernetIPAddr", c.ip);
        Comm("EthernetNetmask", c.mask);
        Comm("EthernetGateway", c.gateway);
        std::string out = captured([&] { update_eth_configuration(store_); });
        EXPECT_EQ(System("/etc/eth/eth0"), c.file ? c.file : kOldEth) << c.ip << " " << c.mask << " " << c.gateway;
        if (!c.file) {
            EXPECT_NE(out.find("E: [Communications] Ethernet"), std::string::npos) << out;
        }
        // No temporary copy is left beside it.
        size_t files = 0;
        // Counts whatever lies in the folder. Only eth0 may be there, after a refusal as well as
        // after a success.
        for (const auto& e : std::filesystem::directory_iterator(plat::sim::root_path("/etc/eth"))) {
            (void)e;
            ++files;
        }
        EXPECT_EQ(files, 1u);
    }
}

// A line break in a value would start a new line, and so a new option, in the file it is written
// to. With the ppp flag set, control characters and both kinds of quotes are removed and a
// backslash is doubled; doubling does not count as dropping. Without the flag the CR and LF still
// go, but a tab stays.
TEST_F(NetUtilTest, LineBreaksAndQuotesNeverReachASystemFile) {
    struct Case {
        const char* value;
        bool ppp;
        const char* field;
        bool dropped;
    } cases[] = {
        {"plain name", true, "plain name", false},
        {"a\r\nnoauth\nplugin x.so", true, "anoauthplugin x.so", true},
        {"say \"hi\" 'there'", true, "say hi there", true},
        {"back\\slash", true, "back\\\\slash", false},
        {"tab\there\x7f", true, "tabhere", true},
        {"555\r\n", false, "555", true},
        {"555\t1", false, "555\t1", false},  // not a ppp word: the dial check refuses it
    };
    for (const Case& c : cases) {
        // Starts as the opposite of the expected answer, so the check fails if the function leaves
        // the flag unset.
        bool dropped = !c.dropped;
        EXPECT_EQ(SystemFileField(c.value, c.ppp, &dropped), c.field) << c.value;
        EXPECT_EQ(dropped, c.dropped) << c.value;
    }
}

// The dial tone setting counts as yes when it is "yes" or "y" in small letters; "Yes", "no" and an
// empty value add X0 to the modem line. A number with a space, a backslash or 33 digits is
// refused, and then only the chat script keeps its old text: the peer and secrets files are still
// written. An empty number is accepted and gives a bare ATDT.
TEST_F(NetUtilTest, DialUpFilesAreExactAndSettingsAddNoOptions) {
    const std::string chatHead =
        "REPORT 'BUSY'\nREPORT 'NO DIALTONE'\nREPORT 'NO CARRIER'\n"
        "ABORT 'BUSY'\nABORT 'NO CARRIER'\nABORT 'NO DIALTONE'\n\"\" ATZ\nOK AT&FM1&C1\n";
    const std::string secretsHead = "# Secrets for authentication using CHAP\t\n# client\tserver\tsecret\t\tIP addresses\n";
    struct Case {
        const char *user, *password, *phone, *dialTone;
        const char *userField, *passwordField;
        const char* chatTail;  // nullptr: number refused, the old script stays
    } cases[] = {
        {"unit7", "s3cret", "5551234", "yes", "unit7", "s3cret", "OK ATE0V1Q0\nOK ATDT5551234\nCONNECT \"\"\n"},
        {"unit7", "s3cret", "9,5551234", "no", "unit7", "s3cret", "OK ATE0V1Q0X0\nOK ATDT9,5551234\nCONNECT \"\"\n"},
        {"unit7", "s3cret", "*70W5551234", "", "unit7", "s3cret", "OK ATE0V1Q0X0\nOK ATDT*70W5551234\nCONNECT \"\"\n"},
        {"unit7", "s3cret", "5551234", "Yes", "unit7", "s3cret", "OK ATE0V1Q0X0\nOK ATDT5551234\nCONNECT \"\"\n"},
        // the separators the panel's phone entry offers
        {"unit7", "s3cret", "(555)123-4567", "yes", "unit7", "s3cret",
         "OK ATE0V1Q0\nOK ATDT(555)123-4567\nCONNECT \"\"\n"},
        {"bob\" plugin /tmp/evil.so \"", "pa\\ss\"word", "", "y", "bob plugin /tmp/evil.so ", "pa\\\\ssword",
         "OK ATE0V1Q0\nOK ATDT\nCONNECT \"\"\n"},
        {"o'neil", "x", "555 OK AT&F&W", "yes", "oneil", "x", nullptr},
        {"u", "x", "5551234\\c", "yes", "u", "x", nullptr},
        {"u", "x", "123456789012345678901234567890123", "yes", "u", "x", nullptr},
    };
    for (const Case& c : cases) {
        write_file(plat::path("/etc/ppp/scripts/chat.script.razu"), "old script\n");
        write_file(plat::path("/etc/ppp/pap-secrets"), "old\n");
        // The old file is made readable to others on purpose, so the 0600 check below shows that
        // the update sets the mode itself and does not keep that of the file it replaces.
        chmod(plat::sim::root_path("/etc/ppp/pap-secrets").c_str(), 0644);
        Comm("ControllerISPUserName", c.user);
        Comm("ControllerISPPassword", c.password);
        Comm("ISPPrimaryPhoneNum", c.phone);
        Comm("ChkDialTone", c.dialTone);
        std::string out = captured([&] { update_razu_ppp_configuration(store_); });

        std::string peer = System("/etc/ppp/peers/razu");
        // The user name sits inside double quotes here. With its own quotes removed, a name such
        // as bob" plugin /tmp/evil.so " stays one word and adds no option.
        EXPECT_EQ(peer, std::string("crtscts\nmodem\nuser \"") + c.userField +
                            "\"\nconnect '/usr/sbin/chat -V -S -f /etc/ppp/scripts/chat.script.razu -r ppp.rpt'\n"
                            "noauth\nnomultilink\n")
            << c.user;
        // One text serves both secrets files: client, any server, secret, any address, each in
        // quotes and parted by tabs.
        std::string secrets =
            secretsHead + "\"" + c.userField + "\"\t\"*\"\t\"" + c.passwordField + "\"\t\"*\"\t\n";
        EXPECT_EQ(System("/etc/ppp/pap-secrets"), secrets) << c.user;
        EXPECT_EQ(System("/etc/ppp/chap-secrets"), secrets) << c.user;
        EXPECT_EQ(Mode("/etc/ppp/pap-secrets"), 0600);
        EXPECT_EQ(Mode("/etc/ppp/chap-secrets"), 0600);
        if (c.chatTail) {
            EXPECT_EQ(System("/etc/ppp/scripts/chat.script.razu"), chatHead + c.chatTail) << c.phone;
        } else {
            EXPECT_EQ(System("/etc/ppp/scripts/chat.script.razu"), "old script\n") << c.phone;
            EXPECT_NE(out.find("E: [Communications] ISPPrimaryPhoneNum"), std::string::npos) << out;
        }
        // The password is never shown, whatever happens to it.
        EXPECT_EQ(out.find(c.password), std::string::npos) << out;
    }
}

// What reached the disk, seen from the syncs: a power cut keeps a file's
// bytes only once its descriptor was synced, and a rename only once its
// folder was. Every system file must be synced aside before it replaces the
// old one, and its folder synced after.
struct SyncSeen {
    std::string path;                          // what the descriptor names
    bool folder = false;
    // The name is relative to the synced folder, and the text is what that name led to at the
    // moment of the sync.
    std::vector<std::pair<std::string, std::string>> entries;  // folder: watched name, text
    std::string text;                          // file: its bytes
};
// Entries stand in the order the syncs happened, so comparing two indexes tells which came first.
std::vector<SyncSeen> g_syncs;
std::vector<std::string> g_watched;  // files whose folders' syncs are looked into

// Called at each sync, while the file still has its temporary name; reading the contents later
// would miss the state that matters. The descriptor's path comes from its link under
// /proc/self/fd. readlink adds no terminator, hence the byte kept free and the one set by hand.
void NoteSync(int fd) {
    if (fd < 0) return;
    char link[64], target[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, target, sizeof target - 1);
    if (n <= 0) return;
    target[n] = '\0';
    SyncSeen seen;
    seen.path = target;
    struct stat st;
    seen.folder = fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
    if (!seen.folder) {
        seen.text = read_file(seen.path);
    } else {
        // The slash is part of the comparison, so a folder /r/etc/ppp does not match a file in
        // /r/etc/ppp2. A file further down does match: for /r/etc/ppp the chat script is noted as
        // scripts/chat.script.razu, which the test does not confuse with a direct entry because it
        // compares the whole name.
        for (const std::string& f : g_watched)
            if (f.compare(0, seen.path.size() + 1, seen.path + "/") == 0)
                seen.entries.push_back({f.substr(seen.path.size() + 1), read_file(f)});
    }
    g_syncs.push_back(seen);
}

TEST_F(NetUtilTest, EverySystemFileIsSyncedAsideThenItsFolderAfterTheRename) {
    Comm("EthernetIPAddr", "10.1.2.3");
    Comm("EthernetNetmask", "255.255.0.0");
    Comm("EthernetGateway", "10.1.0.1");
    Comm("ControllerISPUserName", "unit7");
    Comm("ControllerISPPassword", "s3cret");
    Comm("ISPPrimaryPhoneNum", "5551234");
    const char* files[] = {"/etc/eth/eth0", "/etc/ppp/peers/razu", "/etc/ppp/pap-secrets", "/etc/ppp/chap-secrets",
                           "/etc/ppp/scripts/chat.script.razu"};
    g_watched.clear();
    for (const char* f : files) {
        write_file(plat::path(f), "old\n");
        g_watched.push_back(plat::sim::root_path(f));
    }
    // Cleared after the old files are written and just before the observer is set, so the list
    // holds the syncs of the two updates alone.
    g_syncs.clear();
    plat::sim::set_sync_observer(NoteSync);
    captured([&] {
        update_eth_configuration(store_);
        update_razu_ppp_configuration(store_);
    });
    plat::sim::set_sync_observer(nullptr);
    for (const char* f : files) {
        SCOPED_TRACE(f);
        std::string path = plat::sim::root_path(f), text = System(f);
        // If the text had not changed, a folder sync that saw the old file would look like one
        // that saw the new file.
        ASSERT_NE(text, "old\n");
        std::string folder = path.substr(0, path.rfind('/')), name = path.substr(path.rfind('/') + 1);
        // The list's size stands for "not found". The search keeps the first matching sync of a
        // new file beside the target, then the first later sync of the folder in which the
        // target's name already leads to the new text. With the new file synced at 0 and the
        // folder at 1, aside is 0 and renamed is 1. While aside is unset, i > aside cannot hold,
        // so an early folder sync does not count.
        size_t aside = g_syncs.size(), renamed = g_syncs.size();
        for (size_t i = 0; i < g_syncs.size(); ++i) {
            const SyncSeen& s = g_syncs[i];
            // Aside: a file of its own in the same folder, not the target.
            bool besideIt = s.path != path && s.path.compare(0, folder.size() + 1, folder + "/") == 0 &&
                            s.path.find('/', folder.size() + 1) == std::string::npos;
            if (!s.folder && besideIt && s.text == text && aside == g_syncs.size()) aside = i;
            if (s.folder && s.path == folder && i > aside && renamed == g_syncs.size())
                for (const auto& e : s.entries)
                    if (e.first == name && e.second == text) renamed = i;
        }
        EXPECT_LT(aside, g_syncs.size()) << "new text never synced before the rename";
        EXPECT_LT(renamed, g_syncs.size()) << "folder never synced after the rename";
    }
}

// Each argument is handed over as a separate word, and the address is checked before a program is
// started. The "E: " in front of the success line is part of the expected output.
TEST_F(NetUtilTest, EthernetComesUpThroughIfconfigWithAddressesOnly) {
    Comm("EthernetIPAddr", "192.168.1.100");
    Comm("EthernetNetmask", "255.255.255.0");
    std::string out = captured([&] { EXPECT_TRUE(BringEthernetUp()); });
    EXPECT_NE(out.find("eth0 conf: 192.168.1.100(ip), 255.255.255.0(netmask)\n"), std::string::npos) << out;
    EXPECT_NE(out.find("E: Command execution success.\n"), std::string::npos) << out;
    ASSERT_EQ(Commands().size(), 1u);
    EXPECT_EQ(Commands()[0], "[\"/sbin/ifconfig\",\"eth0\",\"192.168.1.100\",\"netmask\",\"255.255.255.0\"]");

    // Words that ifconfig would take as commands or options, alone or behind a valid address.
    for (const char* hostile : {"down", "-a", "192.168.1.100 mtu 9000", "192.168.1.100\tup"}) {
        Comm("EthernetIPAddr", hostile);
        out = captured([&] { EXPECT_FALSE(BringEthernetUp()) << hostile; });
        EXPECT_NE(out.find("E: eth0 conf. refused"), std::string::npos) << out;
    }
    // Still the one command from the successful call: a refused address must not reach ifconfig at
    // all.
    EXPECT_EQ(Commands().size(), 1u);

    Comm("EthernetIPAddr", "192.168.1.100");
    // A non-zero exit and a program that never ends must both come back as false with the same
    // message.
    Script("ifconfig exit 1\n");
    out = captured([&] { EXPECT_FALSE(BringEthernetUp()); });
    EXPECT_NE(out.find("E: Command execution failed.\n"), std::string::npos) << out;
    Script("ifconfig hang\n");
    out = captured([&] { EXPECT_FALSE(BringEthernetUp()); });
    EXPECT_NE(out.find("E: Command execution failed.\n"), std::string::npos) << out;

    // With no store there are no addresses to read, and the call must return false.
    testsupport::use_store(nullptr);
    EXPECT_FALSE(BringEthernetUp());
}

// An export first unmounts whatever may still be mounted, then mounts, copies and unmounts. If the
// mount fails it stops there, so that run records two commands and a successful one three. The
// mount options forbid set-uid files, devices and programs on the stick.
TEST_F(NetUtilTest, UserLogGoesToTheStickOnlyWhenItIsThere) {
    const std::string mountArgv =
        "[\"/bin/mount\",\"-t\",\"vfat\",\"-o\",\"nosuid,nodev,noexec\",\"/dev/sda1\",\"/mnt/usb\"]";
    const std::string umountArgv = "[\"/bin/umount\",\"/mnt/usb\"]";
    write_file(dir_ + "/User.log", "12/15/2026 07:31:01 ,  123.46,  25\r\n");
    write_file(dir_ + "/User.bak", "12/15/2026 07:31:01 ,  123.46,  25\r\n");
    char message[32];

    // No stick: the mount fails and nothing is written.
    std::string out = captured([&] { ExportUserLog(message); });
    EXPECT_STREQ(message, "Copy failed.\n");
    EXPECT_NE(out.find("E: Command execution failed.\n"), std::string::npos) << out;
    EXPECT_EQ(Commands(), (std::vector<std::string>{umountArgv, mountArgv}));

    // A stick: the file lands on it and the drive is unmounted again.
    std::string stick = plat::sim::sim_path("usb");
    ASSERT_TRUE(plat::sim::make_dirs(stick));
    out = captured([&] { ExportUserLog(message); });
    EXPECT_STREQ(message, "File copied.\n");
    EXPECT_EQ(read_file(stick + "/logs/User.csv"), "12/15/2026 07:31:01 ,  123.46,  25\r\n");
    EXPECT_NE(out.find("E: SWup Unmount USB drive ..if mounted.\n"), std::string::npos) << out;
    EXPECT_EQ(Commands(), (std::vector<std::string>{umountArgv, mountArgv, umountArgv, mountArgv, umountArgv}));
    char status[kUpgradeStatusRoom];
    GetSoftwareUpgradeStatus(status, sizeof status);
    // The upgrade status carries the same text as the printed line, without its "E: SWup " prefix
    // and line end.
    EXPECT_STREQ(status, "Unmount USB drive ..if mounted.");
    struct stat st;
    // lstat does not follow links, so a link left in place of the mount point would fail the
    // directory check.
    ASSERT_EQ(lstat(plat::sim::root_path("/mnt/usb").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode)) << "the mount point is empty again";

    // A mount that hangs is ended and counts as failed.
    remove((stick + "/logs/User.csv").c_str());
    Script("mount hang\n");
    out = captured([&] { ExportUserLog(message); });
    EXPECT_STREQ(message, "Copy failed.\n");
    EXPECT_FALSE(file_exists(stick + "/logs/User.csv"));
    Script("");

    // The stand-in drive: one mount at a time, no unmount of what is not there.
    EXPECT_TRUE(MountUsbDrive());
    EXPECT_FALSE(MountUsbDrive());
    EXPECT_TRUE(UnmountUsbDrive());
    EXPECT_FALSE(UnmountUsbDrive());
}

// Writing accepts any number; it is reading that refuses a rate outside the permitted ones. For
// those the stored pair still matches, so the output holds no FRAM error, only the final message.
// On failure the caller's variable keeps its value, here 7.
TEST_F(NetUtilTest, ModemBaudRateKeptInFramWithItsComplement) {
    std::string out = captured([&] { EXPECT_TRUE(WriteModemBaudRate(38400)); });
    EXPECT_EQ(out, "");
    int rate = 0;
    EXPECT_TRUE(ReadModemBaudRate(rate));
    EXPECT_EQ(rate, 38400);

    for (int stored : {4800, 0, -1, 115201}) {
        ASSERT_TRUE(WriteModemBaudRate(stored));
        rate = 7;
        out = captured([&] { EXPECT_FALSE(ReadModemBaudRate(rate)) << stored; });
        EXPECT_EQ(out, "Reading modem baud rate from FRAM Failed.\n");
        EXPECT_EQ(rate, 7);
    }
    ASSERT_TRUE(WriteModemBaudRate(230400));
    // As a 32-bit value 230400 is 0x00038400, so its complement begins with 0xFF in either byte
    // order, and a 0x00 there breaks the pair.
    plat::sim::board().PokeFram(kFramModemBaudCopy, {0x00});  // no longer the complement
    out = captured([&] { EXPECT_FALSE(ReadModemBaudRate(rate)); });
    EXPECT_NE(out.find("FRAM Read Error @ 804 (804)"), std::string::npos) << out;
    EXPECT_NE(out.find("Reading modem baud rate from FRAM Failed.\n"), std::string::npos);

    plat::sim::board().SetAbsent(true);
    out = captured([&] { EXPECT_FALSE(WriteModemBaudRate(9600)); });
    // The board is put back before the checks, so the rest of the test and TearDown meet one that
    // answers.
    plat::sim::board().SetAbsent(false);
    EXPECT_NE(out.find("Writing modem baud rate to FRAM Failed.\n"), std::string::npos) << out;
}

// Null and empty text give 0, unlike inet_addr, which reports bad text as all ones. Results are in
// network byte order, as inet_addr returns them.
TEST_F(NetUtilTest, NamesResolveToIpv4Addresses) {
    EXPECT_EQ(inet_addrx(nullptr), 0u);
    EXPECT_EQ(inet_addrx("10.0.0.5"), inet_addr("10.0.0.5"));
    EXPECT_EQ(inet_addrx(""), 0u);
    EXPECT_EQ(inet_addrx("localhost"), inet_addr("127.0.0.1"));
}

// The configuration load brings Ethernet up and writes the system files, and
// keeps the file list's name in FRAM once it has been found by search.
class LoadTest : public NetUtilTest {
protected:
    void SetUp() override {
        NetUtilTest::SetUp();
        testsupport::use_store(nullptr);  // the load makes its own store
    }
    // The store made by the load is deleted first, then the fixture's own is attached again, since
    // the base fixture expects it while closing down.
    void TearDown() override {
        delete gData.acf;
        testsupport::use_store(&store_);
        NetUtilTest::TearDown();
    }
};

TEST_F(LoadTest, ConfigurationLoadWritesTheSystemFilesAndKeepsTheListName) {
    write_file("filelist.txt", "FileList.txt=filelist.txt;\nacf.ini=acf.ini;bacf.ini=bacf.ini;dacf.ini=dacf.ini;\n");
    write_file("acf.ini",
               "[Communications]\nEthernetIPAddr=10.1.2.3\nEthernetNetmask=255.255.0.0\nEthernetGateway=10.1.0.1\n"
               "ControllerISPUserName=unit\nControllerISPPassword=pw\nISPPrimaryPhoneNum=5550100\nChkDialTone=yes\n");
    std::string out = captured([&] { gNDM.initQuellmark(1); });
    EXPECT_NE(out.find("Searching for the FileList the hardway."), std::string::npos) << out;
    EXPECT_EQ(System("/etc/eth/eth0"), "IPADDR=10.1.2.3\nMASK=255.255.0.0\nGATEWAY=10.1.0.1\n");
    EXPECT_NE(System("/etc/ppp/peers/razu").find("user \"unit\"\n"), std::string::npos);
    EXPECT_NE(System("/etc/ppp/scripts/chat.script.razu").find("OK ATDT5550100\n"), std::string::npos);
    // Exactly one command: the load brings Ethernet up once, with the values from acf.ini.
    EXPECT_EQ(Commands(), std::vector<std::string>{"[\"/sbin/ifconfig\",\"eth0\",\"10.1.2.3\",\"netmask\",\"255.255.0.0\"]"});
    std::vector<uint8_t> fram = plat::sim::board().Fram();
    EXPECT_EQ(std::string(fram.begin() + kFramFileListName, fram.begin() + kFramFileListName + 12), "filelist.txt");

    // The next start takes the name from FRAM.
    delete gData.acf;
    testsupport::use_store(nullptr);
    out = captured([&] { gNDM.initQuellmark(1); });
    EXPECT_EQ(out.find("Searching for the FileList"), std::string::npos) << out;
    EXPECT_EQ(std::string(gData.fileListName.c_str()), "filelist.txt");

    // A longer name is used whole for the start; FRAM keeps 12 characters.
    rename("filelist.txt", "units-list.txt");
    write_file("units-list.txt", "FileList.txt=units-list.txt;\nacf.ini=acf.ini;\n");
    delete gData.acf;
    testsupport::use_store(nullptr);
    out = captured([&] { gNDM.initQuellmark(1); });
    EXPECT_NE(out.find("Searching for the FileList the hardway."), std::string::npos) << out;
    EXPECT_EQ(std::string(gData.fileListName.c_str()), "units-list.txt");
    fram = plat::sim::board().Fram();
    // units-list.txt has 14 characters, so the last two are cut off in FRAM. The load itself must
    // not use the cut name, as the check of gData above shows.
    EXPECT_EQ(std::string(fram.begin() + kFramFileListName, fram.begin() + kFramFileListName + 12), "units-list.t");
}

// The field is 12 bytes: the 8 of list.txt, the tail under test, then xyz. Those last three are
// valid name characters, so they would show up in the result if reading went on past the tail.
TEST_F(LoadTest, ListNameInFramEndsAtTheFirstByteThatIsNoNameCharacter) {
    write_file("list.txt", "FileList.txt=list.txt;\nacf.ini=acf.ini;\n");
    for (int tail : {0x00, 0xFF, int('/'), int(' ')}) {
        std::vector<uint8_t> field = {'l', 'i', 's', 't', '.', 't', 'x', 't', static_cast<uint8_t>(tail), 'x', 'y', 'z'};
        ASSERT_TRUE(plat::sim::board().PokeFram(kFramFileListName, field));
        EXPECT_EQ(std::string(FramFileListName().c_str()), "list.txt") << tail;
        delete gData.acf;
        testsupport::use_store(nullptr);
        std::string out = captured([&] { gNDM.initQuellmark(1); });
        // No search means that the shortened name was enough to open the list.
        EXPECT_EQ(out.find("Searching for the FileList"), std::string::npos) << tail << out;
        EXPECT_EQ(std::string(gData.fileListName.c_str()), "list.txt");
    }
}

}  // namespace
