/*
 * Packs a login attempt into one zero-filled binary record of fixed size and posts it; while the
 * log is disabled no record is built and the result is 0.
 */
#include "web/access_log.h"

#include <cstring>

#include "platform/plat.h"

CAccessLog access_log;

int CAccessLog::Log(int type, const char* user, int level, unsigned long address) {
    if (!Enabled()) return 0;
    unsigned char record[kRecordLength] = {};
    PutLe32(record, static_cast<uint32_t>(plat::time()));
    PutLe32(record + 4, static_cast<uint32_t>(type));
    // Copies at most 11 bytes, so byte 19 stays zero and ends the text.
    if (user) strncpy(reinterpret_cast<char*>(record + 8), user, 11);
    PutLe32(record + 20, static_cast<uint32_t>(level));
    uint32_t a = static_cast<uint32_t>(address);
    memcpy(record + 24, &a, 4);  // kept in network order as given
    return Post(record) ? 1 : 0;
}
