#include "panel/gui_port.h"

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "core/critsec.h"
#include "core/globals.h"
#include "core/hw/cci_b.h"
#include "core/thread.h"
#include "panel/lcd.h"
#include "panel/window_registry.h"
#include "platform/plat.h"

ProMonoScreen* pScreen = nullptr;
PegMessageQueue* pMsgQueue = nullptr;
PegPresentationManager* pPresentation = nullptr;
pthread_t PegTimerThreadPtr, KeyboardHandlerThreadPtr, KplGUIThreadPtr;
std::atomic<uint8_t> gbPegTimerEventPending{0};
int16_t EXIT_count = 0;
int16_t P4_count = 0;
std::atomic<uint8_t> KeypadEnabled{0};
uint8_t gbCurrentLanguage = 0;

thread_local int PegHandlingDepth = 0;

PegQueue* PegFreeMessages = nullptr;
PegQueue* PegMesgInput = nullptr;

CritSec PresentationCriticalSection("PresentationCriticalSection");
CritSec PegTimerCriticalSection("PegTimerCriticalSection");
CritSec PegMessageCriticalSection("PegMessageCriticalSection");

namespace {
constexpr unsigned long kKeyPollMs = 10;
constexpr unsigned long kTickMs = 100;
constexpr int kKeyRead = 32;  // the board's key buffer
// The key-pending bit comes with any reply; when no other thread has asked
// the board anything for this long, a status query fetches a fresh one, so
// a key does not wait for the control scan's next command.
constexpr uint64_t kKeyFlagMaxAgeMs = 40;

void count_add(PegQueue* q, int n) {
    pthread_mutex_lock(&q->mutex);
    ++q->depth;
    q->count += n;
    if (q->count < 0) q->count = 0;  // a purge met a record already counted out
    if (n > 0) pthread_cond_broadcast(&q->ready);
    --q->depth;
    pthread_mutex_unlock(&q->mutex);
}

// Takes one count of the queue, waiting for it when block is set.
bool count_take(PegQueue* q, bool block) {
    pthread_mutex_lock(&q->mutex);
    ++q->depth;
    while (q->count == 0 && block) {
        --q->depth;
        pthread_cond_wait(&q->ready, &q->mutex);
        ++q->depth;
    }
    bool got = q->count > 0;
    if (got) --q->count;
    --q->depth;
    pthread_mutex_unlock(&q->mutex);
    return got;
}

PegQueue* new_queue() {
    auto* q = new PegQueue;
    pthread_mutex_init(&q->mutex, nullptr);
    pthread_cond_init(&q->ready, nullptr);
    return q;
}

// The keyboard thread reads only as many keys as the pool has records for
// beyond these (kept for the GUI thread's own messages and the timers); the
// board keeps the rest until the GUI thread catches up.
constexpr int kKeyPoolReserve = 8;

// A key's message waits for a free record rather than be lost: the board
// no longer has the key.
template <class Queue>
void post_key_message(Queue queue) {
    while (!queue()) Sleep(kKeyPollMs);
}

void post(WORD type, PegThing* target) {
    PegMessage m(type, target);
    post_key_message([&m] { return pMsgQueue->Push(&m); });
}

// The port's own notices to the presentation manager: one queued of each
// kind is enough, so a busy GUI thread never fills the pool with them.
void post_folded(WORD type) {
    PegMessage m(type, pGUI);
    pMsgQueue->Fold(&m, PegMesgInput);
}
}  // namespace

PegQueue* CreateMessageQueue() { return new_queue(); }

PegQueue* CreateFreeMessagePool() {
    PegQueue* q = new_queue();
    for (int i = 0; i < kMessagePoolSize; ++i) {
        auto* m = new PegMessage;
        if (q->tail) q->tail->Next = m;
        else q->head = m;
        q->tail = m;
    }
    return q;
}

void ReturnToFreePool(PegMessage* mesg) {
    mesg->Next = nullptr;
    if (PegFreeMessages->tail) PegFreeMessages->tail->Next = mesg;
    else PegFreeMessages->head = mesg;
    PegFreeMessages->tail = mesg;
}

void DeleteMessageQueue(PegQueue* queue) {
    if (!queue) return;
    for (PegMessage* m = queue->head; m;) {
        PegMessage* next = m->Next;
        delete m;
        m = next;
    }
    pthread_mutex_destroy(&queue->mutex);
    pthread_cond_destroy(&queue->ready);
    delete queue;
}

int FreePoolCount() {
    CritLock hold(PegMessageCriticalSection);
    int n = 0;
    for (PegMessage* m = PegFreeMessages ? PegFreeMessages->head : nullptr; m; m = m->Next) ++n;
    return n;
}

