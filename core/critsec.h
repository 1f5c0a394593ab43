// A shared lock: a default (non-recursive) pthread mutex with a count of its
// holders, raised after locking and lowered before unlocking.
#pragma once
#include <pthread.h>

class CritSec {
public:
    CritSec() { pthread_mutex_init(&mutex_, nullptr); }
    ~CritSec() { pthread_mutex_destroy(&mutex_); }
    CritSec(const CritSec&) = delete;
    CritSec& operator=(const CritSec&) = delete;

    void Enter() {
        pthread_mutex_lock(&mutex_);
        ++depth_;
    }
    bool TryEnter() {
        if (pthread_mutex_trylock(&mutex_) != 0) return false;
        ++depth_;
        return true;
    }
    void Leave() {
        --depth_;
        pthread_mutex_unlock(&mutex_);
    }
    int Depth() const { return depth_; }
    pthread_mutex_t* native() { return &mutex_; }

private:
    pthread_mutex_t mutex_;
    int depth_ = 0;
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
