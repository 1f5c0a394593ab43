/*
 * Formats one trace line in a stack buffer, then writes it to stdout or copies it to the caller.
 * build walks the format itself, hands numeric conversions to snprintf one at a time and adds each
 * piece to a Line, which holds the length within its limit. Calls share no buffer, so threads can
 * format at the same time.
 */
#include "core/trace.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Leaves room in the 512 bytes for the closing NUL, or for the newline Trace puts in its place.
constexpr int kLineMax = 510;

struct Line {
    char buf[512];
    int len = 0;

    void append(const char* piece, int n) {
        if (n > kLineMax) {  // a piece that can never fit: keep its tail
            piece += n - kLineMax;
            n = kLineMax;
        }
        // The text gathered so far is dropped, not the new piece: at len 505, a piece of 10 leaves
        // a line of 10 characters.
        if (len + n > kLineMax) len = 0;  // start again with this piece
        memcpy(buf + len, piece, static_cast<size_t>(n));
        len += n;
        buf[len] = '\0';
    }
};

bool isFlagChar(char c) { return c == '#' || c == '+' || c == '-' || c == '.' || (c >= '0' && c <= '9'); }

void build(Line& line, int level, const char* format, va_list ap) {
    line.len = 0;
    line.buf[0] = '\0';
    line.append(level == 1 ? "E: " : level == 2 ? "S: " : "I: ", 3);
    if (!format) return;
    const char* p = format;
    while (*p) {
        if (*p != '%') {
            line.append(p, 1);
            ++p;
            continue;
        }
        // Collect the conversion up to its letter.
        char cvt[32];
        int sl = 0;
        int longs = 0;
        cvt[sl++] = *p++;
        while (*p && (isFlagChar(*p) || *p == 'h' || *p == 'l')) {
            if (*p == 'l') ++longs;
            // Collecting stops at 28 characters, so the conversion letter and the NUL still fit in
            // cvt.
            if (sl < 28) cvt[sl++] = *p;
            ++p;
        }
        char conv = *p;
        if (!conv) {  // a lone % at the end
            cvt[sl] = '\0';
            line.append(cvt, sl);
            break;
        }
        ++p;
        char piece[32];
        int n = 0;
        // The end of the text has to be handled before this test, because strchr also finds the
        // NUL that closes its list.
        if (strchr("cdiouxXC", conv)) {
            // Rebuild the conversion for the C library with our length letters.
            char fmt[40];
            int fl = 0;
            // h is dropped because a short arrives as an int in variable arguments; l is counted
            // and put back, so va_arg reads the width that was passed.
            for (int i = 0; i < sl; ++i)
                if (cvt[i] != 'l' && cvt[i] != 'h') fmt[fl++] = cvt[i];
            if (longs >= 2) { fmt[fl++] = 'l'; fmt[fl++] = 'l'; }
            else if (longs == 1) fmt[fl++] = 'l';
            fmt[fl++] = conv == 'C' ? 'c' : conv;
            fmt[fl] = '\0';
            if (longs >= 2) n = snprintf(piece, sizeof piece, fmt, va_arg(ap, long long));
            else if (longs == 1) n = snprintf(piece, sizeof piece, fmt, va_arg(ap, long));
            else n = snprintf(piece, sizeof piece, fmt, va_arg(ap, int));
        } else if (strchr("eEfgG", conv)) {
            char fmt[40];
            int fl = 0;
            for (int i = 0; i < sl; ++i)
                if (cvt[i] != 'l' && cvt[i] != 'h') fmt[fl++] = cvt[i];
            fmt[fl++] = conv;
            fmt[fl] = '\0';
            n = snprintf(piece, sizeof piece, fmt, va_arg(ap, double));
        } else if (conv == 's' || conv == 'S') {
            const char* s = va_arg(ap, const char*);
            if (!s) s = "(null)";
            line.append(s, static_cast<int>(strlen(s)));
            continue;
        } else {
            cvt[sl++] = conv;
            cvt[sl] = '\0';
            line.append(cvt, sl);
            continue;
        }
        if (n < 0) n = 0;
        // snprintf returns the length it wanted: %40d gives 40, but piece holds 31 characters.
        if (n > static_cast<int>(sizeof piece) - 1) n = sizeof piece - 1;
        line.append(piece, n);
    }
}

}  // namespace

void Trace(int level, char const* format, ...) {
    Line line;
    va_list ap;
    va_start(ap, format);
    build(line, level, format, ap);
    va_end(ap);
    line.buf[line.len] = '\n';
    fwrite(line.buf, 1, static_cast<size_t>(line.len) + 1, stdout);
    fflush(stdout);
}

void TraceFormat(char* out, int level, char const* format, ...) {
    Line line;
    va_list ap;
    va_start(ap, format);
    build(line, level, format, ap);
    va_end(ap);
    memcpy(out, line.buf, static_cast<size_t>(line.len) + 1);
}