bool EnqueueMessage(void* message, PegQueue* queue) {
    PegMessageCriticalSection.Enter();
    PegMessage* rec = PegFreeMessages->head;
    if (!rec) {
        PegMessageCriticalSection.Leave();
        return false;
    }
    PegFreeMessages->head = rec->Next;
    if (!PegFreeMessages->head) PegFreeMessages->tail = nullptr;
    memcpy(static_cast<void*>(rec), message, sizeof(PegMessage));
    if (PegHandlingDepth > 0) {
        // After the consequences already waiting, before everything else.
        PegMessage* after = queue->caused_tail;
        rec->Next = after ? after->Next : queue->head;
        if (after) after->Next = rec;
        else queue->head = rec;
        if (!rec->Next) queue->tail = rec;
        queue->caused_tail = rec;
    } else {
        rec->Next = nullptr;
        if (queue->tail) queue->tail->Next = rec;
        else queue->head = rec;
        queue->tail = rec;
    }
    PegMessageCriticalSection.Leave();
    count_add(queue, 1);
    return true;
}

// ---- the kit's queue object

PegMessageQueue::PegMessageQueue() {
    PegFreeMessages = CreateFreeMessagePool();
    PegMesgInput = CreateMessageQueue();
}

PegMessageQueue::~PegMessageQueue() {
    DeleteMessageQueue(PegMesgInput);
    DeleteMessageQueue(PegFreeMessages);
    PegMesgInput = PegFreeMessages = nullptr;
    for (PegTimer* t = mpTimerList; t;) {
        PegTimer* next = t->pNext;
        delete t;
        t = next;
    }
    mpTimerList = nullptr;
}

bool PegMessageQueue::Push(PegMessage* mesg) {
    if (mesg->pTarget && pPresentation && pPresentation->RouteMessageToTask(mesg)) return true;
    return EnqueueMessage(mesg, PegMesgInput);
}

bool PegMessageQueue::TryPop(PegMessage* mesg) {
    for (;;) {
        if (!count_take(PegMesgInput, false)) return false;
        PegMessageCriticalSection.Enter();
        PegMessage* rec = PegMesgInput->head;
        if (!rec) {
            // The count ran ahead of the list (a record is being purged).
            PegMessageCriticalSection.Leave();
            continue;
        }
        PegMesgInput->head = rec->Next;
        if (!PegMesgInput->head) PegMesgInput->tail = nullptr;
        if (PegMesgInput->caused_tail == rec) PegMesgInput->caused_tail = nullptr;
        bool tick = rec->wType == PM_TIMER && !rec->pTarget;
        if (!tick) {
            memcpy(static_cast<void*>(mesg), rec, sizeof(PegMessage));
            mesg->Next = nullptr;
        }
        ReturnToFreePool(rec);
        PegMessageCriticalSection.Leave();
        if (!tick) return true;
        // A restarted board shows nothing until it is sent a frame again.
        LCDdriver.RetryOwedFrame();
        TimerTick();
        gbPegTimerEventPending.store(0);
    }
}

bool PegMessageQueue::TryPopCaused(PegMessage* mesg) {
    {
        CritLock hold(PegMessageCriticalSection);
        if (!PegMesgInput->caused_tail) return false;
    }
    // Only the handling thread pops, so the head is still a consequence.
    return TryPop(mesg);
}

void PegMessageQueue::Pop(PegMessage* mesg) {
    for (;;) {
        if (TryPop(mesg)) return;
        count_take(PegMesgInput, true);
        count_add(PegMesgInput, 1);  // TryPop takes it again
    }
}

bool PegMessageQueue::Fold(PegMessage* mesg) {
    PegQueue* q = mesg->pTarget && pPresentation ? pPresentation->GetThingMessageQueue(mesg->pTarget) : nullptr;
    return Fold(mesg, q ? q : PegMesgInput);
}

bool PegMessageQueue::Fold(PegMessage* mesg, PegQueue* queue) {
    PegMessageCriticalSection.Enter();
    for (PegMessage* m = queue->head; m; m = m->Next)
        if (m->wType == mesg->wType && m->pTarget == mesg->pTarget && m->iData == mesg->iData) {
            memcpy(&m->Payload, &mesg->Payload, sizeof m->Payload);
            PegMessageCriticalSection.Leave();
            return true;
        }
    PegMessageCriticalSection.Leave();
    return EnqueueMessage(mesg, queue);
}

