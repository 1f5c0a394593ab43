// Where the control side's alarm owners write: a relay's output time limit,
// an interlock, and the modem's initialisation.
#include <gtest/gtest.h>

#include "core/system_alarms.h"
#include "net/ppp_manager.h"
#include "tests/control/control_fixture.h"

namespace {

class ControlAlarmBytesTest : public ControlTest {
protected:
    // Every byte but `byte` is clear.
    static void OnlySet(int byte) {
        for (int b = 0; b < SystemAlarms::kCount; ++b) EXPECT_EQ(SV.alarms.byte[b], b == byte ? 1 : 0) << b;
    }
};

TEST_F(ControlAlarmBytesTest, RelayTimeLimitLandsOnItsRelaysByteUntilTheControlIsReplaced) {
    Set("Relays", "R1Type", "N");
    Set("Relays", "R3Type", "W");
    Set("Relays", "R8OutputTimeLimit", "1");  // the alarm relay's limit
    Set("Critical Alarm", "CriticalAlarmActionAlarmRelay", "yes");
    StartControls();
    SV.alarms.byte[kAlarmSensorHigh1] = 1;  // watched in the shipped defaults
    Scan(2);
    ASSERT_TRUE(Coil(2));
    ScanFor(61);
    EXPECT_EQ(SV.alarms.byte[AlarmByteOf(kAlarmOutputTime1, 3)], 1);
    SV.alarms.byte[kAlarmSensorHigh1] = 0;
    OnlySet(46);
    Change("Relays", "R3Type", "N");
    Scan(2);
    OnlySet(-1);
}

TEST_F(ControlAlarmBytesTest, InterlockLandsOnItsInputsByte) {
    Set("Interlocks", "I1Src", "9");
    Set("Interlocks", "I1St", "O");
    Set("Interlocks", "I1Ops", "R1");
    for (int i = 0; i < 9; ++i) SetInput(i, true);
    StartControls();
    Scan(1);
    OnlySet(-1);
    SetInput(8, false);
    Scan(1);
    OnlySet(174);
    SetInput(8, true);
    Scan(1);
    OnlySet(-1);
}

TEST_F(ControlAlarmBytesTest, AModemThatDoesNotAnswerRaisesTheModemByte) {
    PPPManager.ModemInit();
    OnlySet(kAlarmModem);
    SV.alarms.byte[kAlarmModem] = 0;
}

}  // namespace
