// The receipts a master owes its slaves: one queue per slave, served in
// turn, kept on disk beside the mailbox so that a restart loses none, and
// bounded in number, in attempts and in age so that a slave that never comes
// back costs nothing for good.
#pragma once
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>

class ReceiptQueue {
public:
    struct Receipt {
        uint32_t peer = 0;     // network order
        int64_t queued = 0;    // calendar time it was queued
        int tries = 0;         // failed deliveries so far
        uint64_t id = 0;       // this run's name for it
        std::string line;      // without its line end
    };
    static constexpr size_t kPerSlave = 32;
    static constexpr int kTries = 240;
    static constexpr int64_t kMaxAge = 2 * 3600;

    explicit ReceiptQueue(std::string path) : path_(std::move(path)) {}

    // Queues one receipt and writes the queue out; a slave's oldest is
    // dropped, with a trace, when its queue is full. False when the queue
    // could not be written.
    bool Add(uint32_t peer, const std::string& line, int64_t now);
    // Whether an equal receipt for the peer is already waiting.
    bool Holds(uint32_t peer, const std::string& line);
    // The next receipt due, the slaves taken in turn, each slave's oldest
    // first; false when none is due at now_ms.
    bool Next(uint64_t now_ms, Receipt& out);
    // The slave took it: gone from the queue and the disk.
    void Delivered(uint64_t id);
    // The slave did not take it: its queue waits retry_ms; a receipt past
    // its attempts or its age is dropped with a trace.
    void Failed(uint64_t id, uint64_t now_ms, uint64_t retry_ms, int64_t now);
    size_t Size();
    // The queue as the disk holds it; lines that do not parse are traced
    // and left out.
    void Load(int64_t now);
    void Clear();

private:
    bool Save();
    std::string Text();

    std::string path_;
    std::mutex lock_;  // the queues
    std::mutex save_lock_;  // one writer of the file at a time, in order
    std::map<uint32_t, std::deque<Receipt>> queues_;
    std::map<uint32_t, uint64_t> due_ms_;  // a slave's queue waits until then after a failure
    uint32_t last_served_ = 0;
    uint64_t next_id_ = 1;
};
