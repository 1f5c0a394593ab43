// Every applet's reply from one fixed set of live records, against the texts
// the reply formats give: item keys, order, number formats and status texts.
#include <cstring>
#include <ctime>

#include "core/hw/adc.h"
#include "platform/plat.h"

#include "alarms/auto_report.h"
#include "tests/web/applets/applet_fixture.h"

namespace webtest {
namespace {

// The fixed records. Values per number n follow simple rules so the
// expected texts can say them: level n is 10+n-1, and so on.
void FillRecords() {
    // Both records restart from their defaults, so a field not set below cannot carry a value over
    // from an earlier test.
    DD = DynamicData();
    SV = StatusData();
    SensorData& s1 = DD.sensor[0];
    // The temperatures are chosen to show rounding to one decimal: 25.37 is expected as 25.4 and
    // 24.96 as 25.0.
    s1.value = 1234.5f, s1.uncorrected = 1200.25f, s1.rawMean = 87.5f, s1.temperature = 25.37f;
    s1.temperatureUncorrected = 24.96f, s1.slopeDeviation = 1.5f;
    SV.sensorStatus[0] = 1, SV.temperatureStatus[0] = 4;
    DD.sensorAvg[0] = {1230.0f, 1200.0f, 1260.0f};
    // The value must stay out of the sensor applets, yet the relay applet lists all four sensors
    // and shows it as s2cur=5.00.
    DD.sensor[1].value = 5.0f;  // sensor 2 has no board
    SensorData& s3 = DD.sensor[2];
    s3.value = 7.02f, s3.uncorrected = -12.5f, s3.rawMean = 400.0f, s3.temperature = 30.04f;
    s3.temperatureUncorrected = 29.96f, s3.slopeDeviation = 98.75f;
    // 99 has no text of its own and is expected as "<invalid status>", while temperature status 9
    // reads "Sensor Error".
    SV.sensorStatus[2] = 99, SV.temperatureStatus[2] = 9;
    DD.sensorAvg[2] = {7.0f, 6.9f, 7.1f};
    // The relay applet prints this marker as a plain number, s4cur=-1000000.00.
    DD.sensor[3].value = kValueInvalid;
    // i counts from 0 and the reply keys from 1: level 3 has i = 2, so it reads 12 with average
    // 22, minimum 32 and maximum 42. The minimum lies above the average on purpose of distinctness
    // only: every field differs, so a swapped pair shows up.
    for (int i = 0; i < 8; ++i) {
        DD.levelValue[i] = 10.0f + i, SV.levelStatus[i] = 1;
        DD.levelAvg[i] = {20.0f + i, 30.0f + i, 40.0f + i};
        DD.genericValue[i] = 50.0f + i, DD.genericCurrent[i] = 4.0f + i, SV.genericStatus[i] = 2;
        DD.genericAvg[i] = {60.0f + i, 70.0f + i, 80.0f + i};
        DD.analogFlow[i].total = 100.0f + i, DD.analogFlow[i].rate = 1.5f + i, SV.analogFlowStatus[i] = 4;
        DD.flowRateAvg[i] = {0.5f + i, 0.25f + i, 2.0f + i};
        DD.in420Raw[i] = 4.5f + i, DD.in420mA[i] = 5.5f + i;
        // Gives modes 0, 1, 2, 0, 1, 2, 0, 1 for relays 1 to 8, the sequence that items 2001 to
        // 2008 of applet 3020 must repeat.
        SV.output[i].status = 1, SV.output[i].mode = i % 3;
    }
    DD.analogFlow[0].resetDate = "01/02/26";
    for (int d = 0; d < 9; ++d) {
        DD.digitalFlow[d].total = 200.0f + d, DD.digitalFlow[d].rate = 0.75f + d, SV.digitalFlowStatus[d] = 3;
        // Odd-numbered inputs read 0 and even-numbered ones 1, so "Open" and "Closed" alternate,
        // starting with "Open" for input 1.
        SV.digitalInput[d] = d % 2;
        DD.pumpStroke[d].total = 300.0f + d;
    }
    DD.digitalFlow[1].resetDate = "03/04/26";
    // A status below the range must give "<invalid status>" as well, not index in front of a
    // table.
    SV.digitalFlowStatus[8] = -1;
    SV.alarms.byte[kAlarmLevelSwitchLow1 + 1] = 1;  // level switch 2 low
    DD.pumpStroke[0].status = 14;
    DD.pumpStroke[2].resetDate = "05/06/26";
    // 3725 seconds is 1 hour, 2 minutes and 5 seconds, expected as 01:02:05 behind input 5's
    // message.
    DD.inputChangeSecs[4] = 3725;
    // Relays 1 and 2 carry a time to show, 90 seconds as 00:01:30 and 3600 as 01:00:00. The others
    // keep zero and are expected without a time.
    SV.output[0].on = 1, SV.output[0].secsShown = 90, SV.output[0].status = 2;
    SV.output[1].secsShown = 3600, SV.output[1].status = 6;
    SV.output[7].status = 60;
    // Index 2 is relay 3, the one the relay applet is asked for with R=3.
    DD.relayVolume[2] = 12.5f, DD.relayVolume2[2] = 2.25f, DD.scheduleWeek[2] = 2, DD.cycles[2] = 3.5f;
    DD.spikeMode[2] = 2, DD.spikeSecsLeft[2] = 90;
    // Output 3 has j = 2 and so 3.25 and 12 mA, expected as items 2018 and 2020.
    for (int j = 0; j < 4; ++j) DD.out420[j] = {1.25f + j, 4.0f + 4 * j};
    // The four statuses cover "Normal", "Loop Cal", one without a text, and 0, which is shown as a
    // single space.
    SV.out420Status[0] = 14, SV.out420Status[1] = 17, SV.out420Status[2] = 55, SV.out420Status[3] = 0;
    DD.averageHours = 24, DD.rsi = 6.5f, DD.lsi = -0.25f;
    // Published last so that the snapshot holds every value set above; a test that changes SV
    // afterwards has to publish again before it asks.
    PublishLiveSnapshot();
}

// Indexed by meter number less one. The ninth entry follows from the status of -1 set in
// FillRecords.
const char* const kDigState[9] = {"On", "On", "On", "On", "On", "On", "On", "On", "<invalid status>"};

// The offsets are one less than in FillRecords because n counts from 1: level 1 gives 9 + 1 =
// 10.00. stats adds the average, minimum and maximum, which only some applets send.
std::string Level(int n, bool stats) {
    std::string t = Fmt("420Level%dMeas=%d.00;420Level%dStatus=Normal;", n, 9 + n, n);
    if (stats) t += Fmt("420Level%dAvg=%d.00;420Level%dMin=%d.00;420Level%dMax=%d.00;", n, 19 + n, n, 29 + n, n, 39 + n);
    return t;
}
// The applets differ in which parts they send: "420mAInputs" has the current only, "Other" has
// both parts, "SysSum" has the statistics only and "2011" neither.
std::string Generic(int n, bool mA, bool stats) {
    std::string t = Fmt("Generic%dMeas=%d.00;Generic%dStatus=Off;", n, 49 + n, n);
    if (mA) t += Fmt("Generic%dmA=%d.00;", n, 3 + n);
    if (stats) t += Fmt("Generic%dAvg=%d.00;Generic%dMin=%d.00;Generic%dMax=%d.00;", n, 59 + n, n, 69 + n, n, 79 + n);
    return t;
}
// Input 2 gives Raw=5.50 and Cur=6.50. The two always differ by 1, so an applet that mixed them up
// would fail.
std::string Input420(int n) { return Fmt("420Input%dRaw=%d.50;420Input%dCur=%d.50;", n, 3 + n, n, 4 + n); }
std::string Fm(int n) { return Fmt("fm%drt=%d.50;fm%dst=OK;fm%dtl=%d.00;", n, n, n, n, 99 + n); }
// Flow 1 gives 0.50, 0.25 and 2.00: the whole part is n - 1 for the average and minimum but n + 1
// for the maximum, which starts at 2.
std::string FmStats(int n) { return Fmt("fm%dAvg=%d.50;fm%dMin=%d.25;fm%dMax=%d.00;", n, n - 1, n, n - 1, n, n + 1); }
std::string DigTlRt(int n) { return Fmt("dig%dtl=%d.00;dig%drt=%d.75;", n, 199 + n, n, n - 1); }
// Only meter 2 was given a reset date; the rest show the text for a date never set.
std::string DigDate(int n) { return Fmt("dig%ddt=%s;", n, n == 2 ? "03/04/26" : "Unknown"); }
std::string Ls() {
    std::string t;
    for (int n = 1; n <= 9; ++n) t += Fmt("ls%dst=%s;", n, n == 2 ? "Low Alarm" : "Normal");
    return t;
}
// The first item is the on/off state with its time, the second the status text. Relay 8 differs
// only in the second: its state is still a plain "Off".
std::string RelaySt(int n) {
    const char* st = n == 1 ? "On,00:01:30" : n == 2 ? "Off,01:00:00" : "Off";
    const char* sts = n == 1 ? "On" : n == 2 ? "Manual Off" : n == 8 ? "<invalid status>" : "Off";
    return Fmt("r%dst=%s;r%dsts=%s;", n, st, n, sts);
}
// A pump total never reset says "Never", where a flow meter says "Unknown". The system summary
// leaves the date out.
std::string Pf(int n, bool date) {
    std::string t = Fmt("pf%dtl=%d.00;pf%dsts=%s;", n, 299 + n, n, n == 1 ? "Pump Failure" : " ");
    if (date) t += Fmt("pf%ddt=%s;", n, n == 3 ? "05/06/26" : "Never");
    return t;
}

class AppletGoldenTest : public AppletTest {
protected:
    void SetUp() override {
        AppletTest::SetUp();
        // Must follow the base SetUp, which sets all nine input types to "N". Input 2 becomes type
        // "I" and input 5 a generic input, so each kind is shown in its own way.
        Set("Digital Inputs", "DI2Type", "I");
        Set("Digital Inputs", "DI5Type", "GI");
        Set("GenericInputs", "GI2Src", "5");
        Set("GenericInputs", "GI2OpenMsg", "Pump stopped");
        Set("GenericInputs", "GI2CloseMsg", "Pump running");
        // The base SetUp has saved DD and SV by now, so overwriting them here is undone in
        // TearDown.
        FillRecords();
    }
};

TEST_F(AppletGoldenTest, SensorApplets) {
    const std::string s1 = "s1cur=1234.50;s1raw=1200.25;s1curtemp=25.4;s1rawtemp=25.0;s1sttemp=OK;s1pdif=1.50;"
                           "s1st=Normal;s1avg=1230.00;s1min=1200.00;s1max=1260.00;";
    const std::string s3 = "s3cur=7.02;s3raw=-12.50;s3curtemp=30.0;s3rawtemp=30.0;s3sttemp=Sensor Error;"
                           "s3pdif=98.75;s3st=<invalid status>;s3avg=7.00;s3min=6.90;s3max=7.10;";
    // Only sensors 1 and 3 are flagged present, so nothing of sensors 2 and 4 may appear.
    EXPECT_EQ(Applet("snr1"), s1 + s3);
    EXPECT_EQ(Applet("rsilsi"), "rsi=6.50;lsi=-0.25;s1cur=1234.50;s1curtemp=25.4;s3cur=7.02;s3curtemp=30.0;");
    std::string cal = "s1cur=1234.50;s1raw=1200.25;s1mv=87.50;s1curtemp=25.4;s1rawtemp=25.0;"
                      "s3cur=7.02;s3raw=-12.50;s3mv=400.00;s3curtemp=30.0;s3rawtemp=30.0;"
                      "BlowdownState1=On,00:01:30,On;BlowdownState2=Off,01:00:00,Manual Off;";
    for (int n = 3; n <= 7; ++n) cal += Fmt("BlowdownState%d=Off,Off;", n);
    cal += "BlowdownState8=Off,<invalid status>;";
    EXPECT_EQ(Applet("calsnr"), cal);
}

TEST_F(AppletGoldenTest, DigitalInputAndMeterApplets) {
    EXPECT_EQ(Applet("digins"), "dig1st=Open;dig2st=Closed;dig3st=Open;dig4st=Closed;dig5st=Open;dig6st=Closed;"
                                "dig7st=Open;dig8st=Closed;dig9st=Open;");
    EXPECT_EQ(Applet("lsins"), Ls());
    // Input 5 is the only one of type "GI". Its state is 0, so the open message is chosen and the
    // time since the change follows.
    EXPECT_EQ(Applet("gins"), "dig5st=Pump stopped | 01:02:05;");
    std::string digfm;
    for (int n = 1; n <= 9; ++n) digfm += DigTlRt(n) + DigDate(n) + Fmt("dig%dst=%s;", n, kDigState[n - 1]);
    EXPECT_EQ(Applet("digfm"), digfm) << "an interlock input shows its status word here";
    std::string anfm;
    for (int n = 1; n <= 8; ++n) anfm += Fm(n) + Input420(n) + Fmt("fm%drstd=%s;", n, n == 1 ? "01/02/26" : "Unknown");
    EXPECT_EQ(Applet("anfm"), anfm);
    std::string zozo;
    for (int n = 1; n <= 9; ++n) zozo += Pf(n, true);
    for (int n = 1; n <= 8; ++n) zozo += RelaySt(n);
    EXPECT_EQ(Applet("ZozoDozo"), zozo);
}

TEST_F(AppletGoldenTest, AnalogInputApplets) {
    std::string in, level, other;
    // This applet groups its items by kind, hence four separate loops; "Level" and "Other" below
    // put the raw input items directly behind each number's own.
    for (int n = 1; n <= 8; ++n) in += Level(n, false);
    for (int n = 1; n <= 8; ++n) in += Generic(n, true, false);
    for (int n = 1; n <= 8; ++n) in += Fm(n);
    for (int n = 1; n <= 8; ++n) in += Input420(n);
    EXPECT_EQ(Applet("420mAInputs"), in);
    for (int n = 1; n <= 8; ++n) level += Level(n, true) + Input420(n);
    EXPECT_EQ(Applet("Level"), level);
    for (int n = 1; n <= 8; ++n) other += Generic(n, true, true) + Input420(n);
    EXPECT_EQ(Applet("Other"), other);
}

TEST_F(AppletGoldenTest, OutputApplets) {
    std::string out = "UnMapped=Unmapped;Empty= ;"
                      "s1cur=1234.50;s1curtemp=25.4;s1sttemp=OK;s1st=Normal;"
                      "s3cur=7.02;s3curtemp=30.0;s3sttemp=Sensor Error;s3st=<invalid status>;";
    for (int n = 1; n <= 8; ++n) out += Generic(n, false, false) + Level(n, false) + Fmt("fm%drt=%d.50;fm%dst=OK;", n, n, n);
    for (int n = 1; n <= 9; ++n) out += Fmt("dig%drt=%d.75;dig%dst=%s;", n, n - 1, n, kDigState[n - 1]);
    // Each output takes three numbers in a row, for value, status and current: output 2 has 2015,
    // 2016 and 2017.
    out += "2012=1.25;2013=Normal;2014=4.00;2015=2.25;2016=Loop Cal;2017=8.00;"
           "2018=3.25;2019=<invalid status>;2020=12.00;2021=4.25;2022= ;2023=16.00;";
    EXPECT_EQ(Applet("2011"), out);
    EXPECT_EQ(Applet("2011x"), out) << "matched by its leading number";

    std::string got = Applet("SysSum");
    // The alarm texts are the alarm module's; the rest is the summary's own.
    size_t end = got.find(';');
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(got.compare(0, 8, "Alarms= "), 0) << got;
    std::string rest;
    for (int n = 1; n <= 9; ++n) {
        // The summary shows inputs 2 and 5 by their contact, "Closed" and the open message, where
        // the "digfm" applet shows the status word "On" for both.
        const char* st = n == 2 ? "Closed" : n == 5 ? "Pump stopped | 01:02:05" : kDigState[n - 1];
        rest += DigTlRt(n) + DigDate(n) + Fmt("dig%dst=%s;", n, st);
    }
    rest += Ls();
    rest += "s1cur=1234.50;s1avg=1230.00;s1min=1200.00;s1max=1260.00;s3cur=7.02;s3avg=7.00;s3min=6.90;s3max=7.10;";
    for (int n = 1; n <= 8; ++n) rest += RelaySt(n);
    for (int n = 1; n <= 8; ++n) rest += Level(n, true);
    for (int n = 1; n <= 8; ++n) rest += Generic(n, false, true);
    for (int n = 1; n <= 8; ++n) rest += Fm(n) + FmStats(n);
    // The digital totals and rates are sent a second time here, without date and state.
    for (int n = 1; n <= 9; ++n) rest += DigTlRt(n);
    for (int n = 1; n <= 9; ++n) rest += Pf(n, false);
    rest += "windowhours=Last 24 Hrs;rsi=6.50;lsi=-0.25;";
    EXPECT_EQ(got.substr(end + 1), rest);

    // The millivolts are worked out from the converter's own averages, not from the fixed rawMean
    // values, so the expected text has to read ADC as well.
    EXPECT_EQ(Applet("3020"), "s1mv=" + Fmt("%.2f", ADC.GetADCAve(0, 0) * 0.08892822265625) + ";s3mv=" +
                                  Fmt("%.2f", ADC.GetADCAve(2, 0) * 0.08892822265625) +
                                  ";2001=0;2002=1;2003=2;2004=0;2005=1;2006=2;2007=0;2008=1;");
}

TEST_F(AppletGoldenTest, RelayApplet) {
    std::string tail;
    // The tail does not depend on the relay asked for, and it lists all four sensors whether or
    // not their boards are present.
    for (int n = 1; n <= 8; ++n) tail += Fmt("Generic%dMeas=%d.00;420Level%dMeas=%d.00;", n, 49 + n, n, 9 + n);
    tail += "s1cur=1234.50;s2cur=5.00;s3cur=7.02;s4cur=-1000000.00;";
    time_t now = plat::time();
    struct tm tm {};
    localtime_r(&now, &tm);
    char day[16];
    // The weekday is taken from the platform's clock, the same source as the test's other time
    // checks, so no fixed day can be written into the expected text.
    strftime(day, sizeof day, "%A", &tm);
    // No control runs here, so no spike item: its letter is asked of the control.
    EXPECT_EQ(Applet("rly1", "R=3"), std::string("r3st=Off;r3sts=Off;2003=2;r3acmk=12.50;r3acbld=2.25;r3wk=2,") + day +
                                         ";r3cyc=3.50;r3pto=302.00;pf3sts= ;" + tail);
    // Relay 8 brings an almsg item between its pump status and the tail, which the reply for relay
    // 3 does not have.
    std::string r8 = Applet("rly1", "R=8");
    EXPECT_NE(r8.find("pf8sts= ;almsg=Alarm Action Completed;Generic1Meas"), std::string::npos) << r8;
    // An empty, out-of-range or non-numeric relay leaves out the relay's own items and still sends
    // the tail.
    for (const char* r : {"", "R=0", "R=9", "R=-1", "R=abc"}) EXPECT_EQ(Applet("rly1", r), tail) << r;
}

TEST_F(AppletGoldenTest, CommunicationsAndEmptyApplets) {
    PublishLastDial("10.64.0.2", "12/25/26");
    EXPECT_EQ(Applet("3000"), "3001=Off-Line  ;3002=10.64.0.2;3003=12/25/26;");
    // 40 has no text, so the status falls back to "<invalid status>", still followed by the two
    // spaces that pad it.
    SV.commStatus = 40;
    PublishLiveSnapshot();
    EXPECT_EQ(Applet("3000"), "3001=<invalid status>  ;3002=10.64.0.2;3003=12/25/26;");
    SV.commStatus = 17;
    PublishLiveSnapshot();
    // Compares just the 33 characters up to the countdown's unit.
    EXPECT_EQ(Applet("3000").substr(0, 33), "3001=Connection Timeout in  600 S");
    struct Case {
        const char* signal;
        const char* sgs2;
    } cases[] = {{"+CSQ: 15,99", "sgs2=Bad Signal, Relocate the antenna.;"},
                 {"+CSQ: 15,3\r\nOK", "sgs2=Signal Strength Good.;"},
                 {"", "sgs2= ;"},
                 {"+CSQ: 30,3", "sgs2= ;"}};
    for (const Case& c : cases) {
        gData.modemSignal = c.signal;
        std::string r = Applet("advcom");
        EXPECT_NE(r.find(std::string(";sgs1= ") + c.signal + ";" + c.sgs2), std::string::npos) << r;
        EXPECT_EQ(r.substr(r.size() - strlen(c.sgs2)), c.sgs2) << c.signal;
    }
    // Both are globals that the fixture does not restore, so they are emptied here for the tests
    // that follow.
    gData.modemSignal = "";
    PublishLastDial("", "");

    // Known names that answer with nothing, as opposed to the unknown ones below. A name in
    // letters must match whole and in its case, so "SysSumX" fails although "2011x" is accepted.
    for (const char* name : {"vsum", "3021", "Alarm"}) EXPECT_EQ(Applet(name), "") << name;
    for (const char* name : {"nosuch", "sysSum", "SysSumX", "s5selftest", "s0selftest", "3001", "9999"})
        EXPECT_EQ(Applet(name), "Applet Error.") << name;
    Reply sv = Get("/app_sv_SysSum.txt", "SESSION_ID=" + id2_);
    EXPECT_EQ(sv.type, "text/plain");
    EXPECT_EQ(sv.body, "");
    EXPECT_EQ(Applet("3010"), "") << "no report enabled";
}

TEST_F(AppletGoldenTest, AlarmsAndDate) {
    std::string r = Applet("3004");
    ASSERT_EQ(r.substr(0, 8), "Alarms= ");
    size_t date = r.find(";Date=");
    ASSERT_NE(date, std::string::npos) << r;
    char want[40];
    time_t now = plat::time();
    struct tm tm {};
    localtime_r(&now, &tm);
    strftime(want, sizeof want, "%a %b %d %H:%M:%S %Y", &tm);
    // Only the weekday and the space after it are compared, since the seconds may move on between
    // the request and this reading of the clock.
    EXPECT_EQ(r.substr(date + 6, 4), std::string(want).substr(0, 4)) << r;
    EXPECT_EQ(r.back(), ';');
    EXPECT_EQ(r.find("<WARN>"), std::string::npos);

    // Over the dial-up link the time-out warning is shown once.
    SV.alarms.byte[kAlarmLevelSwitchLow1 + 1] = 0;
    // This byte marks the warning as pending. The first reply over the link shows it and clears
    // the byte, so the second has none. The level switch alarm is removed beforehand to leave the
    // alarm list empty.
    SV.statusByte[2] = 1;
    PublishLiveSnapshot();
    gData.dialupAddr = htonl(INADDR_LOOPBACK);
    std::string first = Applet("3004"), second = Applet("3004");
    // Cleared before the checks, so that later requests are no longer taken for dial-up ones even
    // when a check fails.
    gData.dialupAddr = 0;
    EXPECT_EQ(first.substr(0, 14), "Alarms= ;Date=") << first;
    EXPECT_EQ(first.substr(first.size() - 8), ";<WARN>;") << first;
    EXPECT_EQ(second.find("<WARN>"), std::string::npos) << second;
    EXPECT_EQ(SV.statusByte[2], 0);
}

}  // namespace
}  // namespace webtest
