/*
 * Decides under the lock whether a refusal is traced or only counted, then formats and traces it
 * with the lock released. A held-back count comes out only with the next refusal of the same peer
 * and text after the interval.
 */
#include "net/refusal_trace.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include "net/object.h"
#include "platform/plat.h"

void RefusalTrace::Note(uint32_t peer, const char* what) {
    uint64_t now = plat::monotonic_ms();
    int repeats;
    {
        std::lock_guard<std::mutex> lock(lock_);
        auto key = std::make_pair(peer, std::string(what ? what : ""));
        auto it = seen_.find(key);
        if (it == seen_.end()) {
            // Many addresses at once: the oldest counts are let go.
            if (seen_.size() >= kKinds) seen_.clear();
            it = seen_.emplace(key, Seen{}).first;
        } else if (now - it->second.traced_ms < interval_ms_) {
            ++it->second.repeats;
            return;
        }
        repeats = it->second.repeats;
        // This trace opens a new interval, so the count restarts at zero.
        it->second = Seen{now, 0};
    }
    char address[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &peer, address, sizeof address);
    if (repeats > 0) Object::Trace(1, "%s: %s (and %d times more since the last line)", what, address, repeats);
    else Object::Trace(1, "%s: %s", what, address);
}
