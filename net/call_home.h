// The call-home client and the ping listener: after a dial-out the unit
// tells the call-home server ([Communications] VarotekWebIP, TCP 44965) the
// address and web port it now has; a connection to the ping listener makes
// it call home again.
#pragma once
#include <atomic>
#include <string>

// One request; true only for a request with the phone number whose reply
// holds "ACK".
bool CallHome(bool with_phone);
// The ping listener thread's body; returns only when it cannot listen.
void ListenForPing();
// Swaps the 4-bit halves of every byte from the seventh to the NUL.
char* nibble_swap_encode(char* text);
// The phone part of the request from the stored phone number.
std::string CallHomePhone(const char* stored);

// Ports and waits (tests use their own). A listener ends when ping_port
// changes; ping_listeners counts the running ones.
extern std::atomic<int> call_home_port;
extern std::atomic<int> ping_port;
extern std::atomic<int> call_home_reply_wait_ms;
extern std::atomic<int> ping_listeners;
// A ping starts a call-home at most once per this many seconds.
extern int ping_min_interval;
