/*
 * Ring buffer whose indexes are brought into range on each use. Equal indexes mean empty, so one
 * slot stays unused to tell a full ring from an empty one.
 */
#include "core/byte_queue.h"

namespace {
constexpr int kSlots = 512;

// Indexes come from memory that callers own: keep a damaged one in range.
int slot(int32_t i) { return ((i % kSlots) + kSlots) % kSlots; }
}  // namespace

int queue_init(QUEUE* q) {
    q->write = 0;
    q->read = 0;
    return 0;
}

int queue_status(QUEUE* q) {
    int n = slot(q->write) - slot(q->read);
    // With write at 3 and read at 510, n is -507, and adding 512 gives 5 bytes.
    return n < 0 ? n + kSlots : n;
}

int queue_insert(QUEUE* q, int value) {
    if (queue_status(q) == kSlots - 1) return -1;
    int w = slot(q->write);
    q->data[w] = static_cast<uint8_t>(value);
    q->write = w == kSlots - 1 ? 0 : w + 1;
    return 0;
}

int queue_peek(QUEUE* q) {
    if (queue_status(q) == 0) return -1;
    return q->data[slot(q->read)];
}

int queue_extract(QUEUE* q) {
    int v = queue_peek(q);
    // Stored bytes read back as 0 to 255, so only an empty queue is negative.
    if (v < 0) return -1;
    int r = slot(q->read);
    q->read = r == kSlots - 1 ? 0 : r + 1;
    return v;
}

bool queue_full(QUEUE* q) { return queue_status(q) == kSlots - 1; }
bool queue_empty(QUEUE* q) { return queue_status(q) == 0; }
