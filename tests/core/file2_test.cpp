#include "core/file2.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/work_folder.h"

namespace {

using testsupport::file_exists;
using testsupport::write_file;

class File2Test : public testsupport::WorkFolderTest {};

std::string Rec(char c) { return std::string(8, c); }

TEST_F(File2Test, NamesAndBothCopiesCreated) {
    struct Case {
        const char* given;
        const char* main;
        const char* mirror;
    } cases[] = {
        {"Event", "Event.log", "Event.bak"},
        {"reset.log", "reset.log", "reset.bak"},
        {"GraphMn0.log", "GraphMn0.log", "GraphMn0.bak"},
        {"a.b.csv", "a.b.csv", "a.bak"},
    };
    for (const auto& c : cases) {
        File2 f(c.given, 8);
        EXPECT_STREQ(f.Name(), c.main);
        EXPECT_STREQ(f.MirrorName(), c.mirror);
        EXPECT_TRUE(file_exists(dir_ + "/" + c.main)) << c.given;
        EXPECT_TRUE(file_exists(dir_ + "/" + c.mirror)) << c.given;
        EXPECT_EQ(f.LastError(), 0);
    }
    // A name that does not fit is refused rather than cut to another log's name.
    File2 longName("ABCDEFGHIJKLMN");  // 14 + ".log" > 15
    EXPECT_EQ(longName.LastError(), ENAMETOOLONG);
    EXPECT_EQ(longName.Append("x", 1), 0);
    EXPECT_FALSE(file_exists(dir_ + "/ABCDEFGHIJKLMN.log"));
    EXPECT_FALSE(file_exists(dir_ + "/ABCDEFGHIJK.log"));
}

TEST_F(File2Test, NullNameStopsWithAnAssertion) {
    EXPECT_DEATH(File2 f(nullptr), "file2.cpp");
}

TEST_F(File2Test, RecordsReadWriteAndAtEnd) {
    File2 f("Rec", 8);
    for (char c = 'a'; c < 'd'; ++c) ASSERT_EQ(f.WriteRec(c - 'a', Rec(c).c_str()), 1);
    ASSERT_EQ(f.WriteRec(1, Rec('B').c_str()), 1);  // in place
    EXPECT_EQ(f.NumFileRecords(), 3);
    EXPECT_EQ(file("Rec.log"), "aaaaaaaaBBBBBBBBcccccccc");
    EXPECT_EQ(file("Rec.bak"), file("Rec.log"));

    char buf[9] = {};
    EXPECT_EQ(f.ReadRec(1, buf), 8);
    EXPECT_EQ(std::string(buf, 8), Rec('B'));
    // Beyond the last record: a short count and at-end; ReadRec and ReadAt
    // clear it again, so a second pass over the log reads.
    EXPECT_EQ(f.ReadRec(3, buf), 0);
    EXPECT_TRUE(f.AtEnd());
    EXPECT_EQ(f.Read(buf, 8), 0);
    EXPECT_EQ(f.ReadRec(0, buf), 8);
    EXPECT_EQ(std::string(buf, 8), Rec('a'));
    EXPECT_EQ(f.ReadAt(20, buf, 8), 4);
    EXPECT_TRUE(f.AtEnd());
    EXPECT_EQ(f.ReadAt(0, buf, 4), 4);
    EXPECT_FALSE(f.AtEnd());
    EXPECT_EQ(f.Read(buf, 4), 4);  // carries on from the read position
    EXPECT_EQ(std::string(buf, 4), "aaaa");

    EXPECT_EQ(f.ReadRec(-1, buf), 0);
    EXPECT_EQ(f.WriteRec(-1, Rec('z').c_str()), 0);
    EXPECT_EQ(f.LastError(), EINVAL);
    EXPECT_EQ(f.WriteRec(0, nullptr), 0);
    EXPECT_EQ(file("Rec.log"), "aaaaaaaaBBBBBBBBcccccccc");

    File2 text("notes.txt");
    EXPECT_EQ(text.WriteRec(0, "12345678"), 0);
    EXPECT_EQ(text.ReadRec(0, buf), 0);
    EXPECT_EQ(text.NumFileRecords(), 0);
}

TEST_F(File2Test, ShorterCopyIsEvenedOutBeforeTheNextWrite) {
    // Each case: main, mirror before the write; both copies after appending "Z".
    struct Case {
        const char* main;
        const char* mirror;
    } cases[] = {
        {"0123", "012345"},  // the write to the main copy was lost
        {"012345", "0123"},  // the write to the mirror was lost
        {"", "012345"},
    };
    for (const auto& c : cases) {
        File2 f("Even");
        write_file(dir_ + "/Even.log", c.main);
        write_file(dir_ + "/Even.bak", c.mirror);
        ASSERT_EQ(f.Append("Z", 1), 1);
        EXPECT_EQ(file("Even.log"), "012345Z") << c.main << "/" << c.mirror;
        EXPECT_EQ(file("Even.bak"), "012345Z") << c.main << "/" << c.mirror;
    }
    // More than one 512-byte piece is copied whole.
    std::string big(1500, 'q');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
    File2 f("Big", 8);
    write_file(dir_ + "/Big.log", big.substr(0, 1000));
    write_file(dir_ + "/Big.bak", big);
    ASSERT_EQ(f.CheckFiles(), 1);
    EXPECT_EQ(file("Big.log"), big);
    // Printf appends without evening out first.
    write_file(dir_ + "/Even.log", "ab");
    write_file(dir_ + "/Even.bak", "abcd");
    File2 p("Even");
    EXPECT_EQ(p.Printf("%d-%s\n", 7, "x"), 4);
    EXPECT_EQ(file("Even.log"), "ab7-x\n");
    EXPECT_EQ(file("Even.bak"), "abcd7-x\n");
}

// A disk that fills in the middle of a write (a file-size limit here) takes
// only part of it: neither copy keeps the part, so each still ends on a whole
// record or line, and the same write succeeds once there is room.
TEST_F(File2Test, WriteCutShortByAFullDiskLeavesNoPartRecord) {
    const struct {
        const char* name;
        uint32_t length;
        int (*write)(File2&, char);
    } cases[] = {
        {"Ring", 8, [](File2& f, char c) { return f.WriteRec(2, Rec(c).c_str()); }},
        {"Text.log", 0, [](File2& f, char c) { return f.Append(Rec(c).c_str(), 8); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        File2 f(c.name, c.length);
        ASSERT_EQ(f.Append((Rec('a') + Rec('b')).c_str(), 16), 1);
        std::string stem = std::string(c.name).substr(0, std::string(c.name).find('.'));
        std::string main = stem + ".log", mirror = stem + ".bak";

        struct rlimit old;
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
        struct rlimit full = {20, old.rlim_max};
        sighandler_t was = signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &full), 0);
        int written = c.write(f, 'c');
        setrlimit(RLIMIT_FSIZE, &old);
        signal(SIGXFSZ, was);

        EXPECT_EQ(written, 0);
        EXPECT_EQ(file(main), Rec('a') + Rec('b'));
        EXPECT_EQ(file(mirror), Rec('a') + Rec('b'));
        ASSERT_EQ(c.write(f, 'c'), 1);
        EXPECT_EQ(file(main), Rec('a') + Rec('b') + Rec('c'));
        EXPECT_EQ(file(mirror), file(main));
    }
}

TEST_F(File2Test, ReadsFallBackToTheMirrorAndStayThere) {
    File2 f("Fall", 8);
    ASSERT_EQ(f.Append((Rec('a') + Rec('b')).c_str(), 16), 1);
    ASSERT_EQ(unlink("Fall.log"), 0);
    char buf[8];
    EXPECT_EQ(f.ReadRec(1, buf), 8);
    EXPECT_EQ(std::string(buf, 8), Rec('b'));
    EXPECT_TRUE(f.ReadingMirror());
    // The main copy comes back with other content: reads still use the mirror.
    write_file(dir_ + "/Fall.log", Rec('x') + Rec('y') + Rec('z'));
    EXPECT_EQ(f.ReadRec(0, buf), 8);
    EXPECT_EQ(std::string(buf, 8), Rec('a'));
    EXPECT_EQ(f.NumFileRecords(), 2);
    f.init("Fall");
    EXPECT_FALSE(f.ReadingMirror());
    EXPECT_EQ(f.NumFileRecords(), 3);

    // A main copy that is not a file (here a folder) cannot be read either,
    // and is rebuilt from the mirror at the next write.
    File2 d("Dir", 8);
    ASSERT_EQ(d.Append(Rec('m').c_str(), 8), 1);
    ASSERT_EQ(unlink("Dir.log"), 0);
    ASSERT_EQ(mkdir("Dir.log", 0755), 0);
    EXPECT_EQ(d.ReadRec(0, buf), 8);
    EXPECT_EQ(std::string(buf, 8), Rec('m'));
    ASSERT_EQ(d.WriteRec(1, Rec('n').c_str()), 1);
    EXPECT_EQ(file("Dir.log"), Rec('m') + Rec('n'));
    EXPECT_EQ(file("Dir.bak"), Rec('m') + Rec('n'));

    // Neither copy readable: nothing read, at-end set, the error kept.
    File2 gone("Gone", 8);
    unlink("Gone.log");
    unlink("Gone.bak");
    EXPECT_EQ(gone.ReadRec(0, buf), 0);
    EXPECT_TRUE(gone.AtEnd());
    EXPECT_EQ(gone.LastError(), ENOENT);
    EXPECT_EQ(gone.NumFileRecords(), 0);
}

TEST_F(File2Test, VanishedMainCopyFailsWriteAtButAppendRecreatesIt) {
    File2 f("Van", 8);
    ASSERT_EQ(unlink("Van.log"), 0);
    EXPECT_EQ(f.WriteAt(0, "12345678", 8), 0);
    EXPECT_EQ(f.LastError(), ENOENT);
    EXPECT_EQ(file("Van.bak"), "");  // the mirror is left alone
    EXPECT_EQ(f.Append("12345678", 8), 1);
    EXPECT_EQ(file("Van.log"), "12345678");
    EXPECT_EQ(file("Van.bak"), "12345678");
    ASSERT_EQ(unlink("Van.log"), 0);
    EXPECT_GT(f.Printf("%s", "ab"), 0);
    EXPECT_EQ(file("Van.log"), "ab");
    EXPECT_EQ(file("Van.bak"), "12345678ab");
}

TEST_F(File2Test, UnreadableCopyWithDataIsNeverReplacedBlind) {
    if (geteuid() == 0) GTEST_SKIP() << "file modes do not stop root";
    File2 f("Lock");
    write_file(dir_ + "/Lock.log", "precious data");
    write_file(dir_ + "/Lock.bak", "pre");
    ASSERT_EQ(chmod("Lock.log", 0), 0);
    EXPECT_EQ(f.CheckFiles(), 0);
    chmod("Lock.log", 0644);
    EXPECT_EQ(file("Lock.log"), "precious data");
    EXPECT_EQ(file("Lock.bak"), "pre");
}

TEST_F(File2Test, ClearRemoveAndCopyTo) {
    File2 f("Ops");
    ASSERT_EQ(f.Printf("line %d\n", 1), 7);
    FILE* out = tmpfile();
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(f.CopyFileTo(out), 1);
    rewind(out);
    char buf[32] = {};
    EXPECT_EQ(fread(buf, 1, sizeof buf, out), 7u);
    EXPECT_STREQ(buf, "line 1\n");
    fclose(out);

    testing::internal::CaptureStdout();
    EXPECT_EQ(f.CopyFileTo(nullptr), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Invalid file pointer.\n");

    EXPECT_EQ(f.Clear(), 1);
    EXPECT_EQ(file("Ops.log"), "");
    EXPECT_EQ(file("Ops.bak"), "");
    testing::internal::CaptureStdout();
    EXPECT_EQ(f.Remove(), 1);
    std::string said = testing::internal::GetCapturedStdout();
    EXPECT_NE(said.find("deleting file: Ops.log\n"), std::string::npos);
    EXPECT_FALSE(file_exists(dir_ + "/Ops.log"));
    EXPECT_FALSE(file_exists(dir_ + "/Ops.bak"));
}

TEST_F(File2Test, SaveFileMovesTheBetterCopyAndStartsAfresh) {
    File2 f("Rep");
    ASSERT_GT(f.Printf("%s", "report body"), 0);
    ASSERT_EQ(f.SaveFile("report.csv"), 1);
    EXPECT_EQ(file("report.csv"), "report body");
    EXPECT_EQ(file("Rep.log"), "");
    EXPECT_EQ(file("Rep.bak"), "");

    // Main copy empty: the mirror is the better copy.
    write_file(dir_ + "/Rep.bak", "from mirror");
    ASSERT_EQ(f.SaveFile("report.csv"), 1);
    EXPECT_EQ(file("report.csv"), "from mirror");

    // The new name cannot be taken (a folder with an entry): the message, a
    // second try, and the log is kept whole.
    ASSERT_GT(f.Printf("%s", "keep me"), 0);
    ASSERT_EQ(mkdir("busy", 0755), 0);
    write_file(dir_ + "/busy/x", "x");
    testing::internal::CaptureStdout();
    EXPECT_EQ(f.SaveFile("busy"), 0);
    std::string said = testing::internal::GetCapturedStdout();
    EXPECT_EQ(said.find("Rename fails with errno = "), 0u) << said;
    EXPECT_EQ(file("Rep.log"), "keep me");
    EXPECT_EQ(file("Rep.bak"), "keep me");
    EXPECT_EQ(f.SaveFile(nullptr), 0);
}

TEST_F(File2Test, AppendsFromManyThreadsNeverInterleave) {
    File2 f("Many");
    constexpr int kThreads = 4, kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&f, t] {
            for (int i = 0; i < kLines; ++i) {
                if (i % 2) {
                    f.Printf("thread %d line %03d\n", t, i);
                } else {
                    char line[32];
                    int n = snprintf(line, sizeof line, "thread %d line %03d\n", t, i);
                    f.Append(line, n);
                }
            }
        });
    }
    for (auto& th : threads) th.join();
    std::string main = file("Many.log");
    EXPECT_EQ(main, file("Many.bak"));
    EXPECT_EQ(main.size(), static_cast<size_t>(kThreads * kLines * 18));
    for (size_t at = 0; at < main.size(); at += 18) {
        ASSERT_EQ(main.compare(at, 7, "thread "), 0) << at;
        ASSERT_EQ(main[at + 17], '\n') << at;
    }
}

}  // namespace
