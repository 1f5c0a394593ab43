// Message forwarding: the seven-slot mailbox of the unit that sends the
// messages of the sub-network, and its dispatcher, which sends each message
// by e-mail or page, up to three attempts 300 s apart, and reports every
// outcome with a receipt.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "core/connection_limit.h"
#include "core/system_alarms.h"
#include "net/receipt_queue.h"
#include "net/refusal_trace.h"
#include "net/service.h"
#include "net/single_event.h"

class Addm;
class Snc;

class Omf : public Service {
public:
    // The record of a message made on this unit, as its creator filled it.
    struct OmfTmpMsgRec {
        uint32_t time;        // receive time of its mailbox slot
        uint32_t masterSlot;  // the slot
        int32_t type;
        SystemAlarms oldAlarms;
        SystemAlarms newAlarms;
        int32_t analog[8][2];  // use, number within its family
        int32_t digital[9][2];
    };
    // One mailbox slot; the first eight fields are also a receipt's content.
    struct OmfMsgRec {
        int32_t receiveTime;
        int32_t pendingTime;  // 0: no attempt due
        int32_t kind;         // 0 e-mail, 1 page, 2 fax
        int32_t type;
        int32_t interface;
        int32_t attempts;
        int32_t result;
        uint32_t sender;  // network order
        int32_t used;     // 'y' or 'n'
    };
    static constexpr int kSlots = 7;
    static constexpr int kAttempts = 3;
    // Open reservations (offered, not yet confirmed) one slave may hold.
    static constexpr int kReservationsPerPeer = 2;

    Omf();
    void Init() override;
    int Message(int kind, int command, int argument) override;

    void QmStart();
    void QmStop();
    void ShutOmfDown(bool request);

    // Hands one message file to the mailbox: 0 handed over (the file is
    // gone), -1 mailbox full, -2 failed (try again), -3 no master known,
    // -4 no file or no discovery service, -46 master unreachable.
    int ForwardMessage(const char* path, OmfTmpMsgRec* record);

    int FreeMessageNumber();
    void MessageQueueCleanup();
    static bool MoveMasterMessage(const char* from, const char* to);
    int SendMessage(int slot);
    int SetTimeoutPeriod();
    bool SendReceipt(int slot, int result);
    bool LogMsgResult(const OmfMsgRec& slot, int number);
    // One pass over the pending slots, as the dispatcher makes it on a wake-up.
    void DispatchPass();

    OmfMsgRec Slot(int slot);
    int State() const { return state_; }

    // A slot for a slave's offer; the peer's address is kept for the store,
    // the confirmation and the receipt. -1 when all are in use or the peer
    // already holds its share of open reservations.
    int Reserve(uint32_t peer);
    // Frees a reservation of the peer that was never confirmed, with any
    // file stored into it.
    void ReleaseReservation(int slot, uint32_t peer);
    // Whether the peer may store, fetch or delete the file of the slot it reserved.
    bool StoreAllowed(int slot, uint32_t peer);
    // One line of the forwarding dialogue as the master takes it: the reply
    // (empty for none) and whether the dialogue goes on. `open`, when given,
    // holds the slots reserved on this connection and not yet confirmed.
    bool MasterLine(const std::string& line, uint32_t peer, std::string& reply, std::vector<int>* open = nullptr);
    // A receipt as a slave takes it; false when it does not parse or names
    // no message of this unit.
    bool LogReceipt(const char* text);
    // Wakes the dispatcher; a wake-up while it is busy is kept for its next wait.
    void Wake();
    // Receipts queued for slaves and not yet sent.
    size_t ReceiptsWaiting();
    // The offers served at once, in all and per slave.
    ConnectionLimit& Connections() { return connections_; }

