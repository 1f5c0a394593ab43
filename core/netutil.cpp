// Ethernet bring-up, name look-up, the modem baud rate in FRAM and the USB
// drive. System programs run as children with separate arguments.
#include "core/netutil.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/clog.h"
#include "core/globals.h"
#include "core/hw/fram_layout.h"
#include "core/hw/hardware.h"
#include "core/netutil_text.h"
#include "core/section.h"
#include "core/sysutil.h"
#include "core/trace.h"
#include "core/upgrade_status.h"
#include "platform/plat.h"

bool (*userLogWriter)(const char* path) = nullptr;

namespace {
constexpr int kProgramWait = 60;
const char kUsbMountPoint[] = "/mnt/usb";
const char kUsbLogFolder[] = "/mnt/usb/logs";
const char kUnmountStatus[] = "Unmount USB drive ..if mounted.";
const int kModemRates[] = {9600, 19200, 38400, 57600, 115200, 230400};

// A program that outlives its wait is ended and counts as failed.
bool RunTraced(const char* const argv[]) {
    bool ok = RunProgram(argv, kProgramWait);
    Trace(1, "%s", ok ? "Command execution success." : "Command execution failed.");
    return ok;
}
}  // namespace

bool BringEthernetUp() {
    IniSection* acf = gData.acf;
    if (!acf) return false;
    char ip[INET_ADDRSTRLEN], mask[INET_ADDRSTRLEN];
    // Only address texts reach ifconfig, never a word it would take as an option.
    if (!Ipv4Setting(acf->getFieldValue(kCommSection, kEthernetIPAddr).c_str(), false, ip) ||
        !Ipv4Setting(acf->getFieldValue(kCommSection, kEthernetNetmask).c_str(), true, mask)) {
        Trace(1, "eth0 conf. refused: [Communications] %s and %s must be an IPv4 address and netmask",
              kEthernetIPAddr.c_str(), kEthernetNetmask.c_str());
        return false;
    }
    printf("eth0 conf: %s(ip), %s(netmask)\n", ip, mask);
    const char* argv[] = {"/sbin/ifconfig", "eth0", ip, "netmask", mask, nullptr};
    return RunTraced(argv);
}

uint32_t inet_addrx(const char* name) {
    if (!name) return 0;
    in_addr a{};
    if (inet_pton(AF_INET, name, &a) == 1) return a.s_addr;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &found) != 0 || !found) return 0;
    uint32_t address = 0;
    if (found->ai_addr && found->ai_addrlen >= sizeof(sockaddr_in))
        address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(found);
    return address;
}

bool WriteModemBaudRate(int rate) {
    unsigned char value[4];
    PutLe32(value, static_cast<uint32_t>(rate));
    if (HW.FRAM_Write2(kFramModemBaudSave, kFramModemBaudCopy, value, 4) != 0) {
        printf("Writing modem baud rate to FRAM Failed.\n");
        return false;
    }
    return true;
}

bool ReadModemBaudRate(int& rate) {
    unsigned char value[4];
    if (HW.FRAM_Read2(kFramModemBaudSave, kFramModemBaudCopy, value, 4) == 0) {
        int stored = static_cast<int32_t>(GetLe32(value));
        for (int r : kModemRates) {
            if (stored == r) {
                rate = stored;
                return true;
            }
        }
    }
    printf("Reading modem baud rate from FRAM Failed.\n");
    return false;
}

bool MountUsbDrive() {
    // Nothing on a stick may run or act as a device.
    const char* argv[] = {"/bin/mount", "-t", "vfat", "-o", "nosuid,nodev,noexec", "/dev/sda1", kUsbMountPoint, nullptr};
    return RunTraced(argv);
}

bool UnmountUsbDrive() {
    SetSoftwareUpgradeStatus(kUnmountStatus);
    Trace(1, "SWup %s", kUnmountStatus);
    const char* argv[] = {"/bin/umount", kUsbMountPoint, nullptr};
    return RunTraced(argv);
}

void ExportUserLog(char* message) {
    bool copied = false;
    // A drive the upgrade check left mounted would make the mount fail.
    UnmountUsbDrive();
    if (MountUsbDrive()) {
        std::string folder = plat::path(kUsbLogFolder);
        create_dir(folder.c_str());
        copied = userLogWriter && userLogWriter((folder + "/User.csv").c_str());
        // The stick may be pulled as soon as the report shows.
        plat::sync();
        if (!UnmountUsbDrive()) copied = false;
    }
    // "File copied." only for a file that reached the stick whole.
    if (message) strcpy(message, copied ? "File copied.\n" : "Copy failed.\n");
}
