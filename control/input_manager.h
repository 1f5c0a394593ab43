// The owner of the four sensor channels: builds each channel's sensor and
// temperature objects from [Sensors] SXType, replaces them when the kind
// changes, runs them once per control scan and opens the panel's start gate
// after its first pass. Beside it, the channel kinds in the numbering of the
// input assignment.
#pragma once
#include "control/sensor_types.h"
#include "core/critsec.h"

class IniSection;

class CInputManager {
public:
    CInputManager();
    virtual ~CInputManager();

    void Init();
    void ReadACF();
    void CheckACF();
    void Update();
    void SetSensDefaults(int channel);

    SensorType_e ConfiguredType(int channel) const;
    SensorType_e AppliedType(int channel) const;

    // Held while the scan replaces a channel's objects. Other threads hold it
    // while they use an entry of Sensor or Temp (calibration, self-test,
    // display), so an object is never deleted under them.
    CritSec objects;

    // Called once, after the first pass: the panel's start gate. Handed down
    // at start-up.
    static void (*firstPassDone)();

private:
    void Replace(int channel, SensorType_e type);

    SensorType_e configured[kSensorChannels];
    SensorType_e applied[kSensorChannels];
    bool firstPass;
};

extern CInputManager InputManager;

// Whether sensor n (1-4) has a temperature element fitted.
bool SensorTCPresent(int n);

// The kind letter's object kind: C 1, E 2, H 3, P 4, O 5, anything else 0.
SensorType_e SensorKindOfLetter(char letter);

// ---- sensor type assignment (SensorType_t numbering) ----------------------
SensorType_t GetSensorType(int n, IniSection& acf);
void GetSensorAssignment(SensorType_t* types, int count, IniSection& acf);
void GetAllSensorAssignment(Sensor_t* sensors, int count, IniSection& acf);
void AssignSensorTypes(SensorType_t* types, int count, IniSection& acf);
void CompleteSensorAssignment(SensorType_t* types, IniSection& acf);
void ReAssignSensor(int n, SensorType_t type, int unused, IniSection& acf);
void GetSensorAssign(int* sources, int count, SensorType_t type, Sensor_t* sensors);
void FixSensorSourceAssignments(int* sources, int count, SensorType_t type, SensorType_t* types);
void AssignSensors(int* cSources, int cCount, int* eSources, int eCount, int* pSources, int pCount, int* oSources,
                   int oCount, int* hSources, int hCount, SensorType_t* types, int count);
