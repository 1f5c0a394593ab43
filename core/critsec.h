// A shared lock: a default (non-recursive) pthread mutex with a count of its
// holders, raised after locking and lowered before unlocking. A named lock is
// one of those the lock rule covers (core/LOCKS.md): no flush while held.
#pragma once
#include <pthread.h>

#include "platform/lock_rule.h"

class CritSec {
public:
    CritSec() { pthread_mutex_init(&mutex_, nullptr); }
    explicit CritSec(const char* name) : name_(name) { pthread_mutex_init(&mutex_, nullptr); }
    ~CritSec() { pthread_mutex_destroy(&mutex_); }
    CritSec(const CritSec&) = delete;
    CritSec& operator=(const CritSec&) = delete;

    void Enter() {
        pthread_mutex_lock(&mutex_);
        ++depth_;
        if (name_) plat::lock_taken(name_);
    }
    bool TryEnter() {
        if (pthread_mutex_trylock(&mutex_) != 0) return false;
        ++depth_;
        if (name_) plat::lock_taken(name_);
        return true;
    }
    void Leave() {
        if (name_) plat::lock_released(name_);
        --depth_;
        pthread_mutex_unlock(&mutex_);
    }
    int Depth() const { return depth_; }
    pthread_mutex_t* native() { return &mutex_; }

private:
    pthread_mutex_t mutex_;
    int depth_ = 0;
    const char* name_ = nullptr;
};

class CritLock {
public:
    explicit CritLock(CritSec& cs) : cs_(cs) { cs_.Enter(); }
    ~CritLock() { cs_.Leave(); }
    CritLock(const CritLock&) = delete;
    CritLock& operator=(const CritLock&) = delete;

private:
    CritSec& cs_;
};
