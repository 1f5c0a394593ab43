/*
 * Checks how a request path is split into device, file name and kind, and how that name is then
 * looked up in per-device file lists. The path cases build a URI from each row of a table and
 * compare its fields. The list cases fill a UniqueFileList from "name=file;" text, base list "0"
 * first, and look names up either through a URI or by list and name. Printed output is captured,
 * and the destructor messages in it show how many lists were freed.
 */
#include "web/uri.h"

#include <gtest/gtest.h>

#include <string>

#include "core/assoc_array.h"
#include "tests/core/acf_test_util.h"
#include "web/file_list.h"

using acftest::captured;

TEST(UriTest, PathGivesDeviceFileAndKind) {
    // For commands and applet data the prefix and the last four characters are cut, whatever those
    // four are: "cmd_3005.htm" leaves "3005", but "cmd_3005.html" leaves "3005.". With fewer than
    // four characters after the prefix, as in "app_dd_x.h", the name is empty. Pages and log pages
    // keep their whole name.
    struct Case {
        const char* path;
        // A one-character first segment is the device. The longer "12" is dropped and the device
        // falls back to "0", while a path with nothing after the slash has an empty device.
        const char* device;
        const char* file;
        int kind;
    } cases[] = {
        {"/htm_setup.htm", "0", "htm_setup.htm", kUriPage},
        {"/log_reset.log", "0", "log_reset.log", kUriLogPage},
        {"/app_dd_vsum.htm", "0", "vsum", kUriLiveData},
        {"/app_ld_grdata.htm", "0", "grdata", kUriGraphData},
        {"/app_sv_x.htm", "0", "x", kUriAppletSv},
        {"/cmd_3005.htm", "0", "3005", kUriCommand},
        {"/cmd_3005.html", "0", "3005.", kUriCommand},
        {"/logo.gif", "0", "logo.gif", kUriFile},
        // "htm_" is tested first, whatever else the name holds.
        {"/cmd_htm_x.htm", "0", "cmd_htm_x.htm", kUriPage},
        {"/app_dd_log_x.htm", "0", "app_dd_log_x.htm", kUriLogPage},
        // Device segments.
        {"/3/htm_a.htm", "3", "htm_a.htm", kUriPage},
        {"/12/htm_a.htm", "0", "htm_a.htm", kUriPage},
        {"/3/sub/htm_a.htm", "3", "sub/htm_a.htm", kUriPage},
        {"/3/cmd_3005.htm", "3", "3005", kUriCommand},
        {"/a.b/c/htm_x.htm", "0", "a.b", kUriFile},
        {"/3", "3", "", kUriFile},
        {"/3/", "3", "", kUriFile},
        {"/", "", "", kUriFile},
        {"", "", "", kUriFile},
        // Backslashes count as slashes.
        {"\\3\\htm_a.htm", "3", "htm_a.htm", kUriPage},
        {"\\htm_setup.htm", "0", "htm_setup.htm", kUriPage},
        // Names shorter than their prefix and a suffix give no name.
        {"/app_dd_.h", "0", "", kUriLiveData},
        {"/app_dd_x.h", "0", "", kUriLiveData},
        {"/app_dd_.htm", "0", "", kUriLiveData},
        {"/cmd_.x", "0", "", kUriCommand},
        {"/cmd_.htm", "0", "", kUriCommand},
        {"/cmd_1.htm", "0", "1", kUriCommand},
        {"/3/cmd_", "3", "", kUriCommand},
    };
    for (const Case& c : cases) {
        URI u(c.path);
        EXPECT_STREQ(u.device.c_str(), c.device) << c.path;
        EXPECT_STREQ(u.file.c_str(), c.file) << c.path;
        EXPECT_EQ(u.kind, c.kind) << c.path;
        // The text kept in the URI must hold the converted slashes too, not just the fields cut
        // from it.
        EXPECT_EQ(std::string(u.text.c_str()).find('\\'), std::string::npos) << c.path;
    }
    // A null path must behave like the empty one instead of being read.
    URI null(nullptr);
    EXPECT_STREQ(null.device.c_str(), "");
    EXPECT_EQ(null.kind, kUriFile);
}

namespace {
String S(const char* s) { return String(s); }
// Takes the route of a real request: the URI supplies both device and name, so the fallback to the
// base list is included. A name found nowhere gives "".
std::string fileOf(UniqueFileList& l, const char* path) {
    URI u(path);
    return l.getFileToLoad(u).c_str();
}
}  // namespace

