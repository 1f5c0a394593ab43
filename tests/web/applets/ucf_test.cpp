// The user configuration download and upload: a level-one export holds the
// template's keys with the live values and no secret; importing it gives the
// values back; damaged, foreign or short files change nothing.
#include <unistd.h>

#include <random>
#include <string>

#include "core/acf_archive.h"
#include "platform/secret_names.h"
#include "tests/support/test_support.h"
#include "tests/web/web_app_fixture.h"
#include "web/http_records.h"
#include "web/setting_check.h"
#include "web/ucf.h"

namespace webtest {
namespace {

// Fixture for the user configuration file: it seeds the store, the template and a level-one
// session. Tests then drive the same data through the download page, the byte-level import or the
// settings form. They read results back from the live store with Store and from disk with file.
class UcfTest : public WebAppTest {
protected:
    // The seeded values cover three cases: keys the template names, a secret the template also
    // names (ASMTPPassword), and a key it leaves out (R1Name). So a missing password in an export
    // comes from the secret rule, and a missing R1Name from the template.
    void SetUp() override {
        WebAppTest::SetUp();
        gData.ucfFile = "ucf.ini";
        Write("ucf.ini", kTemplate);
        Set("Main", "Name", "Tower");
        Set("Sensors", "S1Name", "Basin");
        Set("Sensors", "S1HiAlarm", "2500");
        Set("Communications", "ASMTPPassword", "hunter2");
        Set("Relays", "R1Name", "Bleed");
        admin_ = Login("1111");
        // A fatal failure here keeps the test body from running, so no test goes on with a refused
        // login.
        ASSERT_EQ(admin_.size(), 50u);
    }
    // A page or refusal has another content type and comes back as "", so callers can't mistake an
    // HTML reply for a configuration file.
    std::string Export(const std::string& id) {
        Reply r = Get("/ucf.ini", "SESSION_ID=" + id);
        return r.type == "application/octet-stream" ? r.body : "";
    }
    std::string Store(const char* section, const char* key) {
        return store_.getFieldValue(String(section), String(key)).c_str();
    }
    // Takes plain text and returns the finished file with its check word. The text passes through
    // c_str(), so it ends at its first NUL.
    static std::string Scrambled(const std::string& text) { return UcfFile(String(text.c_str())); }
    // Refused, and neither the store, the configuration files nor the template changed.
    void ExpectRefused(const std::string& body, const char* what) {
        // The marker text stands in for the saved configuration, so a save by a refused import
        // would show. The helper also expects S1Name and Name to hold their SetUp values, so call
        // it before any import that succeeds.
        Write("acf.ini", "ACF BEFORE\n");
        std::string tmpl = file("ucf.ini");
        EXPECT_EQ(ImportUcfBytes(body.data(), static_cast<int>(body.size())), 0) << what;
        EXPECT_EQ(Store("Sensors", "S1Name"), "Basin") << what;
        EXPECT_EQ(Store("Main", "Name"), "Tower") << what;
        EXPECT_EQ(file("acf.ini"), "ACF BEFORE\n") << what;
        EXPECT_EQ(file("ucf.ini"), tmpl) << what;
    }

