// A one-shot wake-up with an optional absolute deadline (0/0: none). It has
// no memory: a signal sent while nobody waits is lost.
#pragma once
#include <pthread.h>

struct SingleEvent {
    pthread_mutex_t mutex;
    pthread_cond_t cond;
    long seconds = 0;
    long nanoseconds = 0;
};

int CreateEvent(SingleEvent* e);
int DestroyEvent(SingleEvent* e);
int SetEvent(SingleEvent* e);
int SetEventTimeout(SingleEvent* e, long seconds, long nanoseconds);
// 0 woken, -2 deadline passed, -3 interrupted, else the wait's error number.
int WaitForEvent(SingleEvent* e);
