// Console trace: one line of at most 510 characters per call, prefixed
// "E: " (level 1), "S: " (level 2) or "I: " (any other level).
#pragma once

void Trace(int level, char const* format, ...) __attribute__((format(printf, 2, 3)));

// Builds the line Trace would print (without the newline) into out (512 bytes).
void TraceFormat(char* out, int level, char const* format, ...);
