/*
 * Reads and changes the settings held in the store behind gData.acf. Value looks up one setting by
 * two indexes into AcfStrings, and the yes/no tests, the addresses, the numbers and GetACFString
 * build on it; the netmask alone goes to the store with its own texts. Without a store, reads
 * yield an empty text and the write calls return false. AcfSet and AcfDel act on the store, while
 * AcfSave is the separate step that calls WriteACF.
 */
#include "net/snc.h"

#include <arpa/inet.h>

#include <cstring>

#include "core/globals.h"
#include "core/section.h"
#include "core/sysutil.h"

Snc snc;

const String Snc::AcfStrings[kAcfStrings] = {
    "Hardware", "Communications", "Ethernet_present", "ControllerName", "SoftwareID", "EthernetIPAddr",
    "RunAs", "EthernetNetwork", "RS485Network", "EMailVia", "EthernetIPAddr", "SMTPIPAddr",
    "ControllerEMailAddr", "1stEMailAddr", "2ndEMailAddr", "3rdEMailAddr", "4thEMailAddr", "1stCellAddr",
    "2ndCellAddr", "3rdCellAddr", "4thCellAddr", "VarotekWebIP", "Upgrade", "PrimaryFAXNum",
    "SecondaryFAXNum", "PrimaryPagerNum", "SecondaryPagerNum", "PrimaryPIN", "SecondaryPIN",
    "ControllerPhoneNum", "ControllerID", "PrimaryPINDelay", "RefRate", "AddmPort", "yes", "M", "S", "I",
};

namespace {
// These are indexes into AcfStrings, so both must change together: Value(kHw, kName) asks for
// "ControllerName" in "Hardware". kEmail1 and kCell1 name the first of four neighbouring entries.
enum : int {
    kHw = 0, kComm = 1, kEthPresent = 2, kName = 3, kSid = 4, kIp = 5, kRunAs = 6, kEthNet = 7, kRs485 = 8,
    kEmailVia = 9, kSmtp = 11, kCtrlEmail = 12, kEmail1 = 13, kCell1 = 17, kWebIp = 21, kUpgrade = 22,
    kFax1 = 23, kFax2 = 24, kPager1 = 25, kPager2 = 26, kPin1 = 27, kPin2 = 28, kPhone = 29, kCtrlId = 30,
    kPinDelay = 31, kRefRate = 32, kAddmPort = 33, kYes = 34, kM = 35, kS = 36, kI = 37,
};

// Leading decimal digits; 0 when there are none.
int LeadingNumber(const String& text) {
    const char* p = text.c_str();
    // The bound is tested before each digit, so the result stays below 1000000000 and fits an int:
    // "1234567890" gives 123456789.
    long v = 0;
    while (*p >= '0' && *p <= '9' && v < 100000000L) v = v * 10 + (*p++ - '0');
    return static_cast<int>(v);
}

unsigned long DottedOrNone(const String& text) { return inet_addr(text.c_str()); }
}  // namespace

String Snc::Value(int section, int key) const {
    if (!gData.acf) return String();
    return gData.acf->getFieldValue(AcfStrings[section], AcfStrings[key]);
}

bool Snc::Is(int section, int key, int value) const { return Value(section, key) == AcfStrings[value]; }

bool Snc::IsEthernetPresent() const { return Is(kHw, kEthPresent, kYes); }
bool Snc::IsEthernetNetwork() const { return Is(kHw, kEthNet, kYes); }
bool Snc::IsRS485Network() const { return Is(kHw, kRs485, kYes); }
bool Snc::IsMaster() const { return IsEthernetPresent() && Is(kHw, kRunAs, kM); }
bool Snc::IsSlave() const { return IsEthernetPresent() && Is(kHw, kRunAs, kS); }
// Unlike the master and slave tests, this one does not ask for Ethernet to be present.
bool Snc::IsIndependent() const { return Is(kHw, kRunAs, kI); }

void Snc::Addr(unsigned long* address) const {
    if (address) *address = DottedOrNone(Value(kComm, kIp));
}

void Snc::Netmask(unsigned long* mask) const {
    if (mask) *mask = DottedOrNone(gData.acf ? gData.acf->getFieldValue("Communications", "EthernetNetmask") : String());
}

void Snc::NetworkRefreshRate(int* seconds) const {
    if (seconds) *seconds = LeadingNumber(Value(kHw, kRefRate));
}

int Snc::GetAddmPort() const { return LeadingNumber(Value(kComm, kAddmPort)); }

void Snc::GetACFString(char* destination, int code, int size) const {
    if (!destination || size < 1) return;
    auto pair = [this](int a, int b) { return Value(kComm, a) + ";" + Value(kComm, b); };
    // Each entry brings its own semicolon, even an empty one, so the positions hold: a, b and two
    // empty entries give "a;b;;;".
    auto four = [this](int first) {
        String s;
        for (int i = 0; i < 4; ++i) s += Value(kComm, first + i) + ";";
        return s;
    };
    String v;
    switch (code) {
    case 39: v = Value(kHw, kName); break;
    case 41: v = Value(kComm, kEmailVia); break;
    case 42: v = Value(kComm, kIp); break;
    case 44: v = Value(kComm, kCtrlEmail); break;
    case 45: v = four(kEmail1); break;
    case 46: v = four(kCell1); break;
    case 47: v = Value(kComm, kSmtp); break;
    case 50: v = pair(kFax1, kFax2); break;
    case 51: v = pair(kPager1, kPager2); break;
    case 52: v = pair(kPin1, kPin2); break;
    case 53:
        v = Value(kComm, kPhone) + ";";
        v.del(";");
        v += Value(kComm, kCtrlId);
        v.delall(',');
        break;
    case 54: v = Value(kComm, kPinDelay); break;
    case 55: v = Value(kComm, kWebIp); break;
    case 56: v = Value(kHw, kSid); break;
    case 57: v = Value(kHw, kUpgrade); break;
    // A code without a case, such as 40, leaves v empty, so the caller gets an empty string rather
    // than an untouched buffer.
    default: break;
    }
    snprintf(destination, static_cast<size_t>(size), "%s", v.c_str());
}

bool Snc::AcfSet(const char* section, const char* key, const char* value) {
    return gData.acf && gData.acf->acfset(section, key, value) > 0;
}

bool Snc::AcfDel(const char* section, const char* key) { return gData.acf && gData.acf->acfdel(section, key) > 0; }

// The result tells only whether there was a store to write.
bool Snc::AcfSave() {
    if (!gData.acf) return false;
    WriteACF();
    return true;
}
