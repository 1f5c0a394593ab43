// The session table as the page modules reach it: through the request being
// served.
#pragma once
#include "core/session_control.h"

class AssocArray;
struct REQ_INPUTS;

// Page modules' interface to the table.
int CreateSession(REQ_INPUTS* in, const char* user, AccessLevel level, char* id, char* reused);
const char* SetSessionID(int slot, const char* id);
bool SystemLockout(bool succeeded, bool track);
bool ValidSessionID(AssocArray& parameters, REQ_INPUTS* in);
// Ends the session named by "SESSION_ID" for the request's address.
bool EndSession(AssocArray& parameters, REQ_INPUTS* in);
// Whether the request's address must wait before its next login, and why.
bool LoginDelayed(REQ_INPUTS* in);
LoginHold LoginHeldBack(REQ_INPUTS* in);
// Counts one login attempt of the request's address.
void TrackLogin(REQ_INPUTS* in, bool succeeded);
