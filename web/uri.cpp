/*
 * Splits a request path into device, file and kind on construction. The first segment decides the
 * layout: with a dot it is the file itself, otherwise the file is whatever follows it. The first
 * matching table entry then sets the kind and how much of the name is cut.
 */
#include "web/uri.h"

#include <cstring>

namespace {

struct KindRule {
    const char* prefix;
    int kind;
    int head;  // characters dropped before the name, with 4 after it
};

const KindRule kKinds[] = {
    {"htm_", kUriPage, 0},         {"log_", kUriLogPage, 0},  {"app_dd_", kUriLiveData, 7},
    {"app_ld_", kUriGraphData, 7}, {"app_sv_", kUriAppletSv, 7}, {"cmd_", kUriCommand, 4},
};

constexpr int kSuffix = 4;  // ".htm" and the like

}  // namespace

URI::URI(const char* path) : text(path ? path : ""), device(""), file(""), kind(kUriFile) { parseURI(); }

void URI::parseURI() {
    for (int i = 0; i < text.length; ++i)
        if (text.text[i] == '\\') text.text[i] = '/';
    device = "";
    file = "";
    kind = kUriFile;

    const char* s = text.c_str();
    while (*s == '/') ++s;
    if (!*s) return;
    const char* slash = strchr(s, '/');
    String segment(s, static_cast<unsigned int>(slash ? slash - s : strlen(s)));
    if (segment.contains('.')) {
        device = "0";
        file = segment;
    } else {
        // A longer segment stands for the controller: "/web/htm_a.htm" gives device "0" and file
        // "htm_a.htm".
        device = segment.length > 1 ? String("0") : segment;
        if (!slash || !slash[1]) return;
        file = slash + 1;
    }

    for (const KindRule& r : kKinds) {
        if (!file.contains(r.prefix)) continue;
        kind = r.kind;
        if (r.head == 0) return;
        // A name too short to hold the prefix and a suffix names nothing.
        int keep = file.length - r.head - kSuffix;
        // For "app_dd_pump.htm", 15 - 7 - 4 keeps 4 characters, "pump".
        file = keep > 0 ? String(file.text + r.head, static_cast<unsigned int>(keep)) : String("");
        return;
    }
}