TEST(FileListTest, DeviceListsKeepOnlyWhatDiffersFromTheBase) {
    // The lists live inside the lambda so that their destructors print before the capture ends. A
    // failed ASSERT leaves only the lambda; the checks on the output still run.
    std::string out = captured([] {
        UniqueFileList lists;
        String empty("");
        EXPECT_EQ(lists.addFileList(S("0"), empty), 0);
        String some("a=b;");
        EXPECT_EQ(lists.addFileList(S(""), some), 0);
        EXPECT_EQ(lists.count, 0);

        // The base goes in first, because the lists for devices 2 and 3 are reduced by comparing
        // them with it.
        String base("htm_a.htm=a.so;htm_b.htm=b.so;logo.gif=logo.gif;htm_c.htm=;");
        ASSERT_EQ(lists.addFileList(S("0"), base), 1);
        String same("htm_a.htm=a.so;htm_b.htm=b.so;");
        ASSERT_EQ(lists.addFileList(S("2"), same), 1);
        String differs("htm_a.htm=a3.so;htm_b.htm=b.so;htm_d.htm=d3.so");  // last entry without ';'
        ASSERT_EQ(lists.addFileList(S("3"), differs), 1);
        EXPECT_EQ(lists.count, 3);

        FileList* two = lists.searchFileList(S("2"));
        ASSERT_NE(two, nullptr);
        EXPECT_EQ(two->pairs->count, 0) << "same entries as the base store nothing";
        FileList* three = lists.searchFileList(S("3"));
        ASSERT_NE(three, nullptr);
        // Of the three entries htm_b.htm equals the base and is dropped; the changed htm_a.htm and
        // the new htm_d.htm stay.
        EXPECT_EQ(three->pairs->count, 2);
        EXPECT_EQ(lists.searchFileList(S("4")), nullptr);

        EXPECT_EQ(fileOf(lists, "/2/htm_a.htm"), "a.so");
        EXPECT_EQ(fileOf(lists, "/3/htm_a.htm"), "a3.so");
        EXPECT_EQ(fileOf(lists, "/3/htm_b.htm"), "b.so");
        EXPECT_EQ(fileOf(lists, "/3/htm_d.htm"), "d3.so");
        EXPECT_EQ(fileOf(lists, "/htm_d.htm"), "") << "only device 3 lists it";
        EXPECT_EQ(fileOf(lists, "/7/htm_a.htm"), "a.so") << "a device without a list uses the base";
        EXPECT_EQ(fileOf(lists, "/logo.gif"), "logo.gif");
        EXPECT_EQ(fileOf(lists, "/htm_c.htm"), "") << "an empty file counts as missing";
        EXPECT_EQ(fileOf(lists, "/htm_x.htm"), "");
        // Asking a list by name has no fallback: the unknown list "9" gives nothing, although a
        // request for the unknown device 7 was served from the base.
        String list("9"), name("htm_a.htm");
        EXPECT_STREQ(lists.getFile(list, name).c_str(), "");
    });
    // Each list says when it goes, then the whole.
    size_t lists = 0;
    // The searched text is also the tail of the "UniqueFileList" message, so a match with "Unique"
    // just before it is skipped. Three lists and the whole give four matches, of which three
    // count. The test p < 6 keeps the look back inside the string.
    for (size_t p = out.find("FileList Desctructor\n."); p != std::string::npos;
         p = out.find("FileList Desctructor\n.", p + 1))
        if (p < 6 || out.compare(p - 6, 6, "Unique") != 0) ++lists;
    EXPECT_EQ(lists, 3u) << out;
    EXPECT_NE(out.find("UniqueFileList Desctructor\n."), std::string::npos) << out;
}

// A name runs to the first '=' and its file to the next ';' or the end. In "a=1;;b=2;" the text
// left after the first entry is ";b=2;", hence the name ";b".
TEST(FileListTest, EntryForms) {
    struct Case {
        const char* text;
        const char* name;
        const char* file;  // nullptr: not listed
    } cases[] = {
        {"a=1;b=2;", "b", "2"},
        {"a=1;b=2", "b", "2"},
        {"a=x=y;", "a", "x=y"},
        {"a;b=2;", "a;b", "2"},  // the name runs to the first '='
        {"a;b=2;", "b", nullptr},
        {"a=1;;b=2;", ";b", "2"},  // an empty entry joins the next name
        {"a=1;junk", "junk", nullptr},
        {"=1;a=2;", "a", "2"},
        {"a=1;a=2;", "a", "1"},  // the first entry of a name is used
    };
    for (const Case& c : cases) {
        std::string got;
        captured([&] {
            UniqueFileList lists;
            String text(c.text);
            lists.addFileList(S("0"), text);
            String list("0"), name(c.name);
            got = lists.getFile(list, name).c_str();
        });
        // A name that is not listed reads as "", just like an entry with an empty file, so nullptr
        // is compared as "".
        EXPECT_EQ(got, c.file ? c.file : "") << c.text << " " << c.name;
    }
}
