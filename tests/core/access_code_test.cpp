/*
 * Checks how access codes are stored and what they grant. Codes are hashed, matched against what
 * was typed, and looked up in a configuration store to give a panel level, which is then mapped to
 * a web level. The store test builds on the first: plain codes are replaced by hashes and must go
 * on granting their level. The last test drives the login delay with explicit times, so it needs
 * no clock.
 */
#include "core/access_code.h"

#include <gtest/gtest.h>

#include <string>

#include "core/section.h"

namespace {

using namespace access_code;

TEST(AccessCodeTest, HashesAreSaltedFitOneLineAndMatchOnlyTheirCode) {
    std::string a = Hash("1234"), b = Hash("1234");
    EXPECT_NE(a, b);  // salted
    EXPECT_TRUE(IsHash(a.c_str()));
    EXPECT_EQ(a.find("1234"), std::string::npos);
    EXPECT_EQ(IniSection::checkSetting("Hardware", "LevelThreeAccessCode", a.c_str()), 1) << a;
    EXPECT_TRUE(Matches(a.c_str(), "1234"));
    EXPECT_TRUE(Matches(b.c_str(), "1234"));
    EXPECT_FALSE(Matches(a.c_str(), "1235"));
    EXPECT_FALSE(Matches(a.c_str(), "12345"));

    // The search starts past the first '$', so it finds the second one, and the field between the
    // two becomes 0. Both strings still look much like a hash but must match nothing.
    std::string cut = a.substr(0, a.size() - 1), bad_count = "P5$0" + a.substr(a.find('$', 3));
    struct Case {
        const char* stored;
        const char* entered;
        bool match;
    } cases[] = {
        {"", "", false},          {"", "1234", false},       {"1234", "", false},
        {nullptr, "1234", false}, {"1234", nullptr, false},  {"1234", "1234", true},  // plain, not hashed yet
        {"1234", "1234 ", false}, {"1234", "12345", false},  {"abcdefghijklmnopqrst", "abcdefghijklmnopqrst", true},
        {cut.c_str(), "1234", false}, {bad_count.c_str(), "1234", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Matches(c.stored, c.entered), c.match)
            << (c.stored ? c.stored : "null") << " / " << (c.entered ? c.entered : "null");
    EXPECT_FALSE(IsHash(cut.c_str()));
    EXPECT_FALSE(IsHash(bad_count.c_str()));
}

TEST(AccessCodeTest, LevelOfAnEntryAndPlainCodesHashedOnce) {
    IniSection acf;
    acf.addSection("Hardware");
    acf.addField("Hardware", "LevelOneAccessCode", "1111");
    acf.addField("Hardware", "LevelTwoAccessCode", Hash("2222").c_str());
    acf.addField("Hardware", "LevelThreeAccessCode", "");
    // Returns how many codes it replaced: level one is plain, level two is already a hash and is
    // not hashed again.
    EXPECT_EQ(HashPlainCodes(acf), 1);  // the empty one stays empty
    String one = acf.getFieldValue(String("Hardware"), String("LevelOneAccessCode"));
    EXPECT_TRUE(IsHash(one.c_str())) << one.c_str();
    EXPECT_EQ(HashPlainCodes(acf), 0);
    EXPECT_EQ(acf.getFieldValue(String("Hardware"), String("LevelThreeAccessCode")).length, 0);

    struct Case {
        const char* entered;
        int level;
    } cases[] = {{"1111", 5}, {"  1111  ", 5}, {"2222", 4}, {"2222 ", 4}, {"3333", 2}, {"", 2},
                 {"          ", 2}, {"111", 2}, {"11111", 2}, {nullptr, 2}};
    // Blanks around an entry are dropped here, though Matches itself refuses "1234 ". Level 2 is
    // the answer when no code fits.
    for (const Case& c : cases) EXPECT_EQ(PanelLevel(acf, c.entered), c.level) << (c.entered ? c.entered : "null");

    // The same code on two levels grants the higher one.
    acf.editField(String("Hardware"), String("LevelThreeAccessCode"), String(Hash("2222").c_str()));
    EXPECT_EQ(PanelLevel(acf, "2222"), 4);
    acf.editField(String("Hardware"), String("LevelThreeAccessCode"), String(Hash("3333").c_str()));
    EXPECT_EQ(PanelLevel(acf, "3333"), 3);

    // A store without the keys grants nothing, not even to an empty entry.
    IniSection none;
    EXPECT_EQ(PanelLevel(none, ""), 2);
    EXPECT_EQ(PanelLevel(none, "1111"), 2);
}

TEST(AccessCodeTest, WebLevelsAndTheWaitAfterFailures) {
    const int web[] = {0, 0, 0, 3, 2, 1};
    for (int level = 0; level <= 5; ++level) EXPECT_EQ(WebLevel(level), web[level]) << level;
    EXPECT_EQ(WebLevel(-1), 0);
    EXPECT_EQ(WebLevel(6), 0);

    FailureDelay d;
    d.Failed(100);
    d.Failed(101);
    EXPECT_FALSE(d.Waiting(101));
    d.Succeeded();  // a good login starts the count again
    d.Failed(102);
    d.Failed(103);
    EXPECT_FALSE(d.Waiting(103));
    // Third failure since the good login, so the wait runs from 104 up to, but not including, 104
    // + kFailureWaitSeconds.
    d.Failed(104);
    EXPECT_TRUE(d.Waiting(104));
    EXPECT_TRUE(d.Waiting(104 + kFailureWaitSeconds - 1));
    EXPECT_FALSE(d.Waiting(104 + kFailureWaitSeconds));
}

}  // namespace
