// Process-wide flags and data reached by every component.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

#include "core/String.h"
#include "core/session_control.h"

class IniSection;

// Index of each component's configuration-change byte.
enum ChangeFlag : int {
    kChgAlarms = 0,
    kChgRelay1 = 1,        // relays 1-8: 1..8
    kChgSensor1 = 9,       // sensors 1-4: 9..12
    kChgSensorTypes = 13,
    kChgTemp1 = 14,        // temperatures 1-4: 14..17
    kChg420In = 18,
    kChg420Out = 19,
    kChgGenericInputs = 20,
    kChgFlowSlot0 = 21,    // flow slots 0-16: 21..37
    kChgPumpStroke1 = 38,  // pump-stroke meters 1-9: 38..46
    kChgLevelSwitches = 48,
    kChgInterlocks = 49,
    kChgStatusReport = 51,
    kChgDatalogReport = 52,
    kChgPanel = 53,
    kChgActiveLog = 54,
    kChgTrendLog = 55,
    kChgIndices = 57,
    kChgModbus = 58,
    kChgEventLog = 59,
    kChangeFlagCount = 60,
};

// The readers of the data-log report byte: the report schedule on the scan
// and the data-log thread.
enum ChangeBit : uint8_t { kChangeReportBit = 0x01, kChangeDatalogBit = 0x02 };

// System state word values.
enum SystemState : int16_t { kStateNormal = 0, kStateUpgrading = 12, kStateUpgradeEnded = 13 };

// Written by one thread and polled by others, so every field is atomic.
struct GlobalFlag {
    std::atomic<int16_t> started{0};
    std::atomic<int16_t> webConfigChanged{0};
    std::atomic<uint8_t> change[kChangeFlagCount] = {};
    std::atomic<int16_t> serveFromDisk{0};
    std::atomic<int16_t> systemState{0};
    std::atomic<uint8_t> stop{0};
    std::atomic<int16_t> fileListStatus{0};
    std::atomic<int16_t> acfReadState{0};
    std::atomic<uint8_t> panelKeyEntry{0};
    std::atomic<uint8_t> consoleEntry{0};
    std::atomic<uint8_t> productionTest{0};
    std::atomic<int16_t> upgradeRebootWarn{0};
    std::atomic<uint8_t> modemRequest[2] = {};

    void SetAllChanged() {
        for (auto& c : change) c.store(0xFF);
    }
    // Tests a component's byte and clears it: true when it was set.
    bool TakeChange(int index) { return change[index].exchange(0) != 0; }
    // For a byte with more than one reader: each takes only its own bit, so
    // none clears a change before the others have seen it.
    bool TakeChangeBit(int index, uint8_t bit) {
        return (change[index].fetch_and(static_cast<uint8_t>(~bit)) & bit) != 0;
    }
};

struct GlobalData {
    GlobalData();

    IniSection* acf = nullptr;
    int32_t modelNumber = 0;
    // The last dial-up address and date: the modem thread replaces them
    // under lastDialLock; other threads read them through CopyLastDial.
    String lastDialupIP;
    String lastDialupDate;
    std::mutex lastDialLock;
    String acfFile;
    String bacfFile;
    String dacfFile;
    String ucfFile;
    String almEmailDll;
    String emailDll;
    String upgradeDll;
    String procLogDll;
    String almLimitDll;
    String fileListName;
    SessionControl sessions;
    uint32_t clientAddr[2] = {0, 0};
    uint32_t dialupAddr = 0;
    std::atomic<uint8_t>* changeBytes = nullptr;
    int32_t upgradingClientType = 0;
    uint32_t upgradingClientAddr = 0;
    String ftpDll;
    int32_t dateFormat = 0;  // 0 m/d/y, 1 d/m/y, 2 y/m/d
    String modemSignal;
    uint8_t avrMajor = 0;
    uint8_t avrMinor = 0;
    uint8_t avrLetter = 0;
    uint8_t ciBoardVersion = 0;
};

extern GlobalFlag gFlags;
extern GlobalData gData;

// Replaces the last dial-up address and date (a null pointer keeps one).
void PublishLastDial(const char* address, const char* date);
// Copies of both, taken together (a null pointer skips one).
void CopyLastDial(String* address, String* date);
