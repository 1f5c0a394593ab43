// The applet builders behind "app_dd_": each writes the present values into
// one reply of key=value items. They read a copy of the live records taken
// once per request, so one reply never mixes two scans.
#pragma once
#include "control/live_snapshot.h"
#include "core/String.h"

class AssocArray;
struct REQ_INPUTS;

namespace applets {

// Alarms, date, communications, reports and link statistics.
void getAlarmMessages(const LiveSnapshot& live, String& out);
void serveAlarmsAndDate(const LiveSnapshot& live, REQ_INPUTS& in, String& out);
void serveCommunications(const LiveSnapshot& live, String& out);
void serveAdvMdmComm(const LiveSnapshot& live, String& out);
void serveAutoReporting(String& out);
void serveAvrStats(String& out);
// 0 hand, 1 off, 2 auto (anything else).
int getOutputModeFromHOA(int mode);
// "On"/"Off" and the seconds when running or counting.
void serveOSVApplets(unsigned char on, unsigned int seconds, String& out);
void SignalStrength(const String& signal, int* first, int* second);

// Measurements and outputs.
void serveSensor(const LiveSnapshot& live, String& out);
void serveDigitalInputs(const LiveSnapshot& live, String& out);
void serveLevelSwitchInputs(const LiveSnapshot& live, String& out);
void serveGenericInputs(const LiveSnapshot& live, String& out);
void serveDigitalFlowmeter(const LiveSnapshot& live, String& out);
void serve420Flowmeter(const LiveSnapshot& live, String& out);
void serve420mAInputs(const LiveSnapshot& live, String& out);
void serveLevel(const LiveSnapshot& live, String& out);
void serveOtherInputs(const LiveSnapshot& live, String& out);
void serveZozoDozo(const LiveSnapshot& live, String& out);
void serveRsiLsi(const LiveSnapshot& live, String& out);
void serve420mAOutputs(const LiveSnapshot& live, String& out);
void serveFinalTest(const LiveSnapshot& live, String& out);
void serveSystemSummary(const LiveSnapshot& live, String& out);
void serveRelay(const LiveSnapshot& live, int relay, String& out);

// Calibration.
void serveCalibrationStep(AssocArray& query, String& out);
void serveCalSensor(const LiveSnapshot& live, String& out);
void serveOSVCalibApplets(const OutStatus& record, String& out);
void serveSelftest(int sensor, AssocArray& query, String& out);

}  // namespace applets
