// The root of the sub-network services: the shared trace (console, and
// debug.log for non-zero levels) and the tokenizer of their line protocols.
#pragma once
#include "core/critsec.h"

class Object {
public:
    static void Trace(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
    static int FileSize(const char* path);

    // Never destroyed: detached service threads may still trace while the
    // program's static objects go at exit.
    static CritSec& cs;
    static char buffer[1024];
    static const char* log_name;
};

// Splits a text in place; one object per parse, so any thread may use one.
class Tokenize {
public:
    bool Set(char* text, const char* separators);
    bool SetPat(const char* separators);
    char* First();
    char* Next();

private:
    char* take();

    char* text_ = nullptr;
    const char* seps_ = nullptr;
    char* token_ = nullptr;
    char* pos_ = nullptr;
    bool started_ = false;
};
