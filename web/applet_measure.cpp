// The measurement and output applets: sensors, inputs, meters, relays and
// 4-20 mA outputs, each item in the order the browser pages expect.
#include <ctime>

#include "alarms/alarm_manager.h"
#include "control/input_assign.h"
#include "control/output_mgr.h"
#include "core/globals.h"
#include "core/hw/adc.h"
#include "core/section.h"
#include "core/system_alarms.h"
#include "core/sysutil.h"
#include "platform/plat.h"
#include "web/applet_text.h"
#include "web/applets.h"

namespace applets {

namespace {

const char* orText(const String& text, const char* empty) { return text.length ? text.c_str() : empty; }

// r{n}st: "On" only for an on byte of 1; the seconds when on or counting.
void relayState(const OutStatus& o, int n, String& out) {
    // serveOSVApplets overwrites its output, so it gets a scratch text; passing out would erase
    // the items collected so far.
    String state;
    serveOSVApplets(o.on, static_cast<unsigned int>(o.secsShown), state);
    AppendF(out, "r%dst=%s;", n, state.c_str());
}

void relayStatus(const OutStatus& o, int n, String& out) {
    AppendF(out, "r%dsts=%s;", n, OutputStatusWordText(o.status));
}

// The key is 2000 plus the relay number, so relay 3 sends its mode as item 2003.
void relayMode(const OutStatus& o, int n, String& out) { AppendF(out, "%d=%d;", 2000 + n, getOutputModeFromHOA(o.mode)); }

// The flags pick which groups of items are sent; their order stays fixed. As in the other helpers
// here, n counts from 1 as in the item names, while the arrays count from 0: input 3 is read from
// element 2. The range of n is not tested, so callers must keep to 1 to 8.
void generic(const LiveSnapshot& l, int n, bool meas, bool status, bool mA, bool stats, String& out) {
    int i = n - 1;
    if (meas) AppendF(out, "Generic%dMeas=%.2f;", n, l.dd.genericValue[i]);
    if (status) AppendF(out, "Generic%dStatus=%s;", n, InputStatusWordText(l.sv.genericStatus[i]));
    if (mA) AppendF(out, "Generic%dmA=%.2f;", n, l.dd.genericCurrent[i]);
    if (stats) {
        const AverageData& a = l.dd.genericAvg[i];
        AppendF(out, "Generic%dAvg=%.2f;Generic%dMin=%.2f;Generic%dMax=%.2f;", n, a.average, n, a.minimum, n,
                a.maximum);
    }
}

void level(const LiveSnapshot& l, int n, bool stats, String& out) {
    int i = n - 1;
    AppendF(out, "420Level%dMeas=%.2f;420Level%dStatus=%s;", n, l.dd.levelValue[i], n,
            InputStatusWordText(l.sv.levelStatus[i]));
    if (stats) {
        const AverageData& a = l.dd.levelAvg[i];
        AppendF(out, "420Level%dAvg=%.2f;420Level%dMin=%.2f;420Level%dMax=%.2f;", n, a.average, n, a.minimum, n,
                a.maximum);
    }
}

void input420(const LiveSnapshot& l, int n, String& out) {
    AppendF(out, "420Input%dRaw=%.2f;420Input%dCur=%.2f;", n, l.dd.in420Raw[n - 1], n, l.dd.in420mA[n - 1]);
}

void analogFlow(const LiveSnapshot& l, int n, String& out) {
    const FlowData& f = l.dd.analogFlow[n - 1];
    AppendF(out, "fm%drt=%.2f;fm%dst=%s;fm%dtl=%.2f;", n, f.rate, n, InputStatusWordText(l.sv.analogFlowStatus[n - 1]),
            n, f.total);
}

void analogFlowStats(const LiveSnapshot& l, int n, String& out) {
    const AverageData& a = l.dd.flowRateAvg[n - 1];
    AppendF(out, "fm%dAvg=%.2f;fm%dMin=%.2f;fm%dMax=%.2f;", n, a.average, n, a.minimum, n, a.maximum);
}

// The reset date is optional because serveSystemSummary lists the meters twice, first with the
// date and later without it.
void digitalFlow(const LiveSnapshot& l, int n, bool date, String& out) {
    const FlowData& f = l.dd.digitalFlow[n - 1];
    AppendF(out, "dig%dtl=%.2f;dig%drt=%.2f;", n, f.total, n, f.rate);
    if (date) AppendF(out, "dig%ddt=%s;", n, orText(f.resetDate, "Unknown"));
}

void digitalStatusWord(const LiveSnapshot& l, int n, String& out) {
    AppendF(out, "dig%dst=%s;", n, InputStatusWordText(l.sv.digitalFlowStatus[n - 1]));
}

const char* openClosed(const LiveSnapshot& l, int n) { return l.sv.digitalInput[n - 1] == 0 ? "Open" : "Closed"; }

// The configured message of the generic input watching digital input n,
// with the time since its last change.
String genericMessage(const LiveSnapshot& l, int n) {
    String text;
    // Each early return yields an empty text, so the caller still sends the item, with nothing
    // after the equals sign.
    if (!gData.acf) return text;
    String section("GenericInputs");
    String source("GIXSrc");
    int g = GetStdInputForSource(section, source, 2, 9, n, *gData.acf);
    // Besides meaning that no input was found, a number outside 1 to 9 could not be written as the
    // single digit the key has room for.
    if (g < 1 || g > 9) return text;
    String key(l.sv.digitalInput[n - 1] == 0 ? "GIXOpenMsg" : "GIXCloseMsg");
    // Replaces the X of the key with the input number: for generic input 3, "GIXOpenMsg" becomes
    // "GI3OpenMsg".
    key[2] = static_cast<char>('0' + g);
    text = gData.acf->getFieldValue(section, key);
    // The time is left out when it is 0 or negative, which also keeps a negative number from
    // turning into a huge unsigned one.
    int secs = l.dd.inputChangeSecs[n - 1];
    if (secs > 0) {
        text += " | ";
        text += TimeText(static_cast<unsigned int>(secs));
    }
    return text;
}

// Without a configuration the input counts as not used, so serveGenericInputs sends nothing for
// it.
int digitalType(int n) { return gData.acf ? GetDigitalInputType(n, *gData.acf) : kDigNotUsed; }

void pumpStroke(const LiveSnapshot& l, int n, bool date, String& out) {
    const PumpStrokeData& p = l.dd.pumpStroke[n - 1];
    AppendF(out, "pf%dtl=%.2f;pf%dsts=%s;", n, p.total, n, InputStatusWordText(p.status));
    if (date) AppendF(out, "pf%ddt=%s;", n, orText(p.resetDate, "Never"));
}

// Does not ask whether the sensor is present; the callers do that before they get here.
void sensorStats(const LiveSnapshot& l, int n, String& out) {
    const AverageData& a = l.dd.sensorAvg[n - 1];
    AppendF(out, "s%davg=%.2f;s%dmin=%.2f;s%dmax=%.2f;", n, a.average, n, a.minimum, n, a.maximum);
}

void indices(const LiveSnapshot& l, String& out) { AppendF(out, "rsi=%.2f;lsi=%.2f;", l.dd.rsi, l.dd.lsi); }

}  // namespace

void serveSensor(const LiveSnapshot& l, String& out) {
    out = "";
    for (int n = 1; n <= 4; ++n) {
        // An absent sensor sends no items at all, rather than items with zero values.
        if (!SensorPresent(n)) continue;
        const SensorData& s = l.dd.sensor[n - 1];
        AppendF(out, "s%dcur=%.2f;s%draw=%.2f;s%dcurtemp=%.1f;s%drawtemp=%.1f;", n, s.value, n, s.uncorrected, n,
                s.temperature, n, s.temperatureUncorrected);
        AppendF(out, "s%dsttemp=%s;s%dpdif=%.2f;s%dst=%s;", n, InputStatusWordText(l.sv.temperatureStatus[n - 1]), n,
                s.slopeDeviation, n, InputStatusWordText(l.sv.sensorStatus[n - 1]));
        sensorStats(l, n, out);
    }
}

void serveDigitalInputs(const LiveSnapshot& l, String& out) {
    out = "";
    for (int n = 1; n <= 9; ++n) AppendF(out, "dig%dst=%s;", n, openClosed(l, n));
}

void serveLevelSwitchInputs(const LiveSnapshot& l, String& out) {
    out = "";
    // The low alarms of the nine switches must stay next to each other in the alarm bytes, since
    // switch n is found by adding n - 1 to the first one.
    for (int n = 1; n <= 9; ++n)
        AppendF(out, "ls%dst=%s;", n, l.sv.alarms.byte[kAlarmLevelSwitchLow1 + n - 1] == 0 ? "Normal" : "Low Alarm");
}

void serveGenericInputs(const LiveSnapshot& l, String& out) {
    out = "";
    // Inputs of another type are skipped, so the numbers in the reply can have gaps.
    for (int n = 1; n <= 9; ++n)
        if (digitalType(n) == kDigGeneric) AppendF(out, "dig%dst=%s;", n, genericMessage(l, n).c_str());
}

void serveDigitalFlowmeter(const LiveSnapshot& l, String& out) {
    out = "";
    for (int n = 1; n <= 9; ++n) {
        digitalFlow(l, n, true, out);
        digitalStatusWord(l, n, out);
    }
}

// Sends three runs of items for each meter: the flow, the raw and mA values of the input with the
// same number, and the reset date.
void serve420Flowmeter(const LiveSnapshot& l, String& out) {
    out = "";
    for (int n = 1; n <= 8; ++n) {
        analogFlow(l, n, out);
        input420(l, n, out);
        AppendF(out, "fm%drstd=%s;", n, orText(l.dd.analogFlow[n - 1].resetDate, "Unknown"));
    }
}

void serve420mAInputs(const LiveSnapshot& l, String& out) {
    out = "";
    // Four separate loops keep the items grouped by kind. Merging them into one would interleave
    // the kinds and change the order of the reply.
    for (int n = 1; n <= 8; ++n) level(l, n, false, out);
    for (int n = 1; n <= 8; ++n) generic(l, n, true, true, true, false, out);
    for (int n = 1; n <= 8; ++n) analogFlow(l, n, out);
    for (int n = 1; n <= 8; ++n) input420(l, n, out);
}

// Appends without clearing out first, unlike serveOtherInputs, so the caller must hand in an empty
// text when it wants only these items. ServeAppletData does so.
void serveLevel(const LiveSnapshot& l, String& out) {
    for (int n = 1; n <= 8; ++n) {
        level(l, n, true, out);
        input420(l, n, out);
    }
}

void serveOtherInputs(const LiveSnapshot& l, String& out) {
    out = "";
    for (int n = 1; n <= 8; ++n) {
        generic(l, n, true, true, true, true, out);
        input420(l, n, out);
    }
}

void serveZozoDozo(const LiveSnapshot& l, String& out) {
    out = "";
    // There are nine pump stroke records but eight relays, hence the two loops.
    for (int n = 1; n <= 9; ++n) pumpStroke(l, n, true, out);
    for (int n = 1; n <= 8; ++n) {
        relayState(l.sv.output[n - 1], n, out);
        relayStatus(l.sv.output[n - 1], n, out);
    }
}

// Also appends without clearing; the indices go out even when no sensor is present.
void serveRsiLsi(const LiveSnapshot& l, String& out) {
    indices(l, out);
    for (int n = 1; n <= 4; ++n)
        if (SensorPresent(n))
            AppendF(out, "s%dcur=%.2f;s%dcurtemp=%.1f;", n, l.dd.sensor[n - 1].value, n, l.dd.sensor[n - 1].temperature);
}

void serve420mAOutputs(const LiveSnapshot& l, String& out) {
    // Two fixed items that do not depend on any reading open the reply.
    out += "UnMapped=Unmapped;Empty= ;";
    for (int n = 1; n <= 4; ++n) {
        if (!SensorPresent(n)) continue;
        const SensorData& s = l.dd.sensor[n - 1];
        AppendF(out, "s%dcur=%.2f;s%dcurtemp=%.1f;s%dsttemp=%s;s%dst=%s;", n, s.value, n, s.temperature, n,
                InputStatusWordText(l.sv.temperatureStatus[n - 1]), n, InputStatusWordText(l.sv.sensorStatus[n - 1]));
    }
    for (int n = 1; n <= 8; ++n) {
        generic(l, n, true, true, false, false, out);
        level(l, n, false, out);
        AppendF(out, "fm%drt=%.2f;fm%dst=%s;", n, l.dd.analogFlow[n - 1].rate, n,
                InputStatusWordText(l.sv.analogFlowStatus[n - 1]));
    }
    for (int n = 1; n <= 9; ++n) {
        AppendF(out, "dig%drt=%.2f;", n, l.dd.digitalFlow[n - 1].rate);
        digitalStatusWord(l, n, out);
    }
    // Each output takes three keys in a row: source value, status and current. The second output
    // (j = 1) therefore uses 2015, 2016 and 2017, and the last ends at 2023.
    for (int j = 0; j < 4; ++j)
        AppendF(out, "%d=%.2f;%d=%s;%d=%.2f;", 2012 + 3 * j, l.dd.out420[j].source, 2013 + 3 * j,
                OutputStatusWordText(l.sv.out420Status[j]), 2014 + 3 * j, l.dd.out420[j].current);
}

// The sensor figures are asked of the ADC at the time of the request, so unlike the relay modes
// below they do not come from the snapshot.
void serveFinalTest(const LiveSnapshot& l, String& out) {
    for (int n = 1; n <= 4; ++n)
        if (SensorPresent(n)) AppendF(out, "s%dmv=%.2f;", n, ADC.GetADCAve(n - 1, 0) * 0.08892822265625);
    for (int n = 1; n <= 8; ++n) relayMode(l.sv.output[n - 1], n, out);
}

void serveSystemSummary(const LiveSnapshot& l, String& out) {
    out = "";
    getAlarmMessages(l, out);
    for (int n = 1; n <= 9; ++n) {
        digitalFlow(l, n, true, out);
        // The same key, dig{n}st, carries a different text by input type: the configured message
        // for a generic input, "Open" or "Closed" for an interlock, and the flow status word for
        // the rest.
        int type = digitalType(n);
        if (type == kDigGeneric) AppendF(out, "dig%dst=%s;", n, genericMessage(l, n).c_str());
        else if (type == kDigInterlock) AppendF(out, "dig%dst=%s;", n, openClosed(l, n));
        else digitalStatusWord(l, n, out);
    }
    // serveLevelSwitchInputs clears its output, so it writes into a text of its own; given out, it
    // would wipe the alarms and digital inputs already there.
    String switches;
    serveLevelSwitchInputs(l, switches);
    out += switches;
    for (int n = 1; n <= 4; ++n) {
        if (!SensorPresent(n)) continue;
        AppendF(out, "s%dcur=%.2f;", n, l.dd.sensor[n - 1].value);
        sensorStats(l, n, out);
    }
    for (int n = 1; n <= 8; ++n) {
        relayState(l.sv.output[n - 1], n, out);
        relayStatus(l.sv.output[n - 1], n, out);
    }
    for (int n = 1; n <= 8; ++n) level(l, n, true, out);
    for (int n = 1; n <= 8; ++n) generic(l, n, true, true, false, true, out);
    for (int n = 1; n <= 8; ++n) {
        analogFlow(l, n, out);
        analogFlowStats(l, n, out);
    }
    // Repeats the totals and rates from the first loop, this time without the reset date.
    for (int n = 1; n <= 9; ++n) digitalFlow(l, n, false, out);
    for (int n = 1; n <= 9; ++n) pumpStroke(l, n, false, out);
    AppendF(out, "%s=Last %d Hrs;", "windowhours", l.dd.averageHours);
    indices(l, out);
}

// Sends the details of one relay, followed by measurements that go out whatever r is.
void serveRelay(const LiveSnapshot& l, int r, String& out) {
    out = "";
    // The number comes from the request's R field and is 0 when that has no number. This test
    // guards every array access below that uses i.
    if (r >= 1 && r <= 8) {
        const OutStatus& o = l.sv.output[r - 1];
        int i = r - 1;
        relayState(o, r, out);
        relayStatus(o, r, out);
        relayMode(o, r, out);
        AppendF(out, "r%dacmk=%.2f;r%dacbld=%.2f;", r, l.dd.relayVolume[i], r, l.dd.relayVolume2[i]);
        time_t now = plat::time();
        struct tm tm {};
        localtime_r(&now, &tm);
        char day[16];
        // The format brings its own semicolon, which ends the r{n}wk item started on the next
        // line, as in "r3wk=2,Monday;".
        strftime(day, sizeof day, "%A;", &tm);
        AppendF(out, "r%dwk=%d,%s", r, l.dd.scheduleWeek[i], day);
        AppendF(out, "r%dcyc=%.2f;r%dpto=%.2f;", r, l.dd.cycles[i], r, l.dd.pumpStroke[i].total);
        // Asks the output manager directly instead of the snapshot. The spike item is sent only
        // for the letters O, P and Q.
        int letter = output_mgr.Message(i, kMsgFromOutside, 10, 0);
        if (letter == 'O' || letter == 'P' || letter == 'Q') {
            int spike = l.dd.spikeMode[i], left = l.dd.spikeSecsLeft[i];
            // Mode 1 reads "Normal". Mode 2 reads "Spike", with the time added while seconds are
            // left. Another mode sends no item.
            if (spike == 1) AppendF(out, "r%dsp=Normal;", r);
            else if (spike == 2 && left == 0) AppendF(out, "r%dsp=Spike;", r);
            else if (spike == 2)
                AppendF(out, "r%dsp=Spike,%s;", r, TimeText(static_cast<unsigned int>(left)).c_str());
        }
        AppendF(out, "pf%dsts=%s;", r, InputStatusWordText(l.dd.pumpStroke[i].status));
        // Only relay 8 also reports the state of alarm forwarding.
        if (r == 8) {
            int status = AlarmManager.ForwardStatus();
            // A status outside 0 to 6 uses entry 7 of the table. The item is left open here
            // because a delay time may follow; the semicolon comes after it.
            AppendF(out, "almsg=%s", gsAlarmMessages[status >= 0 && status <= 6 ? status : 7]);
            if (status == kFwdDelay) {
                int left = AlarmManager.DelaySecondsLeft();
                // A count that has run out shows as 0; a negative one would become huge as an
                // unsigned number.
                out += TimeText(static_cast<unsigned int>(left < 1 ? 0 : left));
            }
            out += ";";
        }
    }
    // Stands outside the range test, so even a request with a bad relay number receives these
    // values. Presence of the sensors is not checked here.
    for (int n = 1; n <= 8; ++n) {
        AppendF(out, "Generic%dMeas=%.2f;", n, l.dd.genericValue[n - 1]);
        AppendF(out, "420Level%dMeas=%.2f;", n, l.dd.levelValue[n - 1]);
    }
    for (int n = 1; n <= 4; ++n) AppendF(out, "s%dcur=%.2f;", n, l.dd.sensor[n - 1].value);
}

}  // namespace applets
