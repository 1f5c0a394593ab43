// The discovery datagram written byte by byte, independently of the code
// under test: flags, three zero bytes, the address (network order), the
// count, the name (16), the software id (12), the checksum over bytes 0..29
// (low byte first), five zero bytes.
#pragma once
#include <arpa/inet.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace nettest {

using Bytes = std::vector<uint8_t>;

inline Bytes Datagram(uint8_t flags, const char* ip, uint8_t count, const char* name, const char* software) {
    Bytes d(44, 0);
    d[0] = flags;
    in_addr a{};
    inet_pton(AF_INET, ip, &a);
    memcpy(&d[4], &a, 4);
    d[8] = count;
    memcpy(&d[9], name, strnlen(name, 15));
    memcpy(&d[25], software, strnlen(software, 11));
    unsigned sum = 0;
    for (int i = 0; i < 30; ++i) sum += d[i];
    d[37] = static_cast<uint8_t>(sum & 0xFF);
    d[38] = static_cast<uint8_t>((sum >> 8) & 0xFF);
    return d;
}

}  // namespace nettest
