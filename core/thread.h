// Thread layer: every component starts its threads, sleeps and traces here.
#pragma once
#include <cstddef>
#include <cstdint>

struct pthread_stat_info {
    int32_t created;
    int32_t ended;
    int32_t requested;
    int32_t create_failed;
    int32_t detach_failed;
};
extern pthread_stat_info pthread_stats;

// 0 on success, 1 on failure (never -1). The stack is at least stack_size
// bytes, raised to a floor the host's C library needs.
int _beginthread(void (*fn)(void*), unsigned int stack_size, void* arg);
// The stack a thread asked to have `requested` bytes gets.
size_t thread_stack_bytes(unsigned int requested);
[[noreturn]] void _endthread();
unsigned long _idthread();
void Sleep(unsigned long ms);
void print_pthread_stats();

// Test hook: makes thread creation fail (as when the system is out of them).
void thread_fail_next_creates(int n);
