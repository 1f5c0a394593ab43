// The simple archive against a reader and writer made from its layout alone
// (tests/net/sar_tool.py), and against damaged and hostile images.
// Large-file interfaces: on the 32-bit board a directory entry or file whose
// inode number or size needs 64 bits would otherwise fail to list or stat.
#define _FILE_OFFSET_BITS 64
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "net/simple_archive.h"
#include "tests/net/upgrade_keys.h"
#include "tests/support/work_folder.h"

using testsupport::file_exists;
using testsupport::read_file;
using testsupport::write_file;
using upgradetest::SarTool;
using upgradetest::Shell;

namespace {

using Bytes = std::vector<unsigned char>;

// One file, used both to build images and trees and to check what was extracted. MakeTree and
// ExpectTree cut two characters off the path, so it must start with "./" there; Image records it
// as it stands, which lets tests pass hostile paths.
struct Member {
    std::string path;  // as recorded
    std::string content;
    unsigned mode = 0644;
    uint32_t time = 1600000000;
};

// A file that cannot be opened gives an empty vector, so callers compare sizes or contents to
// notice it.
Bytes ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const Bytes& b) {
    write_file(path, std::string(b.begin(), b.end()));
}

// An image with a correct CRC, whatever its records say.
Bytes Image(const std::vector<Member>& members, uint32_t extraData = 0) {
    CSimpleArchive::Header h{};
    memcpy(h.magic, "ABCD", 4);
    strcpy(h.name, "test.sar");
    h.count = static_cast<uint32_t>(members.size());
    std::string data;
    Bytes records;
    for (const Member& m : members) {
        CSimpleArchive::Record r{};
        // A path as long as the field fills it without a closing NUL, which the path test relies
        // on; a longer one is cut.
        memcpy(r.path, m.path.data(), std::min(m.path.size(), sizeof r.path));
        r.mode = static_cast<uint16_t>(m.mode);
        r.size = static_cast<uint32_t>(m.content.size());
        r.time = m.time;
        unsigned char rec[CSimpleArchive::kRecordSize];
        CSimpleArchive::EncodeRecord(r, rec);
        records.insert(records.end(), rec, rec + sizeof rec);
        data += m.content;
    }
    // The extra bytes count as data but belong to no member; they keep the 'x' the image is filled
    // with.
    h.dataLength = static_cast<uint32_t>(data.size()) + extraData;
    unsigned char head[CSimpleArchive::kHeaderSize];
    CSimpleArchive::EncodeHeader(h, head);
    Bytes out(sizeof head + records.size() + data.size() + extraData, 'x');
    memcpy(out.data(), head, sizeof head);
    if (!records.empty()) memcpy(out.data() + sizeof head, records.data(), records.size());
    if (!data.empty()) memcpy(out.data() + sizeof head + records.size(), data.data(), data.size());
    // The sum runs over the first 140 bytes, skips the two that hold the sum itself and carries on
    // through the records and data. It is stored low byte first.
    uint16_t crc = CSimpleArchive::Crc(out.data(), 140);
    crc = CSimpleArchive::Crc(out.data() + CSimpleArchive::kHeaderSize, out.size() - CSimpleArchive::kHeaderSize, crc);
    out[140] = static_cast<unsigned char>(crc);
    out[141] = static_cast<unsigned char>(crc >> 8);
    return out;
}

// A reader owning a copy of the image.
struct Reader {
    explicit Reader(const Bytes& b) {
        unsigned long n = b.size();
        // An empty image still gets a buffer of one byte, while the length passed on stays 0.
        unsigned char* copy = new unsigned char[n ? n : 1];
        if (n) memcpy(copy, b.data(), n);
        archive = new CSimpleArchive(copy, &n);
    }
    ~Reader() { delete archive; }
    CSimpleArchive* archive;
};

