/*
 * Runs the configuration load at start-up on small files written for the purpose and checks which
 * copy ends up in gData.acf, which names the file list resolves to and what is printed. A test
 * writes its files first, then calls start(), which runs gNDM.initQuellmark(1) with the console
 * text captured, and afterwards reads the outcome from gData, gFlags and the folder. The globals
 * and the folder outlive a single start, so the tests that loop over a table clear old files
 * before each case. FileListLineRule goes a level lower and calls the line reader directly.
 */
#include "web/network_data_manager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "core/acf_archive.h"
#include "core/globals.h"
#include "core/section.h"
#include "tests/core/acf_test_util.h"
#include "tests/support/config_store.h"
#include "tests/web/loader_fixture.h"

using acftest::captured;
using acftest::textForm;
using testsupport::write_file;

using loadertest::kList;
using loadertest::LoaderTest;

// The copies are tried in the order acf.ini, bacf.ini, dacf.ini. The number 3363 in ACFflag rules
// out the first and 6333 in BACFflag the second; another number, or text that reads as 0, rules
// out nothing. With both marked, the load passes over [Main] and [Second] and ends at [Default]. A
// mark on the second copy alone changes nothing, because a good main copy is taken first.
TEST_F(LoaderTest, ChoiceOfCopyByTheFlagRules) {
    struct Case {
        const char* name;
        const char* acf;     // nullptr: missing
        const char* bacf;
        const char* acfFlag;
        const char* bacfFlag;
        const char* expect;  // section name loaded, "" for none
        const char* console;
    } cases[] = {
        {"main copy", "[Main]\n", "[Second]\n", nullptr, nullptr, "Main", "Finished reading ACF\n"},
        {"main marked", "[Main]\n", "[Second]\n", "3363\n", nullptr, "Second",
         "NDM: ACF read. WriteFlag=3363\nWARNING:  Reading BACF. AcfWriteFlag=3363\n"},
        {"other number", "[Main]\n", "[Second]\n", "1234\n", nullptr, "Main", "NDM: ACF read. WriteFlag=1234\n"},
        {"garbage flag", "[Main]\n", "[Second]\n", "x\x01\xff", nullptr, "Main", "WriteFlag=0\n"},
        {"no line end", "[Main]\n", "[Second]\n", "3363", nullptr, "Second", "AcfWriteFlag=3363\n"},
        {"both marked", "[Main]\n", "[Second]\n", "3363\n", "6333\n", "Default",
         "NDM: BACF read. WriteFlag=6333\nWARNING: Reading default ACF. BAcfWriteFlag=6333\n"},
        {"second marked only", "[Main]\n", "[Second]\n", nullptr, "6333\n", "Main", "Finished reading ACF\n"},
        {"main missing", nullptr, "[Second]\n", nullptr, nullptr, "Second",
         "The requested file: acf.ini does not exist.\nWARNING:  Reading BACF. AcfWriteFlag=0\n"},
        {"main empty", "", "[Second]\n", nullptr, nullptr, "Second", "AcfWriteFlag=0\n"},
        {"main binary", "\x01\x02=\xff\n\n", "[Second]\n", nullptr, nullptr, "Second", "AcfWriteFlag=0\n"},
        {"header without line end", "[Main]", "[Second]\n", nullptr, nullptr, "Second", "AcfWriteFlag=0\n"},
        {"main and second missing", nullptr, nullptr, nullptr, nullptr, "Default", "BAcfWriteFlag=0\n"},
    };
    for (const Case& c : cases) {
        // A successful start writes both copies back, so without this the "main missing" case
        // would find the acf.ini left by the case before it.
        for (const char* f : {"acf.ini", "bacf.ini", "ACFflag", "BACFflag"}) unlink(f);
        write_file("filelist.txt", kList);
        write_file("dacf.ini", "[Default]\r\n\r\n");
        // A null entry leaves the file missing, while "" creates an empty one; both must lead to
        // the second copy, but they are separate cases.
        if (c.acf) write_file("acf.ini", c.acf);
        if (c.bacf) write_file("bacf.ini", c.bacf);
        if (c.acfFlag) write_file("ACFflag", c.acfFlag);
        if (c.bacfFlag) write_file("BACFflag", c.bacfFlag);
        std::string out;
        EXPECT_EQ(start(&out), 1) << c.name;
        // The input check adds its own sections to these tiny copies, so loadedCopy() strips them
        // first. A section without keys, such as [Main] here, is kept by that filter.
        EXPECT_EQ(loadedCopy(), std::string("[") + c.expect + "]\n\n") << c.name;
        EXPECT_NE(out.find(c.console), std::string::npos) << c.name << ":\n" << out;
        EXPECT_NE(out.find("Finished reading ACF"), std::string::npos) << c.name;
        EXPECT_NE(gFlags.acfReadState.load(), 0) << c.name;
        // Once loaded, the copy is written back whole as both copies.
        EXPECT_FALSE(testsupport::file_exists("ACFflag")) << c.name;
        EXPECT_FALSE(testsupport::file_exists("BACFflag")) << c.name;
        // Searching backwards from position 0 can match only at the start, so this is a "begins
        // with" test; what the input check added may follow. On disk the lines end in CR LF,
        // unlike the text form compared above.
        for (const char* f : {"acf.ini", "bacf.ini"})
            EXPECT_EQ(testsupport::read_file(f).rfind(std::string("[") + c.expect + "]\r\n", 0), 0u) << c.name << " " << f;
    }
}

