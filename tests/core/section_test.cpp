/*
 * Runs the INI store on text: load() reads a string into an IniSection, fileForm() gives the CRLF
 * text the store would write, and captured() collects what is printed meanwhile. The round-trip
 * tests rest on one rule, that written text reads back unchanged, so the reader's limits and the
 * refusals of the edit calls have to agree. In the file tests the store gets bare names, and the
 * test looks at the same files through path().
 */
#include "core/section.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/acf_copy_check.h"
#include "tests/core/acf_test_util.h"
#include "tests/support/test_support.h"

using acftest::captured;
using acftest::fileForm;
using acftest::load;
using acftest::textForm;

// This holds only while the shipped text already has the form the store writes: CRLF, a blank line
// after each section, no comments. A comment line added to it would fail here, because the reader
// drops comments.
TEST(IniStoreRoundTrip, ShippedDefaultsWriteBackByteForByte) {
    std::string file = acftest::shippedDefaults();
    ASSERT_FALSE(file.empty());
    IniSection s;
    std::string out = captured([&] { EXPECT_EQ(load(s, file), 1); });
    EXPECT_EQ(out, "") << "the shipped file must read without cut lines";
    EXPECT_EQ(fileForm(s), file);
}

struct ReadCase {
    const char* name;
    std::string in;
    // 1 when at least one named section was kept, 0 when none was, as with "x=1\ny=2\n", where no
    // header comes at all.
    int result;
    std::string written;
};

// A last line without a line end is not read (it may be a copy cut short),
// but the reader says so, whatever the line is, and never shows its value.
TEST(IniStoreRoundTrip, ALastLineWithoutLineEndIsSaid) {
    // A CR alone does not end a line, so the second text counts as unfinished just like the ones
    // that stop in a key or a header.
    for (const char* in : {"[A]\nk=1\nsecret=2", "[A]\nk=1\r", "[A]\nk=1\n[B]", "[A]"}) {
        IniSection s;
        std::string out = captured([&] { load(s, in); });
        EXPECT_NE(out.find("last line has no line end, not read"), std::string::npos) << in;
        EXPECT_EQ(out.find("secret"), std::string::npos) << out;
    }
    IniSection whole;
    EXPECT_EQ(captured([&] { load(whole, "[A]\nk=1\n"); }).find("no line end"), std::string::npos);
}