// Writes the value low byte first. Looking up the last of the four bytes with at() makes an offset
// too near the end throw instead of writing past the image.
void Patch32(Bytes& b, size_t at, uint32_t v) {
    unsigned char* p = &b.at(at + 3) - 3;
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

class ArchiveTest : public testsupport::WorkFolderTest {
protected:
    // A tree of files with their modes and times under root.
    void MakeTree(const std::string& root, const std::vector<Member>& files) {
        for (const Member& f : files) {
            std::string path = root + "/" + f.path.substr(2);
            std::string dir = path.substr(0, path.rfind('/'));
            ASSERT_EQ(Shell("mkdir -p '" + dir + "'"), 0);
            write_file(path, f.content);
            // Set after writing, so the caller's umask has no say in the mode.
            chmod(path.c_str(), f.mode);
            struct timespec t[2] = {{static_cast<time_t>(f.time), 0}, {static_cast<time_t>(f.time), 0}};
            // Comes last because writing the content would set a new modification time.
            utimensat(AT_FDCWD, path.c_str(), t, 0);
        }
    }
    // The default mask takes away write permission for group and others, as the program's
    // extraction does: 0666 is expected as 0644. Callers pass 0777 where the recorded mode should
    // come back whole.
    void ExpectTree(const std::string& root, const std::vector<Member>& files, const char* how, unsigned mask = 0755) {
        for (const Member& f : files) {
            std::string path = root + "/" + f.path.substr(2);
            struct stat st {};
            ASSERT_EQ(stat(path.c_str(), &st), 0) << how << ": " << path;
            EXPECT_EQ(read_file(path), f.content) << how << ": " << path;
            EXPECT_EQ(st.st_mode & 0777, f.mode & mask) << how << ": " << path;
            EXPECT_EQ(st.st_mtime, static_cast<time_t>(f.time)) << how << ": " << path;
        }
    }
    static bool Empty(const std::string& dir) {
        DIR* d = opendir(dir.c_str());
        int entries = 0;
        while (d && readdir(d)) ++entries;
        if (d) closedir(d);
        // An empty folder lists just "." and "..". A missing one counts 0 and is not reported as
        // empty, so the folder must be made before the check.
        return entries == 2;
    }
};

// Covers nested and top-level paths, an empty file, binary content, a read-only file and one
// larger than the rest. The literal after \x7f is split because E is a hex digit and would
// otherwise be read as part of the escape.
const std::vector<Member> kTree = {
    {"./WT100/1.00/upgrade.to", "Version=1.01\n", 0644, 1600000001},
    {"./WT100/1.00/upgrade.txt", "GETF ./WT100/1.01/ctl /home/varotek/ctl 5\nREBT\n", 0600, 1600000002},
    {"./WT100/1.01/bin/ctl", "\x7f" "ELF\x01", 0755, 1700000003},
    {"./WT100/1.01/empty", "", 0700, 1500000004},
    {"./WT100/1.01/shared", std::string(12000, 'z'), 0666, 1600000005},  // group/other write is dropped
    {"./readme", "top level\n", 0444, 1234567890},
};

}  // namespace

// The program and the script each build an archive from one tree, the results are compared, and
// then each reads the other's.
TEST_F(ArchiveTest, TheProgramAndAnIndependentBuildAgreeByteForByteAndExtractTheSameFiles) {
    MakeTree(dir_ + "/tree", kTree);
    // Built by the layout script and by the program from the same tree.
    ASSERT_EQ(Shell("cd tree && /usr/bin/python3 " + SarTool() + " build . ../py.sar upgrade.sar"), 0);
    // The writer archives the current folder, so the test steps into the tree. Both builders are
    // given the name upgrade.sar, since the name is stored in the header and a different one would
    // break the byte comparison; the file is renamed only afterwards.
    ASSERT_TRUE(cwd_.Enter(dir_ + "/tree"));
    CSimpleArchive writer;
    ASSERT_TRUE(writer.CreateDiskArchive("upgrade.sar"));
    ASSERT_TRUE(cwd_.Leave());
    ASSERT_EQ(rename("tree/upgrade.sar", "prog.sar"), 0);
    EXPECT_FALSE(file_exists("tree/temp.sar"));
    Bytes prog = ReadBytes("prog.sar"), py = ReadBytes("py.sar");
    ASSERT_EQ(prog.size(), py.size());
    EXPECT_TRUE(prog == py);

    // The layout script's archive, read by the program from disk and memory.
    CSimpleArchive disk;
    disk.SetExtractRoot(dir_ + "/from_disk");
    ASSERT_TRUE(disk.ExtractDiskArchive("py.sar"));
    ExpectTree(dir_ + "/from_disk", kTree, "disk");
    Reader memory(py);
    memory.archive->SetExtractRoot(dir_ + "/from_memory");
    ASSERT_TRUE(memory.archive->ExtractMemoryArchive("py.sar"));
    ExpectTree(dir_ + "/from_memory", kTree, "memory");
    // The program's archive, read by the layout script.
    ASSERT_EQ(Shell("/usr/bin/python3 " + SarTool() + " extract prog.sar by_script >/dev/null"), 0);
    ExpectTree(dir_ + "/by_script", kTree, "script", 0777);
}

