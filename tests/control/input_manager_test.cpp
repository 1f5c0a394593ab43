// The input manager following the configured kinds, and the kinds in the
// numbering of the input assignment.
#include "control/cond.h"
#include "control/input_assign.h"
#include "control/ph.h"
#include "panel/panel_start.h"
#include "tests/control/sensor_fixture.h"

using namespace sensortest;

TEST_F(SensorTest, TypeChangesReplaceTheObjectsOnTheNextScan) {
    {
        // A manager of its own: the global one has made its first pass in
        // an earlier test of this program.
        CInputManager fresh;
        fresh.Init();
        PanelAccessLevel.store(0);
        fresh.Update();
        EXPECT_EQ(PanelAccessLevel.load(), 1);  // the panel's start gate opens after the first pass
        PanelAccessLevel.store(0);
        fresh.Update();
        EXPECT_EQ(PanelAccessLevel.load(), 0);  // only once
        DropObjects();
    }
    Set("Sensors", "S2Type", "Cx");  // only the first letter counts here
    InputManager.ReadACF();
    EXPECT_EQ(Sensor[0], nullptr);  // nothing before the first scan
    Feed(0, 0, kOpen);
    Scan();
    ASSERT_NE(dynamic_cast<CCond*>(Sensor[0]), nullptr);
    ASSERT_NE(dynamic_cast<CCond*>(Sensor[1]), nullptr);
    EXPECT_EQ(GetSensorType(2, *store_), kSensTNotUsed);
    EXPECT_EQ(GetSensorType(1, *store_), kSensTCCond);
    EXPECT_EQ(Sensor[2], nullptr);  // "N" at start: no objects at all
    EXPECT_EQ(Temp[2], nullptr);
    EXPECT_EQ(Temp[0]->Element(), k10kTherm);

    // C to P: both objects are replaced in the same scan; the configuration
    // re-read keeps the new object measuring.
    Channel(0, "P");
    Set("Phs", "P1Slope", "59.2");
    Set("Phs", "P1Offset", "0");
    Feed(0, 647, kOpen);
    Scan();
    CpH* ph = dynamic_cast<CpH*>(Sensor[0]);
    ASSERT_NE(ph, nullptr);
    EXPECT_EQ(Temp[0]->Element(), k1000RTD);  // a new one: the pH element, not the thermistor
    EXPECT_EQ(Rec(0).type, kSensorPh);
    EXPECT_NEAR(Rec(0).value, 6.0f, 1e-3f);
    Set("Phs", "P1Offset", "10");
    Reread(0);
    Scan();
    EXPECT_EQ(Sensor[0], ph);
    EXPECT_NEAR(Rec(0).value, 6.1683f, 1e-3f);

    // To "N": no sensor object, a temperature object of type 0.
    Channel(0, "N");
    Scan();
    EXPECT_EQ(Sensor[0], nullptr);
    ASSERT_NE(Temp[0], nullptr);
    EXPECT_EQ(Rec(0).type, 0);
    EXPECT_EQ(Rec(0).value, kNA);
    EXPECT_EQ(SV.sensorStatus[0], kStNormal);
    EXPECT_EQ(InputManager.AppliedType(0), kSensorNone);

    // A letter the manager does not know is no sensor.
    Channel(0, "Z");
    Scan();
    EXPECT_EQ(Sensor[0], nullptr);
}

TEST_F(SensorTest, SensorDefaultsFollowTheConfiguredLetter) {
    struct Case {
        const char* letter;
        const char* section;
        const char* key1;
        const char* value1;
        const char* key2;
        const char* value2;
    } cases[] = {
        {"C", "CConds", "C1UserCondCorrection", "1.000000", nullptr, nullptr},
        {"E", "EConds", "E1UserCondCorrection", "1.000000", nullptr, nullptr},
        {"H", "HConds", "H1UserCondCorrection", "1.000000", nullptr, nullptr},
        {"O", "Orps", "O1Slope", "1.000000", "O1Offset", "0"},
        {"P", "Phs", "P1Slope", "59.2", "P1Offset", "0"},
    };
    for (const Case& c : cases) {
        Set("Sensors", "S1Type", c.letter);  // the object may still be of the old kind
        gFlags.change[kChgSensor1].store(0);
        InputManager.SetSensDefaults(0);
        EXPECT_EQ(Get(c.section, c.key1), c.value1) << c.letter;
        if (c.key2) {
            EXPECT_EQ(Get(c.section, c.key2), c.value2) << c.letter;
        }
        EXPECT_NE(gFlags.change[kChgSensor1].load(), 0);
        EXPECT_EQ(InputManager.ConfiguredType(0), SensorKindOfLetter(c.letter[0]));
    }
    Set("Sensors", "S1Type", "N");
    std::string before = FileForm();
    InputManager.SetSensDefaults(0);
    InputManager.SetSensDefaults(7);  // no such channel
    EXPECT_EQ(FileForm(), before);
}

TEST_F(SensorTest, SensorAssignmentInBothNumberings) {
    SensorType_t types[4] = {kSensTPh, kSensTHCond, static_cast<SensorType_t>(9), kSensTNotUsed};
    CompleteSensorAssignment(types, *store_);
    EXPECT_EQ(Get("Sensors", "S1Type"), "P");
    EXPECT_EQ(Get("Sensors", "S2Type"), "H");
    EXPECT_EQ(Get("Sensors", "S3Type"), "N");  // 9 is no type: left alone
    EXPECT_EQ(Get("Sensors", "S4Type"), "N");
    ReAssignSensor(3, kSensTOrp, 0, *store_);
    ReAssignSensor(5, kSensTOrp, 0, *store_);
    Sensor_t all[4];
    GetAllSensorAssignment(all, 4, *store_);
    EXPECT_EQ(all[2].type, kSensTOrp);
    EXPECT_EQ(all[0].type, kSensTPh);
    EXPECT_EQ(all[1].position, 0);

    int sources[4] = {3, 1, 3, 7};
    SensorType_t now[4];
    GetSensorAssignment(now, 4, *store_);
    FixSensorSourceAssignments(sources, 4, kSensTOrp, now);
    EXPECT_EQ(sources[0], 3);
    EXPECT_EQ(sources[1], 0);  // channel 1 is pH
    EXPECT_EQ(sources[2], 0);  // a later duplicate
    EXPECT_EQ(sources[3], 0);  // no such channel
    int c[2] = {0, 0}, e[1] = {0}, p[2] = {0, 0}, o[2] = {3, 0}, h[1] = {0};
    AssignSensors(c, 2, e, 1, p, 2, o, 2, h, 1, now, 4);
    EXPECT_EQ(p[0], 1);
    EXPECT_EQ(h[0], 2);
    EXPECT_EQ(o[0], 3);  // already listed
    EXPECT_EQ(o[1], 0);
    Sensor_t slots[4] = {};
    int named[3] = {2, 0, 2};
    GetSensorAssign(named, 3, kSensTHCond, slots);
    EXPECT_EQ(slots[1].type, kSensTHCond);
    EXPECT_EQ(slots[1].position, 3);  // named twice: the later slot
}
