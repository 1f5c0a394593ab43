// The configuration store with the shipped defaults: reading the file, looking
// up every key, editing a value, and the two-copy write with its syncs (in a
// scratch folder on the temporary folder's disk, arg 0, or in memory, arg 1).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "core/section.h"
#include "platform/sim/sim_env.h"

namespace {

// Built from the path the compiler saw for this source, so the source tree must still be in place
// at run time.
std::string defaultsPath() {
    std::string here = __FILE__;
    return here.substr(0, here.rfind('/')) + "/../config/dacf.ini";
}

bool loadDefaults(IniSection& s) {
    int out = dup(1);  // the reader's console lines would swamp the figures
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    int ok = s.readAllSections(String(defaultsPath().c_str()));
    // The buffered lines must leave while descriptor 1 still points at /dev/null; flushed after
    // the next dup2 they would reach the console.
    fflush(stdout);
    dup2(out, 1);
    close(null);
    close(out);
    return ok == 1;
}

// The store is built and destroyed inside the loop, so each pass reads into an empty one and both
// costs are in the figure.
void BM_LoadDefaults(benchmark::State& state) {
    for (auto _ : state) {
        IniSection s;
        if (!s.readAllSections(String(defaultsPath().c_str()))) state.SkipWithError("no defaults");
        benchmark::DoNotOptimize(s.first);
    }
}
BENCHMARK(BM_LoadDefaults);

void BM_GetFieldValueAllKeys(benchmark::State& state) {
    IniSection s;
    if (!loadDefaults(s)) return state.SkipWithError("no defaults");
    std::vector<std::pair<String, String>> keys;
    // The keys are copied out before timing starts, so the loop measures lookups alone. One
    // iteration looks up all of them: 10 iterations over 500 keys count as 5000 items.
    for (SectionNode* n = s.first; n; n = n->next)
        for (FieldNode* f = n->fields; f; f = f->next) keys.emplace_back(n->name, f->key);
    for (auto _ : state)
        for (auto& k : keys) benchmark::DoNotOptimize(s.getFieldValue(k.first, k.second));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * keys.size()));
    state.counters["keys"] = static_cast<double>(keys.size());
}
BENCHMARK(BM_GetFieldValueAllKeys);

void BM_EditField(benchmark::State& state) {
    IniSection s;
    if (!loadDefaults(s)) return state.SkipWithError("no defaults");
    String section("OnOffSetpoints"), key("A1SetPoint"), a("1500"), b("1650.5");
    // Switching between two values makes each edit after the first change the stored text instead
    // of writing the same value again.
    bool flip = false;
    for (auto _ : state) {
        benchmark::DoNotOptimize(s.editField(section, key, flip ? a : b));
        flip = !flip;
    }
}
BENCHMARK(BM_EditField);

void BM_WriteBothCopies(benchmark::State& state) {
    IniSection s;
    if (!loadDefaults(s)) return state.SkipWithError("no defaults");
    std::string tmpl = std::string(state.range(0) ? "/dev/shm" : "/tmp") + "/acf-bench-XXXXXX";
    // mkdtemp fills in the XXXXXX in place, so it needs a writable buffer that ends in a null.
    std::vector<char> dir(tmpl.begin(), tmpl.end());
    dir.push_back('\0');
    // The starting folder is kept because the files are written by relative name from inside the
    // scratch folder, and rmdir needs a way back out.
    char old[PATH_MAX];
    if (!mkdtemp(dir.data()) || !getcwd(old, sizeof old) || chdir(dir.data()) != 0)
        return state.SkipWithError("no scratch folder");
    plat::sim::set_dir(dir.data());  // the syncs cover this folder's file system
    int out = dup(1);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    for (auto _ : state) s.writeToFile("acf.ini", "bacf.ini");
    fflush(stdout);
    dup2(out, 1);
    close(null);
    close(out);
    // Both files go before the folder, as rmdir removes only an empty one, and before the chdir,
    // as their names are relative.
    unlink("acf.ini");
    unlink("bacf.ini");
    if (chdir(old) != 0) state.SkipWithError("cannot go back");
    rmdir(dir.data());
}
BENCHMARK(BM_WriteBothCopies)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