namespace {
// Unlinks every record of the queue that the test picks and returns it to the pool.
template <class Pick>
void purge_where(PegQueue* q, Pick pick) {
    CritLock hold(PegMessageCriticalSection);
    PegMessage* prev = nullptr;
    for (PegMessage* m = q->head; m;) {
        PegMessage* next = m->Next;
        if (pick(m)) {
            if (prev) prev->Next = next;
            else q->head = next;
            if (q->tail == m) q->tail = prev;
            if (q->caused_tail == m) q->caused_tail = prev;
            count_add(q, -1);
            ReturnToFreePool(m);
        } else {
            prev = m;
        }
        m = next;
    }
}

PegQueue* queue_of(PegThing* thing) {
    // The presentation manager purges its own records from its base destructor,
    // when it can no longer be asked.
    PegQueue* q = pPresentation && thing != pPresentation ? pPresentation->GetThingMessageQueue(thing) : nullptr;
    return q ? q : PegMesgInput;
}
}  // namespace

void PegMessageQueue::Purge(PegThing* thing) {
    if (PegQueue* q = queue_of(thing)) purge_where(q, [thing](PegMessage* m) { return m->pTarget == thing; });
}

void PegMessageQueue::PurgeSource(PegThing* thing) {
    if (PegQueue* q = queue_of(thing)) purge_where(q, [thing](PegMessage* m) { return m->pSource == thing; });
}

void PegMessageQueue::SetTimer(PegThing* thing, WORD id, long count, long reload) {
    CritLock hold(PegTimerCriticalSection);
    for (PegTimer* t = mpTimerList; t; t = t->pNext)
        if (t->pTarget == thing && t->wId == id) {
            t->lCount = count;
            t->lReset = reload;
            return;
        }
    mpTimerList = new PegTimer{mpTimerList, thing, id, count, reload};
}

void PegMessageQueue::KillTimer(PegThing* thing, WORD id) {
    CritLock hold(PegTimerCriticalSection);
    for (PegTimer** p = &mpTimerList; *p; p = &(*p)->pNext)
        if ((*p)->pTarget == thing && (*p)->wId == id) {
            PegTimer* dead = *p;
            *p = dead->pNext;
            delete dead;
            return;
        }
}

void PegMessageQueue::KillTimers(PegThing* thing) {
    CritLock hold(PegTimerCriticalSection);
    for (PegTimer** p = &mpTimerList; *p;) {
        if ((*p)->pTarget == thing) {
            PegTimer* dead = *p;
            *p = dead->pNext;
            delete dead;
        } else {
            p = &(*p)->pNext;
        }
    }
}

long PegMessageQueue::TimerCount(PegThing* thing, WORD id) {
    CritLock hold(PegTimerCriticalSection);
    for (PegTimer* t = mpTimerList; t; t = t->pNext)
        if (t->pTarget == thing && t->wId == id) return t->lCount;
    return -1;
}

void PegMessageQueue::TimerTick() {
    PegTimerCriticalSection.Enter();
    std::vector<PegMessage> due;
    for (PegTimer** p = &mpTimerList; *p;) {
        PegTimer* t = *p;
        if (--t->lCount > 0) {
            p = &t->pNext;
            continue;
        }
        PegMessage m(PM_TIMER, t->pTarget, static_cast<SIGNED>(t->wId));
        due.push_back(m);
        if (t->lReset > 0) {
            t->lCount = t->lReset;
            p = &t->pNext;
        } else {
            *p = t->pNext;
            delete t;
        }
    }
    PegTimerCriticalSection.Leave();
    for (PegMessage& m : due) Fold(&m);
}

// ---- keypad and tick

bool TranslateBoardKey(char code, PegMessage& out) {
    static const struct {
        char board;
        SIGNED key;
    } map[] = {{'1', PK_ESC},  {'3', PK_CR},   {'9', PK_TAB},  {'7', PK_TAB}, {'8', PK_LNUP}, {'2', PK_LNDN},
               {'4', PK_LEFT}, {'6', PK_RIGHT}, {'/', PK_F1},   {'*', PK_F2},  {'-', PK_F3},   {'+', PK_F4}};
    for (const auto& e : map)
        if (e.board == code) {
            out = PegMessage(PM_KEY, nullptr, e.key);
            out.Payload.lData[0] = code == '7' ? KS_BACKTAB : 0;
            return true;
        }
    return false;
}

void HandleBoardKey(char code) {
    printf("Got keypress %c (%d)\n", code, code);
    if (gFlags.productionTest.load() == 0) post_folded(PM_KEYPRESSED);
    EXIT_count = code == '1' ? static_cast<int16_t>(EXIT_count + 1) : 0;
    if (EXIT_count > 1) {
        post(PM_PREVWINDOW, pGUI);
        return;
    }
    P4_count = code == '+' ? static_cast<int16_t>(P4_count + 1) : 0;
    if (P4_count > 4) {
        post(PM_SHOWSYSINFO, pGUI);
        return;
    }
    PegMessage m;
    if (TranslateBoardKey(code, m)) post_key_message([&m] { return pMsgQueue->Push(&m); });
}