// Lines are limited to 79 characters. An over-long key line is kept cut, but an over-long header
// is dropped with its keys, so they cannot land in another section. A name of 77 plus two brackets
// makes 79 and stays; 78 makes 80 and goes.
TEST(IniStoreRoundTrip, ReaderRulesTable) {
    std::string k100 = "k=" + std::string(98, 'v');
    // "k=" and 78 v's make 80 characters, so the cut falls right before "[Hardware]". A reader
    // that took the rest for a new line would open a section of that name.
    std::string tailAttack = "k=" + std::string(78, 'v') + "[Hardware]";
    std::string huge = "big=" + std::string(20000, 'x') + "=[Evil]\n";
    // The first value of a repeated key wins, and a repeated header continues its section. Leading
    // '=' signs are skipped: "=x" gives key x without a value, "===" gives nothing, and "=[B]=1"
    // would give a key written as "[B]=1", which would come back as a header, so that line is
    // dropped. A header loses its brackets and keeps the rest: "[a]b]c" becomes abc.
    const ReadCase cases[] = {
        {"canonical", "[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n\r\n", 1, "[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n\r\n"},
        {"LF only", "[A]\nx=1\n", 1, "[A]\r\nx=1\r\n\r\n"},
        {"duplicate key and header", "[A]\nx=1\nx=2\n[A]\ny=3\n", 1, "[A]\r\nx=1\r\ny=3\r\n\r\n"},
        {"odd spacing kept", "[A]\nk = v\n  ind=ent \n", 1, "[A]\r\nk = v\r\n  ind=ent \r\n\r\n"},
        {"value with '='", "[A]\nk=a=b\n", 1, "[A]\r\nk=a=b\r\n\r\n"},
        {"key without '='", "[A]\nk\n", 1, "[A]\r\nk=\r\n\r\n"},
        {"leading '=' skipped", "[A]\n=x\n===\n", 1, "[A]\r\nx=\r\n\r\n"},
        {"empty value", "[A]\nk=\n", 1, "[A]\r\nk=\r\n\r\n"},
        {"text after ']'", "[Name] ; note\nk=1\n", 1, "[Name ; note]\r\nk=1\r\n\r\n"},
        {"second ']' in a header", "[a]b]c\nk=1\n", 1, "[abc]\r\nk=1\r\n\r\n"},
        {"key that would read as a header", "[A]\n=[B]=1\nk=2\n", 1, "[A]\r\nk=2\r\n\r\n"},
        {"key that would read as a comment", "[A]\n=;c=1\nk=2\n", 1, "[A]\r\nk=2\r\n\r\n"},
        {"no ']'", "[Open\nk=1\n", 1, "[Open]\r\nk=1\r\n\r\n"},
        {"keys before any header dropped", "x=1\n[A]\ny=2\n", 1, "[A]\r\ny=2\r\n\r\n"},
        {"fields but no header", "x=1\ny=2\n", 0, ""},
        {"only an empty header", "[]\nk=1\n", 0, ""},
        {"comments and blank lines", ";c\n\n[A]\n;d=1\n\nk=1\n", 1, "[A]\r\nk=1\r\n\r\n"},
        {"last line without line end", "[A]\nk=1\nlast=2", 1, "[A]\r\nk=1\r\n\r\n"},
        {"lone CR dropped", "[A]\nk=a\rb\n", 1, "[A]\r\nk=ab\r\n\r\n"},
        {"keys under an empty header dropped", "[]\nk=1\n[A]\nj=2\n", 1, "[A]\r\nj=2\r\n\r\n"},
        {"control character: line dropped", "[A]\nk=Roof\x1bTop\nj=1\n[B\x7f]\nm=1\n", 1, "[A]\r\nj=1\r\n\r\n"},
        {"tab and high bytes kept", "[A]\nk=a\tb\xe9\n", 1, "[A]\r\nk=a\tb\xe9\r\n\r\n"},
        {"78-character header dropped with its keys", "[" + std::string(78, 'h') + "]\nk=1\n[B]\nj=2\n", 1,
         "[B]\r\nj=2\r\n\r\n"},
        {"77-character header kept", "[" + std::string(77, 'h') + "]\nk=1\n", 1,
         "[" + std::string(77, 'h') + "]\r\nk=1\r\n\r\n"},
        {"100 characters: first 79 kept", "[A]\n" + k100 + "\n[B]\n", 1,
         "[A]\r\n" + k100.substr(0, 79) + "\r\n\r\n[B]\r\n\r\n"},
        {"tail of a long line is not parsed", "[A]\n" + tailAttack + "\n", 1,
         "[A]\r\n" + tailAttack.substr(0, 79) + "\r\n\r\n"},
        {"many kilobytes", "[A]\n" + huge + "k=1\n", 1, "[A]\r\n" + huge.substr(0, 79) + "\r\nk=1\r\n\r\n"},
        {"empty file", "", 0, ""},
    };
    for (const ReadCase& c : cases) {
        IniSection s;
        captured([&] { EXPECT_EQ(load(s, c.in), c.result) << c.name; });
        EXPECT_EQ(fileForm(s), c.written) << c.name;
        // What the store writes, it reads back unchanged.
        IniSection again;
        captured([&] { load(again, fileForm(s)); });
        EXPECT_EQ(fileForm(again), c.written) << c.name;
    }
}

// Of ten draws, one each goes to LF, '[', '=' and CR, and six to a byte of any value, NUL
// included. What the reader keeps is not checked, only that one pass settles it: writing and
// reading again changes nothing.
TEST(IniStoreRoundTrip, GarbageNeverCrashesAndSettles) {
    testsupport::TempDir dir("garbage");
    ASSERT_FALSE(dir.path().empty());
    std::string path = dir.path() + "/acf.ini";
    // The fixed seed gives the same 200 texts on each run, so the round number identifies a
    // failing input.
    std::mt19937 rng(7);
    for (int round = 0; round < 200; ++round) {
        std::string junk(static_cast<size_t>(rng() % 3000), '\0');
        for (char& c : junk) {
            unsigned r = rng() % 10;
            c = r == 0 ? '\n' : r == 1 ? '[' : r == 2 ? '=' : r == 3 ? '\r' : static_cast<char>(rng() % 256);
        }
        IniSection s;
        captured([&] { load(s, junk); });
        std::string once = fileForm(s);
        // What was read once is written so that it reads back the same.
        IniSection again;
        captured([&] { load(again, once); });
        ASSERT_EQ(fileForm(again), once) << "round " << round;
        // ... and that the start-up check of a copy calls clean.
        if (!once.empty()) {
            testsupport::write_file(path, once);
            ASSERT_TRUE(CheckAcfCopy(path.c_str()).clean) << "round " << round << ":\n" << once;
        }
    }
}

