// The log page: the access log's records, newest first.
#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

#include "web/pages/page_kit.h"

// Reads fixed-size binary records from Access.log, sorts them by time and renders them as an HTML
// table. The entry point picks the page by SCRIPT_NAME and answers a name other than the access
// log with a short message. The log is read afresh for each page, so no state is kept between
// requests.
class IniSection;

namespace {

struct Record {
    uint32_t time;
    int32_t type, level;
    std::string user;
    uint32_t address;
};

uint32_t le32(const unsigned char* p) {
    // Widened before the shift, since a top byte of 0x80 or more would reach the sign bit of an
    // int. Hex bytes 10 27 00 00 give 10000.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

std::vector<Record> accessRecords() {
    std::vector<Record> out;
    FILE* f = fopen("Access.log", "rbe");
    if (!f) return out;
    unsigned char r[28];
    // A short read ends the loop, so an incomplete last record is left out.
    while (fread(r, 1, sizeof r, f) == sizeof r) {
        Record rec{le32(r), static_cast<int32_t>(le32(r + 4)), static_cast<int32_t>(le32(r + 20)), "", 0};
        // Skipped, not taken as the end: used records may follow.
        if (rec.time == 0) continue;
        // Bounded because a name may fill all 11 bytes without a NUL.
        rec.user.assign(reinterpret_cast<char*>(r + 8), strnlen(reinterpret_cast<char*>(r + 8), 11));
        // Copied raw, not through le32: the bytes go unchanged into s_addr.
        memcpy(&rec.address, r + 24, 4);
        out.push_back(rec);
    }
    fclose(f);
    std::sort(out.begin(), out.end(), [](const Record& a, const Record& b) { return a.time > b.time; });
    return out;
}

const char* via(int type) {
    switch (type) {
        case 1: return "direct modem";
        case 2: return "dial-up";
        case 4: return "front panel";
        default: return "network";
    }
}

}  // namespace

short getHtmlPage(AssocArray& query, REQ_OUTPUTS& out, REQ_INPUTS&, IniSection&) {
    std::string id = pages::IdOf(query);
    std::string name = query.get("SCRIPT_NAME").c_str();
    if (name != "log_access.log")
        return pages::Reply(out, pages::Frame("Log", id, "<p id=\"message\">This log is not available here.</p>"));
    std::string body = "<table id=\"records\"><tr><th>Time</th><th>From</th><th>User</th><th>Result</th><th>Address</th></tr>";
    for (const Record& r : accessRecords()) {
        char when[32];
        time_t t = r.time;
        struct tm tm;
        gmtime_r(&t, &tm);
        strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &tm);
        in_addr a{};
        a.s_addr = r.address;
        char addr[INET_ADDRSTRLEN] = "";
        inet_ntop(AF_INET, &a, addr, sizeof addr);
        body += "<tr><td>" + std::string(when) + "</td><td>" + via(r.type) + "</td><td>" + pages::Esc(r.user) +
                "</td><td>" + (r.level ? "level " + std::to_string(r.level) : std::string("failed")) + "</td><td>" +
                (r.type == 4 ? std::string() : std::string(addr)) + "</td></tr>";
    }
    body += "</table>";
    return pages::Reply(out, pages::Frame("Access log", id, body));
}