void KeyboardPoll() {
    if (!CI.KeyPending()) {
        if (CI.link.IsOpen() && plat::monotonic_ms() - CI.link.LastAnswerMs() >= kKeyFlagMaxAgeMs) {
            unsigned char status;
            CI.Status(status);
        }
        return;
    }
    // One record per key, one for the key-pressed notice.
    int room = FreePoolCount() - kKeyPoolReserve - 1;
    if (room < 1) return;
    char keys[128];
    int count = room < kKeyRead ? room : kKeyRead;
    int rc = CI.Keys(keys, count);
    if (rc == 10 && room > count) {
        // The board holds more than the buffer: ask for all it may send.
        count = room < static_cast<int>(sizeof keys) - 1 ? room : static_cast<int>(sizeof keys) - 1;
        rc = CI.Keys(keys, count);
    }
    if (rc != 0 || count < 1) return;
    for (int i = 0; i < count; ++i) HandleBoardKey(keys[i]);
}

namespace {
// Innermost: taken under any lock, takes none.
std::mutex keypad_mutex;
std::condition_variable keypad_opened;
int keypad_waiters = 0;
}  // namespace

void OpenKeypad() {
    {
        std::lock_guard<std::mutex> hold(keypad_mutex);
        KeypadEnabled.store(1);
    }
    keypad_opened.notify_all();
}

void WaitForKeypad() {
    // Woken by the opening itself: napping in 1 s steps left a key pressed
    // as the first screen appeared unread for up to a second.
    std::unique_lock<std::mutex> hold(keypad_mutex);
    ++keypad_waiters;
    keypad_opened.wait(hold, [] { return KeypadEnabled.load() != 0; });
    --keypad_waiters;
}

int KeypadWaiters() {
    std::lock_guard<std::mutex> hold(keypad_mutex);
    return keypad_waiters;
}

void* KeyboardHandler(void*) {
    printf("KeyboardHandler() called\n");
    WaitForKeypad();
    for (;;) {
        Sleep(kKeyPollMs);
        KeyboardPoll();
    }
    return nullptr;
}

void PegTimerPass() {
    if (gbPegTimerEventPending.load() == 0) {
        gbPegTimerEventPending.store(1);
        PegMessage tick(PM_TIMER);
        // A tick the pool could not take must not block every later one.
        if (!EnqueueMessage(&tick, PegMesgInput)) gbPegTimerEventPending.store(0);
    }
    if (gFlags.systemState.load() != 0) post_folded(PM_SHOWUPGRADE);
}

void* PegTimerThread(void*) {
    printf("Starting PEG timer thread.\n");
    for (;;) {
        PegTimerPass();
        Sleep(kTickMs);
    }
    return nullptr;
}

// ---- start

PegPresentationManager* KplGUIPresentation() { return pPresentation; }

void* KplGUIThread(void*) {
    printf("Started KplGUIThread()\n");
    PegAppInitialize(pPresentation);
    for (;;) pPresentation->Execute();
    return nullptr;
}

void KplGUIBuild() {
    gbPegTimerEventPending.store(0);
    pScreen = CreatePegScreen();
    PegThing::mpScreen = pScreen;
    pMsgQueue = new PegMessageQueue;
    PegThing::mpMessageQueue = pMsgQueue;
    PegRect r(0, 0, pScreen->GetXRes() - 1, pScreen->GetYRes() - 1);
    pPresentation = new PegPresentationManager(r);
    PegThing::mpPresentation = pPresentation;
    LCDdriver.SetControlDump([] { return DumpControls(pPresentation ? pPresentation->First() : nullptr); });
    pScreen->GenerateViewportList(pPresentation);
    pPresentation->Invalidate();
    pPresentation->Draw();
}

namespace {
// The stacks the three threads ask for: drawing nests deepest.
constexpr unsigned kGuiStack = 65536;
constexpr unsigned kTimerStack = 8192;
constexpr unsigned kKeyboardStack = 16384;

template <void* (*Body)(void*), pthread_t* Id>
void panel_thread(void*) {
    *Id = pthread_self();
    Body(nullptr);
}

void start_panel_thread(void (*fn)(void*), unsigned stack, const char* name) {
    if (_beginthread(fn, stack, nullptr) != 0) printf("%s not started\n", name);
}
}  // namespace

void KplGUIStart() {
    KplGUIBuild();
    // Before the keyboard thread counts its own presses.
    P4_count = 0;
    start_panel_thread(panel_thread<PegTimerThread, &PegTimerThreadPtr>, kTimerStack, "PEG timer thread");
    start_panel_thread(panel_thread<KeyboardHandler, &KeyboardHandlerThreadPtr>, kKeyboardStack, "keyboard thread");
    start_panel_thread(panel_thread<KplGUIThread, &KplGUIThreadPtr>, kGuiStack, "GUI thread");
}
