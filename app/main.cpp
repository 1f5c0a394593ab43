// The controller's entry: brings the system up in a fixed order on the main
// thread, then becomes the modem dial server or sleeps for good.
#include <unistd.h>

#include <cstdio>

#include "alarms/auto_report.h"
#include "alarms/datalog.h"
#include "app/controller_init.h"
#include "app/process_signals.h"
#include "app/startup.h"
#include "app/wiring.h"
#include "control/acf_read.h"
#include "control/live_word.h"
#include "core/acf_vocab.h"
#include "core/globals.h"
#include "core/hw/cci_b.h"
#include "core/hw/commissioning.h"
#include "core/hw/hardware.h"
#include "core/live_data.h"
#include "core/sysutil.h"
#include "core/thread.h"
#include "core/trace.h"
#include "net/link_signal.h"
#include "net/message_queue.h"
#include "net/ppp_manager.h"
#include "net/subnet_start.h"
#include "panel/panel_start.h"
#include "platform/plat.h"
#include "web/access_log.h"
#include "web/network_data_manager.h"
#include "web/web_start.h"


int main(int argc, char** argv) {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    WireServices();
    IgnoreBrokenPipe();     // before any thread starts, so every thread inherits it
    BlockLinkDownSignal();
    gFlags.started = 1;
    gData.acf = nullptr;
    CDatalog::writerThread = true;
    printf("Application %s\n", argc > 0 ? argv[0] : "");

    SetupMessageQueue(argc > 0 ? argv[0] : nullptr);

    CI.Init();
    if (AvrFirmwareVersion()) {
        LiveStoreByte(SV.alarms.byte[kAlarmCoreBoard], 0);
    } else {
        LiveStoreByte(SV.alarms.byte[kAlarmCoreBoard], 1);
        Trace(1, "interface board does not answer: core board alarm raised");
    }

    plat::sleep_us(10);
    InitSystemTimeFromRTC();

    if (CI.KeyPending()) {
        char keys[17];
        int count = 16;
        CI.Keys(keys, count);
    }
    Trace(3, "main process: %d\n", static_cast<int>(getpid()));

    HW.LogResets();
    HW.FRAM_Version();
    ControllerInit.PowerUpKeys();
    HW.InitHardware();

    if (ProductionTestDue()) {
        gFlags.productionTest = 1;
        CompletePEGStartup();
    } else {
        gFlags.productionTest = 0;
    }

    LCDdriver.LCDInit();
    pegmain();
    while (gFlags.productionTest.load() != 0) Sleep(1000);
    // From here on the unit runs as installed, whichever way it came here.
    MarkCommissioned();

    HW.RelayOffAll();
    printf("Initializing the quellmark..\n");
    gNDM.initQuellmark(gFlags.started.load());

    ControllerInit.Init();
    if (gFlags.acfReadState.load() == 0) {
        // Running on an empty store: the alarm stays so that someone looks.
        LiveStoreByte(SV.alarms.byte[kAlarmCoreBoard], 1);
        Trace(1, "no configuration loaded: core board alarm raised");
    }
    HW.UpdateACF();
    HW.FRAM_Log_Size(AcfLong(String("Diagnostics"), String("FRAMLogSize")));

    Trace(3, "Initializing session control.");
    access_log.Init();

    Trace(3, "Starting  WebServer");
    // Kept for the record; the server bounds its threads by its own caps.
    SetWebServerThreadCount(MaxHttpThreads);
    long port = AcfLong(String("Communications"), String("HttpPort"));
    if (!StartWebServer(port < 1 ? 9000 : static_cast<int>(port))) printf("Can't initialize HTTPSERV.LIB\n");

    Trace(3, "Starting the upgrade checking ..network refresh server..\n");
    DoSubnetMiscTask();

    AcfWrite(a_sHardware, a_fEthernetPresent, a_vYes);

    InitializeSubnetwork(true);
    InitializeModbus(true);

    HW.LogHWChanges();
    printf("Detected Model#: %s\n", CHardware::ModelDecode(HW.Flags()));
    HW.BeepNTimes(3);

    StatusReport.CheckAndUpdate(1);
    DatalogReport.CheckAndUpdate(1);
    StatusReport.SetStatus(1);
    DatalogReport.SetStatus(1);

    if (AcfText(a_sHardware, a_fModemPresent) == a_vYes) {
        printf("Modem found..\n");
        PPPManager.ModemDialServer();
        for (;;) Sleep(4294967UL);  // the longest single sleep
    }
    AcfWrite(String("Communications"), String("EMailVia"), String("Ethernet"));
    for (;;) Sleep(3600UL * 1000UL);
}
