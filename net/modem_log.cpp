/*
 * Packs one event into a fixed record and posts it; a skipped event returns 0 like a posted one, a
 * failed post -1.
 */
#include "net/modem_log.h"

#include "platform/plat.h"

CModemLog modem_log;

int CModemLog::Log(int event, int code) {
    if (mode.load() == 3 || !Enabled()) return 0;
    unsigned char record[kRecordLength];
    PutLe32(record, static_cast<uint32_t>(plat::time()));
    PutLe32(record + 4, static_cast<uint32_t>(mode.load()));
    PutLe32(record + 8, static_cast<uint32_t>(event));
    PutLe32(record + 12, static_cast<uint32_t>(code));
    return Post(record) ? 0 : -1;
}
