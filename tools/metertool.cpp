// metertool: a contact meter on digital input 1 totalling one unit per
// contact, against the simulated board of CTRL_SIM_DIR, for power-cut runs.
//
//   metertool run     prints "start TOTAL" (the total the meter found at
//                     start), then gives one contact and runs the meter's
//                     update for ever, printing "written TOTAL" after each
// The configuration is built in memory; reset dates go to acf.ini here.
#include <cstdio>
#include <cstring>

#include "control/flow_meter.h"
#include "core/globals.h"
#include "core/hw/cci_b.h"
#include "core/live_data.h"
#include "core/section.h"
#include "platform/sim/board/sim_board.h"

int main(int argc, char** argv) {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc != 2 || strcmp(argv[1], "run") != 0) {
        fprintf(stderr, "usage: metertool run\n");
        return 2;
    }
    CI.Init();
    IniSection store;
    store.acfset("Digital Inputs", "DI1Type", "CO");
    store.acfset("Contacts", "C1Src", "1");
    store.acfset("Contacts", "CO1VolPerContact", "1");
    gData.acf = &store;
    gData.acfFile = "acf.ini";
    gData.bacfFile = "bacf.ini";
    CFlow& slot = FlowDig[0];
    slot.Init(FM_DigFirst);
    printf("start %.1f\n", static_cast<double>(DD.digitalFlow[0].total));
    int counter = plat::sim::SimBoard::BoardInput(0);
    for (;;) {
        plat::sim::board().AddPulses(counter, 1);
        slot.Update();
        printf("written %.1f\n", static_cast<double>(DD.digitalFlow[0].total));
    }
}