TEST_F(ArchiveTest, LayoutOfTheSmallestArchive) {
    const char digits[] = "123456789";
    // The digits 1 to 9 are the customary check input for a CRC. The fixed result pins the
    // variant, which a round trip through the same code could not do.
    EXPECT_EQ(CSimpleArchive::Crc(reinterpret_cast<const unsigned char*>(digits), 9), 0x6F91);
    ASSERT_EQ(Shell("mkdir -p one && printf hello > one/f"), 0);
    ASSERT_TRUE(cwd_.Enter(dir_ + "/one"));
    CSimpleArchive writer;
    EXPECT_TRUE(writer.CreateDiskArchive("a.sar"));
    ASSERT_TRUE(cwd_.Leave());
    Bytes b = ReadBytes("one/a.sar");
    // 142 bytes of header, 138 for the one record and 5 for "hello" make 285.
    ASSERT_EQ(b.size(), 285u);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "ABCD");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[4])), "a.sar");
    // The low bytes of the member count and, at 136, of the data length. The first record follows
    // the header at 142 and begins with its path.
    EXPECT_EQ(b[132], 1);
    EXPECT_EQ(b[136], 5);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[142])), "./f");
    EXPECT_EQ(std::string(b.end() - 5, b.end()), "hello");

    // A folder without files is not a member, so there is nothing to archive: the call fails and
    // leaves no file behind.
    ASSERT_EQ(Shell("mkdir -p none/sub"), 0);
    ASSERT_TRUE(cwd_.Enter(dir_ + "/none"));
    testing::internal::CaptureStdout();
    EXPECT_FALSE(writer.CreateDiskArchive("b.sar"));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("No files to archive."), std::string::npos);
    ASSERT_TRUE(cwd_.Leave());
    EXPECT_FALSE(file_exists("none/b.sar"));
}

TEST_F(ArchiveTest, DamagedImagesAreRefusedAndExtractNothing) {
    const Bytes good = Image({{"./a/one", "first"}, {"./two", "second file"}});
    std::vector<std::pair<std::string, Bytes>> bad;
    for (size_t i = 0; i < good.size(); ++i) {
        Bytes b = good;
        // Flips a single bit, which a CRC detects wherever it falls, the stored sum included.
        b[i] ^= 0x20;
        bad.emplace_back("byte " + std::to_string(i) + " changed", b);
    }
    // The cuts leave nothing, one byte less than a header, a bare header, a header with one of its
    // two records, and all but the last byte.
    for (size_t n : {size_t(0), size_t(141), size_t(142), size_t(142 + 138), good.size() - 1})
        bad.emplace_back("cut to " + std::to_string(n), Bytes(good.begin(), good.begin() + static_cast<long>(n)));
    // Counts and lengths that only a correct CRC lets through to the checks.
    auto recrc = [](Bytes b) {
        uint16_t crc = CSimpleArchive::Crc(b.data(), 140);
        crc = CSimpleArchive::Crc(b.data() + 142, b.size() - 142, crc);
        b[140] = static_cast<unsigned char>(crc);
        b[141] = static_cast<unsigned char>(crc >> 8);
        return b;
    };
    // 31122952 x 138 is 80 in 32 bits, which would seem to fit the image. A count of 3 needs 414
    // bytes of records where only 292 follow the header.
    for (uint32_t count : {0xFFFFFFFFu, 31122952u /* x 138 wraps past 32 bits */, 3u}) {
        Bytes b = good;
        Patch32(b, 132, count);
        bad.emplace_back("count " + std::to_string(count), recrc(b));
    }
    {
        Bytes b = good;
        // Header and records take 418 bytes; adding this length in 32 bits gives 402, less than
        // the image's 434, so a wrapped sum would pass.
        Patch32(b, 136, 0xFFFFFFF0u);
        bad.emplace_back("data length past the image", recrc(b));
        b = good;
        // The size stands 130 bytes into a record, behind the path and the mode.
        Patch32(b, 142 + 130, 0x7FFFFFFFu);
        bad.emplace_back("member size past the data", recrc(b));
    }
    // Each image is tried in three ways: extracted from memory, asked for a single member, and
    // extracted from disk. None of them may leave anything in the root.
    for (const auto& c : bad) {
        SCOPED_TRACE(c.first);
        Reader r(c.second);
        std::string root = dir_ + "/out";
        // The root is made anew for every image, so a file left by one case cannot be blamed on
        // the next.
        testsupport::remove_tree(root);
        mkdir(root.c_str(), 0755);
        r.archive->SetExtractRoot(root);
        testing::internal::CaptureStdout();
        EXPECT_FALSE(r.archive->ExtractMemoryArchive("x.sar"));
        EXPECT_FALSE(r.archive->ReadFileFromMemoryArchive("./two", (root + "/two").c_str()));
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(Empty(root));
        WriteBytes("bad.sar", c.second);
        CSimpleArchive disk;
        disk.SetExtractRoot(root);
        testing::internal::CaptureStdout();
        EXPECT_FALSE(disk.ExtractDiskArchive("bad.sar"));
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(Empty(root));
    }
    // The good one itself passes.
    Reader r(good);
    // The control: the undamaged image is accepted, so the refusals above come from the damage.
    EXPECT_TRUE(r.archive->ReadMemoryArchive("x.sar"));
    EXPECT_EQ(r.archive->ArchiveLength(), good.size());
}

