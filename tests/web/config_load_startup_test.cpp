// The configuration load as the controller program does it at start-up, for
// each arrangement of the copies, their flag files and the file list.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/controller_folder.h"

namespace {

using testsupport::file_exists;
using testsupport::read_file;
using testsupport::write_file;

struct Arrangement {
    const char* name;
    // Each copy: nullptr missing, "" empty, else the shipped defaults with
    // this first relay name.
    const char *acf, *bacf, *dacf;
    const char* acfFlag;   // nullptr: no flag file
    const char* bacfFlag;
    const char* fileList;  // nullptr: the shipped one
    const char* loaded;    // R1Name acf.ini ends with; nullptr: no copy loaded
    std::vector<const char*> lines;
    std::vector<const char*> absent;
};

void PrintTo(const Arrangement& a, std::ostream* os) { *os << a.name; }

const char kGarbage[] = "\x01\xff\xfe=;\x04junk";

std::vector<Arrangement> arrangements() {
    return {
        {"MainCopy", "Main", "Second", "Default", nullptr, nullptr, nullptr, "Main",
         {"I: Started reading ACF", "Finished reading ACF"},
         {"WARNING:", "NDM: ACF read."}},
        {"MainMarked", "Main", "Second", "Default", "3363\n", nullptr, nullptr, "Second",
         {"NDM: ACF read. WriteFlag=3363\n", "WARNING:  Reading BACF. AcfWriteFlag=3363\n", "Finished reading ACF"},
         {"Reading default ACF"}},
        {"OtherNumberInTheFlag", "Main", "Second", "Default", "1234\n", nullptr, nullptr, "Main",
         {"NDM: ACF read. WriteFlag=1234\n", "Finished reading ACF"},
         {"WARNING:"}},
        {"GarbageFlags", "Main", "Second", "Default", kGarbage, kGarbage, nullptr, "Main",
         {"NDM: ACF read. WriteFlag=0\n", "Finished reading ACF"},
         {"WARNING:"}},
        {"BothMarked", "Main", "Second", "Default", "3363\n", "6333\n", nullptr, "Default",
         {"NDM: ACF read. WriteFlag=3363\n", "WARNING:  Reading BACF. AcfWriteFlag=3363\n",
          "NDM: BACF read. WriteFlag=6333\n", "WARNING: Reading default ACF. BAcfWriteFlag=6333\n",
          "Finished reading ACF"},
         {}},
        {"EmptyMainCopy", "", "Second", "Default", nullptr, nullptr, nullptr, "Second",
         {"WARNING:  Reading BACF. AcfWriteFlag=0\n", "Finished reading ACF"},
         {"Reading default ACF"}},
        {"OnlyTheDefaults", nullptr, nullptr, "Default", nullptr, nullptr, nullptr, "Default",
         {"WARNING:  Reading BACF. AcfWriteFlag=0\n", "WARNING: Reading default ACF. BAcfWriteFlag=0\n",
          "Finished reading ACF"},
         {}},
        {"EmptyFileList", "Main", "Second", "Default", nullptr, nullptr, "", nullptr,
         {"I: FileList Name in FRAM is wrong or does not exist.", "I: Searching for the FileList the hardway.",
          "The file list file '' does not exist.\n"},
         {"Started reading ACF", "Finished reading ACF"}},
        {"GarbageFileList", "Main", "Second", "Default", nullptr, nullptr, kGarbage, nullptr,
         {"I: Searching for the FileList the hardway.", "The file list file '' does not exist.\n"},
         {"Started reading ACF", "Finished reading ACF"}},
        {"NoCopyAtAll", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
         {"WARNING: Reading default ACF. BAcfWriteFlag=0\n",
          "I: ERROR: ACF does not exist. Without ACF device will not work properly.",
          "E: no configuration loaded: core board alarm raised"},
         {"Finished reading ACF"}},
    };
}

class ConfigLoadStartupTest : public testsupport::ControllerFolderTest,
                              public ::testing::WithParamInterface<Arrangement> {
protected:
    // The shipped defaults, told apart by the first relay's name.
    std::string copy(const char* relayName) {
        std::string text = read_file(testsupport::source_dir() + "/config/dacf.ini");
        size_t at = text.find("R1Name=Bleed");
        EXPECT_NE(at, std::string::npos);
        return text.replace(at, 12, std::string("R1Name=") + relayName);
    }
    std::string in(const char* name) { return work_ + "/" + name; }
    // The file's last change in ns; 0 when it is missing.
    long long changed(const char* name) {
        struct stat st;
        if (stat(in(name).c_str(), &st) != 0) return 0;
        return st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
    }
};

TEST_P(ConfigLoadStartupTest, PrintsTheLinesAndKeepsTheChosenCopy) {
    const Arrangement& a = GetParam();
    const std::pair<const char*, const char*> copies[] = {{"acf.ini", a.acf}, {"bacf.ini", a.bacf}, {"dacf.ini", a.dacf}};
    for (const auto& c : copies) {
        unlink(in(c.first).c_str());
        if (c.second) write_file(in(c.first), *c.second ? copy(c.second) : "");
    }
    if (a.acfFlag) write_file(in("ACFflag"), a.acfFlag);
    if (a.bacfFlag) write_file(in("BACFflag"), a.bacfFlag);
    if (a.fileList) write_file(in("filelist.txt"), a.fileList);
    std::string before = file_exists(in("acf.ini")) ? read_file(in("acf.ini")) : "<none>";
    long long placed = 0;
    for (const char* f : {"acf.ini", "bacf.ini", "dacf.ini", "ACFflag", "BACFflag", "filelist.txt"})
        placed = std::max(placed, changed(f));

    // The copies are written a while after the load: the program is stopped
    // once both are rewritten, main copy first, and neither is marked.
    auto written = [&] {
        std::string name = std::string("R1Name=") + a.loaded + "\r\n";
        return !file_exists(in("ACFflag")) && !file_exists(in("BACFflag")) && changed("acf.ini") > placed &&
               changed("bacf.ini") >= changed("acf.ini") && read_file(in("acf.ini")).find(name) != std::string::npos &&
               read_file(in("bacf.ini")).find(name) != std::string::npos;
    };
    auto r = runControllerUntil({"CTRL_CLOCK_RATE=20"}, 120000, [&](const std::string& out) {
        return out.find("Detected Model#:") != std::string::npos && (!a.loaded || written());
    });
    const std::string& out = r.output;
    EXPECT_NE(out.find("Detected Model#:"), std::string::npos) << "start-up did not run on:\n" << out;
    for (const char* line : a.lines) EXPECT_NE(out.find(line), std::string::npos) << "missing: " << line << "\n" << out;
    for (const char* line : a.absent) EXPECT_EQ(out.find(line), std::string::npos) << "unexpected: " << line << "\n" << out;

    std::string commands = read_file(work_ + "/sim/commands.log");
    std::string eth0 = file_exists(work_ + "/root/etc/eth/eth0") ? read_file(work_ + "/root/etc/eth/eth0") : "";
    if (a.loaded) {
        // Both copies now hold the chosen one, complete and unmarked.
        std::string name = std::string("R1Name=") + a.loaded + "\r\n";
        EXPECT_NE(read_file(in("acf.ini")).find(name), std::string::npos) << a.loaded;
        EXPECT_NE(read_file(in("bacf.ini")).find(name), std::string::npos) << a.loaded;
        EXPECT_FALSE(file_exists(in("ACFflag")));
        EXPECT_FALSE(file_exists(in("BACFflag")));
        EXPECT_NE(commands.find("\"/sbin/ifconfig\",\"eth0\",\"192.168.1.100\",\"netmask\",\"255.255.255.0\""),
                  std::string::npos)
            << commands;
        EXPECT_EQ(eth0, "IPADDR=192.168.1.100\nMASK=255.255.255.0\nGATEWAY=192.168.1.1\n");
    } else {
        // Nothing loaded: no copy rewritten, no network brought up, and the
        // program runs on with an empty store.
        EXPECT_EQ(file_exists(in("acf.ini")) ? read_file(in("acf.ini")) : "<none>", before);
        EXPECT_EQ(commands.find("ifconfig"), std::string::npos) << commands;
        EXPECT_EQ(eth0, "");
    }
}

INSTANTIATE_TEST_SUITE_P(Arrangements, ConfigLoadStartupTest, ::testing::ValuesIn(arrangements()),
                         [](const ::testing::TestParamInfo<Arrangement>& p) { return std::string(p.param.name); });

class FileListStartupTest : public testsupport::ControllerFolderTest {};

// The name found by the search is kept in FRAM for the next start.
TEST_F(FileListStartupTest, FoundNameIsUsedOnTheNextStart) {
    for (int run = 0; run < 2; ++run) {
        auto r = runController({"CTRL_CLOCK_RATE=20"}, 120000, "Finished reading ACF");
        EXPECT_NE(r.output.find("Finished reading ACF"), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("Searching for the FileList the hardway.") == std::string::npos, run == 1)
            << "run " << run << ":\n" << r.output;
    }
}

// Without any "*.txt" in the folder there is nothing to search: the board
// reboots with its restart code, and nothing after it runs.
TEST_F(FileListStartupTest, WithoutAnyTxtFileTheBoardReboots) {
    unlink((work_ + "/filelist.txt").c_str());
    auto r = runController({"CTRL_CLOCK_RATE=20"}, 120000);
    EXPECT_FALSE(r.timed_out) << r.output;
    EXPECT_NE(r.output.find("I: Searching for the FileList the hardway.\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("reboot: 21\n"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("Started reading ACF"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("Initializing Controller"), std::string::npos) << r.output;
    EXPECT_NE(read_file(work_ + "/sim/reboot.log").find(" reboot "), std::string::npos);
}

}  // namespace
