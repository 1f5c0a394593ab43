// Network, dial-up and USB utilities: the system's Ethernet and PPP files
// from [Communications], the Ethernet bring-up, name look-up, the modem baud
// rate kept in FRAM, and the USB drive with the user-log export.
#pragma once
#include <cstdint>

class IniSection;

// /etc/eth/eth0 from the store. Each address must be a dotted IPv4 address
// and the mask contiguous, else the old file stays.
void update_eth_configuration(IniSection& acf);
// The dial-out peer, both secrets files (owner only) and the chat script.
void update_razu_ppp_configuration(IniSection& acf);
// ifconfig eth0 with the live store's address and netmask.
bool BringEthernetUp();

// IPv4 address in network order of a dotted text or a host name; 0 if none.
uint32_t inet_addrx(const char* name);

bool WriteModemBaudRate(int rate);
bool ReadModemBaudRate(int& rate);  // only the six rates the modem takes

bool MountUsbDrive();
bool UnmountUsbDrive();
// Copies the user log to the drive as /mnt/usb/logs/User.csv; message gets
// "File copied.\n" or "Copy failed.\n" (at least 14 bytes).
void ExportUserLog(char* message);
// Writes the user log whole to a new file at path, synced; true when all of
// it was written. The log side hands it down at start-up.
extern bool (*userLogWriter)(const char* path);
