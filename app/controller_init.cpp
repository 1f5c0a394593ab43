// Start-up of the measurement and control side.
#include "app/controller_init.h"

#include "alarms/graph_log.h"

#include "alarms/alarm_manager.h"
#include "control/acf_read.h"
#include "control/ctl_output.h"
#include "control/input_manager.h"
#include "control/inputs_init.h"
#include "control/interlocks.h"
#include "control/io_manager.h"
#include "control/output_mgr.h"
#include "control/rsi_lsi.h"
#include "core/acf_vocab.h"

#include <cstring>

#include "core/globals.h"
#include "core/hw/cci_b.h"
#include "core/hw/hardware.h"
#include "core/live_data.h"
#include "core/trace.h"
#include "net/ppp_manager.h"

CControllerInit ControllerInit;

namespace {
// The power-up key pairs: 8+2 opens the access-code entry, 7+3 the console.
bool IsPair(const char* keys, char a, char b) {
    // Either order matches, 82 as well as 28, and only the first two keys are looked at.
    return (keys[0] == a && keys[1] == b) || (keys[0] == b && keys[1] == a);
}
}  // namespace

int CControllerInit::PowerUpKeys() {
    char keys[17] = {};
    int count = 16;
    // The count goes in as the room for keys, 16, and comes back as the number held; the 17th byte
    // stays zero.
    if (CI.PowerUpKeys(keys, count) != 0) return 0;
    HW.Beep();
    // One key makes no pair, and without this check the second character would be compared as if
    // it had been pressed.
    if (count < 2) return 0;
    if (IsPair(keys, '8', '2')) {
        gFlags.panelKeyEntry = 1;
        Trace(3, "power-up keys: access-code entry");
    } else if (IsPair(keys, '7', '3')) {
        gFlags.consoleEntry = 1;
        Trace(3, "power-up keys: console");
    }
    return 0;
}

void CControllerInit::Init() {
    Trace(3, "Initializing Controller (ControllerInit() )");
    memset(SV.alarms.byte, 0, 282);
    gData.modelNumber = static_cast<int32_t>(AcfLong(a_sHardware, String("ModelNumber")));
    InputManager.Init();
    InputsInit();
    AlarmManager.Init();
    output_mgr.Initialize();
    Interlocks.Init();
    Four20OutInit();
    graph_log.Init();
    // The indices are the scan's from its first pass on: set them up before.
    Index.Init();
    IOManager.Init();
    PPPManager.Init();
    Trace(3, "PowerUpKeys");
    // The interlocks are worked out once before the hold comes off the relays, so none is released
    // ahead of its first interlock result. The general hold, ctl_hold, is cleared last, when all
    // eight have been unlocked.
    Interlocks.Update();
    for (int relay = 0; relay < 8; ++relay) output_mgr.Unlock(relay, IL_Hold);
    ctl_hold = 0;
}
