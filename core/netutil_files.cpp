// The system's Ethernet and dial-up files, written from [Communications].
// A setting can never end its field, add a line or add an option: addresses
// must be IPv4 addresses, the phone number only dial characters, and the
// quoted pppd words lose quotes, line breaks and control characters.
#include "core/netutil_text.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/netutil.h"
#include "core/replace_file.h"
#include "core/section.h"
#include "core/trace.h"
#include "platform/plat.h"

namespace {
const char kEthFile[] = "/etc/eth/eth0";
const char kPeerFile[] = "/etc/ppp/peers/razu";
const char kPapFile[] = "/etc/ppp/pap-secrets";
const char kChapFile[] = "/etc/ppp/chap-secrets";
const char kChatFile[] = "/etc/ppp/scripts/chat.script.razu";

// Replaces the file whole, so a power cut leaves the old text or the new
// one, never an empty file.
void ReplaceSystemFile(const char* absolute, const std::string& text, mode_t mode) {
    // A failure is only traced and the caller goes on to its next file, so one run can leave new
    // files beside old ones.
    if (!ReplaceFile(plat::path(absolute), text, mode))
        Trace(1, "%s not written (%s): the old one is kept", absolute, strerror(errno));
}

String Setting(IniSection& acf, const String& key) { return acf.getFieldValue(kCommSection, key); }

}  // namespace

void update_eth_configuration(IniSection& acf) {
    struct Line {
        const String& key;
        const char* label;
        bool mask;
        bool mayBeEmpty;
    } lines[] = {
        {kEthernetIPAddr, "IPADDR", false, false},
        {kEthernetNetmask, "MASK", true, false},
        {kEthernetGateway, "GATEWAY", false, true},
    };
    std::string text;
    for (const Line& l : lines) {
        String value = Setting(acf, l.key);
        char address[INET_ADDRSTRLEN] = "";
        // Emptiness is judged after stripping, so a gateway of nothing but quotes counts as empty.
        // It skips the address check, address stays "" and the line becomes "GATEWAY=".
        bool empty = SystemFileField(value.c_str(), false).empty();
        if (!(empty && l.mayBeEmpty) && !Ipv4Setting(value.c_str(), l.mask, address)) {
            Trace(1, "[Communications] %s is not an IPv4 %s: %s kept", l.key.c_str(), l.mask ? "netmask" : "address",
                  kEthFile);
            // Leaves before anything is written: the text is gathered whole first, so one bad
            // value keeps the whole old file.
            return;
        }
        text += std::string(l.label) + "=" + address + "\n";
    }
    ReplaceSystemFile(kEthFile, text, 0644);
}

void update_razu_ppp_configuration(IniSection& acf) {
    bool userLost = false, passwordLost = false;
    std::string user = SystemFileField(Setting(acf, kISPUserName).c_str(), true, &userLost);
    std::string password = SystemFileField(Setting(acf, kISPPassword).c_str(), true, &passwordLost);
    // Name the setting, never its value.
    if (userLost) Trace(1, "[Communications] %s: quotes and control characters left out", kISPUserName.c_str());
    if (passwordLost) Trace(1, "[Communications] %s: quotes and control characters left out", kISPPassword.c_str());
    // Control characters other than line breaks survive this call; DialString refuses them below.
    std::string phone = SystemFileField(Setting(acf, kISPPhoneNum).c_str(), false);
    // An empty setting yields the terminating zero here, so only a leading lower-case 'y' counts
    // as yes.
    bool dialTone = Setting(acf, kChkDialTone).c_str()[0] == 'y';

    // Written before the number is checked: a refused number holds back only the chat script,
    // while the user name and password still change.
    ReplaceSystemFile(kPeerFile,
                      "crtscts\nmodem\nuser \"" + user +
                          "\"\n"
                          "connect '/usr/sbin/chat -V -S -f /etc/ppp/scripts/chat.script.razu -r ppp.rpt'\n"
                          "noauth\nnomultilink\n",
                      0644);

    // pppd looks up a secret by its client name, so this must be the same cleaned text as in the
    // peer file's user line.
    std::string secrets =
        "# Secrets for authentication using CHAP\t\n# client\tserver\tsecret\t\tIP addresses\n"
        "\"" + user + "\"\t\"*\"\t\"" + password + "\"\t\"*\"\t\n";
    // The password stands here in plain text, hence access for the owner only.
    ReplaceSystemFile(kPapFile, secrets, 0600);
    ReplaceSystemFile(kChapFile, secrets, 0600);

    if (!DialString(phone)) {
        Trace(1, "[Communications] %s holds more than %d digits and dial characters: %s kept",
              kISPPhoneNum.c_str(), static_cast<int>(kDialStringMax), kChatFile);
        return;
    }
    // chat reads pairs of expected and sent words: "" ATZ sends at once, and each later command
    // waits for OK. The number joins ATDT as one unquoted word, which a blank would split. X0 lets
    // the modem dial without waiting for a dial tone.
    ReplaceSystemFile(kChatFile,
                      "REPORT 'BUSY'\nREPORT 'NO DIALTONE'\nREPORT 'NO CARRIER'\n"
                      "ABORT 'BUSY'\nABORT 'NO CARRIER'\nABORT 'NO DIALTONE'\n\"\" ATZ\n"
                      "OK AT&FM1&C1\n" +
                          std::string(dialTone ? "OK ATE0V1Q0\n" : "OK ATE0V1Q0X0\n") + "OK ATDT" + phone +
                          "\nCONNECT \"\"\n",
                      0644);
}
