// GetURI and PostURI: normalise the path, answer the service paths, keep
// other clients out during an upgrade, check the session by what the
// request reaches, dispatch, and send plain files from disk.
#include "web/request_layer.h"

#include <arpa/inet.h>
#include <pthread.h>
#include <strings.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "core/assoc_array.h"
#include "core/globals.h"
#include "core/section.h"
#include "core/sysutil.h"
#include "core/thread.h"
#include "core/timer.h"
#include "net/ppp_manager.h"
#include "platform/lock_rule.h"
#include "platform/plat.h"
#include "web/file_list.h"
#include "web/http_server.h"
#include "web/http_text.h"
#include "web/ndm_exit.h"
#include "web/network_data_manager.h"
#include "web/query_parser.h"
#include "web/served_files.h"
#include "web/uri.h"
#include "web/web_entries.h"

namespace {

// A default mutex with its nesting count, like every shared lock here.
struct RequestMutex {
    // Not recursive: code reached from serve() must not call GetURI or PostURI, since its thread
    // already holds this mutex.
    pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
    std::atomic<int> nesting{0};
};
RequestMutex csHTTPReq;
// Atomic because SetPageMaker and PostBodyAllowance use it without taking the request mutex.
std::atomic<PageMaker> g_maker{nullptr};
// The request being served. Sound only because csHTTPReq lets one request
// through at a time: they are set and read under it.
std::atomic<uint32_t> g_client{0};
std::atomic<int> g_level{0};  // the checked session's, 0 for none

class RequestHold {
public:
    RequestHold() {
        pthread_mutex_lock(&csHTTPReq.m);
        csHTTPReq.nesting++;
        plat::lock_taken("csHTTPReq");
    }
    ~RequestHold() {
        // Reverse order of the constructor, so the report and the count both change while the
        // mutex is still held.
        plat::lock_released("csHTTPReq");
        csHTTPReq.nesting--;
        pthread_mutex_unlock(&csHTTPReq.m);
    }
    RequestHold(const RequestHold&) = delete;
    RequestHold& operator=(const RequestHold&) = delete;
};

const char kNoCache[] = "pragma: no-cache\r\nExpires: Thu, 01 Jan 1970 12:00:00 GMT\r\n";
const char kSupportPage[] = "/htm_s16u25p34p43r52t61.htm";

// Keys only this layer and the application write.
const char* const kReserved[] = {"ACCESS_LEVEL", "DEVICE", "METHOD", "SCRIPT_NAME", "LOG_ID", "CURRENT_PAGE"};

// A short path that stands for a page. The marker is matched as plain text, so the asterisks in
// one entry are literal. The page replaces the path at dispatch, and key with value, when not
// null, is added to the query.
struct ServicePath {
    const char* marker;
    // A post skips such an entry and is then treated like any other path.
    bool getOnly;
    const char* page;
    const char* key;
    const char* value;
    int level;  // the session a browser needs; 0 none
};

// In the order they are tested; the first that matches wins.
const ServicePath kServicePaths[] = {
    {"ftest", false, "/htm_ftest.htm", nullptr, nullptr, 0},
    {"*ulox*", false, kSupportPage, nullptr, nullptr, 1},
    {"hwc", true, "/log_hwc.log", "LOG_ID", "4008", 3},
    {"outlog", true, "/log_output.log", "LOG_ID", "4009", 3},
    {"reset", true, "/log_reset.log", "LOG_ID", "4011", 3},
    {"smtp", true, "/log_smtp.log", "LOG_ID", "4015", 3},
    {"wavecom", false, kSupportPage, "CURRENT_PAGE", "7", 1},
};

// The marker may stand anywhere in the path, so a GET of "/smtp" yields /log_smtp.log with LOG_ID
// 4015. Null when no entry fits.
const ServicePath* findServicePath(const char* path, bool post) {
    for (const ServicePath& s : kServicePaths)
        if ((!post || !s.getOnly) && strstr(path, s.marker)) return &s;
    return nullptr;
}

struct Mime {
    const char* ending;
    const char* type;
};
const Mime kMime[] = {{".gif", "image/gif"},   {".htm", "text/html"},  {".html", "text/html"},
                      {".jpg", "image/jpeg"},  {".tif", "image/tiff"}, {".txt", "text/plain"},
                      {".log", "application/varotek"}, {".ini", "application/varotek"},
                      {".class", "application/java"}, {".jar", "application/java"}};

// Cuts the text to fit and keeps the terminating NUL; room must be the size of the whole field.
void setText(char* field, size_t room, const char* text) { snprintf(field, room, "%s", text); }

// Replaces the extra headers as a whole, so anything a page put there before is lost.
void noCache(REQ_OUTPUTS* out) {
    out->lastModified = plat::time();
    out->contentEncoding[0] = 0;
    setText(out->extraHeaders, sizeof out->extraHeaders, kNoCache);
}

// The working path: a sub-network gateway prefix is taken off.
char* MakeWorkingPath(const char* decoded) {
    size_t n = strlen(decoded);
    // The 14 spare bytes hold the 13 characters of kLoginPage and a NUL, which getRequest may
    // append to the result. A longer login page name needs more room here. The caller frees the
    // array with delete[].
    char* path = new (std::nothrow) char[n + 14];
    if (!path) return nullptr;
    path[0] = 0;
    const char* from = decoded;
    if (strstr(decoded, "xqm_dev_") && n > 0) {
        // The search starts at the second character to pass over a leading slash:
        // "/xqm_dev_3/htm_a.htm" becomes "htm_a.htm". A prefix with nothing behind it leads to the
        // login page.
        const char* slash = strchr(decoded + 1, '/');
        from = slash && slash[1] ? slash + 1 : kLoginPage;
    }
    strcat(path, from);
    return path;
}

void dropReserved(AssocArray& q) {
    // Removing means rebuilding: the list keeps the first of each key.
    PairNode** link = &q.first;
    // link is the pointer that leads to the current node, so the first node is unlinked like any
    // other. After a removal it stays put, as it already leads to the next node, and repeated
    // reserved keys all go.
    while (*link) {
        PairNode* p = *link;
        bool reserved = false;
        for (const char* k : kReserved)
            if (p->key == k) reserved = true;
        if (reserved) {
            *link = p->next;
            delete p;
            q.count--;
        } else {
            link = &p->next;
        }
    }
}

// Must run before the layer adds its own METHOD, DEVICE or LOG_ID, which dropReserved would
// otherwise remove again.
void buildParameters(AssocArray& q, REQ_INPUTS* in) {
    Parser::parseQueryString(q, in);
    dropReserved(q);
}

// Edits first and adds only when that fails, so the layer's value replaces one already in the
// list.
void oneValue(AssocArray& q, const char* key, const char* value) {
    if (!q.editPair(String(key), String(value))) q.addPair(String(key), String(value));
}

void invalidSession(REQ_OUTPUTS* out, const String& why) {
    // Escaped here because ErrorMessage puts the text into its HTML as it stands.
    ErrorHandler::ErrorMessage(1003, String(HtmlEscape(why.c_str()).c_str()), *out);
}

// Checks "SESSION_ID" and the level the action needs; on success
// "ACCESS_LEVEL" tells the page its level. false when the reply is made.
bool checkSession(AssocArray& q, REQ_INPUTS* in, REQ_OUTPUTS* out, int needed) {
    int slot = -1;
    String why;
    int answer = gData.sessions.valid(q.get("SESSION_ID").c_str(), &in->clientAddress, &slot, &why);
    if (answer != 0) {
        // The table's text is this request's, not another client's last one.
        gData.sessions.errorText = why;
        invalidSession(out, why);
        return false;
    }
    char level = gData.sessions.get_access_level(slot);
    oneValue(q, "ACCESS_LEVEL", String(level).c_str());
    // The level is a digit character, so '2' becomes 2. It is also set when the test below refuses
    // the request, and stays until serve() resets it for the next one.
    g_level = level - '0';
    // A lower number means more rights: with needed 2, levels 1 and 2 pass and 3 is refused. Level
    // 0 needs its own test, because it would otherwise pass as the highest.
    if (level == '0' || level - '0' > needed) {
        invalidSession(out, String("\nYour session access level or ip address is invalid.\n"));
        return false;
    }
    return true;
}

// The last path segment.
const char* baseName(const char* path) {
    const char* slash = strrchr(path, '/');
    const char* back = strrchr(path, '\\');
    // Both separators count and the later one wins, so "a/b\c.bin" gives "c.bin".
    if (back > slash) slash = back;
    return slash ? slash + 1 : path;
}

// The session a request needs, by what it reaches: 0 none, else the lowest
// level (highest number) let in.
int neededLevel(const char* page, AssocArray& q, bool post) {
    URI u(page);
    int needed = 3;
    switch (u.kind) {
        case kUriPage:
            // Returns before the post rule below, so the login form can be posted without a
            // session.
            if (u.file == kLoginPage) return 0;
            break;
        case kUriFile:
            // A public asset is free for a GET, unless the query sets SEC_PAGE to 1, which makes
            // the request need a session.
            if (!post && PublicAsset(u.file.c_str()) && q.get("SEC_PAGE") != "1") return 0;
            break;
        default: break;
    }
    if (post) needed = 2;  // level three reads only
    return needed;
}

void deleteNamed(const char* working, AssocArray& q, REQ_INPUTS* in, REQ_OUTPUTS* out, bool post) {
    // Checked before the name is looked at, so a client without a level one session learns nothing
    // about which files exist.
    if (!checkSession(q, in, out, 1)) return;
    String name(working);
    name.del("del_");
    // bare points into name, so the pointer test below tells whether a folder part is present.
    // "/del_a.bin" leaves "/a.bin" and passes; "/del_x/a.bin" leaves "/x/a.bin" and is not
    // deleted.
    const char* bare = baseName(name.c_str());
    std::string path;
    std::string shown = HtmlEscape(bare);
    // Deleting changes what is stored: only a form post does it.
    if (post && bare == name.c_str() + (name.c_str()[0] == '/' ? 1 : 0) && DeletableFile(bare, &path) &&
        delete_file(path.c_str())) {
        printf("%s is deleted successfully.\n", bare);
        BuildErrorPage(out, "%s was successfully deleted.\n", shown.c_str());
    } else {
        BuildErrorPage(out, "%s was not deleted.\n", shown.c_str());
    }
}

// Fills the headers first, then the body. The file comes from SCRIPT_NAME, while the content type
// follows the ending of the working path.
void sendFile(REQ_INPUTS* in, REQ_OUTPUTS* out, AssocArray& q, const char* working) {
    std::string raw = HtmlEscape(in->rawUri ? in->rawUri : "");
    String script = q.get("SCRIPT_NAME");
    if (strstr(working, "ucf.")) {
        ExportUcf(in, out, q);
        return;
    }
    std::string path;
    struct stat st;
    // The order matters: ServableFile fills in the path that stat then examines. A refused name, a
    // missing file and a folder all get the same answer.
    if (!ServableFile(script.c_str(), &path) || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        BuildErrorPage(out, "Requested URI %s not found", raw.c_str());
        return;
    }
    out->length = static_cast<int>(st.st_size);
    out->lastModified = st.st_mtime;
    out->expires = 0;
    out->contentType[0] = out->contentEncoding[0] = out->extraHeaders[0] = 0;
    const char* dot = strrchr(working, '.');
    if (dot) {
        // Used for an ending the table lacks. A path without a dot leaves the content type empty.
        const char* type = "application/varotek";
        for (const Mime& m : kMime)
            if (strcasecmp(dot, m.ending) == 0) type = m.type;
        setText(out->contentType, sizeof out->contentType, type);
    }
    // A HEAD request has its length, date and type by now and needs no body.
    if (in->head) return;
    if (st.st_size == 0) {
        BuildErrorPage(out, "Requested file is empty. %s", raw.c_str());
        return;
    }
    FILE* f = fopen(path.c_str(), "rbe");
    if (!f) {
        BuildErrorPage(out, "Requested URI %s not found", raw.c_str());
        return;
    }
    // Only a body the record owns may be freed; the flag is cleared because the new one is
    // allocated.
    if (!out->bodyIsStatic) delete[] out->body;
    out->bodyIsStatic = false;
    out->body = new (std::nothrow) char[st.st_size + 1];
    if (!out->body) {
        // Without memory for the whole file it goes out piecewise. The length from stat still
        // stands, and the file is closed here after the call.
        printf("Sending '%s' in parts\n", path.c_str());
        std::string p = path;
        SendFileInParts(in, out, f, &p[0]);
        fclose(f);
        return;
    }
    size_t got = fread(out->body, 1, static_cast<size_t>(st.st_size), f);
    bool failed = ferror(f) != 0;
    fclose(f);
    if (failed) {
        printf("Error reading data from file %s\n", path.c_str());
        delete[] out->body;
        // Cleared so the record does not keep a pointer to the freed buffer while the error page
        // is built.
        out->body = nullptr;
        out->length = 0;
        setText(out->status, sizeof out->status, "500 Internal Server Error");
        BuildErrorPage(out, "Server error reading file for URI %s", raw.c_str());
        return;
    }
    // The file may have shrunk since stat, so the NUL and the length follow the bytes actually
    // read. The NUL lies in the extra byte allocated above.
    out->body[got] = 0;
    out->length = static_cast<int>(got);
}

void noMemory(REQ_OUTPUTS* out, bool post) {
    if (post) printf("Can't allocate memory for path in GetURI\n");
    setText(out->status, sizeof out->status, "500 Internal Server Error");
    BuildErrorPage(out, "Server error, can't allocate memory");
}

// The order of the steps decides who gets what: upgrade lock, probe, reboot and delete come before
// the page lookup, and each reply made on the way ends the request.
void getRequest(REQ_INPUTS* in, REQ_OUTPUTS* out) {
    char* working = MakeWorkingPath(in->path ? in->path : "");
    if (!working) return noMemory(out, false);
    std::unique_ptr<char[]> hold(working);
    // "/" becomes "/htm_login.htm"; MakeWorkingPath left room for this.
    if (endsWith(working, "/") || !working[0]) strcat(working, kLoginPage);

    // During an upgrade only the client that runs it gets past this point, whatever the path or
    // session.
    if (gFlags.systemState.load() == kStateUpgrading && in->clientAddress.s_addr != gData.upgradingClientAddr) {
        BuildErrorPage(out, "Software Upgrade in progress..You cannot login.\n Try again later.\n");
        return;
    }
    // A fixed seven-byte answer that needs no session and leaves the connection timer alone.
    if (strstr(working, "httptst")) {
        out->body = SetNewString("httptst", 7);
        out->length = out->body ? 7 : 0;
        out->expires = 0;
        out->lastModified = plat::time();
        return;
    }
    ResetConnectionTimer(&in->localAddress, in->path);

    const char* dot = strrchr(working, '.');
    // A dot anywhere rules out a service path, so "/smtp.htm" is looked up as an ordinary page.
    const ServicePath* service = dot ? nullptr : findServicePath(working, false);
    AssocArray q;
    buildParameters(q, in);
    oneValue(q, "METHOD", "GET");
    oneValue(q, "DEVICE", "0");
    if (service && service->key) oneValue(q, service->key, service->value);

    // "soft_reset" also contains the marker "reset". Testing it before the service is used keeps
    // the reboot from being answered with the reset log.
    if (strstr(working, "soft_reset")) {
        if (!checkSession(q, in, out, 1)) return;
        RebootForGood(1);
        return;
    }
    if (strstr(working, "del_")) return deleteNamed(working, q, in, out, false);
    if (!dot && !service) {
        std::string shown = HtmlEscape(working);
        printf("Error occured during applet serving for %s\n", working);
        setText(out->status, sizeof out->status, "500 Internal Server Error");
        BuildErrorPage(out, "Error occured during serving for request %s\n", shown.c_str());
        return;
    }
    const char* page = service ? service->page : working;
    int needed = service ? service->level : neededLevel(page, q, false);
    // This entry needs no session, so the production test flag alone opens it; otherwise the reply
    // is that of a missing file.
    if (service && strcmp(service->marker, "ftest") == 0 && !gFlags.productionTest.load()) {
        ErrorHandler::ErrorMessage(1002, String(""), *out);
        return;
    }
    if (needed > 0) {
        if (!checkSession(q, in, out, needed)) return;
    } else {
        // Written even without a session, so a page finds 0 and not a missing key.
        oneValue(q, "ACCESS_LEVEL", "0");
    }

    if (gNDM.serveURLRequest(*in, *out, q, page)) noCache(out);
    // exchange reads and clears the flag in one step, so it cannot make a later request send a
    // file. sendFile comes after noCache because it sets the date and headers of the file itself.
    if (gFlags.serveFromDisk.exchange(0)) sendFile(in, out, q, working);
}

void postRequest(REQ_INPUTS* in, REQ_OUTPUTS* out) {
    // Marked changed only below, once a session that may change settings is
    // checked: an anonymous post never costs a configuration write.
    gFlags.webConfigChanged = 0;
    AssocArray q;
    buildParameters(q, in);
    oneValue(q, "METHOD", "POST");
    char* working = MakeWorkingPath(in->path ? in->path : "");
    if (!working) return noMemory(out, true);
    std::unique_ptr<char[]> hold(working);
    ResetConnectionTimer(&in->localAddress, in->path);

    // Unlike for a GET, a dot does not rule out a service path here. postKind makes the same tests
    // in the same order; if the two differ, a post gets the body limit of another kind of request.
    const ServicePath* service = findServicePath(working, true);
    if (service && service->key) oneValue(q, service->key, service->value);
    // A delete is never taken for an upload of the same name.
    if (!service && strstr(working, "del_")) return deleteNamed(working, q, in, out, true);
    if (!service && strstr(working, "grex_")) {
        if (!checkSession(q, in, out, 1)) return;
        const char* bare = baseName(working);
        String list("0"), name(bare);
        String listed = gNDM.fileLists ? gNDM.fileLists->getFile(list, name) : String("");
        // Stored only when the file list has no entry under this name.
        if (listed.length == 0) Parser::UploadOtherFiles(working, in);
        return;
    }
    const char* page = service ? service->page : working;
    if (service && strcmp(service->marker, "ftest") == 0 && !gFlags.productionTest.load()) {
        ErrorHandler::ErrorMessage(1002, String(""), *out);
        return;
    }
    // A service path open to all on a GET still needs level two for a post.
    int needed = service ? (service->level ? service->level : 2) : neededLevel(page, q, true);
    if (needed > 0) {
        if (!checkSession(q, in, out, needed)) return;
        // A page that must not cause a configuration write sends UPDATE_ACF as 0. Without that key
        // the post counts as a change.
        if (g_level.load() <= 2 && q.get("UPDATE_ACF") != "0") gFlags.webConfigChanged = 1;
    } else {
        oneValue(q, "ACCESS_LEVEL", "0");
    }

    if (gNDM.serveURLRequest(*in, *out, q, page)) {
        noCache(out);
        setText(out->contentType, sizeof out->contentType, "text/html");
        // Passed on only after the page was made; exchange clears the mark so it is acted on once.
        if (gFlags.webConfigChanged.exchange(0)) gFlags.SetAllChanged();
    } else {
        std::string shown = HtmlEscape(working);
        printf("Error occured during applet serving for %s\n", working);
        BuildErrorPage(out, "Error occured during applet serving for %s\n", shown.c_str());
    }
}

// What a post may send, by what it reaches and the session its query names.
struct PostKind {
    int needed;  // the session level it needs, 0 none
    long body;   // the most body bytes it takes
};

// Sorts a post as postRequest would, without acting on it. A "grex_" path gives level 1 and 1 MiB,
// the login page level 0 and 2048 bytes.
PostKind postKind(const char* working, AssocArray& q) {
    if (const ServicePath* service = findServicePath(working, true))
        return {service->level, service->level ? kPostFormBody : kPostOpenBody};
    if (strstr(working, "del_")) return {1, kPostOpenBody};
    if (strstr(working, "grex_")) return {1, kPostUploadBody};
    int needed = neededLevel(working, q, true);
    return {needed, needed ? kPostFormBody : kPostOpenBody};
}

void serve(REQ_INPUTS* in, REQ_OUTPUTS* out, bool post) {
    // Declared first so it is released last, after the reply is filled. The client address and
    // level below are set under it.
    RequestHold hold;
    g_client = in->clientAddress.s_addr;
    g_level = 0;
    PageMaker maker = g_maker.load();
    // A page maker takes over completely: the upgrade lock and session checks in the other
    // branches do not run.
    if (maker) maker(in, out, post);
    else if (post) postRequest(in, out);
    else getRequest(in, out);
}

}  // namespace