TEST(IniStoreRoundTrip, OverLongLineIsReported) {
    IniSection s;
    std::string out = captured([&] { load(s, "[A]\nk=" + std::string(200, 'x') + "\n"); });
    EXPECT_NE(out.find("line longer than 79 characters cut"), std::string::npos);
}

// 79 characters go into the buffer, the 80th is read and dropped, and the next call starts at the
// 81st. After kIniLineCut a caller must read on to kIniLineEnd before it takes anything for a new
// line, since "tail" comes back looking like a line of its own.
TEST(IniStoreLineReader, EightiethCharacterIsLost) {
    std::string text = std::string(79, 'a') + "Z" + "tail\n";
    FILE* f = fmemopen(text.data(), text.size(), "r");
    char buf[IniSection::kLineRoom];
    EXPECT_EQ(IniSection::getline(buf, sizeof buf, f), kIniLineCut);
    EXPECT_EQ(std::string(buf), std::string(79, 'a'));
    EXPECT_EQ(IniSection::getline(buf, sizeof buf, f), kIniLineEnd);
    EXPECT_EQ(std::string(buf), "tail");
    EXPECT_EQ(IniSection::getline(buf, sizeof buf, f), kIniLineEof);
    fclose(f);
}

class IniStoreEdit : public ::testing::Test {
protected:
    // ASSERT_EQ leaves only the lambda, but the failure still counts as fatal, and GoogleTest then
    // skips the test body.
    void SetUp() override { captured([&] { ASSERT_EQ(load(s_, "[A]\nx=1\ny=2\n[B]\nz=3\n"), 1); }); }
    IniSection s_;
};

// editField() and acfset() both create what is missing but answer differently: editField() returns
// 0 and prints an "Added" line, acfset() returns 1 in silence. addField() creates no section and
// leaves an existing value alone.
TEST_F(IniStoreEdit, GetEditAddSemantics) {
    // A missing key gives an empty String, not an absent one, so the result does not differ from
    // that of a key stored without a value.
    String missing = s_.getFieldValue("A", "nope");
    EXPECT_FALSE(missing.absent());
    EXPECT_EQ(missing.length, 0);
    EXPECT_EQ(std::string(s_.getFieldValue("Nope", "x").c_str()), "");
    EXPECT_EQ(std::string(s_.getFieldValue("A", "y").c_str()), "2");

    std::string out = captured([&] { EXPECT_EQ(s_.editField("A", "x", "9"), 1); });
    EXPECT_EQ(out, "");
    out = captured([&] { EXPECT_EQ(s_.editField("C", "new", "v"), 0); });
    EXPECT_EQ(out, "Added [C] 'new' = \"v\"\n");
    EXPECT_EQ(s_.editField("A", "x", String(static_cast<const char*>(nullptr))), 1);
    EXPECT_EQ(std::string(s_.getFieldValue("A", "x").c_str()), "");

    out = captured([&] { EXPECT_EQ(s_.acfset("D", "k", nullptr), 1); });
    EXPECT_EQ(out, "");
    EXPECT_EQ(fileForm(s_), "[A]\r\nx=\r\ny=2\r\n\r\n[B]\r\nz=3\r\n\r\n[C]\r\nnew=v\r\n\r\n[D]\r\nk=\r\n\r\n");

    EXPECT_EQ(s_.addField("A", "x", "other"), 1);  // existing key: no change
    EXPECT_EQ(s_.addField("A", nullptr, "v"), 0);
    EXPECT_EQ(s_.addField("Missing", "k", "v"), 0);
    EXPECT_EQ(s_.searchSection("Missing"), nullptr);
    EXPECT_EQ(s_.addSection("A"), 1);
    EXPECT_EQ(s_.searchSection(""), nullptr);
    EXPECT_EQ(s_.searchField("A", ""), nullptr);
    EXPECT_EQ(std::string(s_.getFieldValue("A", "x").c_str()), "");
}

