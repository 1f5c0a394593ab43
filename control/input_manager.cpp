/*
 * Creates, replaces and runs the sensor and temperature objects of each channel. ReadACF only
 * records the configured type; Update compares it with the applied type, rebuilds the channel if
 * they differ, and then measures. Because other threads use the objects too, the pointers are
 * swapped under the objects lock. Init has to run before the first Update. The functions at the
 * end read and write the sensor type keys of a section through the helpers shared with the input
 * assignment.
 */
#include "control/input_manager.h"

#include <cstdio>
#include <new>

#include "control/acf_read.h"
#include "control/cond.h"
#include "control/input_assign.h"
#include "control/live_word.h"
#include "control/ph.h"
#include "control/temp.h"
#include "core/acf_vocab.h"
#include "core/globals.h"
#include "core/section.h"
#include "core/sysutil.h"

CInputManager InputManager;
// Called once, at the end of the first Update, if it has been set.
void (*CInputManager::firstPassDone)() = nullptr;

namespace {
// Letters of SensorType_t 1-6.
const String* const kTypeLetters[] = {nullptr, &a_vNotUsed, &a_vCCond, &a_vECond, &a_vPh, &a_vOrp, &a_vHTCond};
static_assert(sizeof kTypeLetters / sizeof kTypeLetters[0] == kSensTHCond + 1, "one code per type");

// Channels count from 0 here, while the keys and the functions taking n count from 1.
bool ChannelOk(int channel) { return channel >= 0 && channel < kSensorChannels; }
}  // namespace

SensorType_e SensorKindOfLetter(char letter) {
    switch (letter) {
        case 'C': return kSensorCCond;
        case 'E': return kSensorECond;
        case 'H': return kSensorHCond;
        case 'P': return kSensorPh;
        case 'O': return kSensorOrp;
        default: return kSensorNone;
    }
}

CInputManager::CInputManager() : firstPass(true) {
    for (int i = 0; i < kSensorChannels; ++i) configured[i] = applied[i] = kSensorNone;
}

// The global lives as long as the program: the objects are left to it.
CInputManager::~CInputManager() = default;

// Clears the pointers without deleting anything, so it must run while no objects exist. With
// applied set to none, the first Update builds every channel that has a type configured.
void CInputManager::Init() {
    {
        CritLock lock(objects);
        for (int i = 0; i < kSensorChannels; ++i) {
            Sensor[i] = nullptr;
            Temp[i] = nullptr;
            LiveStore(configured[i], kSensorNone);
            applied[i] = kSensorNone;
        }
    }
    ReadACF();
}

void CInputManager::ReadACF() {
    for (int i = 0; i < kSensorChannels; ++i) {
        String v = AcfText(a_Sensors, AcfKey(a_fSensorXType, 1, i + 1));
        // Only the first letter counts, and an empty value gives none.
        LiveStore(configured[i], SensorKindOfLetter(v.length > 0 ? v.text[0] : '\0'));
    }
}

void CInputManager::CheckACF() {
    if (gFlags.TakeChange(kChgSensorTypes)) ReadACF();
}

// May differ from AppliedType until the next Update has rebuilt the channel.
SensorType_e CInputManager::ConfiguredType(int channel) const {
    return ChannelOk(channel) ? LiveLoad(configured[channel]) : kSensorNone;
}
SensorType_e CInputManager::AppliedType(int channel) const {
    return ChannelOk(channel) ? applied[channel] : kSensorNone;
}

void CInputManager::Replace(int i, SensorType_e type) {
    // Set before the objects are built, so a failed allocation is not tried again on every pass;
    // the channel then stays without that object until its type changes.
    applied[i] = type;
    CSensor* oldSensor;
    CTemp* oldTemp;
    {
        CritLock lock(objects);
        oldSensor = Sensor[i];
        oldTemp = Temp[i];
        // Once these are null under the lock, another thread that takes it finds no object, and
        // the old ones can be deleted outside it.
        Sensor[i] = nullptr;
        Temp[i] = nullptr;
    }
    // No other thread holds them now; the destructors show the channel as
    // not available until the new objects have measured.
    delete oldSensor;
    delete oldTemp;
    CSensor* sensor = nullptr;
    if (type >= kSensorCCond && type <= kSensorHCond)
        sensor = new (std::nothrow) CCond(i, type);
    else if (type == kSensorPh || type == kSensorOrp)
        sensor = new (std::nothrow) CpH(i, type);
    // A channel of type none has no sensor by design, so that is not an error. It still gets a
    // CTemp.
    if (!sensor && type != kSensorNone) printf("Error: Unable to allocate memory.\n");
    CTemp* temp = new (std::nothrow) CTemp(i, type);
    if (!temp) printf("Error: Unable to allocate memory.\n");
    // Both objects are built before the lock is taken, so other threads wait only for the two
    // assignments.
    CritLock lock(objects);
    Sensor[i] = sensor;
    Temp[i] = temp;
}

