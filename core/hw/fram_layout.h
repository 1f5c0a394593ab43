// Where each value lives in the interface board's 2 KB FRAM. "Copy" slots
// hold the bitwise complement of the value slot beside them.
#pragma once
#include <cstdint>

constexpr int kFramSize = 2048;

enum FramAddress : unsigned short {
    kFramCommissionedCopy = 2041,
    kFramCommissioned = 2040,
    kFramDataVersion = 2038,
    kFramSerialNumber = 2023,
    kFramModelNumber = 1992,
    kFramFileListName = 1980,
    kFramLastUpTime = 1532,
    kFramRestartCode = 1530,
    kFramAltOutMapSave = 1065,
    kFramAltOutMapCopy = 1064,
    kFramModemBaudSave = 804,
    kFramModemBaudCopy = 800,
};

constexpr int kFramLayoutVersion = 2;
constexpr int kFramSerialNumberSize = 15;
constexpr int kFramModelNumberSize = 31;
constexpr int kFramFileListNameSize = 12;
constexpr int kFramOutputRecordSize = 16;
constexpr int kFramFlowSlots = 17;
constexpr int kFramPumpStrokeMeters = 9;
constexpr int kFramRelays = 8;

// Flow slot 0-16: float total and its complement.
constexpr unsigned short FramFlowTotal(int slot) { return static_cast<unsigned short>(1526 - 4 * slot); }
constexpr unsigned short FramFlowTotalCopy(int slot) { return static_cast<unsigned short>(1458 - 4 * slot); }
// Pump-stroke meter 0-8.
constexpr unsigned short FramPosiTotal(int meter) { return static_cast<unsigned short>(1390 - 8 * meter); }
constexpr unsigned short FramPosiCopy(int meter) { return static_cast<unsigned short>(1386 - 8 * meter); }
// Saved state of relay 0-7's control, and of the control parked behind a
// temporary one.
constexpr unsigned short FramOutputSave(int relay) { return static_cast<unsigned short>(1306 - 16 * relay); }
constexpr unsigned short FramOutputCopy(int relay) { return static_cast<unsigned short>(1178 - 16 * relay); }
constexpr unsigned short FramParkedSave(int relay) { return static_cast<unsigned short>(1048 - 16 * relay); }
constexpr unsigned short FramParkedCopy(int relay) { return static_cast<unsigned short>(920 - 16 * relay); }

// Type codes of the name table, for the diagnostic tools.
enum FRAM_Types : int {
    kFramInt = 1,
    kFramShort = 2,
    kFramFloat = 3,
    kFramChar = 4,
    kFramTime = 5,
    kFramText12 = 6,
    kFramText15 = 7,
    kFramText31 = 8,
    kFramBytes16 = 9,
};

struct FramName {
    const char* name;
    unsigned short address;
    int type;  // FRAM_Types
};

constexpr int kFramNameRows = 94;
extern const FramName FRAM_NameTable[kFramNameRows];
