// The whole program on the shipped defaults against the simulated tower,
// with relay 8 made the alarm relay: a conductivity pushed past the high
// alarm raises the alarm, the alarm relay follows and the event log records
// it; the bleed brings the water back and everything clears. The alarm
// e-mail reaches a real mail server (aiosmtpd) beside the program.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <sys/stat.h>

#include "core/clog.h"
#include "tests/support/controller_folder.h"
#include "tests/support/smtp_peer.h"

namespace {

using testsupport::file_exists;
using testsupport::read_file;
using testsupport::run_program;

class AlarmTowerTest : public testsupport::ControllerFolderTest {
protected:
    // Relay 8's coil as simctl shows the relays ("OK 0x.. bits").
    int Relay8() {
        std::string r = simctl({"relays"});
        if (r.compare(0, 5, "OK 0x") != 0) return -1;
        return (strtoul(r.substr(5, 2).c_str(), nullptr, 16) & 0x80) ? 1 : 0;
    }
    // The alarm bytes the program reports in its dump.
    std::string Alarms() {
        std::string dump = work_ + "/control.dump";
        remove(dump.c_str());
        testsupport::write_file(work_ + "/control.req", "dump\n");
        for (int i = 0; i < 200 && !file_exists(dump); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::string d = read_file(dump);
        size_t at = d.find("alarms=");
        return at == std::string::npos ? "?" : d.substr(at, d.find('\n', at) - at);
    }
};

TEST_F(AlarmTowerTest, HighConductivityRaisesTheAlarmAndTheAlarmRelayUntilTheBleedBringsItBack) {
    if (testsupport::emulated_build()) GTEST_SKIP() << testsupport::kEmulatedBuildSkip;
    std::string acf = read_file(work_ + "/dacf.ini");
    size_t at = acf.find("R8Type=N");
    ASSERT_NE(at, std::string::npos);
    acf.replace(at, 8, "R8Type=W");
    // E-mail on, to the mail server that runs beside the program in its
    // network.
    for (auto kv : {std::make_pair("CriticalAlarmActionEmail=no", "CriticalAlarmActionEmail=yes"),
                    std::make_pair("SMTPIPAddr=\r", "SMTPIPAddr=127.0.0.1\r"),
                    std::make_pair("1stEMailAddr=\r", "1stEMailAddr=ops@localhost\r")}) {
        at = acf.find(kv.first);
        ASSERT_NE(at, std::string::npos) << kv.first;
        acf.replace(at, strlen(kv.first), kv.second);
    }
    testsupport::write_file(work_ + "/dacf.ini", acf);
    std::string plugin = testsupport::read_file(std::string(CTRL_PLUGIN_DIR) + "/almemail.so");
    testsupport::write_file(work_ + "/almemail.so", plugin);
    chmod((work_ + "/almemail.so").c_str(), 0644);
    std::string mail = work_ + "/mail";
    mkdir(mail.c_str(), 0700);
    if (system("/usr/bin/python3 -c 'import aiosmtpd' 2>/dev/null") != 0)
        GTEST_SKIP() << "aiosmtpd (python3-aiosmtpd) is not installed";

    testsupport::ProcessResult program;
    // The program runs until the checks below are over and its alarm mail is
    // out (or they failed), not for a fixed time.
    std::atomic<bool> checked{false}, passed{false};
    std::thread run([&] {
        std::string both = "/usr/bin/python3 '" + testsupport::source_dir() + "/tests/net/smtp_peer.py' --port 2525 --out '" +
                           mail + "' & exec '" + testsupport::controller_binary() + "'";
        program = testsupport::run_program_until(
            {"/bin/sh", "-c", both}, work_,
            testsupport::scaled_env({"CTRL_SIM_DIR=" + work_, "CTRL_PLANT=tower", "CTRL_CLOCK_RATE=360",
                                     "CTRL_SMTP_PORT=2525"}),
            testsupport::scaled_ms(60000),
            [&](const std::string& out) {
                return checked.load() && (!passed.load() || (out.find("Successfully forwarded alarm..") != std::string::npos &&
                                                             file_exists(mail + "/1.eml") && file_exists(mail + "/1.env")));
            },
            true);
    });
    bool up = Within(20000, [&] { return Relay8() == 0 && Alarms() == "alarms="; });
    std::string before = Alarms();
    std::string set = up ? simctl({"plant", "set", "cond", "4000"}) : "";
    bool raised = up && Within(10000, [&] { return Relay8() == 1; });
    std::string during = Alarms();
    bool cleared = raised && Within(25000, [&] { return Relay8() == 0; });
    std::string after = Alarms();
    std::string plant = simctl({"plant", "get"});
    passed = cleared;
    checked = true;
    run.join();

    ASSERT_TRUE(up) << before << program.output.substr(0, 3000);
    EXPECT_EQ(set.compare(0, 2, "OK"), 0) << set;
    ASSERT_TRUE(raised) << during;
    EXPECT_EQ(during, "alarms= 15=1");
    EXPECT_TRUE(cleared) << plant;
    EXPECT_EQ(after, "alarms=") << plant;

    // Relay 8 switched on and off again in the event log.
    std::string log = read_file(work_ + "/Event.log");
    int edges = 0;
    bool last = false;
    for (size_t i = 0; i + 8 <= log.size(); i += 8) {
        auto rec = reinterpret_cast<const unsigned char*>(log.data() + i);
        if (GetLe32(rec) == 0) continue;
        bool on = GetLe32(rec + 4) & 0x80u;
        if (on != last) ++edges;
        last = on;
    }
    EXPECT_GE(edges, 2) << "the event log holds no on and off of relay 8";

    // The alarm delay ran out while the alarm stood: the e-mail arrived, with
    // the alarm in its HTML attachment.
    EXPECT_NE(program.output.find("Successfully forwarded alarm.."), std::string::npos);
    std::string parts = testsupport::SmtpPeer::Parts(mail + "/1.eml");
    EXPECT_NE(parts.find("H Subject: Alarm Notification "), std::string::npos) << parts << program.output.substr(0, 4000);
    EXPECT_NE(parts.find("H To: ops@localhost\n"), std::string::npos) << parts;
    EXPECT_NE(parts.find("P text/html||" + testsupport::SmtpPeer::Hex("See attachment for system summary") + "\n"),
              std::string::npos)
        << parts;
    size_t html = parts.find("P text/plain|sysrpt.htm|");
    ASSERT_NE(html, std::string::npos) << parts;
    std::string page = parts.substr(html + 24, parts.find('\n', html) - html - 24);
    std::string text;
    for (size_t i = 0; i + 1 < page.size(); i += 2) text += static_cast<char>(std::stoi(page.substr(i, 2), nullptr, 16));
    EXPECT_NE(text.find("<li>"), std::string::npos) << text;
    // No sender address is set: the envelope's is empty.
    EXPECT_EQ(read_file(mail + "/1.env"), "<>\nops@localhost\n");
}

}  // namespace
