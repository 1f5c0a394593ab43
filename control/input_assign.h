// The input assignment: each physical input has a use, and each logical
// input of a family names the physical input it reads in a source key of
// one digit (0 for none). These functions read, search, repair and write the
// source keys, and keep the 4-20 mA and digital families consistent with
// the uses.
#pragma once
#include <cstdio>

#include "core/String.h"

class IniSection;

// ---- source keys shared by every family ------------------------------------
void GetStdInputSources(String const& section, String& key, int pos, int count, int* out, IniSection& acf);
int GetStdInputForSource(String const& section, String& key, int pos, int count, int input, IniSection& acf);
void PutStdInputSources(String const& section, String& key, int pos, int count, int* values, IniSection& acf);
void RmvDupStdIns(int* values, int count);
int AssignFreeStdInput(int* values, int count, int input);
void AssignInput(String const& section, String& key, int pos, int x, String const& value, IniSection& acf);
void FreeupStdInput(String const& section, String& key, int pos, int count, int input, IniSection& acf);
void AssignStdInput(String const& section, String& key, int pos, int count, int input, IniSection& acf);
// The use (2..count-1) whose code, codes[use], a type key holds; an unknown
// code reads as 1, not used.
int UseOfCode(const String& v, const String* const* codes, int count);

// The forms every family shares, over the uses of `inputs` physical inputs
// (uses[input - 1]).
// Clears sources outside 1..inputs or naming an input of another use, then
// the later duplicates.
template <class Use>
void FixStdSources(int* values, int count, int use, const Use* uses, int inputs) {
    for (int i = 0; i < count; ++i) {
        int s = values[i];
        if (s < 1 || s > inputs || uses[s - 1] != use) values[i] = 0;
    }
    RmvDupStdIns(values, count);
}
// Use and number of each input named by a family's sources; a later family
// overrides an earlier one.
template <class Entry, class Use>
void StdAssignOf(const int* sources, int count, Use use, Entry* out, int inputs) {
    for (int i = 0; i < count; ++i) {
        int s = sources[i];
        if (s >= 1 && s <= inputs) out[s - 1] = {use, i + 1};
    }
}
// A family's source list, found by use.
struct StdSourceList {
    int* values;
    int size;
};
// Every input takes a free slot in the list of its use (byUse[use], uses
// below nUses; a list without values is skipped).
template <class Use>
void AssignFreeStdInputs(const StdSourceList* byUse, int nUses, const Use* uses, int count) {
    for (int i = 0; i < count; ++i) {
        int u = uses[i];
        if (u >= 0 && u < nUses && byUse[u].values) AssignFreeStdInput(byUse[u].values, byUse[u].size, i + 1);
    }
}

// ---- 4-20 mA inputs -------------------------------------------------------
enum In420mAType_t : int { k420NotUsed = 1, k420Level = 2, k420Generic = 3, k420FlowMeter = 4 };
struct In420mA_t {
    In420mAType_t type;
    int number;  // within the family that reads the input; 0 none
};
constexpr int k420Inputs = 8;

In420mAType_t GetAnalogInputType(int input, IniSection& acf);
void GetAnalogInputAssignment(In420mAType_t* uses, int count, IniSection& acf);
void Assign420mAInputTypes(In420mAType_t* uses, int count, IniSection& acf);
void CompleteAnalogInputAssignment(In420mAType_t* uses, IniSection& acf);
void GetAllAnalogAssignment(In420mA_t* out, int count, IniSection& acf);
void GetAnalogStdAssign(int* sources, int count, In420mAType_t use, In420mA_t* out);
void FixAnalogSourceAssignments(int* values, int count, In420mAType_t use, In420mAType_t* uses);
void AssignAnalogStdInputs(int* generic, int genericCount, int* level, int levelCount, int* flow, int flowCount,
                           In420mAType_t* uses, int count);
void AssignStdAnalogInputSource(In420mAType_t old, In420mAType_t use, int input, IniSection& acf);
void ReAssignAnalogInput(int input, In420mAType_t use, int move, IniSection& acf);

// ---- digital inputs --------------------------------------------------------
enum DigInType_t : int {
    kDigNotUsed = 1,
    kDigPaddlewheel = 2,
    kDigContact = 3,
    kDigCounter = 4,
    kDigLevelSwitch = 5,
    kDigGeneric = 6,
    kDigInterlock = 7,
    kDigPumpStroke = 8,
};
struct Dig_t {
    DigInType_t type;
    int number;
};
constexpr int kDigitalInputs = 9;

DigInType_t GetDigitalInputType(int input, IniSection& acf);
void GetDigitalInputAssignment(DigInType_t* uses, int count, IniSection& acf);
void AssignDigitalInputTypes(DigInType_t* uses, int count, IniSection& acf);
void CompleteDigitalInputAssignment(DigInType_t* uses, IniSection& acf);
void GetAllDigitalAssignment(Dig_t* out, int count, IniSection& acf);
void GetDigitalStdAssign(int* sources, int count, DigInType_t use, Dig_t* out);
void FixDigitalSourceAssignments(int* values, int count, DigInType_t use, DigInType_t* uses);
void AssignDigitalStdInputs(int* paddle, int paddleCount, int* contact, int contactCount, int* level, int levelCount,
                            int* generic, int genericCount, int* counter, int counterCount, int* interlock,
                            int interlockCount, int* stroke, int strokeCount, DigInType_t* uses, int count);
void AssignStdDigitalInputSource(DigInType_t old, DigInType_t use, int input, IniSection& acf);
void ReAssignDigitalInput(int input, DigInType_t use, int move, IniSection& acf);

// ---- the whole assignment ---------------------------------------------------
void ValidateInputAssignment(IniSection& acf);

// Kept for the callers that expect them; they check and print nothing.
int DuplicateSources(int* values, int count);
int IntegrityCheck420mA(int, IniSection&);
int IntegrityCheckDigital(int, IniSection&);
int IntegrityCheckSensors(int, IniSection&);
int IntegrityCheckRelays(int, IniSection&);
struct _UC_FILE;
void PrintInputAssignment(_UC_FILE*, String const&, String&, int, int, IniSection&);
void Print420mAInputAssignment(int, IniSection&);
void PrintDigitalInputAssignment(int, IniSection&);
void PrintSensorAssignment(int, IniSection&);
void PrintRelayAssignment(int, IniSection&);