    // The template lists keys with empty values; the live values are filled in on export. It also
    // limits what an import may set, which is why R1Name from [Relays] is refused later.
    static constexpr const char* kTemplate =
        "[Main]\nName=\n\n[Sensors]\nS1Name=\nS1HiAlarm=\n\n[Communications]\nASMTPPassword=\n\n";
    std::string admin_;
};

TEST_F(UcfTest, ExportThenImportRoundTripsTheTemplatesKeysWithoutSecrets) {
    // This local hides the fixture's file() helper, hence the this->file calls further down.
    std::string file = Export(admin_);
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(file.size() % 4, 0u);
    EXPECT_EQ(file.find("Basin"), std::string::npos) << "scrambled";
    // Unscrambled again, the check word comes out 0 and the text is the template's.
    std::vector<int> words(file.size() / 4);
    memcpy(words.data(), file.data(), file.size());
    // xcrypt works in place on the copy in words, so file itself stays scrambled for the import
    // below. The last word is the check word, which is why the text taken next stops four bytes
    // short.
    EXPECT_EQ(xcrypt(words.data(), static_cast<int>(words.size())), 0);
    std::string text(reinterpret_cast<const char*>(words.data()), file.size() - 4);
    // Strips the NUL bytes that fill the last word. If nothing but NULs were left, npos + 1 wraps
    // to 0 and the text becomes empty.
    text.erase(text.find_last_not_of('\0') + 1);
    EXPECT_NE(text.find("S1Name=Basin\n"), std::string::npos) << text;
    EXPECT_NE(text.find("S1HiAlarm=2500\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("hunter2"), std::string::npos) << "secrets never leave";
    EXPECT_EQ(text.find("Password"), std::string::npos);
    EXPECT_EQ(text.find("R1Name"), std::string::npos) << "only the template's keys";

    // The values must differ from the exported ones, or the checks after the import would hold
    // even if it did nothing.
    Set("Sensors", "S1Name", "Changed");
    Set("Sensors", "S1HiAlarm", "10");
    ASSERT_EQ(ImportUcfBytes(file.data(), static_cast<int>(file.size())), 1);
    EXPECT_EQ(Store("Sensors", "S1Name"), "Basin");
    EXPECT_EQ(Store("Sensors", "S1HiAlarm"), "2500");
    // The file carries no password line, and the import must leave the stored one alone rather
    // than blank it.
    EXPECT_EQ(Store("Communications", "ASMTPPassword"), "hunter2");
    // The save is queued, not made inside the request.
    for (int i = 0; i < 20000 && Acf.busy(); ++i) usleep(1000);
    EXPECT_NE(this->file("acf.ini").find("S1Name=Basin"), std::string::npos);
    EXPECT_EQ(this->file("ucf.ini"), kTemplate) << "the template is never written";

    // Only level one exports, and only a level-one request imports.
    std::string operatorId = Login("2222");
    EXPECT_EQ(Export(operatorId), "");
    EXPECT_EQ(Get("/ucf.ini").body.find("S1Name"), std::string::npos);
    // The upload only points into file, so file must outlive both ImportUcf calls. The same bytes
    // are offered twice, leaving the session as the only difference between refusal and success.
    REQ_INPUTS upload{};
    upload.body = &file[0];
    upload.contentLength = static_cast<int>(file.size());
    Set("Sensors", "S1Name", "Changed");
    // ImportUcf is given no session; it goes by the level of the request served last. This page
    // request makes that the operator, and the one below makes it the level-one user, so each must
    // come directly before its import.
    Get("/htm_home.htm", "SESSION_ID=" + operatorId);
    EXPECT_EQ(ImportUcf("ucf.ini", &upload), 0);
    EXPECT_EQ(Store("Sensors", "S1Name"), "Changed");
    Get("/htm_home.htm", "SESSION_ID=" + admin_);
    EXPECT_EQ(ImportUcf("ucf.ini", &upload), 1);
    EXPECT_EQ(Store("Sensors", "S1Name"), "Basin");
}

TEST_F(UcfTest, DamagedForeignOrShortFilesChangeNothing) {
    std::string good = Scrambled("[Sensors]\nS1Name=Other\n\n");
    ASSERT_EQ(good.size() % 4, 0u);
    // A step of five against four-byte words moves the damage through every byte position: offsets
    // 0, 5, 10 and 15 are bytes 0, 1, 2 and 3 of their words. The bound stops before the check
    // word, which is damaged separately below.
    for (size_t at = 0; at + 4 < good.size(); at += 5) {
        std::string bad = good;
        bad[at] = static_cast<char>(bad[at] ^ 0x10);
        ExpectRefused(bad, ("flipped byte " + std::to_string(at)).c_str());
    }
    std::string last = good;
    last[last.size() - 1] ^= 1;
    ExpectRefused(last, "check word");
    ExpectRefused(good + "x", "odd length");
    ExpectRefused(good.substr(0, good.size() - 1), "short by one");
    for (int n = 0; n <= 3; ++n) ExpectRefused(good.substr(0, static_cast<size_t>(n)), "0-3 bytes");
    // From here the files are properly scrambled with a matching check word, so the refusal has to
    // come from their content. The Sensors2 case starts with a valid section, which must not be
    // applied either.
    ExpectRefused(Scrambled("[Relays]\nR1Name=X\n\n"), "a key outside the template");
    ExpectRefused(Scrambled("[Communications]\nASMTPPassword=x\n\n"), "a secret");
    ExpectRefused(Scrambled("[Sensors]\nS1Name=Other\n\n[Sensors2]\nS1Name=Y\n\n"), "a section outside");
    ExpectRefused(Scrambled(""), "no key at all");
    // The fixed seed gives the same junk on each run, so a failure can be repeated. Lengths run
    // from 8 to 164 bytes in steps of four, so none is refused merely for not being whole words.
    std::mt19937 rng(7);
    for (int round = 0; round < 20; ++round) {
        std::string junk(static_cast<size_t>(8 + 4 * (rng() % 40)), '\0');
        for (char& c : junk) c = static_cast<char>(rng());
        ExpectRefused(junk, "random bytes");
    }
    // The good one imports.
    EXPECT_EQ(ImportUcfBytes(good.data(), static_cast<int>(good.size())), 1);
    EXPECT_EQ(Store("Sensors", "S1Name"), "Other");
}

// Text is rounded up to four bytes and four more are added: "abcd" gives 4 + 4 = 8, "abcde" gives
// 8 + 4 = 12, and empty text leaves just the check word.
TEST_F(UcfTest, FileLengthIsTheTextInWholeWordsAndACheckWord) {
    EXPECT_EQ(UcfFile(String("abcd")).size(), 8u);
    EXPECT_EQ(UcfFile(String("abcde")).size(), 12u);
    EXPECT_EQ(UcfFile(String("")).size(), 4u);
    // The check word follows the data: two texts of one length differ in it.
    std::string a = Scrambled("[Main]\nName=A\n"), b = Scrambled("[Main]\nName=B\n");
    EXPECT_NE(a.substr(a.size() - 4), b.substr(b.size() - 4));
}

}  // namespace
}  // namespace webtest

namespace webtest {
namespace {

// The size must be a multiple of four: the vector holds size / 4 words, but the copy takes every
// byte.
std::vector<int> Words(const std::string& file) {
    std::vector<int> w(file.size() / 4);
    memcpy(w.data(), file.data(), file.size());
    return w;
}

TEST_F(UcfTest, EveryFlippedBitAndEverySwapOfWordsIsCaught) {
    // A configuration's worth of text, every key and value of the shipped
    // template in turn.
    std::string text = testsupport::read_file(testsupport::source_dir() + "/config/ucf.ini");
    // Each '=' gets the next number, so neighbouring lines differ and most swaps really change the
    // file. The scan then passes over the inserted digits, which hold no '='.
    for (size_t i = 0, n = 0; i < text.size(); ++i)
        if (text[i] == '=') text.insert(i + 1, std::to_string(n++ % 997));
    // Bounds the work, as the swap loop grows with the square of the length: 1024 bytes of text
    // make 256 words, so up to 32640 pairs.
    text.resize(1024);
    const std::vector<int> file = Words(Scrambled(text));
    int count = static_cast<int>(file.size());
    int missed = 0;
    for (int w = 0; w < count; ++w)
        for (int bit = 0; bit < 32; ++bit) {
            // Each trial needs a fresh copy because xcrypt changes the words it is given.
            std::vector<int> bad = file;
            bad[static_cast<size_t>(w)] ^= static_cast<int>(1u << bit);
            missed += xcrypt(bad.data(), count) == 0;
        }
    EXPECT_EQ(missed, 0) << "single flipped bits passed";
    for (int a = 0; a < count - 1; ++a)
        for (int b = a + 1; b < count - 1; ++b) {
            // Swapping two equal words leaves the file intact, and it would rightly pass.
            if (file[static_cast<size_t>(a)] == file[static_cast<size_t>(b)]) continue;
            std::vector<int> bad = file;
            std::swap(bad[static_cast<size_t>(a)], bad[static_cast<size_t>(b)]);
            missed += xcrypt(bad.data(), count) == 0;
        }
    EXPECT_EQ(missed, 0) << "swapped words passed";
    std::vector<int> good = file;
    // The untouched file must still give 0; otherwise a check that refused everything would pass
    // both loops.
    EXPECT_EQ(xcrypt(good.data(), count), 0);
}

TEST_F(UcfTest, NumericKeysTakeNumbersAndNoValueIsCut) {
    // Numeric are the keys whose factory value is a number.
    gData.dacfFile = "dacf.ini";
    // The factory file decides the types: 2500 makes S1HiAlarm numeric, while "Sensor 1" holds a
    // digit but is no number, so S1Name stays free text.
    Write("dacf.ini", "[Main]\nName=Controller\n\n[Sensors]\nS1Name=Sensor 1\nS1HiAlarm=2500\n\n");
    std::string longName(IniSection::kLineRoom, 'n');
    // The first text is split after \xB2 because the hex escape would otherwise swallow the digits
    // 500. 0xB2 is the character '2' (0x32) with its top bit set.
    struct Case {
        const char* text;
        const char* what;
    } refused[] = {
        {"[Sensors]\nS1HiAlarm=\xB2" "500\n\n", "a damaged digit"},
        {"[Sensors]\nS1HiAlarm=25a0\n\n", "letters in a number"},
        {"[Sensors]\nS1HiAlarm=\n\n", "an empty number"},
        {"[Sensors]\nS1HiAlarm=1.2.3\n\n", "two points"},
    };
    for (const Case& c : refused) ExpectRefused(Scrambled(c.text), c.what);
    ExpectRefused(Scrambled("[Sensors]\nS1Name=" + longName + "\n\n"), "a value longer than its line");
    ExpectRefused(Scrambled("[Sensors]\nS1HiAlarm=-12.5\nS1Name=" + longName + "\n\n"), "one long line of two");
    // ExpectRefused doesn't look at S1HiAlarm, so this shows that the valid -12.5 ahead of the
    // long line was not applied.
    EXPECT_EQ(Store("Sensors", "S1HiAlarm"), "2500");

    std::string good = Scrambled("[Sensors]\nS1HiAlarm=-12.5\nS1Name=Any text 42\n\n");
    ASSERT_EQ(ImportUcfBytes(good.data(), static_cast<int>(good.size())), 1);
    EXPECT_EQ(Store("Sensors", "S1HiAlarm"), "-12.5");
    EXPECT_EQ(Store("Sensors", "S1Name"), "Any text 42");

    // The settings form holds to the same rule.
    std::string q = "SESSION_ID=" + admin_;
    Reply bad = Post("/htm_settings.htm", q + "&SECTION=Sensors&V_S1HiAlarm=high&UPDATE_ACF=0");
    EXPECT_NE(bad.body.find("S1HiAlarm: Setting refused: not a number"), std::string::npos) << bad.body;
    EXPECT_EQ(Store("Sensors", "S1HiAlarm"), "-12.5");
    Reply ok = Post("/htm_settings.htm", q + "&SECTION=Sensors&V_S1HiAlarm=300&V_S1Name=x1&UPDATE_ACF=0");
    EXPECT_NE(ok.body.find("2 setting(s) changed."), std::string::npos) << ok.body;
    EXPECT_EQ(Store("Sensors", "S1HiAlarm"), "300");
}

TEST_F(UcfTest, EveryKeyOfTheShippedTemplateTakesItsFamilysTypeOnBothPaths) {
    // A key is numeric when the first of its family (its digits made 1) has
    // a number as its shipped factory value, whether or not the key itself
    // is there: A2SetPoint is as A1SetPoint.
    gData.dacfFile = (testsupport::source_dir() + "/config/dacf.ini").c_str();
    Write("ucf.ini", testsupport::read_file(testsupport::source_dir() + "/config/ucf.ini"));
    IniSection factory, shipped;
    ASSERT_EQ(factory.readAllSections(gData.dacfFile), 1);
    ASSERT_EQ(shipped.readAllSections(String("ucf.ini")), 1);
    std::string q = "SESSION_ID=" + admin_;
    int numeric = 0, keys = 0;
    for (SectionNode* sec = shipped.first; sec; sec = sec->next)
        for (FieldNode* f = sec->fields; f; f = f->next) {
            std::string section = sec->name.c_str(), key = f->key.c_str(), first = key;
            // Secrets are refused on import whatever their value, so they would say nothing about
            // types.
            if (IsSecretName(key.c_str())) continue;
            for (char& c : first)
                if (isdigit(static_cast<unsigned char>(c))) c = '1';
            bool isNumber = IsDecimalNumber(factory.getFieldValue(String(section.c_str()), String(first.c_str())).c_str());
            numeric += isNumber;
            ++keys;
            std::string what = section + "/" + key;
            std::string text = Scrambled("[" + section + "]\n" + key + "=high\n\n");
            EXPECT_EQ(ImportUcfBytes(text.data(), static_cast<int>(text.size())), isNumber ? 0 : 1) << what;
            text = Scrambled("[" + section + "]\n" + key + "=7\n\n");
            EXPECT_EQ(ImportUcfBytes(text.data(), static_cast<int>(text.size())), 1) << what;
            // A known start value tells the two outcomes apart: a refused "high" leaves "7", an
            // accepted one replaces it.
            Set(section.c_str(), key.c_str(), "7");
            std::string post = q + "&SECTION=" + section + "&V_" + key + "=high&UPDATE_ACF=0";
            for (size_t sp; (sp = post.find(' ')) != std::string::npos;) post.replace(sp, 1, "+");
            Reply r = Post("/htm_settings.htm", post);
            EXPECT_EQ(r.body.find(key + ": Setting refused: not a number") != std::string::npos, isNumber)
                << what << r.body;
            EXPECT_EQ(Store(section.c_str(), key.c_str()), isNumber ? "7" : "high") << what;
        }
    EXPECT_GE(numeric, 43 + 30);
    // At least one key must be free text, so both outcomes were exercised.
    EXPECT_GT(keys, numeric);
}

TEST_F(UcfTest, TheFormRefusesBadEscapesAndNumbersOutOfRange) {
    gData.dacfFile = (testsupport::source_dir() + "/config/dacf.ini").c_str();
    Set("Hardware", "UserName", "e5");
    Set("Hardware", "SessionTimeout", "10");
    std::string q = "SESSION_ID=" + admin_ + "&SECTION=Hardware&UPDATE_ACF=0&";
    // Each case adds one field to the query. Escapes that decode to control characters, aren't hex
    // or are cut short are all refused. The 23-digit timeout must be reported as out of range, not
    // wrapped to a small number.
    struct Case {
        const char* field;
        const char* refusal;
    } cases[] = {
        {"V_UserName=e5%00nul", "control or reserved character"},
        {"V_UserName=a%01b", "control or reserved character"},
        {"V_UserName=a%0D%0Ab", "control or reserved character"},
        {"V_UserName=a%1Fb", "control or reserved character"},
        {"V_UserName=a%7Fb", "control or reserved character"},
        {"V_UserName=a%ZZb", "control or reserved character"},
        {"V_UserName=a%4", "control or reserved character"},
        {"V_UserName=a%", "control or reserved character"},
        {"V_SessionTimeout=-5", "out of range"},
        {"V_SessionTimeout=10081", "out of range"},
        {"V_SessionTimeout=99999999999999999999999", "out of range"},
        {"V_SessionTimeout=1e3", "not a number"},
    };
    for (const Case& c : cases) {
        Reply r = Post("/htm_settings.htm", q + c.field);
        EXPECT_NE(r.body.find("0 setting(s) changed."), std::string::npos) << c.field << r.body;
        EXPECT_NE(r.body.find(c.refusal), std::string::npos) << c.field << r.body;
        EXPECT_EQ(Store("Hardware", "UserName"), "e5") << c.field;
        EXPECT_EQ(Store("Hardware", "SessionTimeout"), "10") << c.field;
    }
    // Both ends of the range, 0 and 10080, are accepted. Tab (%09) is a control character the form
    // lets through, and %41 decodes to 'A'.
    for (const char* ok : {"V_SessionTimeout=0", "V_SessionTimeout=10080", "V_UserName=a%09b%41"}) {
        Reply r = Post("/htm_settings.htm", q + ok);
        EXPECT_NE(r.body.find("1 setting(s) changed."), std::string::npos) << ok << r.body;
    }
    EXPECT_EQ(Store("Hardware", "UserName"), "a\tbA");
}

TEST_F(UcfTest, AnImportThatWouldLoseOrChangeALineIsRefusedWhole) {
    // Each text holds good lines around one that the reader would drop,
    // cut, join or rename.
    std::string good = "[Main]\nName=New\n";
    const std::string bad[] = {
        "[Sensors]\nS1Name=Co\rS1HiAlarm=abc\n",   // a lone CR joins two lines
        "[Sensors]\nS1Name=a\rb\n",                // a CR inside a value
        "[Sensors]\nS1Name=a\x01" "b\n",           // control characters
        "[Sensors]\nS1Name=a\x1b[2Jb\n",
        "[Sensors]\nS1Name=a\x7f" "b\n",
        "[Sensors]\nS1Name=ab\n\x02\n",
        "[Sensors]\nS1Name=" + std::string(IniSection::kLineRoom, 'n') + "\n",
        "[Sensors]\n=S1Name=x\n",                  // leading '=' dropped from the key
        "[Sensors]\nS1Name\n",                     // a key without '=' gets an empty value
        "[Sens]ors]\nS1Name=x\n",                  // ']' taken out of a name
        "[Sensors]x\nS1Name=x\n",
        "S1Name=x\n[Sensors]\nS1Name=y\n",         // a key before any section
        "[Sensors]\nS1Name=unfinished",           // a last line without its end
    };
    for (const std::string& b : bad) {
        std::string what = b.substr(0, 40);
        // The valid Name=New comes first, and ExpectRefused wants Name still "Tower", so one bad
        // line must stop the lines before it too.
        ExpectRefused(Scrambled(good + b), what.c_str());
    }
    // CR LF line ends, comments and blank lines are kept as the reader keeps them.
    std::string fine = Scrambled("[Main]\r\nName=New\r\n; a note\n\n[Sensors]\nS1Name=Co\n");
    ASSERT_EQ(ImportUcfBytes(fine.data(), static_cast<int>(fine.size())), 1);
    EXPECT_EQ(Store("Main", "Name"), "New");
    EXPECT_EQ(Store("Sensors", "S1Name"), "Co");
}

TEST_F(UcfTest, TheSettingsPageOffersTheFileToLevelOneOnly) {
    std::string page = Get("/htm_settings.htm", "SESSION_ID=" + admin_).body;
    EXPECT_NE(page.find("enctype=\"multipart/form-data\""), std::string::npos) << page;
    // The link carries the session id because the download is refused without one.
    EXPECT_NE(page.find("href=\"ucf.ini?SESSION_ID=" + admin_ + "\""), std::string::npos);
    std::string two = Login("2222", "127.0.0.2");
    EXPECT_EQ(Get("/htm_settings.htm", "SESSION_ID=" + two, "127.0.0.2").body.find("ucf_upload"), std::string::npos);
}

}  // namespace
}  // namespace webtest
