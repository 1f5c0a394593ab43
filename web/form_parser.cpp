/*
 * Moves the fields of a POSTed form behind any query the request already has, so that one
 * name=value text holds both. A URL-encoded body is appended as it stands. A multipart body is
 * first split by a state machine into a linked list of parts, then the list is joined into the
 * query and the file's raw bytes replace the body. The REQ_INPUTS record owns the query and the
 * body, so an old one is freed when its replacement is ready, while the parts own their copies
 * until the list is freed.
 */
#include "web/form_parser.h"

#include <strings.h>

#include <cstring>
#include <new>

#include "web/http_text.h"

// On -2 the record still owns its old query and body. On success the body is gone and
// contentLength is 0.
short GetURLEncodedPostInfo(REQ_INPUTS* in) {
    size_t n = in->body && in->contentLength > 0 ? static_cast<size_t>(in->contentLength) : 0;
    char* query;
    if (!in->query) {
        query = new (std::nothrow) char[n + 1];
        if (!query) return -2;
        if (n) memcpy(query, in->body, n);
        query[n] = 0;
    } else {
        // Query a=1 and body b=2 give 3 + 3 + 2 = 8: both texts, one byte between them and the
        // terminator.
        unsigned long size = strlen(in->query) + n + 2;
        query = BuildNewQueryString(in->query, &size, in->body != nullptr);
        if (!query) return -2;
        size_t at = strlen(query);
        // size went to the call by address, so the copy is bounded by its present value: the room
        // behind the text already there, less the terminator.
        size_t copy = n < size - 1 - at ? n : size - 1 - at;
        if (copy) memcpy(query + at, in->body, copy);  // a query without a body has none
        query[at + copy] = 0;
        delete[] in->query;
    }
    in->query = query;
    delete[] in->body;
    in->body = nullptr;
    in->contentLength = 0;
    return 0;
}

namespace {
// Name and value are URL-encoded and terminated. data is raw and may hold NUL bytes, so only
// dataLength tells its size; it stays null for a plain field or an empty file. The part owns its
// four buffers.
struct MultipartPart {
    char* name;
    char* value;
    MultipartPart* next;
    char* contentType;
    char* data;
    unsigned dataLength;
};

// textSize adds strlen + 1 for every name and value. The extra bytes pay for the = after a name
// and the & or terminator after a value: name a with value bc counts 2 + 3 = 5, the size of a=bc
// with its terminator.
struct MultipartList {
    unsigned long textSize;
    MultipartPart* first;
    MultipartPart* last;
};

void FreePart(MultipartPart* p) {
    delete[] p->name;
    delete[] p->value;
    delete[] p->contentType;
    delete[] p->data;
    delete p;
}

void freeList(MultipartList& list) {
    for (MultipartPart* p = list.first; p;) {
        MultipartPart* next = p->next;
        FreePart(p);
        p = next;
    }
    list.first = list.last = nullptr;
}

// Letters, digits and blanks stay, any other byte becomes % and two hex digits. An & or = inside a
// field therefore cannot split the query: a&b becomes a%26b. The caller owns the new array; null
// means memory is short.
char* UrlEncodeCopy(const char* text, size_t n) {
    static const char hex[] = "0123456789ABCDEF";
    char* s = new (std::nothrow) char[n * 3 + 1];
    if (!s) return nullptr;
    char* to = s;
    for (size_t i = 0; i < n; ++i) {
        // Unsigned, so that a byte from 0x80 up still gives table indexes from 0 to 15.
        unsigned char ch = static_cast<unsigned char>(text[i]);
        if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == ' ') {
            *to++ = static_cast<char>(ch);
        } else {
            *to++ = '%';
            *to++ = hex[ch >> 4];
            *to++ = hex[ch & 15];
        }
    }
    *to = 0;
    return s;
}

// The pattern is two dashes and the rest of the header after boundary=, so boundary=XyZ gives
// --XyZ with length 5, the terminator not counted. On 0 the caller owns the pattern.
short GetBoundary(const char* type, char*& pattern, size_t& length) {
    if (!type || strncasecmp(type, "multipart/form-data;", 20) != 0) return -1;
    const char* b = strstr(type + 20, "boundary=");
    if (!b) return -1;
    b += 9;
    length = strlen(b) + 2;
    pattern = new (std::nothrow) char[length + 1];
    if (!pattern) return -2;
    pattern[0] = pattern[1] = '-';
    memcpy(pattern + 2, b, length - 2 + 1);
    return 0;
}

