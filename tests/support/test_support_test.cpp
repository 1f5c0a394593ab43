// The harness that runs the programs: a sanitizer report in a program's
// output fails the test that ran it, whatever the sanitizer.
#include "tests/support/test_support.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>

namespace {

TEST(SanitizerReport, EveryKindIsFoundAndCleanOutputPasses) {
    struct {
        const char* output;
        const char* report;  // its first line; "" none
    } rows[] = {
        {"start\n==12==ERROR: AddressSanitizer: heap-use-after-free on 0x1\nmore\n",
         "==12==ERROR: AddressSanitizer: heap-use-after-free on 0x1"},
        {"==7==ERROR: LeakSanitizer: detected memory leaks\n", "==7==ERROR: LeakSanitizer: detected memory leaks"},
        {"a\nWARNING: ThreadSanitizer: data race (pid=5)\n", "WARNING: ThreadSanitizer: data race (pid=5)"},
        {"core/x.cpp:3:5: runtime error: signed integer overflow\n", "core/x.cpp:3:5: runtime error: signed integer overflow"},
        {"==3==ERROR: UndefinedBehaviorSanitizer: SEGV on unknown address\n",
         "==3==ERROR: UndefinedBehaviorSanitizer: SEGV on unknown address"},
        {"Detected Model#: WT100\nERROR: no configuration\nThreadSanitizer is not here\n", ""},
        {"", ""},
    };
    for (const auto& r : rows) {
        std::string report = testsupport::sanitizer_report(r.output);
        EXPECT_EQ(report.substr(0, report.find('\n')), r.report) << r.output;
    }
}

void RunAProgramThatReportsARace() {
    testsupport::run_program({"/bin/sh", "-c", "echo ok; echo 'WARNING: ThreadSanitizer: data race (pid=1)' >&2"}, "",
                             {}, 10000);
}

TEST(SanitizerReport, AReportInAProgramsOutputFailsTheTest) {
    // The host's shell does not run under the board's emulator.
    if (testsupport::emulated_build()) GTEST_SKIP() << "the host's shell under the emulator";
    EXPECT_NONFATAL_FAILURE(RunAProgramThatReportsARace(), "WARNING: ThreadSanitizer: data race");
}

}  // namespace
