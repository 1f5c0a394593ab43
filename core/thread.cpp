#include "core/thread.h"

#include <limits.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

#include "platform/plat.h"

pthread_stat_info pthread_stats = {0, 0, 0, 0, 0};

namespace {
std::atomic<int> g_fail_creates{0};

struct Start {
    void (*fn)(void*);
    void* arg;
};

void* trampoline(void* p) {
    Start s = *static_cast<Start*>(p);
    delete static_cast<Start*>(p);
    s.fn(s.arg);
    return nullptr;
}
}  // namespace

void thread_fail_next_creates(int n) { g_fail_creates.store(n); }

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define CTRL_SANITIZED_STACKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define CTRL_SANITIZED_STACKS 1
#endif
#endif

// The sizes callers give were measured on the board's own C library; ours
// (printf, OpenSSL, the plug-ins) needs more, and a sanitizer's frames far more.
#ifdef CTRL_SANITIZED_STACKS
static constexpr size_t kStackFloor = 2u * 1024 * 1024;
#else
static constexpr size_t kStackFloor = 256u * 1024;
#endif

size_t thread_stack_bytes(unsigned int requested) {
    size_t size = requested < kStackFloor ? kStackFloor : requested;
    if (size < static_cast<size_t>(PTHREAD_STACK_MIN)) size = PTHREAD_STACK_MIN;
    long page = sysconf(_SC_PAGESIZE);
    if (page > 0) size = (size + static_cast<size_t>(page) - 1) / static_cast<size_t>(page) * static_cast<size_t>(page);
    return size;
}

// Threads start and end on any thread: count without a race.
static void count(int32_t& field) { __atomic_fetch_add(&field, 1, __ATOMIC_RELAXED); }
static int32_t seen(const int32_t& field) { return __atomic_load_n(&field, __ATOMIC_RELAXED); }

int _beginthread(void (*fn)(void*), unsigned int stack_size, void* arg) {
    count(pthread_stats.requested);
    pthread_t tid;
    int rc = -1;
    Start* start = new Start{fn, arg};
    if (g_fail_creates.load() > 0) {
        g_fail_creates.fetch_sub(1);
    } else {
        // A bounded stack: with the default (8 MiB) a few hundred threads use up
        // the board's 32-bit address space.
        pthread_attr_t attr;
        rc = pthread_attr_init(&attr);
        if (rc == 0) {
            rc = pthread_attr_setstacksize(&attr, thread_stack_bytes(stack_size));
            if (rc == 0) rc = pthread_create(&tid, &attr, trampoline, start);
            pthread_attr_destroy(&attr);
        }
    }
    if (rc != 0) {
        delete start;
        count(pthread_stats.create_failed);
        print_pthread_stats();
        return 1;
    }
    if (pthread_detach(tid) != 0) {
        count(pthread_stats.detach_failed);
        int jrc = pthread_join(tid, nullptr);
        if (jrc != 0) {
            printf("pj:%d\n", jrc);
            print_pthread_stats();
            return 1;
        }
    }
    count(pthread_stats.created);
    return 0;
}

void _endthread() {
    count(pthread_stats.ended);
    pthread_exit(nullptr);
}

unsigned long _idthread() { return static_cast<unsigned long>(pthread_self()); }

void Sleep(unsigned long ms) {
    // One call sleeps at most 4294967 ms, as on the board.
    if (ms > 4294967UL) ms = 4294967UL;
    plat::sleep_us(static_cast<uint64_t>(ms) * 1000u);
}

void print_pthread_stats() {
    printf("*******pthread stats**********\n");
    printf("Created: %d\n", seen(pthread_stats.created));
    printf("Killed: %d\n", seen(pthread_stats.ended));
    printf("Requested: %d\n", seen(pthread_stats.requested));
    printf("Create Failed: %d\n", seen(pthread_stats.create_failed));
    printf("Detach Failed: %d\n", seen(pthread_stats.detach_failed));
}
