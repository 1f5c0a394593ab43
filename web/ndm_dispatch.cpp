// The web application's dispatch: pages from their plug-ins, log pages,
// applet data, commands, graph data, and plain files handed back to the
// request layer.
#include <cstdlib>
#include <cstring>
#include <new>

#include "alarms/graph_log.h"
#include "core/assoc_array.h"
#include "core/globals.h"
#include "core/plugin_file.h"
#include "core/section.h"
#include "core/sysutil.h"
#include "core/thread.h"
#include "platform/plat.h"
#include "web/file_list.h"
#include "web/ndm_exit.h"
#include "web/network_data_manager.h"
#include "web/request_layer.h"
#include "web/uri.h"
#include "web/web_entries.h"

namespace {

using PageGenerator = short (*)(AssocArray&, REQ_OUTPUTS&, REQ_INPUTS&, IniSection&);
// The mangled C++ name of getHtmlPage with these four parameter types, in this order. A plug-in
// whose parameters differ exports another symbol and is not found. The return type is not part of
// the name, so a plug-in returning something other than short would go unnoticed.
const char kPageEntry[] = "_Z11getHtmlPageR10AssocArrayR11REQ_OUTPUTSR10REQ_INPUTSR10IniSection";

// A whole number, or 0 when the text holds none.
int wholeNumber(const String& text) {
    // Trailing text is ignored, so "12abc" gives 12. Since 0 also stands for failure, callers
    // cannot tell a missing number from a real 0.
    char* end = nullptr;
    long v = strtol(text.c_str(), &end, 10);
    if (end == text.c_str() || v > 0x7FFFFFFF || v < -0x7FFFFFFF) return 0;
    return static_cast<int>(v);
}

String listedFile(UniqueFileList* lists, URI& uri) { return lists ? lists->getFileToLoad(uri) : String(""); }

void putValue(AssocArray& q, const char* key, const String& value) {
    if (!q.editPair(String(key), value)) q.addPair(String(key), value);
}

}  // namespace

// The member uri belongs to the request from here to the delete at the end, so two calls must not
// overlap on one manager. The result is 1 whatever happened; the outcome is in out and in
// gFlags.serveFromDisk.
int NetworkDataManager::serveURLRequest(REQ_INPUTS& in, REQ_OUTPUTS& out, AssocArray& query, const char* path) {
    uri = new (std::nothrow) URI(path ? path : "");
    if (!uri) {
        printf("serveURLRequest: Memory Not available.\n");
        return 1;
    }
    URI& u = *uri;
    // "0" is the device under which readMasterFileList stores this controller's own list. Applet
    // data, commands and graph data for another device leave out untouched.
    bool own = u.device == "0";
    switch (u.kind) {
        case kUriPage: {
            String file = listedFile(fileLists, u);
            // Set before the plug-in runs, because one plug-in can serve several pages and tells
            // them apart by this name, as the login page does with htm_logout.htm.
            putValue(query, "SCRIPT_NAME", u.file);
            if (u.file.contains("swupStatus")) ServeUpgradeStatusPage(in, out, query);
            else if (gData.acf) loadDLL(file.c_str(), in, out, query, *gData.acf);
            // Set after the page has run, so it replaces a type the plug-in may have chosen.
            snprintf(out.contentType, sizeof out.contentType, "text/html");
            // Runs on a thread of its own, so the reply to the POST does not wait for it.
            if (query.get("METHOD") == "POST" && gFlags.webConfigChanged.load())
                _beginthread(UpdateACFAsThread, 4096, nullptr);
            break;
        }
        case kUriLogPage:
            putValue(query, "SCRIPT_NAME", u.file);
            if (gData.acf) loadDLL(gData.procLogDll.c_str(), in, out, query, *gData.acf);
            break;
        case kUriLiveData:
            if (own) ServeAppletData(in, out, u, query, 10);
            break;
        case kUriAppletSv:
            if (own) ServeAppletData(in, out, u, query, 11);
            break;
        case kUriCommand:
            if (own) HandleAppletCommand(in, out, u, query);
            break;
        case kUriGraphData:
            if (own) serverMasterAppletXData(in, out, u, query, 10);
            break;
        case kUriFile: {
            if (!fileLists) break;
            String file = listedFile(fileLists, u);
            // A name shorter than two characters counts as not listed. A listed file is served
            // under the name the list gives, not the one in the request; serveFromDisk and
            // SCRIPT_NAME pass it to the request layer.
            if (file.length >= 2) {
                gFlags.serveFromDisk = 1;
                putValue(query, "SCRIPT_NAME", file);
            } else if (query.get("SEC_PAGE") == "1" || u.file.contains("grex_")) {
                gFlags.serveFromDisk = 1;
                putValue(query, "SCRIPT_NAME", u.file);
            } else if (u.file.contains("ucf.")) {
                gFlags.serveFromDisk = 1;
            } else {
                sendURLResponse(out, String("Access Denied."));
            }
            break;
        }
        default: break;
    }
    delete uri;
    uri = nullptr;
    return 1;
}