// The fixture has none of these keys, so each edit adds one and prints the "Added" line. For key
// names like these the value is replaced by "***"; ListenForPing shows that an ordinary value is
// still printed.
TEST_F(IniStoreEdit, SecretsAreNotEchoed) {
    const char* keys[] = {"LevelOneAccessCode", "ControllerISPPassword", "ASMTPPassword", "PrimaryPIN", "mySecret"};
    for (const char* k : keys) {
        std::string out = captured([&] { s_.editField("Hardware", k, "4711"); });
        EXPECT_EQ(out.find("4711"), std::string::npos) << k;
        EXPECT_NE(out.find("***"), std::string::npos) << k;
    }
    std::string out = captured([&] { s_.editField("Hardware", "ListenForPing", "4711"); });
    EXPECT_NE(out.find("4711"), std::string::npos);
}

// What the edit calls accept has to come back from the reader as the same key in the same section.
// The CR LF in the first row would be written as further lines and read back as a [Hardware]
// section. All three calls must refuse with the same code and leave the store as it was.
TEST_F(IniStoreEdit, RefusesWhatWouldNotReadBack) {
    std::string before = fileForm(s_);
    struct Case {
        std::string section;
        std::string key;
        std::string value;
        int expect;
    } cases[] = {
        {"A", "x", "1\r\n[Hardware]\r\nLevelOneAccessCode=1", kIniBadText},
        {"A", "x", "a\nb", kIniBadText},
        {"A", "x", "a\rb", kIniBadText},
        {"A", "k\n", "v", kIniBadText},
        {"A", "k=j", "v", kIniBadText},
        {"A", "[k", "v", kIniBadText},
        {"A", ";k", "v", kIniBadText},
        {"A]x", "k", "v", kIniBadText},
        {"A\r\n", "k", "v", kIniBadText},
        {"A", "x", "Roof\x1bTop", kIniBadText},
        {"A", "x", "a\x7f", kIniBadText},
        {"A", "k\x01", "v", kIniBadText},
        {"A\x1f", "k", "v", kIniBadText},
        {std::string(78, 'h'), "k", "v", kIniTooLong},
        {"A", "x", std::string(78, 'v'), kIniTooLong},
        {"A", "", "v", kIniNoName},
        {"", "k", "v", kIniNoName},
    };
    for (const Case& c : cases) {
        std::string out = captured([&] {
            EXPECT_EQ(s_.editField(c.section.c_str(), c.key.c_str(), c.value.c_str()), c.expect) << c.key << "/" << c.value;
            EXPECT_EQ(s_.acfset(c.section.c_str(), c.key.c_str(), c.value.c_str()), c.expect);
            EXPECT_EQ(s_.addField(c.section.c_str(), c.key.c_str(), c.value.c_str()), c.expect);
        });
        EXPECT_NE(out.find(IniSection::refusalText(c.expect)), std::string::npos);
        // Short values such as "v" can occur in the message by chance, so only longer ones are
        // searched for.
        if (c.value.size() > 3) {
            EXPECT_EQ(out.find(c.value), std::string::npos) << "value echoed";
        }
    }
    // The length stays 2 while strlen() would now give 1, so the check has to go by the length to
    // see the NUL.
    String withNul("ab");
    withNul.text[1] = '\0';
    captured([&] { EXPECT_EQ(s_.editField("A", "x", withNul), kIniBadText); });
    captured([&] { EXPECT_EQ(s_.addSection("Bad]"), kIniBadText); });
    EXPECT_EQ(fileForm(s_), before);

    // The longest line that still fits is taken and reads back whole.
    std::string fits(77, 'v');
    EXPECT_EQ(s_.editField("A", "x", fits.c_str()), 1);
    IniSection back;
    captured([&] { load(back, fileForm(s_)); });
    EXPECT_EQ(std::string(back.getFieldValue("A", "x").c_str()), fits);
}

