// Thread layer: every component starts its threads, sleeps and traces here.
#pragma once
#include <cstdint>

struct pthread_stat_info {
    int32_t created;
    int32_t ended;
    int32_t requested;
    int32_t create_failed;
    int32_t detach_failed;
};
extern pthread_stat_info pthread_stats;

// 0 on success, 1 on failure (never -1). The stack size is not applied.
int _beginthread(void (*fn)(void*), unsigned int stack_size, void* arg);
[[noreturn]] void _endthread();
unsigned long _idthread();
void Sleep(unsigned long ms);
void print_pthread_stats();

// Test hook: makes thread creation fail (as when the system is out of them).
void thread_fail_next_creates(int n);