// The next place in [from, end) where the pattern fits whole; file data
// may hold any byte, NUL included.
const char* FindBoundary(const char* from, const char* end, const char* pattern, size_t length) {
    if (length == 0) return nullptr;
    for (const char* p = from; p + length <= end; ++p) {
        p = static_cast<const char*>(memchr(p, pattern[0], static_cast<size_t>(end - p)));
        // The first byte may turn up too close to the end for the whole pattern; the compare would
        // then read past the buffer.
        if (!p || p + length > end) return nullptr;
        if (memcmp(p, pattern, length) == 0) return p;
    }
    return nullptr;
}

bool startsWith(const char* p, const char* end, const char* text, bool anyCase) {
    size_t n = strlen(text);
    if (static_cast<size_t>(end - p) < n) return false;
    return anyCase ? strncasecmp(p, text, n) == 0 : memcmp(p, text, n) == 0;
}

// The text up to the next CR LF and boundary pattern: its end, or null.
const char* valueEnd(const char* p, const char* end, const char* pattern, size_t length) {
    // A pattern without CR LF before it belongs to the data, and the search goes on one byte
    // later. The distance check keeps at[-2] from reaching back before p; an empty value has its
    // boundary at p + 2 and returns p.
    for (const char* at = FindBoundary(p, end, pattern, length); at; at = FindBoundary(at + 1, end, pattern, length))
        if (at - p >= 2 && at[-2] == '\r' && at[-1] == '\n') return at - 2;
    return nullptr;
}

// State 0 expects a boundary, 1 the disposition header, 2 the field name, 3 and 4 read a plain
// value, 5 to 8 a file, and 9 appends the part and returns to 0. A failing state sets rc, which
// ends the loop and frees whatever was built. On 0 the caller owns the list; the record itself is
// not changed either way.
short ParseMultipartParts(REQ_INPUTS* in, MultipartList& list) {
    char* pattern = nullptr;
    size_t plen = 0;
    short rc = GetBoundary(in->contentType, pattern, plen);
    if (rc != 0) return rc;
    const char* p = in->body;
    const char* end = in->body ? in->body + in->contentLength : nullptr;
    MultipartPart* part = nullptr;
    const char* name = nullptr;
    size_t nameLength = 0;
    bool haveFile = false;
    int state = 0;
    rc = 0;
    auto newPart = [&]() -> bool {
        // The parentheses zero the part, so FreePart can take it while some buffers are still
        // unset.
        part = new (std::nothrow) MultipartPart();
        if (!part) return false;
        part->name = UrlEncodeCopy(name, nameLength);
        if (!part->name) return false;
        list.textSize += strlen(part->name) + 1;
        return true;
    };
    auto setValue = [&](const char* text, size_t n) -> bool {
        part->value = UrlEncodeCopy(text, n);
        if (!part->value) return false;
        list.textSize += strlen(part->value) + 1;
        return true;
    };
    while (rc == 0) {
        switch (state) {
            case 0:
                // p is null when there is no body. The first boundary must stand at the very
                // start; later ones are reached right behind the CR LF that ends a value.
                if (!p || !startsWith(p, end, pattern, false)) {
                    rc = -1;
                    break;
                }
                p += plen;
                // Two dashes after a boundary close the form, and whatever follows them is
                // ignored. No other exit from the loop returns 0.
                if (startsWith(p, end, "--", true)) {
                    delete[] pattern;
                    return 0;
                }
                state = 1;
                break;
            case 1:
                if (!startsWith(p, end, "\r\n", false) ||
                    !startsWith(p + 2, end, "Content-Disposition: form-data; name=\"", true)) {
                    rc = -1;
                    break;
                }
                // 2 for the CR LF and 38 for the header text, its opening quote included.
                p += 2 + 38;
                state = 2;
                break;
            case 2: {
                const char* q = static_cast<const char*>(memchr(p, '"', static_cast<size_t>(end - p)));
                if (!q) {
                    rc = -1;
                    break;
                }
                // Still a pointer into the body without a terminator; newPart makes the encoded
                // copy.
                name = p;
                nameLength = static_cast<size_t>(q - p);
                p = q + 1;
                state = startsWith(p, end, "; ", false) ? 5 : 3;
                break;
            }
            case 3:
                if (!startsWith(p, end, "\r\n\r\n", false)) {
                    rc = -1;
                    break;
                }
                if (!newPart()) {
                    rc = -2;
                    break;
                }
                p += 4;
                state = 4;
                break;
            case 4: {
                const char* v = valueEnd(p, end, pattern, plen);
                if (!v) {
                    rc = -1;
                    break;
                }
                if (!setValue(p, static_cast<size_t>(v - p))) {
                    rc = -2;
                    break;
                }
                p = v + 2;
                state = 9;
                break;
            }
            case 5:
                // A second file is refused before a part is made for it, since the record has just
                // one body to hold the bytes.
                if (haveFile) {
                    rc = -3;
                    break;
                }
                haveFile = true;
                if (!newPart()) {
                    rc = -2;
                    break;
                }
                p += 2;
                state = 6;
                break;
            case 6: {
                if (!startsWith(p, end, "FILENAME=\"", true)) {
                    rc = -1;
                    break;
                }
                p += 10;
                const char* q = static_cast<const char*>(memchr(p, '"', static_cast<size_t>(end - p)));
                if (!q || !startsWith(q + 1, end, "\r\n", false)) {
                    rc = -1;
                    break;
                }
                // The file name becomes the field's value, so it ends up in the query while the
                // bytes travel in data.
                if (!setValue(p, static_cast<size_t>(q - p))) {
                    rc = -2;
                    break;
                }
                p = q + 3;
                state = 7;
                break;
            }
            case 7:
                if (startsWith(p, end, "Content-Type: ", true)) {
                    const char* blank = FindBoundary(p, end, "\r\n\r\n", 4);
                    if (!blank) {
                        rc = -1;
                        break;
                    }
                    part->contentType = SetNewString(p + 14, static_cast<unsigned long>(blank - (p + 14)));
                    if (!part->contentType) {
                        rc = -2;
                        break;
                    }
                    p = blank + 4;
                    state = 8;
                } else if (startsWith(p, end, "\r\n", false)) {
                    p += 2;
                    state = 8;
                } else {
                    rc = -1;
                }
                break;
            case 8: {
                const char* d = valueEnd(p, end, pattern, plen);
                if (!d) {
                    rc = -1;
                    break;
                }
                size_t n = static_cast<size_t>(d - p);
                if (n) {
                    part->data = new (std::nothrow) char[n];
                    if (!part->data) {
                        rc = -2;
                        break;
                    }
                    memcpy(part->data, p, n);
                    part->dataLength = static_cast<unsigned>(n);
                }
                p = d + 2;
                state = 9;
                break;
            }
            case 9:
                if (list.last) list.last->next = part;
                else list.first = part;
                list.last = part;
                // The list owns the part now. A pointer left set would free it twice if a later
                // state fails.
                part = nullptr;
                state = 0;
                break;
        }
    }
    if (part) FreePart(part);
    freeList(list);
    delete[] pattern;
    return rc;
}