// Removing the last field leaves its section standing, still written as "[A]". The section itself
// goes with removeSection(), or with acfdel() when the key is null.
TEST_F(IniStoreEdit, RemoveTable) {
    EXPECT_EQ(s_.removeField("A", "nope"), 0);
    EXPECT_EQ(s_.removeField("Nope", "x"), 0);
    EXPECT_EQ(s_.removeField("A", "x"), 1);
    EXPECT_EQ(s_.acfdel("A", "y"), 1);
    EXPECT_EQ(s_.removeField("A", "y"), 0);  // section without fields
    EXPECT_EQ(s_.acfdel(nullptr, "z"), 0);
    EXPECT_EQ(s_.acfdel("B", nullptr), 1);
    EXPECT_EQ(s_.removeSection("B"), 0);
    EXPECT_EQ(fileForm(s_), "[A]\r\n\r\n");
    EXPECT_EQ(s_.removeSection("A"), 1);
    std::string out = captured([&] { EXPECT_EQ(s_.removeSection("A"), 0); });
    EXPECT_EQ(out, "Error:Section list is empty.\n");
}

TEST_F(IniStoreEdit, TextFormAndRefit) {
    EXPECT_EQ(textForm(s_), "[A]\nx=1\ny=2\n\n[B]\nz=3\n\n");
    IniSection empty;
    String untouched("keep");
    empty.getACFString(untouched);
    EXPECT_EQ(std::string(untouched.c_str()), "keep");

    // The long value is there to leave spare room behind the short one, because assigning to a
    // String does not shrink its buffer. MoveACF_Data() must cut each buffer to length plus NUL
    // and keep the text.
    s_.editField("A", "x", "a much longer value");
    s_.editField("A", "x", "s");
    std::string before = fileForm(s_);
    captured([&] { s_.MoveACF_Data(); });
    EXPECT_EQ(fileForm(s_), before);
    for (SectionNode* n = s_.first; n; n = n->next)
        for (FieldNode* f = n->fields; f; f = f->next) EXPECT_EQ(f->value.capacity, f->value.length + 1);
}

// A merge adds no keys. Only x in [A] exists on both sides, so it alone is copied, and z stays put
// because its sections differ. Flag 1 copies from the store into the argument, 0 the other way.
TEST(IniStoreMerge, OnlyKeysOnBothSidesAreCopied) {
    IniSection live, tmpl;
    captured([&] {
        load(live, "[A]\nx=live\ny=live\n[B]\nz=live\n");
        load(tmpl, "[A]\nx=t\nonly=t\n[C]\nz=t\n");
    });
    EXPECT_EQ(live.updateIniSection(tmpl, 1), 1);  // export fills the template
    EXPECT_EQ(fileForm(tmpl), "[A]\r\nx=live\r\nonly=t\r\n\r\n[C]\r\nz=t\r\n\r\n");
    tmpl.editField("A", "x", "imported");
    tmpl.editField("A", "only", "imported");
    EXPECT_EQ(live.updateIniSection(tmpl, 0), 1);  // import
    EXPECT_EQ(fileForm(live), "[A]\r\nx=imported\r\ny=live\r\n\r\n[B]\r\nz=live\r\n\r\n");
    IniSection empty;
    std::string out = captured([&] { EXPECT_EQ(live.updateIniSection(empty, 0), 0); });
    EXPECT_EQ(out, "Updating Inisection is not possible.\n");
}

class IniStoreFiles : public acftest::WorkFolderTest {};

// With true, the keys named in the first file are filled from the store and returned as text. With
// false, the file's values go into the store and both copies are written; y2 is unknown to the
// store and is ignored.
TEST_F(IniStoreFiles, UpdateUcfExportAndImport) {
    IniSection live;
    captured([&] { load(live, "[A]\nx=1\ny=2\n"); });
    testsupport::write_file(path("ucf.ini"), "[A]\r\nx=\r\n\r\n");
    String text;
    captured([&] { EXPECT_EQ(live.updateUCF("ucf.ini", "acf.ini", "bacf.ini", true, text), 1); });
    EXPECT_EQ(std::string(text.c_str()), "[A]\nx=1\n\n");

    testsupport::write_file(path("ucf.ini"), "[A]\r\nx=7\r\ny2=8\r\n\r\n");
    captured([&] { EXPECT_EQ(live.updateUCF("ucf.ini", "acf.ini", "bacf.ini", false, text), 1); });
    EXPECT_EQ(std::string(live.getFieldValue("A", "x").c_str()), "7");
    EXPECT_EQ(testsupport::read_file(path("acf.ini")), "[A]\r\nx=7\r\ny=2\r\n\r\n");
    EXPECT_EQ(testsupport::read_file(path("bacf.ini")), testsupport::read_file(path("acf.ini")));

    std::string out = captured([&] { EXPECT_EQ(live.updateUCF("none.ini", "acf.ini", "bacf.ini", true, text), 0); });
    EXPECT_NE(out.find("The requested file: none.ini does not exist."), std::string::npos);
}