TEST_F(ArchiveTest, MemberPathsStayUnderTheExtractionRoot) {
    // Fills all 128 bytes of the path field, leaving no room for a NUL.
    std::string noNul(128, 'n');
    noNul[0] = '.';
    noNul[1] = '/';
    const Bytes image = Image({{"./../escaped", "x"},
                               {"./in/../../escaped", "x"},
                               {"/tmp/escaped", "x"},
                               {"../escaped", "x"},
                               {".//double", "x"},
                               {"./", "x"},
                               {"./ok/file", "kept"},
                               {noNul, "cut"}});
    mkdir("root", 0755);
    Reader r(image);
    r.archive->SetExtractRoot(dir_ + "/root");
    // Members with a bad path are skipped and do not fail the extraction, so the two good ones
    // still arrive.
    ASSERT_TRUE(r.archive->ExtractMemoryArchive("x.sar"));
    EXPECT_EQ(read_file("root/ok/file"), "kept");
    // Of the 127 characters kept, "./" takes two and leaves a file name of 125.
    EXPECT_EQ(read_file("root/" + noNul.substr(2, 125)), "cut");  // the path ends at byte 127
    // Counting the files also catches a skipped member that landed in the root under some other
    // name.
    EXPECT_EQ(Shell("test $(find root -type f | wc -l) -eq 2"), 0);
    EXPECT_FALSE(file_exists("escaped"));
    EXPECT_FALSE(file_exists(dir_ + "/../escaped"));
    EXPECT_FALSE(file_exists("root/double"));
}

TEST_F(ArchiveTest, LookUpIsExactAndTargetsAreAbsolute) {
    Reader r(Image({{"./Dir/File", "data", 0666, 1400000000}}));
    ASSERT_TRUE(r.archive->ReadMemoryArchive("x.sar"));
    // A different case, a missing "./" and a relative target are each refused.
    EXPECT_FALSE(r.archive->ReadFileFromMemoryArchive("./dir/file", (dir_ + "/t1").c_str()));
    EXPECT_FALSE(r.archive->ReadFileFromMemoryArchive("Dir/File", (dir_ + "/t1").c_str()));
    EXPECT_FALSE(r.archive->ReadFileFromMemoryArchive("./Dir/File", "relative/t1"));
    EXPECT_FALSE(file_exists("relative"));
    // This folder exists before the call with a mode of its own; making the missing folders below
    // it must leave that mode alone.
    mkdir("kept", 0700);
    ASSERT_TRUE(r.archive->ReadFileFromMemoryArchive("./Dir/File", (dir_ + "/kept/new1/new2/t").c_str()));
    EXPECT_EQ(read_file("kept/new1/new2/t"), "data");
    struct stat st {};
    ASSERT_EQ(stat("kept", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(stat("kept/new1/new2/t", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_EQ(st.st_mtime, 1400000000);
}

TEST_F(ArchiveTest, AShortWriteLeavesNoFileAndFails) {
    Bytes image = Image({{"./big", std::string(20000, 'b')}});
    // The file size limit cannot be raised again without privileges, so it is set in a child and
    // the test process keeps its own.
    pid_t pid = fork();
    if (pid == 0) {
        // By default this signal would end the child at the limit; ignored, it lets the write fail
        // with an error the archive code has to handle.
        signal(SIGXFSZ, SIG_IGN);
        // The first 4096 of the 20000 bytes can be written, so the failure comes with a part of
        // the file already on disk.
        struct rlimit lim = {4096, 4096};
        setrlimit(RLIMIT_FSIZE, &lim);
        Reader r(image);
        r.archive->ReadMemoryArchive("x.sar");
        bool ok = r.archive->ReadFileFromMemoryArchive("./big", (dir_ + "/big").c_str());
        // Exit code 1 means the read claimed success, 2 that it failed but left a file, 0 that it
        // failed and left none. _exit keeps the child from running the test program's own exit
        // handlers.
        _exit(ok ? 1 : access((dir_ + "/big").c_str(), F_OK) == 0 ? 2 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
