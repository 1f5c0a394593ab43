// The web login's check of an entered access code against the stored codes.
#pragma once

class IniSection;

// The web level the code grants: 1 for the level-one code, 2 and 3 for the
// others, 0 when none matches. An empty stored code or entry never matches;
// the time taken does not depend on where a code differs.
int WebLoginLevel(IniSection& acf, const char* entered);
