/*
 * Checks how the alarm plug-in loaders accept, refuse and run shared objects, and what the shipped
 * e-mail and limits plug-ins write. The fixture tests copy plug-ins into the working folder, call
 * a loader by bare file name with the console captured, then compare the result and the text added
 * to the caller's string. The last test checks the name rule alone, without files.
 */
#include "alarms/alarm_plugins.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "tests/support/log_config.h"
#include "tests/support/test_support.h"

namespace {

class AlarmPluginTest : public testsupport::LogConfigTest {
protected:
    void SetUp() override {
        LogConfigTest::SetUp();
        // The markup characters in these names show whether a plug-in escapes them: the e-mail
        // body must, the limits text must not.
        Set("Hardware", "ControllerName", "Tower <1>");
        Set("Sensors", "S1Type", "C");
        Set("Sensors", "S1Name", "Cond & Co");
        Set("Sensors", "S1HiAlarm", "2500");
        Set("Sensors", "S1LoAlarm", "500");
    }
    // A plug-in copied into the working folder under its own name.
    static void Install(const std::string& from, const std::string& name, mode_t mode = 0644) {
        testsupport::write_file(name, testsupport::read_file(from));
        // chmod is not reduced by the umask, so 0666 really ends up writable by everyone, as the
        // refusal test needs.
        chmod(name.c_str(), mode);
    }
    static std::string Test(const char* name) { return std::string(CTRL_TEST_PLUGIN_DIR) + "/" + name; }
    template <class F>
    static std::string Console(F f) {
        // gtest allows one stdout capture at a time, so Console calls must not nest. Failure
        // messages printed while f runs land in the returned text.
        testing::internal::CaptureStdout();
        f();
        return testing::internal::GetCapturedStdout();
    }
};

TEST_F(AlarmPluginTest, EmailBodyResultAndFallBack) {
    for (const char* p : {"email_ok.so", "email_zero.so", "email_nonsense.so", "no_entry.so"}) Install(Test(p), p);
    SystemAlarms now{}, old{};
    now.byte[15] = 1;
    // A result of 0 does not mean an untouched body: email_zero.so still adds its text, while a
    // refused or missing plug-in, or one without the entry, leaves just the starting text.
    const struct {
        const char* name;
        int result;
        const char* body;
    } cases[] = {{"email_ok.so", 1, "before:test body S1 high"},
                 {"email_zero.so", 0, "before:test body S1 high"},
                 {"email_nonsense.so", 0, "before:test body S1 high"},  // only the low 16 bits count
                 {"no_entry.so", 0, "before:"},
                 {"missing.so", 0, "before:"},
                 {"../email_ok.so", 0, "before:"},
                 {"sub/email_ok.so", 0, "before:"},
                 {"/tmp/email_ok.so", 0, "before:"},
                 {"email_ok.sh", 0, "before:"},
                 {"", 0, "before:"}};
    for (const auto& c : cases) {
        String out("before:");
        std::string console = Console([&] { EXPECT_EQ(loadEMailDll(c.name, &now, &old, out), c.result) << c.name; });
        EXPECT_STREQ(out.c_str(), c.body) << c.name;
        if (!c.result) {
            EXPECT_NE(console.find("Error from dll:./"), std::string::npos) << c.name << console;
        }
    }
    // 297 letters plus the 3 of .so make 300 characters; such a name must be turned down without a
    // Loading line.
    std::string longName = std::string(297, 'a') + ".so";
    String out;
    EXPECT_EQ(Console([&] { EXPECT_EQ(loadEMailDll(longName.c_str(), &now, &old, out), 0); }).find("Loading"),
              std::string::npos);
    EXPECT_EQ(loadEMailDll(nullptr, &now, &old, out), 0);
}

TEST_F(AlarmPluginTest, APluginAnyoneCanWriteIsNotLoaded) {
    Install(Test("email_ok.so"), "open.so", 0666);
    SystemAlarms now{}, old{};
    String out;
    Console([&] { EXPECT_EQ(loadEMailDll("open.so", &now, &old, out), 0); });
    EXPECT_STREQ(out.c_str(), "");
}

TEST_F(AlarmPluginTest, AlarmLimitResultIsTheEntrysOrMinusOne) {
    for (const char* p : {"limit_ok.so", "limit_neg.so", "email_ok.so"}) Install(Test(p), p);
    // Negative results from the entry come through too, so -5 arrives with text added, while -1
    // with no text marks a plug-in that gave no limits.
    const struct {
        const char* name;
        int result;
        const char* text;
    } cases[] = {{"limit_ok.so", 6, "limits"}, {"limit_neg.so", -5, "limits"}, {"email_ok.so", -1, ""},
                 {"missing.so", -1, ""},       {"..", -1, ""}};
    for (const auto& c : cases) {
        String out;
        Console([&] { EXPECT_EQ(loadAlarmLimitsDll(c.name, out), c.result) << c.name; });
        EXPECT_STREQ(out.c_str(), c.text) << c.name;
    }
}

TEST_F(AlarmPluginTest, ShippedPluginsEscapeNamesAndListTheLimits) {
    Install(std::string(CTRL_PLUGIN_DIR) + "/almemail.so", "almemail.so");
    Install(std::string(CTRL_PLUGIN_DIR) + "/almlimit.so", "almlimit.so");
    SystemAlarms now{}, old{};
    // Byte 15 is the high alarm of sensor 1. As old is all zero, the alarm counts as new and none
    // as already reported.
    now.byte[15] = 1;
    String body;
    Console([&] { EXPECT_EQ(loadEMailDll("almemail.so", &now, &old, body), 1); });
    std::string b = body.c_str();
    EXPECT_NE(b.find("Alarm summary of Tower &lt;1&gt;"), std::string::npos) << b;
    EXPECT_NE(b.find("<h3>New alarms</h3><ul><li>Cond &amp; Co (S1)High Alarm</li></ul>"), std::string::npos) << b;
    EXPECT_NE(b.find("<h3>Alarms already reported</h3><ul><li>none</li></ul>"), std::string::npos) << b;
    String limits;
    int n = 0;
    Console([&] { n = loadAlarmLimitsDll("almlimit.so", limits); });
    EXPECT_STREQ(limits.c_str(), "Sensor 1 Cond & Co: high alarm 2500, low alarm 500\r\n");
    // The result is the length of the text, here 52 with the closing carriage return and line
    // feed.
    EXPECT_EQ(n, limits.length);
}

TEST(PluginNameTest, OnlyBareSharedObjectNames) {
    for (const char* ok : {"almemail.so", "a.so", "x-1_2.so", "v1.2.so"}) EXPECT_TRUE(PluginNameAllowed(ok)) << ok;
    for (const char* bad : {"", ".so", "a/b.so", "../a.so", "a..so", "a.so/", "a.sh", "a so.so", "a\n.so", "/a.so"})
        EXPECT_FALSE(PluginNameAllowed(bad)) << bad;
    // The limit is 64 characters including the extension: 61 + 3 passes, 62 + 3 is refused.
    EXPECT_TRUE(PluginNameAllowed((std::string(61, 'a') + ".so").c_str()));
    EXPECT_FALSE(PluginNameAllowed((std::string(62, 'a') + ".so").c_str()));
}

}  // namespace
