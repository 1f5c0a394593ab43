/*
 * Cleans and checks [Communications] values before they go into system files, program arguments or
 * the store. SystemFileField strips characters and Ipv4Setting builds on it to give canonical
 * text, while the entry checks refuse a value rather than mend it. The functions share no changing
 * state, so they can be called in any order.
 */
#include "core/netutil_text.h"

#include <arpa/inet.h>

#include <cstring>

const String kCommSection("Communications");
const String kEthernetIPAddr("EthernetIPAddr");
const String kEthernetNetmask("EthernetNetmask");
const String kEthernetGateway("EthernetGateway");
const String kISPUserName("ControllerISPUserName");
const String kISPPassword("ControllerISPPassword");
const String kISPPhoneNum("ISPPrimaryPhoneNum");
const String kChkDialTone("ChkDialTone");

std::string SystemFileField(const char* value, bool pppWord, bool* dropped) {
    std::string out;
    bool lost = false;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(value ? value : ""); *p; ++p) {
        unsigned char c = *p;
        if (c == '\r' || c == '\n' || c == '"' || c == '\'' || (pppWord && (c < 0x20 || c == 0x7F))) {
            lost = true;
            continue;
        }
        if (pppWord && c == '\\') out += '\\';
        out += static_cast<char>(c);
    }
    if (dropped) *dropped = lost;
    return out;
}

bool Ipv4Setting(const char* value, bool mask, char* out) {
    std::string text = SystemFileField(value, false);
    in_addr a{};
    if (inet_pton(AF_INET, text.c_str(), &a) != 1) return false;
    if (mask) {
        uint32_t hostBits = ~ntohl(a.s_addr);
        if (hostBits & (hostBits + 1)) return false;  // ones after a zero
    }
    return inet_ntop(AF_INET, &a, out, INET_ADDRSTRLEN) != nullptr;
}

namespace {
bool OnlyOf(const std::string& text, const char* allowed, size_t most) {
    return text.size() <= most && text.find_first_not_of(allowed) == std::string::npos;
}
}  // namespace

bool DialString(const std::string& number) {
    return OnlyOf(number, "0123456789*#,+PpTtWw!@()-", kDialStringMax);
}

bool Ipv4Entry(const char* text, bool mask) {
    char canonical[INET_ADDRSTRLEN];
    // Quotes that Ipv4Setting strips make the two texts differ, so such an entry is refused.
    return text && Ipv4Setting(text, mask, canonical) && strcmp(canonical, text) == 0;
}

// These characters are a subset of DialString's under the same length limit, so a number accepted
// here also passes there.
bool PhoneEntry(const std::string& number) { return OnlyOf(number, "0123456789,#*()-", kDialStringMax); }

bool PppWordEntry(const std::string& word) {
    if (word.size() >= kPppWordMax) return false;
    for (unsigned char c : word)
        if (c < 0x20 || c == 0x7F || c == '"' || c == '\'' || c == '\\') return false;
    return true;
}
