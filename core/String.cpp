/*
 * Implements a string that owns a heap buffer and tells an absent text (null pointer) from an
 * empty one. capacity counts bytes including the terminator, and zero means that no buffer is
 * owned, which is what every release of memory checks. Growth goes through replaceBuffer, which
 * allocates an exact fit, so repeated appends allocate repeatedly. Allocation does not throw: a
 * constructor that gets no memory leaves the string absent, while a failed change leaves the old
 * text in place.
 */
#include "core/String.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

char String::nul_ch = '\0';

namespace {
char* allocChars(size_t n) { return new (std::nothrow) char[n]; }
}  // namespace

void String::setAbsent() {
    if (capacity) delete[] text;
    text = nullptr;
    length = 0;
    capacity = 0;
}

// Overwrites the members without releasing anything, so call it only on a string that owns no
// buffer. A null src with n above 0 reserves n + 1 bytes and sets length to n although the text is
// still empty; the caller must then fill the buffer or correct length, as concat and formatNumber
// do.
void String::init(char const* src, int n) {
    length = n;
    if (!src && n == 0) {
        text = nullptr;
        capacity = 0;
        return;
    }
    text = allocChars(static_cast<size_t>(n) + 1);
    if (!text) {
        length = 0;
        capacity = 0;
        return;
    }
    capacity = n + 1;
    if (src) {
        memcpy(text, src, static_cast<size_t>(n));
        text[n] = '\0';
    } else {
        text[0] = '\0';
    }
}

// Room for `needed` characters in a buffer of exactly needed + 1 bytes.
// On allocation failure the string keeps its old buffer and text.
bool String::replaceBuffer(int needed) {
    // needed must be at least length, because the copy takes the whole old text and its
    // terminator.
    char* fresh = allocChars(static_cast<size_t>(needed) + 1);
    if (!fresh) return false;
    if (text) memcpy(fresh, text, static_cast<size_t>(length) + 1);
    else fresh[0] = '\0';
    if (capacity) delete[] text;
    text = fresh;
    capacity = needed + 1;
    return true;
}

void String::grow(unsigned int n) {
    // Never below the current text, or the copy would overrun.
    if (n < static_cast<unsigned int>(length)) n = static_cast<unsigned int>(length);
    replaceBuffer(static_cast<int>(n));
}

void String::formatNumber(int reserve, const char* fmt, ...) {
    init(nullptr, reserve);
    if (!text) return;
    va_list ap;
    va_start(ap, fmt);
    // vsnprintf returns the length it wanted, not what it wrote. The largest float needs 46
    // characters with %f, but the 31 reserved hold only 31, so length must be clamped.
    int n = vsnprintf(text, static_cast<size_t>(capacity), fmt, ap);
    va_end(ap);
    if (n < 0) n = 0;
    if (n >= capacity) n = capacity - 1;  // cut to the reserved buffer
    length = n;
}

String::String() { init("", 0); }
String::String(char const* s) { init(s, s ? static_cast<int>(strlen(s)) : 0); }
String::String(char const* s, unsigned int n) {
    if (!s) { init(nullptr, 0); return; }
    // strnlen stops after n characters, so s needs no terminator within them.
    init(s, static_cast<int>(strnlen(s, n)));
}
// The copy keeps the difference between absent and empty: an empty source still gets a one-byte
// buffer.
String::String(String const& o) { init(o.text, o.text ? o.length : 0); }
String::String(char c) { init(&c, 1); }
String::String(int v) { formatNumber(15, "%d", v); }
String::String(unsigned int v) { formatNumber(15, "%u", v); }
String::String(long v) { formatNumber(15, "%ld", v); }
String::String(float v) { formatNumber(31, "%f", static_cast<double>(v)); }
String::String(float v, int decimals) { formatNumber(31, "%.*f", decimals, static_cast<double>(v)); }
String::~String() {
    if (capacity) delete[] text;
}

String& String::operator=(String const& o) {
    if (this == &o) return *this;
    if (!o.text) { setAbsent(); return *this; }
    return *this = o.text;
}

