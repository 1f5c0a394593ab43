// The USB upgrade from the simulated stick: a signed upgrade file installs,
// anything unsigned, wrongly signed or damaged installs nothing, and the
// script language's bad input stops or skips as it should.
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <iterator>

#include "net/local_upgrade.h"
#include "net/snc.h"
#include "tests/net/upgrade_fixture.h"
#include "tests/net/usb_upgrade_file.h"

using testsupport::file_exists;
using testsupport::read_file;
using testsupport::write_file;

namespace {

using upgradetest::Bytes;
using upgradetest::ReadBytes;
using upgradetest::WriteBytes;

// Installs upgrades from a folder that stands for the USB drive, then checks files, settings, log
// and state. A test lays out a version tree, packs and signs it, and puts it on the drive behind a
// marker. StartUSBUpgrade looks for the file and checks it; ProcessSwupUSBScript is called only
// once that has returned true. The rounds of a test share one work folder and the global gFlags,
// so Clean has to run first in each round, before the upgrade file is written, because it empties
// the drive.
class UsbUpgradeTest : public upgradetest::UpgradeTest {
protected:
    void SetUp() override {
        UpgradeTest::SetUp();
        drive_ = plat::path("/mnt/usb");
        mkdir(drive_.c_str(), 0755);
    }
    // An upgrade tree from version 1.00 to 1.01 with the given script.
    void Tree(const std::string& root, const std::string& script) {
        // The old tree goes first, so a test that calls this in each round packs no file left from
        // the round before.
        ASSERT_EQ(upgradetest::Shell("rm -rf '" + root + "' && mkdir -p '" + root + "/WT100/1.00' '" + root +
                                     "/WT100/1.01'"),
                  0);
        write_file(root + "/WT100/1.00/upgrade.to", "; from 1.00\nVersion=1.01\n");
        write_file(root + "/WT100/1.00/upgrade.txt", script);
        WriteFilesOf101(root + "/WT100/1.01", "post.sh");
        // Group write is set on purpose: the install test expects 0755 on the installed program,
        // which shows the bit is dropped only if the archive recorded it.
        chmod((root + "/WT100/1.01/controller").c_str(), 0775);
        chmod((root + "/WT100/1.01/post.sh").c_str(), 0755);
        // Five bytes, so a GETF line naming size 5 fits this file and one naming 999 does not.
        write_file(root + "/WT100/1.01/f", "fives");
    }
    // The archive of a tree, signed in this process.
    Bytes Archive(const std::string& root) { return upgradetest::ArchiveOf(root); }
    static Bytes Signed(const Bytes& archive, const char* key = "own.key") {
        return upgradetest::SignedArchive(archive, key);
    }
    void OnStick(const std::string& name, const Bytes& afterMarker, const std::string& before = "upgrade file\n") {
        upgradetest::WriteUsbUpgradeFile(drive_ + "/" + name, afterMarker, before);
    }
    // Takes the folder back to a unit on 1.00 that has never been upgraded. Both logs go as well,
    // since the tests search them for text and would find lines of an earlier round. The star
    // stands outside the quotes, so the shell expands it and the drive folder itself stays.
    void Clean() {
        upgradetest::Shell("rm -rf '" + Home("") + "' '" + drive_ + "'/* swup.log '" +
                           plat::sim::sim_path("commands.log") + "'");
        Store("[Hardware]\nSoftwareID=WT100V1.00\nObsolete=1\n");
        // These flags belong to the process, not to the upgrade object, so a finished upgrade
        // would otherwise leave its state to the next round.
        gFlags.systemState = kStateNormal;
        gFlags.upgradeRebootWarn = 0;
    }
    std::string drive_;
};

// The line after REBT is there to be ignored: the install test checks that After is neither stored
// nor named in the log.
const std::string kFullScript =
    upgradetest::EveryCommandTo101("GETF ./WT100/1.01/controller", "getf ./WT100/1.01/post.sh",
                                   "GETF ./WT100/1.01/ci_b.hex") +
    "NOOP whatever\n"
    "REBT\n"
    "ACST [Hardware]After=1\n";

}  // namespace

