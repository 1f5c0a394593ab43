/*
 * Holds receipts per peer in memory and mirrors them in a file, so that they outlast a restart.
 * Add appends, Next hands out a copy of the first receipt of the next peer in turn, and the caller
 * reports back with the receipt's id through Delivered, which removes it, or Failed, which
 * postpones the peer. lock_ guards the maps and must be released before Save is called, because
 * Save takes it again through Text while it holds save_lock_.
 */
#include "net/receipt_queue.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/replace_file.h"
#include "net/object.h"

namespace {
constexpr size_t kMaxLine = 512;

std::string Address(uint32_t peer) { return inet_ntoa(in_addr{peer}); }
}  // namespace

bool ReceiptQueue::Add(uint32_t peer, const std::string& line, int64_t now) {
    {
        std::lock_guard<std::mutex> lock(lock_);
        std::deque<Receipt>& q = queues_[peer];
        // A full queue gives up its oldest receipt, so the new one is taken in any case. The
        // result tells only whether the file was written.
        if (q.size() >= kPerSlave) {
            Object::Trace(1, "Receipt queue of %s full, dropped: %s", Address(peer).c_str(), q.front().line.c_str());
            q.pop_front();
        }
        q.push_back(Receipt{peer, now, 0, next_id_++, line});
    }
    return Save();
}

bool ReceiptQueue::Holds(uint32_t peer, const std::string& line) {
    std::lock_guard<std::mutex> lock(lock_);
    auto it = queues_.find(peer);
    if (it == queues_.end()) return false;
    for (const Receipt& r : it->second)
        if (r.line == line) return true;
    return false;
}

bool ReceiptQueue::Next(uint64_t now_ms, Receipt& out) {
    std::lock_guard<std::mutex> lock(lock_);
    if (queues_.empty()) return false;
    // The slave after the one served last, round the ring.
    auto start = queues_.upper_bound(last_served_);
    // With peers 10, 20 and 30 and 20 served last, the search goes 30, 10, 20. Peers whose retry
    // time has not come are passed over, so one that does not answer holds up nobody else.
    for (size_t n = 0; n < queues_.size(); ++n, ++start) {
        if (start == queues_.end()) start = queues_.begin();
        auto due = due_ms_.find(start->first);
        if (start->second.empty() || (due != due_ms_.end() && due->second > now_ms)) continue;
        last_served_ = start->first;
        out = start->second.front();
        return true;
    }
    return false;
}

void ReceiptQueue::Delivered(uint64_t id) {
    {
        std::lock_guard<std::mutex> lock(lock_);
        for (auto it = queues_.begin(); it != queues_.end(); ++it) {
            std::deque<Receipt>& q = it->second;
            for (auto r = q.begin(); r != q.end(); ++r)
                if (r->id == id) {
                    q.erase(r);
                    break;
                }
            if (q.empty()) {
                // The retry time goes with the emptied queue, so a later receipt for this peer is
                // not held back by it. Erasing the queue ends the iterator's validity, hence the
                // break.
                due_ms_.erase(it->first);
                queues_.erase(it);
                break;
            }
        }
    }
    Save();
}

void ReceiptQueue::Failed(uint64_t id, uint64_t now_ms, uint64_t retry_ms, int64_t now) {
    bool write = false;
    {
        std::lock_guard<std::mutex> lock(lock_);
        for (auto& [peer, q] : queues_) {
            bool found = false;
            for (Receipt& r : q)
                if (r.id == id) {
                    ++r.tries;
                    found = true;
                    // The attempts are counted on disk too, so that restarts
                    // never keep a receipt for ever; every tenth is enough
                    // for that and spares the flash.
                    write = r.tries == 1 || r.tries % 10 == 0;
                }
            if (!found) continue;
            // The wait applies to the whole peer, and the loop below checks each of its receipts
            // for age, not just the one that failed.
            due_ms_[peer] = now_ms + retry_ms;
            for (auto r = q.begin(); r != q.end();) {
                if (r->tries >= kTries || now - r->queued > kMaxAge) {
                    Object::Trace(1, "Receipt dropped, %s did not take it in %d attempts: %s", Address(peer).c_str(),
                                  r->tries, r->line.c_str());
                    r = q.erase(r);
                    write = true;
                } else {
                    ++r;
                }
            }
            break;
        }
        for (auto it = queues_.begin(); it != queues_.end();)
            it = it->second.empty() ? queues_.erase(it) : std::next(it);
    }
    if (write) Save();
}

size_t ReceiptQueue::Size() {
    std::lock_guard<std::mutex> lock(lock_);
    size_t n = 0;
    for (auto& [peer, q] : queues_) n += q.size();
    return n;
}

void ReceiptQueue::Clear() {
    std::lock_guard<std::mutex> lock(lock_);
    queues_.clear();
    due_ms_.clear();
}

std::string ReceiptQueue::Text() {
    std::string text;
    std::lock_guard<std::mutex> lock(lock_);
    for (auto& [peer, q] : queues_)
        for (const Receipt& r : q) {
            char head[64];
            snprintf(head, sizeof head, "%u %" PRId64 " %d ", peer, r.queued, r.tries);
            text += head + r.line + "\n";
        }
    return text;
}

bool ReceiptQueue::Save() {
    // Held over both the snapshot and the write; otherwise an older snapshot could be written over
    // a newer one.
    std::lock_guard<std::mutex> order(save_lock_);
    if (ReplaceFile(path_, Text(), 0600)) return true;
    Object::Trace(1, "The receipt queue could not be written");
    return false;
}

void ReceiptQueue::Load(int64_t now) {
    Clear();
    FILE* f = fopen(path_.c_str(), "re");
    if (!f) return;
    char text[kMaxLine + 64];
    size_t kept = 0;
    while (fgets(text, sizeof text, f)) {
        char* end = nullptr;
        unsigned long long peer = strtoull(text, &end, 10);
        // Each field is read only when a space ended the one before; a failure leaves -1 or a null
        // line, which the check below rejects. "16777343 1700000000 2 MSRC x" gives two tries and
        // the line "MSRC x".
        long long queued = end && *end == ' ' ? strtoll(end + 1, &end, 10) : -1;
        long tries = end && *end == ' ' ? strtol(end + 1, &end, 10) : -1;
        char* line = end && *end == ' ' ? end + 1 : nullptr;
        if (line) line[strcspn(line, "\r\n")] = '\0';
        if (!line || peer == 0 || peer >= 0xffffffffULL || queued < 0 || tries < 0 || strncmp(line, "MSRC ", 5) != 0) {
            Object::Trace(1, "Receipt queue: line ignored: %s", text);
            continue;
        }
        std::lock_guard<std::mutex> lock(lock_);
        std::deque<Receipt>& q = queues_[static_cast<uint32_t>(peer)];
        // The tries and the queuing time come from the file, so both limits hold across restarts.
        if (q.size() >= kPerSlave || tries >= kTries || now - queued > kMaxAge) {
            Object::Trace(1, "Receipt dropped, %s did not take it: %s", Address(static_cast<uint32_t>(peer)).c_str(), line);
            // The lookup above created the queue if there was none, and an empty one is not left
            // behind.
            if (q.empty()) queues_.erase(static_cast<uint32_t>(peer));
            continue;
        }
        // Ids are not in the file, so each receipt gets a new one.
        q.push_back(Receipt{static_cast<uint32_t>(peer), queued, static_cast<int>(tries), next_id_++, line});
        ++kept;
    }
    fclose(f);
    if (kept) Object::Trace(0, "%zu receipts kept from before the restart\n", kept);
}
