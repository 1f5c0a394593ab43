// The logs killed while they write, over and over: after each kill the next
// start (and its next write) leaves every log readable, its files whole
// records only, each record consistent with itself.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "alarms/datalog.h"
#include "alarms/graph_log.h"
#include "alarms/userlog.h"
#include "platform/plat.h"
#include "tests/alarms/datalog_fixture.h"

namespace {

using logtest::Captured;
using testsupport::file_exists;

class LogKillTest : public logtest::LogFolderTest {
protected:
    // Runs `child` (which writes forever) in a child process, kills it at a
    // random moment, then runs `check`; `runs` times.
    template <class Child, class Check>
    void KillRuns(int runs, unsigned seed, Child child, Check check) {
        std::mt19937 random(seed);
        for (int run = 0; run < runs; ++run) {
            fflush(stdout);
            pid_t pid = fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                int devnull = open("/dev/null", O_WRONLY);
                if (devnull >= 0) dup2(devnull, 1);
                child(run);
                _exit(0);
            }
            usleep(1000 + random() % 20000);
            kill(pid, SIGKILL);
            int status = 0;
            waitpid(pid, &status, 0);
            ASSERT_TRUE(WIFSIGNALED(status)) << "run " << run << " ended before the kill";
            // The check runs in a child as well, so that this process never
            // starts the log writer's thread: an emulator cannot start a
            // thread in the child of a process that has more than one.
            GTEST_FLAG_SET(death_test_style, "fast");
            EXPECT_EXIT(
                {
                    check(run);
                    fflush(stdout);
                    _exit(::testing::Test::HasFailure() ? 1 : 0);
                },
                ::testing::ExitedWithCode(0), "")
                << "run " << run;
            if (HasFailure()) return;
        }
    }
    // Every record of a file of fixed-length records.
    template <class F>
    void EachRecord(const std::string& name, size_t length, F f) {
        std::string data = file(name);
        ASSERT_EQ(data.size() % length, 0u) << name << " holds a part of a record";
        for (size_t at = 0; at < data.size(); at += length) f(data.substr(at, length), at / length);
    }
};

// The sequence number of a pass goes into the first and last sensor value,
// so a record made of two passes shows.
void SetPass(long pass) {
    DD.sensor[0].value = static_cast<float>(pass % 99999);
    DD.sensor[3].value = static_cast<float>(pass % 99999);
    DD.cycles[7] = static_cast<float>(pass % 99);
}

TEST_F(LogKillTest, ActiveLogKeepsWholeRecords) {
    SetLogSize("Active", "25");
    ComputeDatalogOffsets();
    auto write = [](long pass) {
        char rec[CDatalog::kRecordLength + 8];
        SetPass(pass);
        int n = CDatalog::BuildRecord(rec, plat::time());
        rec[n - 1] = '\r', rec[n] = '\n', rec[n + 1] = 0;
        return std::string(rec);
    };
    KillRuns(
        40, 1,
        [&](int run) {
            CDatalog log;
            log.Init(5);
            for (long pass = run * 100000L;; ++pass) log.LogActiveRecord(write(pass).c_str());
        },
        [&](int run) {
            CDatalog log;
            Captured([&] { log.Init(5); });
            // The next pass writes over whatever the kill left at the position.
            log.LogActiveRecord(write(run * 100000L + 99998).c_str());
            EachRecord("Active.log", 733, [&](const std::string& r, size_t i) {
                ASSERT_EQ(r.substr(731), "\r\n") << "record " << i;
                for (int c = 0; c < kDatalogColumns; ++c) ASSERT_EQ(r[datalog_offsets[c]], ',') << i;
                EXPECT_EQ(r.substr(20, 8), r.substr(47, 8)) << "record " << i << " is made of two passes";
            });
            EXPECT_LE(file("Active.log").size(), 25u * 733);
        });
}

TEST_F(LogKillTest, UserLogKeepsWholeRecordsInBothCopies) {
    SetLogSize("User", "30");
    ComputeDatalogOffsets();
    for (const char* k : {"S1Meas", "S2Meas", "S4Meas"}) Set("Data Logging", k, "yes");
    Set("Log Data", "ManualLogEnable", "yes");
    Set("Log Data", "LogStartDate", "12/01/26");
    Set("Log Data", "LogEndDate", "12/31/26");
    Set("Log Data", "LogPeriod", "0");
    auto active = [](long pass) {
        char rec[CDatalog::kRecordLength + 8];
        SetPass(pass);
        CDatalog::BuildRecord(rec, plat::time());
        return std::string(rec);
    };
    auto open = [&](CDatalogReport& log) {
        Captured([&] {
            log.Init();
            log.ReadACF();
        });
    };
    KillRuns(
        40, 2,
        [&](int run) {
            // Not captured: the kill would leave the capture's file behind.
            CDatalogReport log;
            log.Init();
            log.ReadACF();
            for (long pass = run * 100000L;; ++pass) log.SaveUserReport(active(pass).c_str());
        },
        [&](int run) {
            CDatalogReport log;
            open(log);
            Captured([&] { log.SaveUserReport(active(run * 100000L + 99998).c_str()); });
            const size_t length = static_cast<size_t>(log.UserRecordLength());
            for (const char* name : {"User.log", "User.bak"}) {
                EachRecord(name, length, [&](const std::string& r, size_t i) {
                    ASSERT_EQ(r.substr(length - 2), "\r\n") << name << " record " << i;
                    EXPECT_EQ(r.substr(21, 8), r.substr(39, 8)) << name << " record " << i;
                });
            }
        });
}

TEST_F(LogKillTest, TrendFilesKeepWholeSamples) {
    Set("Sensors", "S1Type", "O");
    Set("Sensors", "S4Type", "O");
    Set("Graph/Trend", "GraphMnSize", "60");
    Set("Graph/Trend", "GraphMnPeriod", "1");
    KillRuns(
        40, 3,
        [&](int run) {
            GraphLog log;
            log.Init();
            for (long pass = run * 1000L;; ++pass) {
                SetPass(pass % 1000);
                plat::sim::clock_step_ms(60000);
                log.Update();
            }
        },
        [&](int) {
            GraphLog log;
            std::string out = Captured([&] { log.Init(); });
            EXPECT_EQ(out.find("Clearing log"), std::string::npos) << out;
            for (const char* name : {"GraphMn0.log", "GraphMn1.log", "GraphMn2.log"}) {
                if (!file_exists(name)) continue;
                int32_t last = 0;
                EachRecord(name, 40, [&](const std::string& s, size_t i) {
                    int32_t t;
                    int16_t a, d;
                    memcpy(&t, s.data(), 4);
                    memcpy(&a, s.data() + 4, 2);
                    memcpy(&d, s.data() + 10, 2);
                    EXPECT_EQ(a, d) << name << " sample " << i;
                    EXPECT_GT(t, last) << name << " sample " << i;
                    last = t;
                });
                EXPECT_LE(file(name).size(), 60u * 20) << name;
            }
            int length = 0;
            unsigned char* p = nullptr;
            Captured([&] { p = log.Data(1, 0, length); });
            ASSERT_NE(p, nullptr);
            delete[] p;
        });
}

}  // namespace
