// Signal settings of the whole process, made by start-up before any thread
// starts so that every thread inherits them.
#pragma once

// A write to a peer that has gone (a socket, a TLS session, a pipe to a
// started program) fails with EPIPE instead of ending the process.
void IgnoreBrokenPipe();
