/*
 * Turns a file name into a yes or no and, for sending and deleting, into the path to open. Each
 * check starts with bareName; the two that hand back a path then choose the folder with place and
 * resolve the result with confined, so a missing file is refused like a forbidden one. PublicAsset
 * judges the name alone and never touches the disk.
 */
#include "web/served_files.h"

#include <limits.h>
#include <stdlib.h>
#include <strings.h>
#include <unistd.h>

#include <cstring>

#include "core/acf_archive.h"
#include "web/http_text.h"
#include "web/query_parser.h"

namespace {

bool bareName(const char* name) {
    if (!name || !name[0] || name[0] == '.' || strlen(name) > 128) return false;
    if (strstr(name, "..")) return false;
    for (const char* p = name; *p; ++p)
        if (*p == '/' || *p == '\\' || static_cast<unsigned char>(*p) < 0x20) return false;
    return true;
}

const char* const kNeverSent[] = {".ini", ".so", ".txt", ".log", ".bak", ".fp0", ".fp1", ".qid", ".pid", ".msg"};

// The path resolved inside the working folder, or empty.
std::string confined(const std::string& relative) {
    char here[PATH_MAX], real[PATH_MAX];
    // realpath follows links, so a link is judged by where it leads, and it fails when the file
    // does not exist.
    if (!getcwd(here, sizeof here) || !realpath(relative.c_str(), real)) return "";
    size_t n = strlen(here);
    // The slash test keeps sibling folders out: with /data/web as the working folder,
    // /data/web2/a.gif matches all nine characters but has '2' next.
    if (strncmp(real, here, n) != 0 || real[n] != '/') return "";
    return relative;
}

// "grex_" counts anywhere in the name, not only at its start.
std::string place(const char* name) {
    return strstr(name, "grex_") ? std::string(kUploadFolder) + "/" + name : std::string(name);
}

}  // namespace

bool ServableFile(const char* name, std::string* path) {
    if (!bareName(name)) return false;
    for (const char* end : kNeverSent)
        if (endsWith(name, end)) return false;
    if (strcasecmp(name, kAcfFlagFile) == 0 || strcasecmp(name, kBacfFlagFile) == 0) return false;
    std::string p = confined(place(name));
    if (p.empty()) return false;
    if (path) *path = p;
    return true;
}

bool PublicAsset(const char* name) {
    static const char* const kPublic[] = {".gif", ".jpg", ".png", ".ico", ".css", ".class", ".jar"};
    if (!bareName(name)) return false;
    for (const char* end : kPublic)
        if (endsWith(name, end)) return true;
    return false;
}

bool DeletableFile(const char* name, std::string* path) {
    if (!bareName(name)) return false;
    bool upload = strstr(name, "grex_") != nullptr;
    bool textLog = endsWith(name, ".log") && strcasecmp(name, "Access.log") != 0;
    if (!upload && !textLog) return false;
    std::string p = confined(place(name));
    if (p.empty()) return false;
    if (path) *path = p;
    return true;
}