String& String::operator=(char const* s) {
    if (!s) { setAbsent(); return *this; }
    int n = static_cast<int>(strlen(s));
    if (text == s) return *this;
    if (n >= capacity) {
        char* fresh = allocChars(static_cast<size_t>(n) + 1);
        if (!fresh) return *this;
        memcpy(fresh, s, static_cast<size_t>(n) + 1);
        if (capacity) delete[] text;
        text = fresh;
        capacity = n + 1;
    } else {
        // s may point into this string's own text, for example at its tail, so the ranges can
        // overlap.
        memmove(text, s, static_cast<size_t>(n) + 1);
    }
    length = n;
    return *this;
}

String& String::operator=(char c) {
    if (capacity < 2) {
        char* fresh = allocChars(2);
        if (!fresh) return *this;
        if (capacity) delete[] text;
        text = fresh;
        capacity = 2;
    }
    text[0] = c;
    text[1] = '\0';
    // Assigning a NUL character gives an empty string, not a text of length 1.
    length = c ? 1 : 0;
    return *this;
}

String& String::operator+=(String const& o) {
    if (!o.text || o.length == 0) return *this;
    if (this == &o) { String copy(o); return *this += copy; }
    return *this += o.text;
}

String& String::operator+=(char const* s) {
    if (!s) return *this;
    int n = static_cast<int>(strlen(s));
    // Growing would free the buffer that s points into, and even without growth the copy would
    // overwrite the terminator of its own source. If the temporary copy gets no memory, nothing is
    // appended.
    if (text && s >= text && s < text + capacity) {  // appending part of itself
        String copy(s);
        return *this += copy.text ? copy.text : "";
    }
    // The comparison leaves room for the terminator: 3 characters in 4 bytes plus 2 more gives 5
    // >= 4, so a 6-byte buffer is allocated.
    if (length + n >= capacity) {
        if (!replaceBuffer(length + n)) return *this;
    }
    memcpy(text + length, s, static_cast<size_t>(n) + 1);
    length += n;
    return *this;
}

String& String::operator+=(char c) {
    if (length + 1 >= capacity) {
        if (!replaceBuffer(length + 1)) return *this;
    }
    text[length] = c;
    text[length + 1] = '\0';
    if (c) ++length;
    return *this;
}

namespace {
String concat(const char* a, int alen, const char* b, int blen) {
    String r(nullptr);
    if (!a && !b) return r;
    // r was built from a null pointer and owns nothing, so init leaks no buffer here.
    r.init(nullptr, alen + blen);
    if (!r.text) return r;
    if (alen) memcpy(r.text, a, static_cast<size_t>(alen));
    if (blen) memcpy(r.text + alen, b, static_cast<size_t>(blen));
    r.text[alen + blen] = '\0';
    return r;
}
}  // namespace

String String::operator+(String const& o) const {
    return concat(text, text ? length : 0, o.text, o.text ? o.length : 0);
}
String String::operator+(char const* s) const {
    return concat(text, text ? length : 0, s, s ? static_cast<int>(strlen(s)) : 0);
}
String String::operator+(char c) const {
    char one[2] = {c, '\0'};
    return concat(text ? text : "", text ? length : 0, one, c ? 1 : 0);
}
String operator+(char const* s, String const& str) {
    return concat(s, s ? static_cast<int>(strlen(s)) : 0, str.text, str.text ? str.length : 0);
}

bool String::operator==(String const& o) const {
    if (this == &o) return true;
    // An absent string equals only itself: two separate absent strings compare unequal, and so do
    // an absent and an empty one.
    if (length != o.length || !text || !o.text) return false;
    return strcmp(text, o.text) == 0;
}
bool String::operator==(char const* s) const {
    if (!s || !text) return false;
    if (static_cast<int>(strlen(s)) != length) return false;
    return strcmp(text, s) == 0;
}

