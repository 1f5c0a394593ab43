// Until the web and the panel can show and steer the controls, a host build
// lets a person or a test do it through the working folder: the scan serves
// the lines of "control.req" (then removes it) and writes the status of every
// output to "control.dump", also on SIGUSR1. Lines:
//   mode <relay 1-8> <hand|off|auto>
//   message <relay 1-8|all|mgr> <kind> [arg]     (sent as from outside)
//   alarm <byte 0-283> <value 0-255>
//   set [<section>] <key>=<value>
//   dump
// The board build has none of it.
#pragma once
#include <string>

void ControlRequestsInit();
void ControlRequestsServe();

// One request line; the answer is its result text ("ok ...", "refused ...").
std::string ControlRequest(const std::string& line);
// The 16 status records, the coils and the set alarm bytes.
std::string ControlStatusText();
