// Reboot, configuration write, calibration flag and small answers about the
// unit, and the co-processor firmware upgrade.
#include <cstdio>

#include "core/acf_archive.h"
#include "core/globals.h"
#include "core/hw/avr_comms.h"
#include "core/hw/cci_b.h"
#include "core/hw/fram_layout.h"
#include "core/hw/hardware.h"
#include "core/log_writer.h"
#include "core/section.h"
#include "core/sysutil.h"
#include "core/thread.h"
#include "core/trace.h"
#include "platform/plat.h"

// One lock shared by all callers of EnterCal and LeaveCal, whichever flag they pass.
CritSec csCalibrate;

namespace {
constexpr unsigned kRestartCommand = 0x01234567u;
constexpr int kProgramWait = 60;
constexpr int kFlasherWait = 180;
}  // namespace

// Returns only when the reboot failed. The order matters: the restart code is stored first, queued
// log records are flushed before the sync that puts them on the disk, and the network goes down
// last.
void Exit(int16_t code) {
    printf("reboot: %d\n", code);
    // Low byte first, whatever the processor's byte order: code 258 is stored as 2, 1.
    unsigned char le[2] = {static_cast<unsigned char>(code), static_cast<unsigned char>(code >> 8)};
    HW.FRAM_Write(kFramRestartCode, le, 2);
    HW.TellUp(true);
    gFlags.stop = 1;
    printf("syncing disk...\n");
    // The records still queued go to the disk before the board goes down.
    if (!LogWriter::Flush(5000)) Trace(1, "log writer: records left unwritten at the reboot");
    plat::sync();
    printf("Unloading eth and usb drivers...\n");
    // Each row ends in a null as RunProgram requires, and an interface is taken down before its
    // driver is removed. Results are ignored, so a driver that is not loaded does not stop the
    // reboot; each step may take up to kProgramWait seconds.
    const char* steps[][4] = {{"/sbin/ifconfig", "usb0", "down", nullptr},
                              {"/sbin/rmmod", "g_ether", nullptr, nullptr},
                              {"/sbin/rmmod", "n9604", nullptr, nullptr},
                              {"/sbin/ifconfig", "eth0", "down", nullptr},
                              {"/sbin/rmmod", "cirrus-0", nullptr, nullptr}};
    for (auto& argv : steps) RunProgram(argv, kProgramWait);
    CI.ProgressBar();
    Sleep(1000);
    printf("Rebooting...\n");
    // The reboot skips the normal exit that would write out buffered text.
    fflush(stdout);
    plat::reboot(kRestartCommand);
    printf("Reboot failed..\n");
}

void UpgradeRebootWarn() { gFlags.upgradeRebootWarn = 1; }
void DeclareUpgrade() { gFlags.systemState = kStateUpgrading; }

void WriteACF() {
    // A change the disk could not take is written again later.
    if (gData.acf && !WriteAcfCopies(gData.acf)) Acf.waitnflush_acf(kAcfRetrySeconds, gData.acf);
}

void UpdateACFAsThread(void*) {
    if (gData.acf) {
        WriteACF();
        printf("ACF is changed.\n");
    }
    // Ends the calling thread, so this function must run as a thread of its own and not be called
    // directly.
    _endthread();
}

// The lock covers just the assignment. It is free again on return, while the flag stays set until
// LeaveCal.
void EnterCal(bool& flag) {
    CritLock lock(csCalibrate);
    flag = true;
}
void LeaveCal(bool& flag) {
    CritLock lock(csCalibrate);
    flag = false;
}

bool SensorPresent(int n) {
    if (n == 1) return true;
    if (n < 2 || n > 4) return false;
    // Indexed by sensor number. Entries 0 and 1 are fillers, as sensor 1 is answered above without
    // a board flag.
    static const uint32_t boards[5] = {0, 0, kHwSensor2, kHwSensor3, kHwSensor4};
    return (HW.Flags() & boards[n]) != 0;
}

bool FoundHTCSensor() { return true; }

const char* ModelCode() { return CHardware::ModelDecode(HW.Flags()); }

char* FirmwareVersion(char* buffer) {
    // A zero letter prints as a blank: 2, 5, no letter and board version 3 give "2.5 -3". The
    // caller's buffer must hold the whole text.
    sprintf(buffer, "%d.%d%c-%d", gData.avrMajor, gData.avrMinor, gData.avrLetter ? gData.avrLetter : ' ',
            gData.ciBoardVersion);
    return buffer;
}

bool firmware_upgrade(const char* program, const char* file) {
    if (!program || !file) return false;
    if (CI.FirmwareUpgrade() != 0) return false;
    CI.link.AVRCommsClose();
    const char* argv[] = {program, file, nullptr};
    if (RunProgram(argv, kFlasherWait)) Trace(1, "Command execution success.");
    else Trace(1, "Command execution failed.");
    Sleep(10000);
    CI.Init();
    unsigned char value = 0;
    int rc = CI.Test(value);
    printf("ERR:%d\n", rc);
    // The answer comes from the test after the restart of the link, not from the flasher's exit
    // status, which is just traced.
    return rc == 0;
}

void StartAndStopFTP(const char*, int) {}
void AddManualSlaves(int, int) {}