// The file list is good but none of the files it names exists. Start-up still returns 1, with a
// store object that has no sections, so code that uses gData.acf finds a valid pointer;
// acfReadState stays 0 to tell this apart from a real load.
TEST_F(LoaderTest, NoCopyAtAllGivesAnEmptyStore) {
    write_file("filelist.txt", kList);
    std::string out;
    EXPECT_EQ(start(&out), 1);
    ASSERT_NE(gData.acf, nullptr);
    EXPECT_EQ(gData.acf->first, nullptr);
    EXPECT_EQ(gFlags.acfReadState.load(), 0);
    EXPECT_NE(out.find("I: ERROR: ACF does not exist. Without ACF device will not work properly."), std::string::npos);
    EXPECT_EQ(out.find("Finished reading ACF"), std::string::npos);
}

TEST_F(LoaderTest, ResolvesTheNamesThroughTheFileList) {
    // A text file without a FileList.txt entry, which the search must pass over.
    write_file("a-notes.txt", "just notes\n");
    // The list names itself in its FileList.txt entry. Of the two acf.ini entries the first wins,
    // so ignored.ini must not show up. A refused entry leaves its own name empty and does not stop
    // the reading: p.so and f.so come after evil.sh and ../up.so and are still taken.
    write_file("list.txt",
               "FileList.txt=list.txt;\n"
               "acf.ini=live.ini;bacf.ini=second.ini;dacf.ini=defaults.ini;ucf.ini=user.ini;\n"
               "almemail.so=m1.so;email.so=evil.sh;supgrade.so=../up.so;proclog.so=p.so;\n"
               "ftpsrv.so=f.so;acf.ini=ignored.ini;\n"
               "almlimit.so=last.so;");  // no line end: this line is lost
    // No file called acf.ini exists here, so [Live] can be loaded only through the resolved name.
    write_file("live.ini", "[Live]\n");
    std::string out;
    EXPECT_EQ(start(&out), 1);
    EXPECT_NE(out.find("I: Searching for the FileList the hardway."), std::string::npos);
    EXPECT_NE(out.find("I: FileList Name in FRAM is wrong or does not exist."), std::string::npos);
    EXPECT_EQ(std::string(gData.fileListName.c_str()), "list.txt");
    EXPECT_EQ(std::string(gData.acfFile.c_str()), "live.ini");
    EXPECT_EQ(std::string(gData.bacfFile.c_str()), "second.ini");
    EXPECT_EQ(std::string(gData.dacfFile.c_str()), "defaults.ini");
    EXPECT_EQ(std::string(gData.ucfFile.c_str()), "user.ini");
    EXPECT_EQ(std::string(gData.almEmailDll.c_str()), "m1.so");
    EXPECT_EQ(std::string(gData.emailDll.c_str()), "") << "a plug-in must be a .so";
    EXPECT_EQ(std::string(gData.upgradeDll.c_str()), "") << "only bare names";
    EXPECT_EQ(std::string(gData.procLogDll.c_str()), "p.so");
    EXPECT_EQ(std::string(gData.ftpDll.c_str()), "f.so");
    EXPECT_EQ(std::string(gData.almLimitDll.c_str()), "");
    EXPECT_EQ(loadedCopy(), "[Live]\n\n");
    EXPECT_EQ(gData.changeBytes, gFlags.change);
}

TEST_F(LoaderTest, ConfigurationNamesMayNotBePlugIns) {
    // Both names stand on one line: the refused acf.so leaves acfFile empty, and bacf.ini after it
    // is still taken.
    write_file("filelist.txt", "FileList.txt=filelist.txt;\nacf.ini=acf.so;bacf.ini=bacf.ini;\n");
    start();
    EXPECT_EQ(std::string(gData.acfFile.c_str()), "");
    EXPECT_EQ(std::string(gData.bacfFile.c_str()), "bacf.ini");
}

