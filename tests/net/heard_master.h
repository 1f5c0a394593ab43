// A slave's discovery hearing a master's answer from ip, as its broadcast
// would bring one.
#pragma once
#include <arpa/inet.h>

#include "net/addm.h"
#include "net/nlt.h"
#include "tests/net/datagram_layout.h"

namespace nettest {

inline void HearMaster(Addm* addm, const char* ip) {
    Bytes master = Datagram(kNlteMaster | kNlteResponse, ip, 1, "master", "T100V1.00");
    addm->Receive(reinterpret_cast<const char*>(master.data()), static_cast<int>(master.size()), inet_addr(ip));
}

}  // namespace nettest
