// A byte ring of 512 slots holding at most 511 bytes, exported for the
// plug-ins. It does not lock: a queue shared by two threads needs the
// caller's lock.
#pragma once
#include <cstdint>

struct QUEUE {
    int32_t write;
    int32_t read;
    uint8_t data[512];
};

int queue_init(QUEUE* q);
int queue_status(QUEUE* q);
int queue_insert(QUEUE* q, int value);
int queue_extract(QUEUE* q);
int queue_peek(QUEUE* q);
bool queue_full(QUEUE* q);
bool queue_empty(QUEUE* q);
