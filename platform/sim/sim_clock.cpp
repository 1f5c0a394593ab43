#include "platform/sim/sim_clock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <thread>

#include "platform/sim/sim_env.h"

namespace plat::sim {
namespace {

constexpr uint32_t kMagic = 0x434c4b32;  // "CLK2"

struct Shared {
    std::atomic<uint32_t> magic;
    std::atomic<uint32_t> seq;
    std::atomic<int64_t> host_base;   // host monotonic ns at the last rebase
    std::atomic<int64_t> mono_base;   // simulated monotonic ns at that time
    std::atomic<int64_t> cal_offset;  // calendar - simulated monotonic
    std::atomic<int64_t> rate_ppm;    // rate in millionths
    std::atomic<int64_t> real_base;   // host calendar ns at the last rebase
};

std::mutex g_open_mutex;
std::atomic<Shared*> g_shared{nullptr};
Shared g_private;  // when no file can be mapped
int g_fd = -1;

int64_t host_clock(clockid_t id) {
    timespec ts;
    clock_gettime(id, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}
int64_t host_mono_system() { return host_clock(CLOCK_MONOTONIC); }
int64_t host_real_system() { return host_clock(CLOCK_REALTIME); }
std::atomic<int64_t (*)()> g_host_mono{host_mono_system};
std::atomic<int64_t (*)()> g_host_real{host_real_system};
int64_t host_mono() { return g_host_mono.load()(); }
int64_t host_real() { return g_host_real.load()(); }

struct Snapshot {
    int64_t host_base, mono_base, cal_offset, rate_ppm, real_base;
};

// Writers of this process; a reader must not take their half-done update
// for one a killed process left.
std::atomic<int> g_local_writers{0};

// An odd count that outlives its writer: a process killed inside its update
// left it so, and every reader would wait for ever. A live writer ends its
// update in microseconds (a forked child shares our lock, so the lock alone
// cannot tell), so a count that stays odd and unchanged for a while is
// made even again.
void settle_dead_writer(Shared* s) {
    uint32_t v = s->seq.load();
    if (!(v & 1u)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    s->seq.compare_exchange_strong(v, v + 1);
}

void repair_after_dead_writer(Shared* s) {
    if (g_fd < 0 || s == &g_private || g_local_writers.load() != 0) return;
    flock(g_fd, LOCK_EX);
    if (g_local_writers.load() == 0) settle_dead_writer(s);
    flock(g_fd, LOCK_UN);
}

Snapshot read_snapshot(Shared* s) {
    for (unsigned spins = 0;; ++spins) {
        uint32_t a = s->seq.load(std::memory_order_acquire);
        if (a & 1u) {
            if (spins >= 1000) repair_after_dead_writer(s), spins = 0;
            continue;
        }
        Snapshot snap{s->host_base.load(std::memory_order_relaxed), s->mono_base.load(std::memory_order_relaxed),
                      s->cal_offset.load(std::memory_order_relaxed), s->rate_ppm.load(std::memory_order_relaxed),
                      s->real_base.load(std::memory_order_relaxed)};
        std::atomic_thread_fence(std::memory_order_acquire);
        if (s->seq.load(std::memory_order_relaxed) == a) return snap;
    }
}

int64_t mono_at(const Snapshot& snap, int64_t host_now) {
    double delta = static_cast<double>(host_now - snap.host_base) * (static_cast<double>(snap.rate_ppm) / 1e6);
    return snap.mono_base + static_cast<int64_t>(delta);
}

// At rate 1 the calendar runs with the host's calendar, as a board's clock
// keeps time: the host's monotonic clock may run apart from it (a host whose
// calendar is corrected in steps), and the sleeping clock must never jump.
int64_t calendar_at(const Snapshot& snap, int64_t host_now, int64_t real_now) {
    if (snap.rate_ppm == 1000000) return snap.mono_base + snap.cal_offset + (real_now - snap.real_base);
    return mono_at(snap, host_now) + snap.cal_offset;
}

void init_fresh(Shared* s) {
    s->seq.store(0);
    int64_t now = host_mono();
    s->host_base.store(now);
    s->mono_base.store(host_real());
    s->cal_offset.store(0);
    s->rate_ppm.store(1000000);
    s->real_base.store(host_real());
    s->magic.store(kMagic);
}

Shared* shared();

// Writers: one at a time across processes (flock) and threads (mutex).
template <class F>
void update(F&& change) {
    static std::mutex m;
    std::lock_guard<std::mutex> lock(m);
    Shared* s = shared();
    ++g_local_writers;
    if (g_fd >= 0) flock(g_fd, LOCK_EX);
    if (g_fd >= 0 && s != &g_private) settle_dead_writer(s);
    int64_t now = host_mono();
    int64_t real = host_real();
    Snapshot snap = read_snapshot(s);
    int64_t mono = mono_at(snap, now);
    int64_t calendar = calendar_at(snap, now, real);
    s->seq.fetch_add(1, std::memory_order_acq_rel);
    s->host_base.store(now, std::memory_order_relaxed);
    s->real_base.store(real, std::memory_order_relaxed);
    s->mono_base.store(mono, std::memory_order_relaxed);
    s->cal_offset.store(calendar - mono, std::memory_order_relaxed);
    change(s, mono);
    s->seq.fetch_add(1, std::memory_order_release);
    if (g_fd >= 0) flock(g_fd, LOCK_UN);
    --g_local_writers;
}

void apply_environment() {
    if (const char* r = getenv("CTRL_CLOCK_RATE"); r && *r) clock_set_rate(strtod(r, nullptr));
    if (const char* t = getenv("CTRL_CLOCK_START"); t && *t) {
        struct tm tm {};
        if (strptime(t, "%Y-%m-%d %H:%M:%S", &tm)) {
            tm.tm_isdst = -1;
            clock_set_calendar(mktime(&tm));
        }
    }
}

bool g_fresh = false;

Shared* open_shared() {
    g_fresh = false;
    std::string file = sim_path("clock");
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    Shared* s = nullptr;
    if (fd >= 0) {
        flock(fd, LOCK_EX);
        struct stat st {};
        bool fresh = fstat(fd, &st) != 0 || st.st_size < static_cast<off_t>(sizeof(Shared));
        if (fresh && ftruncate(fd, sizeof(Shared)) != 0) fresh = false;
        void* p = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (p != MAP_FAILED) {
            s = static_cast<Shared*>(p);
            if (fresh || s->magic.load() != kMagic || s->host_base.load() > host_mono()) {
                init_fresh(s);
                g_fresh = true;
            }
        }
        flock(fd, LOCK_UN);
        if (!s) ::close(fd);
    }
    if (!s) {
        s = &g_private;
        init_fresh(s);
        g_fresh = true;
        fd = -1;
    }
    g_fd = fd;
    return s;
}

Shared* shared() {
    Shared* s = g_shared.load(std::memory_order_acquire);
    if (s) return s;
    bool created = false;
    {
        std::lock_guard<std::mutex> lock(g_open_mutex);
        s = g_shared.load();
        if (!s) {
            s = open_shared();
            g_shared.store(s, std::memory_order_release);
            created = g_fresh;
        }
    }
    if (created) apply_environment();  // only a new clock takes the start settings
    return s;
}

}  // namespace

int64_t clock_mono_ns() { return mono_at(read_snapshot(shared()), host_mono()); }
int64_t clock_calendar_ns() {
    Snapshot snap = read_snapshot(shared());
    return calendar_at(snap, host_mono(), host_real());
}
double clock_rate() { return static_cast<double>(read_snapshot(shared()).rate_ppm) / 1e6; }

void clock_set_rate(double rate) {
    if (!(rate >= 0)) rate = 0;
    if (rate > 1e6) rate = 1e6;
    update([&](Shared* s, int64_t) { s->rate_ppm.store(static_cast<int64_t>(rate * 1e6), std::memory_order_relaxed); });
}
void clock_set_calendar(time_t calendar) {
    update([&](Shared* s, int64_t mono) {
        s->cal_offset.store(static_cast<int64_t>(calendar) * 1000000000LL - mono, std::memory_order_relaxed);
    });
}
void clock_start_at(time_t calendar, double rate) {
    clock_set_rate(rate);
    clock_set_calendar(calendar);
}
void clock_jump(int64_t seconds) {
    update([&](Shared* s, int64_t) { s->cal_offset.fetch_add(seconds * 1000000000LL, std::memory_order_relaxed); });
}
void clock_step_ms(uint64_t ms) {
    update([&](Shared* s, int64_t mono) {
        s->mono_base.store(mono + static_cast<int64_t>(ms) * 1000000LL, std::memory_order_relaxed);
    });
}

void clock_use_host_clocks(int64_t (*monotonic_ns)(), int64_t (*calendar_ns)()) {
    g_host_mono.store(monotonic_ns ? monotonic_ns : host_mono_system);
    g_host_real.store(calendar_ns ? calendar_ns : host_real_system);
}

void clock_reopen() {
    std::lock_guard<std::mutex> lock(g_open_mutex);
    Shared* old = g_shared.exchange(nullptr);
    // The old mapping stays: a thread may still be reading it.
    (void)old;
    g_fd = -1;
}

void clock_sleep_us(uint64_t us) {
    int64_t deadline = clock_mono_ns() + static_cast<int64_t>(us) * 1000;
    for (;;) {
        int64_t left = deadline - clock_mono_ns();
        if (left <= 0) return;
        double rate = clock_rate();
        int64_t real_ns = rate > 0 ? static_cast<int64_t>(static_cast<double>(left) / rate) : 1000000;
        if (real_ns > 50000000) real_ns = 50000000;  // notice rate changes
        if (real_ns < 1000) real_ns = 1000;
        timespec ts{static_cast<time_t>(real_ns / 1000000000LL), static_cast<long>(real_ns % 1000000000LL)};
        nanosleep(&ts, nullptr);
    }
}

}  // namespace plat::sim
