// The log writer: one thread that writes every log's records to the flash,
// in the order they were handed over. Whoever makes a record (the scan, a
// relay change, a login, a mail result) only queues it, so no one waits for
// a flush. The queue is bounded: when it is full the record is dropped,
// traced and counted, never waited for. A power cut loses at most the records
// still queued; a record being written is whole or absent (see CLog::Write).
#pragma once
#include <cstddef>
#include <functional>

namespace LogWriter {

constexpr size_t kCapacity = 512;

// Queues a job for the writer thread; false (traced, counted) when the queue
// is full.
bool Post(std::function<void()> job);
// Waits until every job queued before the call has run, at most timeoutMs
// (below 0: for as long as it takes). True when they all have.
bool Flush(long timeoutMs = -1);
// Records dropped on a full queue since the start.
unsigned long Dropped();
// Jobs waiting or in hand.
size_t Queued();

// Test seam: holds the writer before its next job, so a test can fill the queue.
void Hold(bool on);

}  // namespace LogWriter
