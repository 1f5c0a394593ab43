/*
 * Passes the page modules' calls on to the one session table in gData, mostly under the client
 * address of the request. A null request is answered here without reaching the table. SetSessionID
 * goes by slot instead, and SystemLockout fetches the current request's address itself.
 */
#include "web/session_requests.h"

#include "core/assoc_array.h"
#include "core/globals.h"
#include "web/access_log.h"
#include "web/http_records.h"
#include "web/request_layer.h"

// Writes 'y' to reused only when an existing session is taken up, so the caller must set it
// beforehand.
int CreateSession(REQ_INPUTS* in, const char* user, AccessLevel level, char* id, char* reused) {
    if (!in) return -1;
    // Logged before the level test, so that refused logins are recorded too.
    access_log.Log(ConnectionType(in), user, level, in->clientAddress.s_addr);
    if (level == kLevelNone) return -1;
    int slot = gData.sessions.existing_session(in->clientAddress, level, id);
    if (slot >= 0) {
        if (reused) *reused = 'y';
        return slot;
    }
    slot = gData.sessions.create_session(in->clientAddress, level);
    // Looked up again to fill id, which create_session is not given.
    if (slot >= 0 && id) gData.sessions.existing_session(in->clientAddress, level, id);
    return slot;
}

const char* SetSessionID(int slot, const char* id) {
    if (slot >= 0 && slot < SessionControl::kSessions) gData.sessions.set_session_id(slot, id);
    return id;
}

bool SystemLockout(bool succeeded, bool track) {
    uint32_t address = CurrentRequestAddress();
    // Counted first, so that the answer below already includes this attempt.
    if (track) gData.sessions.TrackFailedLoginCount(address, succeeded);
    return gData.sessions.FailedLoginCountExceeded(address) || gData.sessions.LoginDelayed(address);
}

bool ValidSessionID(AssocArray& parameters, REQ_INPUTS* in) {
    if (!in) return false;
    int slot = -1;
    // Here 0 from valid means a good session.
    return gData.sessions.valid(parameters.get("SESSION_ID").c_str(), &in->clientAddress, &slot) == 0;
}

bool EndSession(AssocArray& parameters, REQ_INPUTS* in) {
    return in && gData.sessions.end_session(parameters.get("SESSION_ID").c_str(), &in->clientAddress);
}

bool LoginDelayed(REQ_INPUTS* in) { return LoginHeldBack(in) != LoginHold::none; }

LoginHold LoginHeldBack(REQ_INPUTS* in) {
    if (!in) return LoginHold::none;
    // Asked first, so the failure count gives the reason when both holds apply.
    if (gData.sessions.FailedLoginCountExceeded(in->clientAddress.s_addr)) return LoginHold::thisAddress;
    return gData.sessions.LoginHeldBack(in->clientAddress.s_addr);
}

void TrackLogin(REQ_INPUTS* in, bool succeeded) {
    if (in) gData.sessions.TrackFailedLoginCount(in->clientAddress.s_addr, succeeded);
}
