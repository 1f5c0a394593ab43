// What a web session may do, decided by its own level as the request layer
// put it into "ACCESS_LEVEL" (1 highest, 0 no session): level one for
// reboot, upgrade and configuration import, level two or better for
// hand/off/auto, calibration, resets and dialling; level three reads only.
#pragma once

class AssocArray;

constexpr int kWebLevelAdmin = 1;
constexpr int kWebLevelOperate = 2;

// Whether the session's level is `needed` or better.
bool WebLevelAllows(AssocArray& query, int needed);
// The calibration owner id of the request's session: the same for every
// request of one session, another for every other session, never one of
// the fixed owner ids.
int WebCalibrationOwner(AssocArray& query);