TEST_F(LoaderTest, FileListThatOthersMayChangeIsRefused) {
    write_file("a.txt", "FileList.txt=a.txt;\nacf.ini=evil.ini;\n");
    // The content of a.txt is a valid file list, so its mode is the one reason to refuse it. chmod
    // sets the mode outright, whatever the umask made of it at creation.
    chmod("a.txt", 0666);
    write_file("b.txt", "FileList.txt=b.txt;\nacf.ini=acf.ini;\n");
    EXPECT_EQ(start(), 1);
    EXPECT_EQ(std::string(gData.fileListName.c_str()), "b.txt");
    EXPECT_EQ(std::string(gData.acfFile.c_str()), "acf.ini");
}

TEST_F(LoaderTest, WithoutAFileListStartUpGoesOnWithAnEmptyStore) {
    struct Case {
        const char* name;
        const char* file;
        const char* text;
        const char* console;
    } cases[] = {
        {"no txt is a file list", "notes.txt", "acf.ini=acf.ini;\n", "The file list file '' does not exist."},
        {"only line has no line end", "list.txt", "FileList.txt=list.txt;acf.ini=acf.ini;",
         "The file list file '' does not exist."},
    };
    // A sound acf.ini is present in both cases and still must not be loaded, because its name is
    // taken from the file list and not assumed.
    for (const Case& c : cases) {
        unlink("notes.txt");
        unlink("list.txt");
        write_file("acf.ini", "[Main]\n");
        if (c.file) write_file(c.file, c.text);
        // Frees the store of the previous start and clears the pointer, so that the check for a
        // non-null store below speaks of this start.
        delete gData.acf;
        testsupport::use_store(nullptr);
        std::string out;
        // The return value 0 sets this apart from a start with a file list but no copies, which
        // returns 1.
        EXPECT_EQ(start(&out), 0) << c.name;
        ASSERT_NE(gData.acf, nullptr) << c.name;
        EXPECT_EQ(gData.acf->first, nullptr) << c.name;
        EXPECT_NE(out.find(c.console), std::string::npos) << c.name << ":\n" << out;
        EXPECT_NE(out.find("no valid file list"), std::string::npos) << c.name;
        EXPECT_EQ(gFlags.fileListStatus.load(), 1) << c.name;
    }
}

TEST_F(LoaderTest, FileListLineRule) {
    // Both a line feed and the character 4 end a line, and a carriage return before the line feed
    // is dropped. The literal is split in two because "\x04ef" would be read as one longer hex
    // escape.
    write_file("x.txt", "ab\r\ncd\x04" "ef\nlast");
    FILE* f = fopen("x.txt", "r");
    ASSERT_NE(f, nullptr);
    char buf[80];
    EXPECT_EQ(NetworkDataManager::getline(buf, sizeof buf, f), 0);
    EXPECT_STREQ(buf, "ab");
    EXPECT_EQ(NetworkDataManager::getline(buf, sizeof buf, f), 0);
    EXPECT_STREQ(buf, "cd");
    EXPECT_EQ(NetworkDataManager::getline(buf, sizeof buf, f), 0);
    EXPECT_STREQ(buf, "ef");
    // The text "last" meets the end of the file before a line end, so the call reports 1 and the
    // line does not count. This is why a file list loses an unfinished last line.
    EXPECT_EQ(NetworkDataManager::getline(buf, sizeof buf, f), 1);
    fclose(f);
    EXPECT_EQ(gNDM.readFileListNameFromFRAM(nullptr), nullptr);
}

TEST_F(LoaderTest, ShippedConfigurationLoads) {
    std::string src = testsupport::source_dir() + "/config/";
    // With neither acf.ini nor bacf.ini copied, the load has to fall through to the shipped
    // defaults.
    for (const char* f : {"filelist.txt", "dacf.ini", "ucf.ini"}) write_file(f, testsupport::read_file(src + f));
    std::string out;
    EXPECT_EQ(start(&out), 1);
    EXPECT_NE(out.find("WARNING: Reading default ACF. BAcfWriteFlag=0"), std::string::npos);
    EXPECT_EQ(std::string(gData.ucfFile.c_str()), "ucf.ini");
    EXPECT_EQ(std::string(gData.almLimitDll.c_str()), "almlimit.so");
    EXPECT_EQ(std::string(gData.acf->getFieldValue("Relays", "R1Type").c_str()), "A");
}