void SetPageMaker(PageMaker maker) { g_maker.store(maker); }

// Does not take the request mutex and leaves the current request's address and level untouched, so
// it can run while another request is being served.
long PostBodyAllowance(REQ_INPUTS* in) {
    if (g_maker.load()) return kPostUploadBody;
    char* working = MakeWorkingPath(in->path ? in->path : "");
    if (!working) return 0;
    std::unique_ptr<char[]> hold(working);
    // The parser takes its query apart: it works on a copy.
    REQ_INPUTS look{};
    look.query = in->query ? SetNewString(in->query, strlen(in->query)) : nullptr;
    // Without the copy the session cannot be read, so no body is allowed.
    if (in->query && !look.query) return 0;
    AssocArray q;
    Parser::parseQueryString(q, &look);
    // The parser has normally freed the copy and set it to null, which makes this do nothing.
    delete[] look.query;
    PostKind kind = postKind(working, q);
    if (kind.needed == 0) return kind.body;
    int level = gData.sessions.live_level(q.get("SESSION_ID").c_str(), &in->clientAddress);
    // A level three session posting to a page that needs 2 gets 0, as does a request with no live
    // session.
    return level >= 1 && level <= kind.needed ? kind.body : 0;
}
void GetURI(REQ_INPUTS* in, REQ_OUTPUTS* out) { serve(in, out, false); }
void PostURI(REQ_INPUTS* in, REQ_OUTPUTS* out) { serve(in, out, true); }
uint32_t CurrentRequestAddress() { return g_client.load(); }
int CurrentRequestLevel() { return g_level.load(); }

