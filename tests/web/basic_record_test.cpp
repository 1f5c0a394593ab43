/*
 * Builds small linked lists of records, each holding an array of strings, and checks the lookups
 * made on them. Helpers create a record, append it to a list and run getData for a path. The first
 * test covers index and value calls on single records, the second the lookup that pairs a key list
 * with a value list, and the last reads the program's dynamic symbol table.
 */
#include "web/basic_record.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <initializer_list>
#include <string>

#include "tests/support/test_support.h"
#include "web/uri.h"

namespace {

// Builds a record as a page module does: new[] values, owned by the record.
BasicRecord* record(const char* name, std::initializer_list<const char*> values) {
    BasicRecord* r = new BasicRecord;
    r->name = name;
    r->count = static_cast<short>(values.size());
    // With no values the array pointer stays null, as the constructor left it; the "4" key record
    // below relies on this.
    if (values.size()) {
        r->values = new String[values.size()];
        int i = 0;
        for (const char* v : values) r->values[i++] = v;
    }
    return r;
}

void add(BasicRecordList& list, BasicRecord* r) {
    // Walks the address of each link, so an empty list and a filled one take the same path.
    BasicRecord** tail = &list.first;
    while (*tail) tail = &(*tail)->next;
    *tail = r;
    ++list.count;
}

std::string get(const char* path, BasicRecordList& keys, BasicRecordList& values) {
    // getData takes the URI by non-const reference, so it needs a named object.
    URI u(path);
    return getData(u, keys, values).c_str();
}

}  // namespace

TEST(BasicRecordTest, IndexAndValueOfOneRecord) {
    BasicRecord empty;
    EXPECT_EQ(empty.count, 0);
    EXPECT_EQ(empty.values, nullptr);
    EXPECT_EQ(empty.next, nullptr);
    EXPECT_EQ(empty.getIndex(String("a")), -1);
    EXPECT_STREQ(empty.getData(0).c_str(), "");

    BasicRecord* r = record("0", {"a", "b", "a"});
    EXPECT_EQ(r->getIndex(String("a")), 0);
    EXPECT_EQ(r->getIndex(String("b")), 1);
    // Only a record that has values answers a missing key with its count; the record without
    // values above gave -1.
    EXPECT_EQ(r->getIndex(String("z")), 3) << "a missing key gives the count";
    EXPECT_EQ(r->getIndex(String("")), -1);
    EXPECT_STREQ(r->getData(1).c_str(), "b");
    for (short bad : {-1, 3, 300}) EXPECT_STREQ(r->getData(bad).c_str(), "") << bad;
    delete r;
}

TEST(BasicRecordTest, GetDataByDeviceAndFile) {
    BasicRecordList keys, values;
    add(keys, record("0", {"htm_a.htm", "htm_b.htm"}));
    add(values, record("0", {"first", "second"}));
    add(keys, record("3", {"htm_a.htm"}));
    add(values, record("3", {""}));
    add(keys, record("4", {}));
    add(values, record("4", {"x"}));
    add(keys, record("5", {"htm_a.htm"}));
    // One key but two values: the unknown key htm_z.htm gets index 1, the key count, and values[1]
    // is "beyond". In record "0" a missing key gets index 2, which is past both values and yields
    // "".
    add(values, record("5", {"five", "beyond"}));
    add(keys, record("6", {"htm_a.htm"}));
    EXPECT_EQ(keys.count, 5);
    EXPECT_NE(keys.searchRecord(String("3")), nullptr);
    EXPECT_EQ(keys.searchRecord(String("9")), nullptr);

    struct Case {
        const char* path;
        const char* value;
    } cases[] = {
        {"/htm_a.htm", "first"},
        {"/0/htm_b.htm", "second"},
        {"/htm_c.htm", ""},           // not a key; lists of equal length
        {"/3/htm_a.htm", ""},         // an empty value
        {"/4/htm_a.htm", ""},         // a key record without values
        {"/5/htm_a.htm", "five"},
        {"/5/htm_z.htm", "beyond"},   // a missing key indexes past the keys
        {"/6/htm_a.htm", ""},         // no value record
        {"/7/htm_a.htm", ""},         // no record at all
        {"/", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(get(c.path, keys, values), c.value) << c.path;
}

// Page modules are loaded into the program and find these by name there.
TEST(BasicRecordTest, PageModuleCallsAreExportedByTheProgram) {
    // The -W option keeps readelf from shortening long symbol names.
    std::string cmd = "readelf --dyn-syms -W '" + testsupport::controller_binary() + "' 2>&1";
    std::string symbols;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[512];
        while (fgets(buf, sizeof buf, p)) symbols += buf;
        pclose(p);
    }
    // Mangled names encode the parameter types, so changing a signature here breaks the lookup by
    // name even when the program still builds.
    for (const char* name : {"_ZN3URIC1EPKc", "_Z7getDataR3URIR15BasicRecordListS2_", "_ZN11BasicRecordC1Ev",
                             "_ZN11BasicRecordD1Ev", "_ZN11BasicRecord7getDataEs", "_ZN11BasicRecord8getIndexE6String",
                             "_ZN15BasicRecordListC1Ev", "_ZN15BasicRecordListD1Ev",
                             "_ZN15BasicRecordList12searchRecordERK6String"})
        EXPECT_NE(symbols.find(std::string(" ") + name + "\n"), std::string::npos) << name;
}