// The parts hold their own copies, so the old query and body can go before the fields are written.
short MergePartsIntoQuery(REQ_INPUTS* in, MultipartList& list) {
    char* query;
    if (in->query) {
        // Names and values arrive URL-encoded, up to three times their raw
        // size: the room comes from the encoded text, not the body.
        unsigned long size = strlen(in->query) + 2 + list.textSize + 1;
        query = BuildNewQueryString(in->query, &size, list.textSize != 0);
        if (!query) return -2;
        delete[] in->query;
    } else {
        // Zeroed, so that strlen below finds an empty text and writing starts at its front.
        query = new (std::nothrow) char[list.textSize + 1]();
        if (!query) return -2;
    }
    in->query = query;
    delete[] in->body;
    in->body = nullptr;
    in->contentLength = 0;
    char* to = query + strlen(query);
    for (MultipartPart* p = list.first; p; p = p->next) {
        size_t n = strlen(p->name);
        memcpy(to, p->name, n);
        to += n;
        *to++ = '=';
        n = strlen(p->value);
        memcpy(to, p->value, n);
        to += n;
        *to = 0;
        if (p->data) {
            delete[] in->body;
            in->body = new (std::nothrow) char[p->dataLength];
            if (!in->body) {
                // After this failure neither a half-merged query nor a body stays in the record.
                delete[] in->query;
                in->query = nullptr;
                in->contentLength = 0;
                return -2;
            }
            memcpy(in->body, p->data, p->dataLength);
            in->contentLength = static_cast<int>(p->dataLength);
        }
        if (p->next) *to++ = '&';
        *to = 0;
    }
    return 0;
}
}  // namespace

// A failed parse has already freed the list, so freeList is needed here only after the merge,
// whether that worked or not.
short GetMultiPartPostInfo(REQ_INPUTS* in) {
    MultipartList list{0, nullptr, nullptr};
    short rc = ParseMultipartParts(in, list);
    if (rc != 0) return rc;
    rc = MergePartsIntoQuery(in, list);
    freeList(list);
    return rc;
}
