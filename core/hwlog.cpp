/*
 * The log keeps a history of the hardware flags and adds a record only when they differ from the
 * newest one. Each record starts with a 32-bit time, and the flags follow at byte 4; the report
 * turns both into a line of date and model text.
 */
#include "core/hwlog.h"

#include <cstring>

#include "core/hw/hardware.h"
#include "core/sysutil.h"

CHWLog::CHWLog() : CStampedLog("HWC") {}

CHWLog::~CHWLog() {}

uint32_t CHWLog::ReadLKH() {
    long count = file_.NumFileRecords();
    if (count < 1) return 0;
    // Once the ring has wrapped the highest record is not the last one
    // written: that one is just before the current position.
    long last = count - 1;
    // With 10 records, position 4 means record 3 is newest; position 0 with size 10 means record
    // 9.
    if (position_ > 0 && position_ <= count) {
        last = position_ - 1;
    } else if (position_ == 0 && size_ >= 1 && size_ <= count) {
        last = size_ - 1;
    }
    unsigned char record[kRecordLength];
    if (file_.ReadRec(last, record) != static_cast<int>(kRecordLength)) return 0;
    return GetLe32(record + 4);
}

int CHWLog::Update() { return 1; }

// Lines come in file order, which is not time order after a wrap. A read failure ends the list
// early, still with result 1.
int CHWLog::Report(char* buffer, int length) {
    if (!buffer || length < kReportRoom) return 0;
    buffer[0] = '\0';
    size_t used = 0;
    long count = file_.NumFileRecords();
    for (long i = 0; i < count; ++i) {
        unsigned char record[kRecordLength];
        if (file_.ReadRec(i, record) != static_cast<int>(kRecordLength)) break;
        char date[32];
        FormatLogDate(static_cast<time_t>(GetLe32(record)), date);
        char line[96];
        int n = snprintf(line, sizeof line, "%s%s\r\n", date, CHardware::ModelDecode(GetLe32(record + 4)));
        // One byte stays free for the terminator, and a line that does not fit is left out.
        if (n < 0 || used + static_cast<size_t>(n) >= static_cast<size_t>(length)) continue;
        memcpy(buffer + used, line, static_cast<size_t>(n) + 1);
        used += static_cast<size_t>(n);
    }
    return 1;
}

// A result of 0 means unchanged flags or a failed write.
int CHWLog::LogIfChanged(uint32_t flags) {
    Init();
    if (ReadLKH() == flags) return 0;
    return WriteStamped(flags) ? 1 : 0;
}

void CHardware::LogHWChanges() { hwcLog.LogIfChanged(hwFlags); }
