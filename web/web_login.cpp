#include "web/web_login.h"

#include "core/access_code.h"

// The panel's own check, so that one code means the same level everywhere.
int WebLoginLevel(IniSection& acf, const char* entered) {
    if (!entered) return 0;
    return access_code::WebLevel(access_code::PanelLevel(acf, entered));
}
