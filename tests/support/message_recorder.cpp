/*
 * Keeps each message file handed to the forwarder and answers with a planned result. Reset
 * installs Record as the forwarder, so it has to run before messages are created; FailNext plans
 * failures and Messages reads back what came. All of them share one Recorder, guarded by its
 * mutex.
 */
#include "tests/support/message_recorder.h"

#include <unistd.h>

#include <cstdio>
#include <map>
#include <mutex>

namespace {
struct Recorder {
    std::mutex mutex;
    std::map<int, std::pair<int, int>> failures;  // kind -> (count, result)
    std::vector<message_recorder::Sent> sent;
};
Recorder& R() {
    static Recorder r;
    return r;
}

// The pager mark is tested first, and text with neither mark counts as email, even the empty text
// of an unreadable file.
int KindOf(const std::string& text) {
    if (text.compare(0, 9, "TYPE PAGE") == 0) return kMsgPager;
    return text.find("CHNM body.txt \r\n") != std::string::npos ? kMsgCell : kMsgEmail;
}

int Record(const char* path, Omf::OmfTmpMsgRec*) {
    std::string text;
    if (FILE* f = fopen(path, "rb")) {
        char piece[4096];
        size_t n;
        while ((n = fread(piece, 1, sizeof piece, f)) > 0) text.append(piece, n);
        fclose(f);
    }
    int kind = KindOf(text);
    Recorder& r = R();
    std::lock_guard<std::mutex> lock(r.mutex);
    int result = 0;
    auto f = r.failures.find(kind);
    // After FailNext(kMsgCell, 2, 5), two cell messages give 5 and the third gives 0.
    if (f != r.failures.end() && f->second.first > 0) {
        --f->second.first;
        result = f->second.second;
    }
    // A failed hand-over leaves the file in place.
    if (result == 0) unlink(path);
    r.sent.push_back({kind, result, text});
    return result;
}
}  // namespace

namespace message_recorder {
void FailNext(int kind, int n, int result) {
    std::lock_guard<std::mutex> lock(R().mutex);
    R().failures[kind] = {n, result};
}
std::vector<Sent> Messages() {
    std::lock_guard<std::mutex> lock(R().mutex);
    return R().sent;
}
void Reset() {
    {
        std::lock_guard<std::mutex> lock(R().mutex);
        R().failures.clear();
        R().sent.clear();
    }
    alarmlog.Clear();
    reportlog.Clear();
    omftmplog.Clear();
    SetMessageForwarder(&Record);
}
}  // namespace message_recorder