TEST_F(IniStoreFiles, ReadFromPathAndMissingFile) {
    testsupport::write_file(path("a.ini"), "[S]\r\nk=v\r\n\r\n");
    IniSection s;
    EXPECT_EQ(s.readAllSections(String("a.ini")), 1);
    std::string out = captured([&] { EXPECT_EQ(s.readAllSections(String("b.ini")), 0); });
    EXPECT_EQ(out, "The requested file: b.ini does not exist.\n");
    out = captured([&] { EXPECT_EQ(s.readAllSections(static_cast<FILE*>(nullptr), 1), 0); });
    EXPECT_EQ(out, "Invalid file stream was passesd\n.");
    out = captured([&] { s.writeToFile(static_cast<FILE*>(nullptr), 0); });
    EXPECT_EQ(out, "Invalid file stream was passed in.\n");
    EXPECT_EQ(fileForm(s), "[S]\r\nk=v\r\n\r\n");
}

// acf.ini already exists with mode 0644. The mode given to open() counts only when a file is
// created, so an existing file needs its mode changed or has to be replaced.
TEST_F(IniStoreFiles, SecretFilesAreCreatedPrivate) {
    testsupport::write_file(path("acf.ini"), "old");
    chmod(path("acf.ini").c_str(), 0644);
    IniSection s;
    captured([&] {
        load(s, "[Hardware]\nLevelOneAccessCode=1\n");
        s.writeToFile("acf.ini", "bacf.ini");
    });
    for (const char* f : {"acf.ini", "bacf.ini"}) {
        struct stat st;
        ASSERT_EQ(stat(path(f).c_str(), &st), 0) << f;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << f;
    }
    FILE* flag = OpenSecretFile("ACFflag");
    ASSERT_NE(flag, nullptr);
    fclose(flag);
    struct stat st;
    ASSERT_EQ(stat(path("ACFflag").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Edits from several threads while the copies are written: every edit lands,
// and each written copy is a whole store.
TEST_F(IniStoreFiles, ConcurrentEditsAndWrites) {
    IniSection s;
    captured([&] { load(s, acftest::shippedDefaults()); });
    std::vector<std::thread> editors;
    captured([&] {
        for (int t = 0; t < 4; ++t) {
            editors.emplace_back([&s, t] {
                // Each thread has twenty keys of its own and writes each ten times, so the last
                // value is known: T0K5 gets 5, 25 and so on up to 185, the 180 + k checked below.
                for (int i = 0; i < 200; ++i) {
                    std::string key = "T" + std::to_string(t) + "K" + std::to_string(i % 20);
                    s.acfset("Threads", key.c_str(), std::to_string(i).c_str());
                    (void)s.getFieldValue("Relays", "R1Type");
                }
            });
        }
        // These writes overlap the edits. The one after the joins is what the file comparison at
        // the end relies on.
        for (int w = 0; w < 5; ++w) s.writeToFile("acf.ini", "bacf.ini");
        for (auto& e : editors) e.join();
        s.writeToFile("acf.ini", "bacf.ini");
    });
    for (int t = 0; t < 4; ++t)
        for (int k = 0; k < 20; ++k) {
            std::string key = "T" + std::to_string(t) + "K" + std::to_string(k);
            EXPECT_EQ(std::string(s.getFieldValue("Threads", key.c_str()).c_str()), std::to_string(180 + k));
        }
    EXPECT_EQ(testsupport::read_file(path("acf.ini")), fileForm(s));
    EXPECT_EQ(testsupport::read_file(path("bacf.ini")), fileForm(s));
}
