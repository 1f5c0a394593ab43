#include "core/log_writer.h"

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "core/thread.h"
#include "core/trace.h"

namespace LogWriter {

namespace {

struct State {
    std::mutex mutex;
    std::condition_variable work;  // a job came, or the hold ended
    std::condition_variable done;  // a job ended
    std::deque<std::function<void()>> jobs;
    unsigned long long posted = 0;    // jobs queued since the start
    unsigned long long finished = 0;  // jobs run since the start
    unsigned long dropped = 0;
    bool fullSpell = false;  // the queue was full at the last drop
    bool held = false;
    bool started = false;  // this process's writer thread runs
};

State* NewState();

// Never destroyed: the writer may still wait on it while the program ends.
State*& Current() {
    static State* s = NewState();
    return s;
}
State& S() { return *Current(); }

// A child forked while another thread held the mutex or waited on a
// condition would inherit them held or waited on for good: it starts from
// a state of its own (the parent's jobs are the parent's to write).
void ForkedChild() {
    State* fresh = new State;
    fresh->dropped = Current()->dropped;
    Current() = fresh;
}

State* NewState() {
    pthread_atfork(nullptr, nullptr, ForkedChild);
    return new State;
}

void WriterThread(void*) {
    State& s = S();
    std::unique_lock<std::mutex> lock(s.mutex);
    for (;;) {
        s.work.wait(lock, [&] { return !s.jobs.empty() && !s.held; });
        std::function<void()> job = std::move(s.jobs.front());
        lock.unlock();
        job();
        job = nullptr;
        lock.lock();
        s.jobs.pop_front();
        ++s.finished;
        s.fullSpell = false;
        s.done.notify_all();
    }
}

// Under the mutex. A forked child has a fresh state, so it starts its own.
void StartLocked(State& s) {
    if (s.started) return;
    if (_beginthread(WriterThread, 16384, nullptr) != 0) {
        Trace(1, "log writer: thread not started, records wait");
        return;
    }
    s.started = true;
}

}  // namespace

bool Post(std::function<void()> job) {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    StartLocked(s);
    if (s.jobs.size() >= kCapacity) {
        ++s.dropped;
        // One trace per spell of a full queue, not one per record.
        if (!s.fullSpell) Trace(1, "log writer: queue full, record dropped (%lu so far)", s.dropped);
        s.fullSpell = true;
        return false;
    }
    s.jobs.push_back(std::move(job));
    ++s.posted;
    s.work.notify_one();
    return true;
}

bool Flush(long timeoutMs) {
    State& s = S();
    std::unique_lock<std::mutex> lock(s.mutex);
    const unsigned long long target = s.posted;
    auto ready = [&] { return s.finished >= target; };
    if (timeoutMs < 0) {
        s.done.wait(lock, ready);
        return true;
    }
    return s.done.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
}

unsigned long Dropped() {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.dropped;
}

size_t Queued() {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.jobs.size();
}

void Hold(bool on) {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.held = on;
    s.work.notify_all();
}

}  // namespace LogWriter