// A main copy damaged by something other than our own write carries no mark:
// start-up must see the damage, load the complete second copy, and the next
// write must not replace that copy with the damaged one.
TEST_F(LoaderTest, DamagedUnmarkedMainCopyLeavesTheSecondCopyInCharge) {
    // The shipped defaults serve as the complete configuration: full is the store to compare with,
    // whole the same content as file bytes.
    IniSection full;
    captured([&] { acftest::load(full, acftest::shippedDefaults()); });
    std::string whole = acftest::fileForm(full);
    std::string firstThree;  // three complete sections, cleanly ended
    // Each pass finds the next border between two sections, at + 1 stepping beyond the last match.
    // The third border (n == 2) ends the third section, and at + 4 keeps its line end and empty
    // line but not the next header.
    for (size_t at = 0, n = 0; n < 4; ++n) {
        at = whole.find("\r\n\r\n[", at + 1);
        if (n == 2) firstThree = whole.substr(0, at + 4);
    }
    // Several cuts end exactly after an empty line, so every remaining line is well formed; they
    // must be refused all the same, since sections are missing.
    struct Case {
        const char* name;
        std::string main;
        bool trusted;
    } cases[] = {
        {"complete", whole, true},
        {"garbage with one header", "\x01\x7fjunk\xff\n[Hardware]\nqq\x02\n", false},
        {"cut to its first kilobyte", whole.substr(0, 1024), false},
        {"cut after a section's empty line", firstThree, false},
        {"no empty line after the last section", whole.substr(0, whole.size() - 2), false},
        {"a line that is no section or key", whole + "just words\r\n\r\n", false},
        {"a lone CR in a line", "[A]\r\nk=a\rb\r\n\r\n" + whole, false},
        {"a control character in a value", whole + "[A]\r\nk=Roof\x1bTop\r\n\r\n", false},
        {"cut just before its last header", whole.substr(0, whole.rfind("\r\n[") + 2), false},
        {"cut before [Relays], most sections kept", whole.substr(0, whole.find("\r\n[Relays]") + 2), false},
    };
    for (const Case& c : cases) {
        for (const char* f : {"acf.ini", "bacf.ini", "ACFflag", "BACFflag"}) unlink(f);
        write_file("filelist.txt", kList);
        write_file("dacf.ini", "[Default]\r\n\r\n");
        write_file("acf.ini", c.main);
        write_file("bacf.ini", whole);
        std::string out;
        EXPECT_EQ(start(&out), 1) << c.name;
        if (c.trusted) {
            EXPECT_EQ(out.find("does not read back"), std::string::npos) << c.name << ":\n" << out;
            EXPECT_EQ(out.find("WARNING:  Reading BACF"), std::string::npos) << c.name;
        } else {
            EXPECT_NE(out.find("E: ACF: acf.ini "), std::string::npos) << c.name << ":\n" << out;
            EXPECT_NE(out.find("loading bacf.ini"), std::string::npos) << c.name << ":\n" << out;
        }
        // Compares the store unfiltered: with the complete configuration loaded, the input check
        // must not have added or changed anything.
        EXPECT_EQ(loaded(), textForm(full)) << c.name;

        // The first change writes both copies from the complete store.
        ASSERT_NE(gData.acf, nullptr);
        captured([&] {
            gData.acf->editField(String("Sensors"), String("S1Name"), String("Tower"));
            gData.acf->writeToFile("acf.ini", "bacf.ini");
        });
        // The expected bytes come from a separate store with the same single edit, so a section
        // lost from either file shows up as a difference.
        IniSection expect;
        captured([&] {
            acftest::load(expect, whole);
            expect.editField(String("Sensors"), String("S1Name"), String("Tower"));
        });
        std::string changed = acftest::fileForm(expect);
        EXPECT_EQ(testsupport::read_file("acf.ini"), changed) << c.name;
        EXPECT_EQ(testsupport::read_file("bacf.ini"), changed) << c.name;
    }
}

// A damaged main copy is still better than the defaults when the second copy
// is no better.
TEST_F(LoaderTest, DamagedMainCopyWithoutACleanSecondCopyIsStillLoaded) {
    write_file("filelist.txt", kList);
    write_file("dacf.ini", "[Default]\r\n\r\n");
    // The empty line after the section is missing, which makes this copy damaged though its key is
    // readable. The value must not be "0" or "N", or loadedCopy() would take the section for a
    // made-up one.
    write_file("acf.ini", "[Main]\r\nk=1\r\n");
    write_file("bacf.ini", "[Second]\r\nk=");
    std::string out;
    EXPECT_EQ(start(&out), 1);
    EXPECT_EQ(loadedCopy(), "[Main]\nk=1\n\n");
    EXPECT_NE(out.find("E: ACF: acf.ini does not read back cleanly and bacf.ini is no better: loading it"),
              std::string::npos)
        << out;
}
