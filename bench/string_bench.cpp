// String operations of the hot paths (page and reply building, key lookups),
// each measured against std::string doing the same work.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include "core/String.h"

namespace {

// Twenty characters, so the 64 appends in AppendText build a string of 1280.
const char* kWord = "Conductivity=1523.4;";

template <class S>
void AppendChar(benchmark::State& st) {
    for (auto _ : st) {
        // The string starts empty in each iteration, so growing and freeing its storage is part of
        // the measured time.
        S s;
        for (int i = 0; i < 256; ++i) s += static_cast<char>('a' + (i % 26));
        // Keeps the compiler from dropping the loop as work whose result nobody uses.
        benchmark::DoNotOptimize(s);
    }
}
template <class S>
void AppendText(benchmark::State& st) {
    for (auto _ : st) {
        S s;
        for (int i = 0; i < 64; ++i) s += kWord;
        benchmark::DoNotOptimize(s);
    }
}
template <class S>
void Concatenate(benchmark::State& st) {
    S a("S1Name"), b("=Tower conductivity");
    for (auto _ : st) {
        S c = a + b;
        benchmark::DoNotOptimize(c);
    }
}
template <class S>
void Compare(benchmark::State& st) {
    // Equal texts of 14 characters: no early mismatch can cut the comparison short.
    S a("OnOffSetpoints"), b("OnOffSetpoints");
    for (auto _ : st) {
        bool eq = a == b;
        benchmark::DoNotOptimize(eq);
    }
}
// Both overloads must be declared before Search, since argument-dependent lookup does not reach
// into this unnamed namespace.
int find(const String& s, const char* what) { return s.indexof(const_cast<char*>(what)); }
int find(const std::string& s, const char* what) { return static_cast<int>(s.find(what)); }
template <class S>
void Search(benchmark::State& st) {
    // The match starts at index 28, so a search from the front passes over the path and the first
    // parameter.
    S s("GET /htm_status.htm?level=2&session=1234567&device=0 HTTP/1.0");
    for (auto _ : st) {
        int pos = find(s, "session=");
        benchmark::DoNotOptimize(pos);
    }
}

BENCHMARK_TEMPLATE(AppendChar, String);
BENCHMARK_TEMPLATE(AppendChar, std::string);
BENCHMARK_TEMPLATE(AppendText, String);
BENCHMARK_TEMPLATE(AppendText, std::string);
BENCHMARK_TEMPLATE(Concatenate, String);
BENCHMARK_TEMPLATE(Concatenate, std::string);
BENCHMARK_TEMPLATE(Compare, String);
BENCHMARK_TEMPLATE(Compare, std::string);
BENCHMARK_TEMPLATE(Search, String);
BENCHMARK_TEMPLATE(Search, std::string);

// Prints the usual table, then String's time over std::string's per operation.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Sorts each time by operation, the part of the name before '<'; a name containing std:: goes
    // to std_, the others to ours_. A later run of the same benchmark replaces the earlier time.
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& r : runs) {
            std::string name = r.benchmark_name();
            size_t lt = name.find('<');
            if (lt == std::string::npos) continue;
            std::string op = name.substr(0, lt);
            (name.find("std::") != std::string::npos ? std_[op] : ours_[op]) = r.GetAdjustedCPUTime();
        }
    }
    // 30 ns against 20 ns prints 1.50, so above 1 String is the slower one. An operation run for
    // only one of the two types gets no row.
    void Finalize() override {
        ConsoleReporter::Finalize();
        printf("\nString / std::string CPU time ratio:\n");
        for (const auto& [op, t] : ours_)
            if (std_.count(op) && std_[op] > 0) printf("  %-12s %6.2f\n", op.c_str(), t / std_[op]);
    }

private:
    std::map<std::string, double> ours_, std_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
