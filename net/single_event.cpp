/*
 * Wraps a mutex and a condition variable so that one thread can sleep until another wakes it or a
 * deadline passes. CreateEvent must come before any other use and DestroyEvent after the last one,
 * with nobody waiting. SetEventTimeout stores an absolute time in the event, and later
 * WaitForEvent calls keep using it until it is set again.
 */
#include "net/single_event.h"

#include <sys/time.h>

#include <cerrno>
#include <ctime>

int CreateEvent(SingleEvent* e) {
    if (!e) return -1;
    pthread_mutex_init(&e->mutex, nullptr);
    pthread_cond_init(&e->cond, nullptr);
    e->seconds = e->nanoseconds = 0;
    return 0;
}

int DestroyEvent(SingleEvent* e) {
    if (!e) return -1;
    pthread_cond_destroy(&e->cond);
    pthread_mutex_destroy(&e->mutex);
    return 0;
}

int SetEvent(SingleEvent* e) {
    if (!e) return -1;
    pthread_mutex_lock(&e->mutex);
    pthread_cond_signal(&e->cond);
    pthread_mutex_unlock(&e->mutex);
    return 0;
}

// The condition variable waits on the system clock, so the deadline is taken
// from it too (not from the simulated run-time clock).
int SetEventTimeout(SingleEvent* e, long seconds, long nanoseconds) {
    if (!e) return -1;
    timeval now;
    int rc = gettimeofday(&now, nullptr);
    e->seconds = seconds > 0 ? now.tv_sec + seconds : 0;
    e->nanoseconds = nanoseconds > 0 ? now.tv_usec * 1000L + nanoseconds : 0;
    return rc;
}

int WaitForEvent(SingleEvent* e) {
    if (!e) return -1;
    pthread_mutex_lock(&e->mutex);
    int rc;
    if (e->seconds != 0 || e->nanoseconds != 0) {
        timespec until;
        until.tv_sec = e->seconds;
        until.tv_nsec = e->nanoseconds;
        // The clock's and the caller's nanoseconds were added without a carry: 900000000 +
        // 300000000 becomes 200000000 and one second more, since pthread_cond_timedwait refuses
        // 1000000000 and above.
        while (until.tv_nsec >= 1000000000L) {  // keep the wait well-formed
            until.tv_nsec -= 1000000000L;
            ++until.tv_sec;
        }
        rc = pthread_cond_timedwait(&e->cond, &e->mutex, &until);
    } else {
        rc = pthread_cond_wait(&e->cond, &e->mutex);
    }
    pthread_mutex_unlock(&e->mutex);
    if (rc == ETIMEDOUT) return -2;
    if (rc == EINTR) return -3;
    return rc;
}