TEST_F(UsbUpgradeTest, SignedUpgradeFilesOfTheToolAndOfAnIndependentBuildInstallTheNewProgram) {
    Tree(dir_ + "/tree", kFullScript);
    // The tool is looked for beside the controller program: the name after the last slash is cut
    // off, so /b/controller leads to /b/tools/mkupgrade.
    std::string tool = testsupport::controller_binary();
    tool = tool.substr(0, tool.rfind('/')) + "/tools/mkupgrade";
    // Both rounds install the same tree. In the second the archive comes from a Python script and
    // the signature from openssl, so a layout mistake shared by the tool and the installer would
    // show up there.
    for (const char* builder : {"tool", "layout script"}) {
        SCOPED_TRACE(builder);
        Clean();
        if (std::string(builder) == "tool") {
            auto r = testsupport::run_program({tool, "usb", dir_ + "/own.key", dir_ + "/tree", drive_ + "/up.exe"}, dir_,
                                              {}, 120000);
            ASSERT_EQ(r.exit_code, 0) << r.output;
        } else {
            ASSERT_EQ(upgradetest::Shell("cd tree && /usr/bin/python3 " + upgradetest::SarTool() +
                                         " build . ../py.sar upgrade.sar && cd .. && openssl pkeyutl -sign -rawin"
                                         " -inkey own.key -in py.sar -out py.sig"),
                      0);
            Bytes sar = ReadBytes("py.sar"), sig = ReadBytes("py.sig");
            ASSERT_EQ(sig.size(), kSignatureSize);
            // The signature follows the archive directly with nothing between, as SignedArchive
            // lays it out.
            sar.insert(sar.end(), sig.begin(), sig.end());
            OnStick("up.exe", sar);
        }
        WriteOldProgram();

        LocalSoftwareUpgrade up(&snc);
        // A process can read its mask only by setting one, so 022 is set for a moment and the old
        // value put back before the upgrade starts.
        mode_t mask = umask(022);
        umask(mask);
        testing::internal::CaptureStdout();
        ASSERT_TRUE(up.StartUSBUpgrade()) << up.Status().c_str() << testing::internal::GetCapturedStdout();
        EXPECT_EQ(std::string(up.NewVersion()), "1.01");
        // StartUSBUpgrade alone declares the upgrade; no script line has run yet.
        EXPECT_EQ(gFlags.systemState.load(), kStateUpgrading);
        up.ProcessSwupUSBScript();
        std::string out = testing::internal::GetCapturedStdout();

        ExpectEveryCommandDone();
        struct stat st {};
        ASSERT_EQ(stat(Home("controller").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0755u);
        ASSERT_EQ(stat(Home("controller.new").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0755u);  // recorded 0775, group write dropped
        EXPECT_EQ(Setting("Hardware", "After"), "");
        std::string log = Log();
        for (const char* line : {"COMMAND=>{GETF ./WT100/1.01/controller /home/varotek/controller.new 11}",
                                 "File \"./WT100/1.01/controller\" transfer is complete with attempt 1.",
                                 "COMMAND=>{ACST [Communications]ASMTPPassword=***}", "Command execution success.",
                                 "Firmware upgrade was success.", "was success.", "Rebooting..."})
            EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
        // The capture spans both calls, so the password must not be printed by either of them; in
        // the log its value shows as ***.
        EXPECT_EQ(out.find("hunter2"), std::string::npos);
        EXPECT_EQ(log.find("After"), std::string::npos);
        EXPECT_EQ(std::string(up.Status().c_str()), "Rebooting...");
        EXPECT_EQ(up.PercentDone(), 100);
        EXPECT_EQ(gFlags.upgradeRebootWarn.load(), 1);
        // This call returns the mask the upgrade left behind and restores the earlier one in the
        // same step.
        mode_t after = umask(mask);
        EXPECT_EQ(after, mask);  // the process's file-creation mask is left alone
        EXPECT_TRUE(StopsWithReboot(up));
    }
}

TEST_F(UsbUpgradeTest, UnsignedWronglySignedOrTamperedFilesInstallNothing) {
    Tree(dir_ + "/tree", kFullScript);
    const Bytes archive = Archive(dir_ + "/tree");
    ASSERT_TRUE(upgradetest::MakeKeyPair("other.key", "other.pub"));
    Bytes tampered = Signed(archive);
    tampered[archive.size() - 3] ^= 1;  // inside the last member; the CRC then made to match
    {
        // The CRC covers the archive except its own two bytes at 140 and 141. The first call takes
        // bytes 0 to 139, the second goes on from 142 with that result as its start value. With
        // the CRC matching again, only the signature can give the change away.
        uint16_t crc = CSimpleArchive::Crc(tampered.data(), 140);
        crc = CSimpleArchive::Crc(tampered.data() + 142, archive.size() - 142, crc);
        // The low byte is stored first: a CRC of 0x1234 is written as 0x34, 0x12.
        tampered[140] = static_cast<unsigned char>(crc);
        tampered[141] = static_cast<unsigned char>(crc >> 8);
    }
    // The same bit is flipped here but the stored CRC is left alone, so this file fails one check
    // earlier than the one above.
    Bytes crcBroken = Signed(archive);
    crcBroken[archive.size() - 3] ^= 1;
    Bytes extra = Signed(archive);
    extra.push_back(0);
    // Each row spoils one thing in an otherwise good upgrade. Error -90 stands for an archive
    // whose CRC does not match, -91 for a signature that does not hold. The row with both wrong
    // expects -90, so the CRC is looked at before the signature.
    struct Case {
        const char* what;
        Bytes file;
        int error;
        bool removeKey;
    } cases[] = {
        {"unsigned", archive, -91, false},
        {"signed with another key", Signed(archive, "other.key"), -91, false},
        {"tampered, CRC matching", tampered, -91, false},
        {"tampered", crcBroken, -90, false},
        {"a byte after the signature", extra, -91, false},
        {"no public key installed", Signed(archive), -91, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Clean();
        OnStick("up.exe", c.file);
        if (c.removeKey) rename("upgrade.pub", "upgrade.pub.away");
        LocalSoftwareUpgrade up(&snc);
        testing::internal::CaptureStdout();
        EXPECT_FALSE(up.StartUSBUpgrade());
        testing::internal::GetCapturedStdout();
        // The key returns right after the attempt and before the checks, so a failing check cannot
        // leave the folder without it.
        if (c.removeKey) rename("upgrade.pub.away", "upgrade.pub");
        EXPECT_EQ(up.Error(), c.error);
        if (c.error == -91) {
            EXPECT_NE(std::string(up.Status().c_str()).find("signature is not valid"), std::string::npos);
        }
        EXPECT_EQ(gFlags.systemState.load(), kStateNormal);  // nothing declared, outputs untouched
        EXPECT_FALSE(file_exists(Home("upgrade.to")));
        EXPECT_FALSE(file_exists(Home("upgrade.txt")));
        EXPECT_FALSE(file_exists(Home("controller.new")));
        EXPECT_EQ(Setting("Hardware", "SoftwareID"), "WT100V1.00");
        // This holds for two rows, the broken CRC and the missing key, which gives one of each
        // error code.
        if (c.error == -90 || c.removeKey) {
            EXPECT_TRUE(StopsWithReboot(up));  // a corrupted or refused upgrade still ends in the restart
        }
    }
}

TEST_F(UsbUpgradeTest, TheDriveMustCarryOneUsableUpgradeFile) {
    Tree(dir_ + "/tree", "ACST [Hardware]Done=1\nSREN\n");
    const Bytes good = Signed(Archive(dir_ + "/tree"));
    // Error 0 means the upgrade must start and run. The lambdas fill the drive only when called,
    // because Clean empties it at the start of each round. With "<<<" in front, the file reads
    // "<<<<<VUZ-UPGRADE>>", so a search that starts afresh after a mismatch could step over the
    // real marker. A file with nothing after its marker does not end the search: b.exe is still
    // tried.
    struct Case {
        const char* what;
        std::function<void()> stick;
        int error;
        const char* trace;
    } cases[] = {
        {"no upgrade file", [&] { write_file(drive_ + "/readme.txt", "x"); }, -88, "Upgrade file does not exist."},
        {"no marker", [&] { write_file(drive_ + "/a.exe", std::string(5000, 'q')); }, -88, ""},
        {"marker at the end", [&] { OnStick("a.exe", {}); }, -89, "Bad upgrade file("},
        {"nothing valid after the marker", [&] { OnStick("a.exe", Bytes(good.begin(), good.begin() + 200)); }, -90, ""},
        {"marker after its own first character", [&] { OnStick("a.exe", good, "<<<"); }, 0, ""},
        {"a bad file then a good one", [&] { OnStick("a.exe", {}); OnStick("b.exe", good); }, 0, ""},
        {"two good files: the first", [&] { OnStick("a.exe", good); write_file(drive_ + "/b.exe", "junk"); }, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Clean();
        c.stick();
        LocalSoftwareUpgrade up(&snc);
        testing::internal::CaptureStdout();
        bool started = up.StartUSBUpgrade();
        if (started) up.ProcessSwupUSBScript();
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(started, c.error == 0);
        // Also 0 when a bad file was passed over before the good one was found.
        EXPECT_EQ(up.Error(), c.error);
        // An empty trace is found at position 0 of whatever the log holds, so such rows ask
        // nothing of the log.
        EXPECT_NE(Log().find(c.trace), std::string::npos) << Log();
        EXPECT_EQ(Setting("Hardware", "Done"), c.error == 0 ? "1" : "");
    }
}

TEST_F(UsbUpgradeTest, ScriptBadInputStopsOrSkipsAndNeverRunsOn) {
    // A is set before the bad line in most rows and C after it, so the two tell what the script
    // did. A "1" with C empty means it stopped there; both "1" means the line was skipped or its
    // failure passed over. Missing arguments and a failing program let the script go on, while a
    // failed fetch, copy or firmware file ends it. A last line without its line end is not carried
    // out. A fetch is tried five times before it is given up, with -31 for a wrong size and -30
    // for a member not found.
    struct Case {
        const char* what;
        std::string script;
        const char* setA;  // what [Hardware] A and C end as
        const char* setC;
        const char* trace;
    } cases[] = {
        {"CRLF line ends", "ACST [Hardware]A=1\r\nACST [Hardware]C=2\r\n", "1", "2", ""},
        {"a last line without its line end", "ACST [Hardware]A=1\nACST [Hardware]C=1", "1", "", ""},
        {"a 2000-character line",
         "ACST [Hardware]A=1\nACST [Hardware]B=" + std::string(2000, 'x') + "\nACST [Hardware]C=1\n", "1", "",
         "Script line longer than 1023 characters"},
        {"an argument over 255 characters",
         "ACST [Hardware]A=1\nGETF ./" + std::string(300, 'y') + " /home/varotek/y 1\nACST [Hardware]C=1\n", "1", "",
         "Argument longer than 255 characters"},
        {"commands with missing parts",
         "GETF ./WT100/1.01/f\nRENF one\nCOPY one\nUPFM prog\nEXSR\nDELF\nTBTR\nACST [Hardware]\nACST\nACDL "
         "[Hardware]\nACST [Hardware]A=1\nACST [Hardware]C=1\n",
         "1", "1", ""},
        {"unknown words, blank lines and lower case", "FROB x\n\n   \n;comment\nacst [Hardware]A=1\nAcSt [Hardware]C=1\n",
         "1", "1", ""},
        {"a fetched file of the wrong size",
         "ACST [Hardware]A=1\nGETF ./WT100/1.01/f /home/varotek/f 999\nACST [Hardware]C=1\n", "1", "",
         "File \"./WT100/1.01/f\" transfer has failed with error code -31 on attempt 5"},
        {"a member without its leading ./",
         "ACST [Hardware]A=1\nGETF WT100/1.01/f /home/varotek/f 5\nACST [Hardware]C=1\n", "1", "",
         "transfer has failed with error code -30 on attempt 5"},
        {"a copy whose source is missing",
         "ACST [Hardware]A=1\nCOPY /home/varotek/none /home/varotek/y\nACST [Hardware]C=1\n", "1", "",
         "File copy of \"/home/varotek/none\" as \"/home/varotek/y\" has failed."},
        {"a firmware file that is missing",
         "ACST [Hardware]A=1\nUPFM /usr/bin/avrflash /home/varotek/none.hex\nACST [Hardware]C=1\n", "1", "",
         "Firmware upgrade failed."},
        {"SREN in the middle", "ACST [Hardware]A=1\nSREN\nACST [Hardware]C=1\n", "1", "", "Reached end of script ..exiting"},
        {"a program that fails", "GETF ./WT100/1.01/post.sh /home/varotek/post.sh 10\nEXSR /home/varotek/post.sh\n"
                                 "ACST [Hardware]A=1\nACST [Hardware]C=1\n",
         "1", "1", "Command execution failed."},
        {"a secret key in any section is masked", "ACST [Hardware]A=1\nACST [X]AccessCode1=1234\nACST [Hardware]C=1\n",
         "1", "1", "COMMAND=>{ACST [X]AccessCode1=***}"},
    };
    // Makes the simulated post.sh end with status 3 for the row about a failing program. Once is
    // enough, as Clean does not delete this file.
    write_file(plat::sim::sim_path("script"), "post.sh exit 3\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Clean();
        Tree(dir_ + "/tree", c.script);
        OnStick("up.exe", Signed(Archive(dir_ + "/tree")));
        LocalSoftwareUpgrade up(&snc);
        testing::internal::CaptureStdout();
        // Each archive is properly signed, so the upgrade must start whatever its script holds;
        // bad lines show only when the script runs.
        ASSERT_TRUE(up.StartUSBUpgrade());
        up.ProcessSwupUSBScript();
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(Setting("Hardware", "A"), c.setA);
        EXPECT_EQ(Setting("Hardware", "C"), c.setC);
        // B appears only in the row with the overlong line, and not even a shortened value may be
        // stored.
        EXPECT_EQ(Setting("Hardware", "B"), "");
        std::string log = Log();
        EXPECT_NE(log.find(c.trace), std::string::npos) << log;
        EXPECT_EQ(log.find("1234"), std::string::npos);
        // With its firmware file missing, the flash program must not be run at all.
        EXPECT_EQ(Commands().find("avrflash"), std::string::npos);
        // The target of both the GETF with the overlong argument and the copy without a source;
        // neither may create it.
        EXPECT_FALSE(file_exists(Home("y")));
    }
}