int String::indexof(char c) const { return indexof(c, 0); }
int String::indexof(char c, int start) const {
    // start may equal length, which finds nothing. NUL is refused because strchr would report the
    // terminator as a match.
    if (!text || c == '\0' || start < 0 || start > length) return -1;
    const char* p = strchr(text + start, c);
    return p ? static_cast<int>(p - text) : -1;
}
int String::lastindexof(char c) const {
    if (!text || c == '\0') return -1;
    const char* p = strrchr(text, c);
    return p ? static_cast<int>(p - text) : -1;
}
int String::indexof(char const* s) const {
    if (!text || !s) return -1;
    const char* p = strstr(text, s);
    return p ? static_cast<int>(p - text) : -1;
}
bool String::contains(char c) const {
    if (!text) return false;
    // Unlike indexof, this counts the terminator, so a present string contains NUL.
    if (c == '\0') return true;
    return strchr(text, c) != nullptr;
}
bool String::contains(char const* s) const {
    if (!text || !s) return false;
    return strstr(text, s) != nullptr;
}
char& String::operator[](int i) const {
    if (!text) return nul_ch;
    if (i < 0 || i >= length) {
        printf("invalid index [%d] on string object @0x%08X, (range 0..%d)\n", i,
               static_cast<unsigned>(reinterpret_cast<uintptr_t>(this)), length);
        // The shared character is reset first, so that a value written through an earlier bad
        // index is not read back. An index equal to length is refused as well.
        nul_ch = '\0';
        return nul_ch;
    }
    return text[i];
}

// Fills on the left and never shortens: "7" padded to 3 with '0' shifts by 2 and becomes "007".
void String::pad(int n, char fill) {
    if (length >= n) return;
    if (capacity < n + 1 && !replaceBuffer(n)) return;
    int shift = n - length;
    memmove(text + shift, text, static_cast<size_t>(length));
    memset(text, fill, static_cast<size_t>(shift));
    text[n] = '\0';
    length = n;
}

void String::padright(int n, char fill) {
    if (length >= n) return;
    if (capacity < n + 1 && !replaceBuffer(n)) return;
    memset(text + length, fill, static_cast<size_t>(n - length));
    text[n] = '\0';
    length = n;
}

// Strips only spaces at the front but spaces and tabs at the end, in place and without changing
// capacity.
void String::trim_white() {
    if (!text || length == 0) return;
    int start = 0;
    while (start < length && text[start] == ' ') ++start;
    int end = length;
    while (end > start && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
    int n = end - start;
    memmove(text, text + start, static_cast<size_t>(n));
    text[n] = '\0';
    length = n;
}

void String::del(int pos, int count) {
    if (!text) return;
    if (pos < 0 || pos > length) {
        printf("invalid position [%d] on string object of length %d\n", pos, length);
        return;
    }
    if (count < 0 || count > length) {
        printf("invalid length [%d] on string object of length %d\n", count, length);
        return;
    }
    // A count that runs past the end is cut to the tail: del(3, 4) on "abcdef" removes 3
    // characters and leaves "abc".
    if (pos + count > length) count = length - pos;
    memmove(text + pos, text + pos + count, static_cast<size_t>(length - pos - count) + 1);
    length -= count;
}

void String::del(char c) {
    int i = indexof(c);
    if (i >= 0) del(i, 1);
}
void String::del(char const* s) {
    if (!s || !text || !*s) return;
    int i = indexof(s);
    if (i >= 0) del(i, static_cast<int>(strlen(s)));
}
void String::del(String const& s) {
    if (!s.text) return;
    // The copy keeps the search text intact while this string changes, even when s is this string
    // itself.
    String copy(s);
    del(copy.text);
}
void String::delall(char c) {
    if (!text || c == '\0') return;
    // The write index never passes the read index, so the text can be squeezed in place.
    int w = 0;
    for (int r = 0; r < length; ++r)
        if (text[r] != c) text[w++] = text[r];
    text[w] = '\0';
    length = w;
}
void String::compact() {
    // An exact fit has nothing to give back. If allocation fails, the larger buffer simply stays.
    if (!text || capacity <= length + 1) return;
    char* fresh = allocChars(static_cast<size_t>(length) + 1);
    if (!fresh) return;
    memcpy(fresh, text, static_cast<size_t>(length) + 1);
    delete[] text;
    text = fresh;
    capacity = length + 1;
}
