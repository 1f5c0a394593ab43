// An outgoing TCP connection that gives up after a bounded wait.
#pragma once
#include <cstdint>

// A connected non-blocking socket to address:port (network order address),
// or -1 when the address is unset or the peer does not answer within wait_ms.
int ConnectWithin(uint32_t address, uint16_t port, int wait_ms);
