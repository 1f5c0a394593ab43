#include "net/object.h"

#include <sys/stat.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/delete_file.h"

// The services' threads are detached and may still trace while the process
// exits, after the static objects are gone: this lock is never destroyed.
CritSec& Object::cs = *new CritSec;
char Object::buffer[1024];
const char* Object::log_name = "debug.log";

namespace {
constexpr int kLogLimit = 10240;
}

void Object::Trace(int level, const char* format, ...) {
    CritLock lock(cs);
    va_list ap;
    va_start(ap, format);
    vsnprintf(buffer, sizeof buffer, format ? format : "", ap);
    va_end(ap);
    if (level != 0) {
        if (FileSize(log_name) >= kLogLimit) {
            // The last part is kept beside the new one: a flood of lines
            // never erases the ones just before it.
            std::string older = std::string(log_name) + ".1";
            puts("debug log exceeded 10k limit, its last part kept in debug.log.1");
            if (rename(log_name, older.c_str()) != 0) delete_file(log_name);
        }
        if (FILE* f = fopen(log_name, "ae")) {
            fputs(buffer, f);
            fputs("\r\n", f);
            fclose(f);
        }
    }
    puts(buffer);
}

int Object::FileSize(const char* path) {
    struct stat st;
    if (!path || stat(path, &st) != 0) return 0;
    return static_cast<int>(st.st_size);
}

bool Tokenize::Set(char* text, const char* separators) {
    text_ = text;
    seps_ = separators;
    pos_ = text;
    token_ = nullptr;
    started_ = false;
    return text && separators;
}

bool Tokenize::SetPat(const char* separators) {
    if (!separators) return false;
    seps_ = separators;
    return true;
}

char* Tokenize::take() {
    if (!pos_ || !seps_) return token_ = nullptr;
    pos_ += strspn(pos_, seps_);
    if (*pos_ == '\0') {
        pos_ = nullptr;
        return token_ = nullptr;
    }
    token_ = pos_;
    pos_ += strcspn(pos_, seps_);
    if (*pos_ != '\0') *pos_++ = '\0';
    return token_;
}

char* Tokenize::First() {
    if (!started_) {
        started_ = true;
        take();
    }
    return token_;
}

char* Tokenize::Next() {
    if (token_) take();
    return token_;
}