    // The dispatcher's pause between slots and the retry period (tests
    // shorten them).
    static std::atomic<unsigned long> slot_pause_ms;
    static std::atomic<int> retry_seconds;
    // The port of offers and receipts, and the wait for each line (tests
    // shorten it).
    static std::atomic<int> port;
    static std::atomic<int> line_wait_seconds;
    // The longest a whole dialogue on the offer port lasts.
    static std::atomic<int> dialogue_seconds;
    // The slaves' port for receipts: the offer port on the wire; tests on
    // one host move it.
    static std::atomic<int> receipt_port;
    // The steps of a hand-over and its delivery, for the kill tests.
    enum Step {
        kRecorded,        // this unit's message: its record made
        kReserved,        // its slot reserved on disk
        kStored,          // its file in the mailbox
        kHandedOver,      // its slot pending on disk
        kSourceGone,      // the creator's file removed
        kServerTook,      // the server's 250 after the data, before it is marked
        kMarkedSent,      // marked sent on disk
        kAttemptEnded,    // the send returned
        kResultRecorded,  // the result logged or its receipt queued
        kSlotFreed,       // the slot freed on disk
    };
    static void (*step_hook)(int step);
    // The wait before a slave that did not take its receipt is tried again.
    static std::atomic<unsigned long> receipt_retry_ms;

private:
    static void Dispatcher(void* self);
    static void Listener(void* self);
    static void Receiver(void* record);
    static void ReceiptListener(void* self);
    static void ReceiptSender(void* self);
    int ForwardToMaster(const char* path, OmfTmpMsgRec* record);
    // One offer; `refused` when the master closed without a word.
    int OfferToMaster(uint32_t master, const char* path, OmfTmpMsgRec* record, bool& refused);
    // With the mailbox lock held: a free slot marked used, or -1.
    int TakeSlot();
    // The server took the slot's message: on disk before anything else, so
    // that a restart never sends it again.
    void MarkDelivered(int slot, int kind, int type, int interface, uint32_t sender);
    void QueueReceipt(uint32_t peer, const std::string& line);
    // The slot table beside the mailbox files, so that a message taken over
    // outlives a restart; Restore keeps what can still be sent and reports
    // the rest to its creators as failed.
    void SaveSlots();
    void RestoreSlots();
    // Waits for a wake-up or the deadline: 0 woken, -2 deadline.
    int WaitForWake();

    Snc* configuration_ = nullptr;
    Addm* discovery_ = nullptr;
    std::mutex mailbox_lock_;  // the slots and the choice of a free one
    OmfMsgRec mailbox_[kSlots] = {};
    uint32_t reserved_by_[kSlots] = {};  // the slave whose message it is; 0: this unit's
    bool delivered_[kSlots] = {};        // the server took it; only its receipt is left
    std::atomic<int> wait_period_{0};
    std::atomic<int> state_{0};
    std::atomic<uint8_t> dispatcher_stop_{1};
    std::atomic<uint8_t> stopped_{0};
    std::atomic<uint8_t> running_{0};
    std::atomic<bool> wake_{false};
    SingleEvent event_;
    bool event_made_ = false;
    std::mutex save_lock_;  // one writer of the slot table at a time, in order
    ConnectionLimit connections_{16, 4};
    RefusalTrace refusals_;
    // Delivers one receipt: true once the slave read it and closed.
    static bool DeliverReceipt(uint32_t peer, const std::string& line);
    ReceiptQueue receipts_{"mbox/receipts"};
    std::mutex receipt_lock_;  // the sender's wake-ups and stop
    std::condition_variable receipt_wake_;
    bool receipt_stop_ = true;     // under receipt_lock_
    bool receipt_sender_ = false;  // a sender thread runs; under receipt_lock_
};

static_assert(sizeof(Omf::OmfTmpMsgRec) == 716, "message record layout");
static_assert(offsetof(Omf::OmfTmpMsgRec, oldAlarms) == 12, "message record layout");
static_assert(offsetof(Omf::OmfTmpMsgRec, newAlarms) == 296, "message record layout");
static_assert(offsetof(Omf::OmfTmpMsgRec, analog) == 580, "message record layout");
static_assert(sizeof(Omf::OmfMsgRec) == 36, "mailbox slot layout");

// The forwarding service of the program's manager, or null.
Omf* OmfService();
