// The PPP side's link-down signal (SIGUSR2). It is blocked in every thread
// and taken by one waiting thread, so no system call of another thread is
// cut short by it and nothing runs inside a signal handler.
#pragma once
#include <sys/types.h>

#include <atomic>
#include <string>

extern std::atomic<unsigned char> ppp_down;

// Called by main before any thread starts; threads inherit the mask.
void BlockLinkDownSignal();
// Starts the one thread that takes the signal (once per process).
void StartLinkDownWatch();
// A sender whose signal counts: this program, or a pppd (or a script pppd
// started) run by root or by this program's user.
bool LinkDownSenderTrusted(pid_t sender, uid_t sender_uid);
// The short name of a process as the system shows it ("" when gone).
std::string ProcessName(pid_t pid);