short NetworkDataManager::loadDLL(const char* file, REQ_INPUTS& in, REQ_OUTPUTS& out, AssocArray& query,
                                  IniSection& acf) {
    PluginFile plugin(file, kPageEntry);
    short result = 0;
    if (plugin.Entry()) result = reinterpret_cast<PageGenerator>(plugin.Entry())(query, out, in, acf);
    // Only 1 means the page was made. A missing entry leaves result at 0 and so takes the same
    // path as a page that failed, for instance one that had no memory for its body.
    if (result != 1) {
        plugin.Report(file);
        ErrorHandler::ErrorMessage(1001, String("./") + (file ? file : ""), out);
    }
    return result;
}

int NetworkDataManager::sendURLResponse(REQ_OUTPUTS& out, String text) {
    char* body = new (std::nothrow) char[text.length + 1];
    if (!body) {
        printf("Can't allocate memory for an applet data.");
        // Does not return, so body is never null below.
        RebootForGood(3);
    }
    memcpy(body, text.c_str(), static_cast<size_t>(text.length) + 1);
    // A static body is not ours to free. The flag is cleared along with the swap, so that the next
    // replacement frees this new[] block.
    if (!out.bodyIsStatic) delete[] out.body;
    out.bodyIsStatic = false;
    out.body = body;
    out.length = text.length;
    snprintf(out.contentType, sizeof out.contentType, "text/plain");
    return 1;
}

// Takes ownership of data, which must come from new[] and must not be the present out.body, since
// that is freed first. Null data gives a reply of length 0.
void NetworkDataManager::sendData(REQ_INPUTS&, REQ_OUTPUTS& out, char* data, int length) {
    if (!out.bodyIsStatic) delete[] out.body;
    out.bodyIsStatic = false;
    out.body = data;
    out.length = data ? length : 0;
    snprintf(out.contentType, sizeof out.contentType, "application/varotek");
    out.lastModified = plat::time();
    out.contentEncoding[0] = 0;
    snprintf(out.extraHeaders, sizeof out.extraHeaders,
             "pragma: no-cache\r\nExpires: Thu, 01 Jan 1970 12:00:00 GMT\r\n");
    snprintf(out.status, sizeof out.status, "200 OK");
}

int NetworkDataManager::serverMasterAppletXData(REQ_INPUTS& in, REQ_OUTPUTS& out, URI& u, AssocArray& query,
                                                short) {
    if (u.file == "grdata" && gData.acf) serveGraphData(in, out, query, *gData.acf);
    else sendURLResponse(out, String("Applet Error."));
    return 1;
}

void NetworkDataManager::serveGraphData(REQ_INPUTS& in, REQ_OUTPUTS& out, AssocArray& query, IniSection&) {
    // A missing or unreadable PRD or CHAN becomes 0 and so selects period 0 or channel 0 instead
    // of an error. PRD=1 with CHAN=17 is within range; CHAN=18 leaves block null and ends in
    // "Applet Error."
    int period = wholeNumber(query.get("PRD"));
    int channel = wholeNumber(query.get("CHAN"));
    int length = 0;
    // Only the trends the log keeps: two periods, eighteen channels.
    unsigned char* block = (period == 0 || period == 1) && channel >= 0 && channel < GraphLog::kChannels
                               ? graph_log.Data(period, channel, length)
                               : nullptr;
    if (!block || length <= 0) {
        // Covers a block that came back with no data; on null the delete does nothing.
        delete[] block;
        sendURLResponse(out, String("Applet Error."));
        return;
    }
    // The block now belongs to out and must not be freed here.
    sendData(in, out, reinterpret_cast<char*>(block), length);
}
