// Stands in for the forwarding service in tests of the alarm and report
// side: every message file a creator hands on is kept with its text and
// removed, and the hand-over gives 0 or a result the test asked for.
#pragma once
#include <string>
#include <vector>

#include "net/message_services.h"

namespace message_recorder {
// The next n hand-overs of a kind (kMsgEmail, kMsgCell, kMsgPager) give
// result instead of 0.
void FailNext(int kind, int n, int result);
struct Sent {
    int kind;
    int result;
    std::string file;  // the message file's text
};
std::vector<Sent> Messages();  // every hand-over since the last Reset
// Forgets everything, clears the result logs and puts the recorder in the
// forwarding service's place.
void Reset();
}  // namespace message_recorder