void CInputManager::Update() {
    CheckACF();
    for (int i = 0; i < kSensorChannels; ++i) {
        SensorType_e want = LiveLoad(configured[i]);
        // Comes before the board test, so a channel without a board follows its configured type
        // too.
        if (applied[i] != want) Replace(i, want);
        // Without its board the channel stays as its creation left it: not
        // available, and no alarm from the inputs floating on the bus.
        if (!SensorPresent(i + 1)) continue;
        // Either pointer can be null: after a failed allocation, or for a channel that has been
        // none since Init and was never built.
        if (CTemp* t = Temp[i]) t->UpdateTemp();
        if (CSensor* s = Sensor[i]) s->Update();
    }
    if (firstPass) {
        // Cleared before the call, so the hook cannot run a second time.
        firstPass = false;
        if (firstPassDone) firstPassDone();
    }
}

void CInputManager::SetSensDefaults(int channel) {
    if (!ChannelOk(channel)) return;
    int n = channel + 1;
    // Read from the stored settings, not from configured, so a type written just before this call
    // gets its own defaults.
    String type = AcfText(a_Sensors, AcfKey(a_fSensorXType, 1, n));
    char letter = type.length > 0 ? type.text[0] : '\0';
    String one(1.0f);  // "%f": "1.000000"
    switch (letter) {
        case 'C': AcfWrite(a_sCConds, AcfKey(a_fCXUserCorrection, 1, n), one); break;
        case 'E': AcfWrite(a_sEConds, AcfKey(a_fEXUserCorrection, 1, n), one); break;
        case 'H': AcfWrite(a_sHConds, AcfKey(a_fHXUserCorrection, 1, n), one); break;
        case 'O':
            AcfWrite(a_sOrps, AcfKey(a_fOXSlope, 1, n), one);
            AcfWrite(a_sOrps, AcfKey(a_fOXOffset, 1, n), String("0"));
            break;
        case 'P':
            AcfWrite(a_sPhs, AcfKey(a_fPXSlope, 1, n), String("59.2"));
            AcfWrite(a_sPhs, AcfKey(a_fPXOffset, 1, n), String("0"));
            break;
        default: break;
    }
    // Relies on the change numbers of the sensors being consecutive: channel 2 uses kChgSensor1 +
    // 2.
    gFlags.change[kChgSensor1 + channel].store(0xFF);
    ReadACF();
}

// ---- sensor type assignment ---------------------------------------------------

SensorType_t GetSensorType(int n, IniSection& acf) {
    if (n < 1 || n > kSensorChannels) return kSensTNotUsed;
    String v = acf.getFieldValue(a_Sensors, AcfKey(a_fSensorXType, 1, n));
    return static_cast<SensorType_t>(UseOfCode(v, kTypeLetters, sizeof kTypeLetters / sizeof kTypeLetters[0]));
}

void GetSensorAssignment(SensorType_t* types, int count, IniSection& acf) {
    for (int i = 0; i < count; ++i) types[i] = GetSensorType(i + 1, acf);
}

// Numbers start at 0; GetSensorAssign fills them in from a family's sources.
void GetAllSensorAssignment(Sensor_t* sensors, int count, IniSection& acf) {
    for (int i = 0; i < count; ++i) sensors[i] = {GetSensorType(i + 1, acf), 0};
}

void AssignSensorTypes(SensorType_t* types, int count, IniSection& acf) {
    for (int i = 0; i < count && i < kSensorChannels; ++i) {
        // Skipped entries keep their stored letter; 0 would otherwise select the null entry of the
        // table.
        if (types[i] < kSensTNotUsed || types[i] > kSensTHCond) continue;
        String key(a_fSensorXType);
        AssignInput(a_Sensors, key, 1, i + 1, *kTypeLetters[types[i]], acf);
    }
}

void CompleteSensorAssignment(SensorType_t* types, IniSection& acf) { AssignSensorTypes(types, kSensorChannels, acf); }

// The third argument is ignored: only the type key is written, and no source keys are moved.
void ReAssignSensor(int n, SensorType_t type, int, IniSection& acf) {
    if (n < 1 || n > kSensorChannels || type < kSensTNotUsed || type > kSensTHCond) return;
    acf.editField(a_Sensors, AcfKey(a_fSensorXType, 1, n), *kTypeLetters[type]);
}

void GetSensorAssign(int* sources, int count, SensorType_t type, Sensor_t* sensors) {
    StdAssignOf(sources, count, type, sensors, kSensorChannels);
}

void FixSensorSourceAssignments(int* sources, int count, SensorType_t type, SensorType_t* types) {
    FixStdSources(sources, count, type, types, kSensorChannels);
}

void AssignSensors(int* cSources, int cCount, int* eSources, int eCount, int* pSources, int pCount, int* oSources,
                   int oCount, int* hSources, int hCount, SensorType_t* types, int count) {
    // Indexed by SensorType_t, so the order must match kTypeLetters: C is 2, E 3, P 4, O 5 and H
    // 6.
    const StdSourceList byType[] = {{nullptr, 0},       {nullptr, 0},       {cSources, cCount}, {eSources, eCount},
                                    {pSources, pCount}, {oSources, oCount}, {hSources, hCount}};
    AssignFreeStdInputs(byType, kSensTHCond + 1, types, count);
}

bool SensorTCPresent(int n) {
    if (n < 1 || n > kSensorChannels) return false;
    CritLock lock(InputManager.objects);  // the scan replaces objects under it
    CSensor* s = Sensor[n - 1];
    // The lock is held until the return, so the object cannot be deleted while TCPresent runs. A
    // channel without a sensor gives false.
    return s && s->TCPresent();
}