// The text goes into the body unescaped, so a caller passing request data must escape it first.
int ErrorHandler::ErrorMessage(short code, String text, REQ_OUTPUTS& out) {
    String body;
    switch (code) {
        case 1001: body = String("Requested DLL was not found.\n") + text; break;
        case 1002: body = String("Requested file was not found.\n") + text; break;
        case 1003:
            body = String("<html><head>Invalid Session<title></title></head><body>\n<p><pre>") + text +
                   "</pre></p><p>For security reasons. Please login using following link.<a href=\"htm_login.htm\" "
                   "target=\"_top\"><b>Login</b></a></p></body></html>\n";
            break;
        default: body = String("Unexpected error has occured.\n") + text; break;
    }
    if (!out.bodyIsStatic) delete[] out.body;
    out.bodyIsStatic = false;
    out.body = SetNewString(body.c_str(), body.length);
    setText(out.contentType, sizeof out.contentType, "text/html");
    out.lastModified = plat::time();
    out.contentEncoding[0] = 0;
    setText(out.extraHeaders, sizeof out.extraHeaders, kNoCache);
    // Kept at 0 when the allocation failed, so the length never promises a body that is not there.
    out.length = out.body ? static_cast<int>(body.length) : 0;
    return out.body ? 1 : 0;
}

int ConnectionType(REQ_INPUTS* in) {
    // A null record, an unset dial-up address or a request on another local address all count as
    // Ethernet.
    if (!in || gData.dialupAddr == 0 || in->localAddress.s_addr != gData.dialupAddr) return -1;
    String direct = gData.acf ? gData.acf->getFieldValue(String("Communications"), String("DirectModemIPAddr"))
                              : String("");
    in_addr a{};
    // An empty or malformed setting cannot match, so the link is then reported as dial-up.
    if (direct.length && inet_aton(direct.c_str(), &a) && a.s_addr == in->localAddress.s_addr) return 1;
    return 2;
}

void ResetConnectionTimer(in_addr* local, const char* path) {
    if (!local || !path || gData.dialupAddr == 0 || local->s_addr != gData.dialupAddr) return;
    // Only page and log paths count as use; images and other files fetched over the link do not
    // extend it.
    if (!strstr(path, "htm_") && !strstr(path, "log_")) return;
    printf(".");
    gtModemLastAcessTime = rtime();
}
