// The kit's message queue object: its timers, and the queue operations the
// port layer supplies (gui_port.cpp).
#pragma once
#include <pthread.h>

#include "panel/kit/peg_types.h"

// One queue: a singly linked list of pool records.
struct PegQueue {
    pthread_mutex_t mutex;
    pthread_cond_t ready;  // signalled when the count rises
    int depth = 0;
    int count = 0;
    PegMessage* head = nullptr;
    PegMessage* tail = nullptr;
    // The last of the records at the head that the message being handled
    // posted: they go before anything queued from outside, so a key and all
    // it causes are handled before the next key.
    PegMessage* caused_tail = nullptr;
};

// How deep the calling thread is in handling a message; what it posts
// meanwhile is that message's consequence.
extern thread_local int PegHandlingDepth;

struct PegTimer {
    PegTimer* pNext;
    PegThing* pTarget;
    WORD wId;
    long lCount;
    long lReset;
};

class PegMessageQueue {
public:
    PegMessageQueue();
    ~PegMessageQueue();
    PegMessageQueue(const PegMessageQueue&) = delete;
    PegMessageQueue& operator=(const PegMessageQueue&) = delete;

    // False when the free pool had no record for it (the message is lost).
    bool Push(PegMessage* mesg);
    bool Push(PegMessage& mesg) { return Push(&mesg); }
    void Pop(PegMessage* mesg);
    // One look at the caller's queue: false when nothing but ticks waited.
    bool TryPop(PegMessage* mesg);
    // Takes the next message caused by the one being handled; false when none waits.
    bool TryPopCaused(PegMessage* mesg);
    bool Fold(PegMessage* mesg);
    bool Fold(PegMessage* mesg, PegQueue* queue);
    void Purge(PegThing* thing);
    // Signals a destroyed control raised and its parent has not read yet.
    void PurgeSource(PegThing* thing);

    // Timers in ticks of 100 ms: first after count ticks, then every reload
    // (0: once). Setting a present (thing, id) restarts it.
    void SetTimer(PegThing* thing, WORD id, long count, long reload);
    void KillTimer(PegThing* thing, WORD id);
    void KillTimers(PegThing* thing);
    long TimerCount(PegThing* thing, WORD id);  // ticks left, -1 when none
    void TimerTick();

    PegTimer* mpTimerList = nullptr;
};

extern PegQueue* PegFreeMessages;
extern PegQueue* PegMesgInput;
