/*
 * Keeps two sets of settings in agreement: the type key of each physical input and the source keys
 * by which logical inputs pick a physical one. Tables describe each family, and shared helpers
 * read, repair and write the keys through them for both analog and digital inputs.
 * ValidateInputAssignment does the whole job: it reads the uses, overrides those the hardware
 * lacks, writes the types back, then clears sources that disagree and gives unread inputs a free
 * slot. The ReAssign functions change a single input and, on request, move its source from the old
 * family to the new one.
 */
#include "control/input_assign.h"

#include <cstdlib>

#include "core/acf_vocab.h"
#include "core/hw/hardware.h"
#include "core/section.h"
#include "core/trace.h"

namespace {

// One family of logical inputs: where its source keys are and which use of
// a physical input it reads.
struct Family {
    // Held as addresses, so building the tables does not depend on the strings having been
    // constructed yet.
    const String* section;
    const String* key;
    // Passed to AcfKey together with the number from 1 to size to form each source key.
    int pos;
    int size;
    // Compared with the entries of the uses array, so it must be the enumerator of the matching
    // input type.
    int use;
};

// Bounds both the families in a table and the inputs in a family, as CompleteAssignment uses it
// for both dimensions. Raise it before adding a family of more than 9 inputs.
constexpr int kMaxFamily = 9;

// The order counts in GetAllAnalogAssignment: when two families name the same input, the later row
// wins.
const Family kAnalogFamilies[] = {
    {&a_sGenerics, &a_fGenericXSource, 1, 8, k420Generic},
    {&a_sLevels, &a_f420LevelXSource, 2, 8, k420Level},
    {&a_sFlowMeters, &a_fFlowMeterXSource, 3, 8, k420FlowMeter},
};

const Family kDigitalFamilies[] = {
    {&a_sPaddlewheel, &a_fPaddlewheelXSource, 2, 5, kDigPaddlewheel},
    {&a_sContact, &a_fContactXSource, 1, 7, kDigContact},
    {&a_sLevelSwitch, &a_fLevelSwitchXSource, 2, 9, kDigLevelSwitch},
    {&a_sGenericInput, &a_fGenericInputXSource, 2, 9, kDigGeneric},
    {&a_sCounter, &a_fCounterXSource, 1, 9, kDigCounter},
    {&a_sInterlock, &a_fInterlockXSource, 1, 9, kDigInterlock},
    {&a_sZozoDozo, &a_fZozoDozoXSource, 2, 9, kDigPumpStroke},
};

// Text without a leading number gives 0, which means no input. Text after the digits is ignored,
// so "3x" gives 3. Numbers beyond 1000 either way give 0, and so do those too big for long, since
// strtol returns its limit for them.
int Decimal(const String& v) {
    char* end = nullptr;
    long n = strtol(v.c_str(), &end, 10);
    if (end == v.c_str() || n < -1000 || n > 1000) return 0;
    return static_cast<int>(n);
}

// Fills only the first f.size entries; callers zero the array first so the rest read as no input.
// The key is copied because the helper takes a non-const reference.
void ReadFamily(const Family& f, int* out, IniSection& acf) {
    String key(*f.key);
    GetStdInputSources(*f.section, key, f.pos, f.size, out, acf);
}

void WriteFamily(const Family& f, int* values, IniSection& acf) {
    String key(*f.key);
    PutStdInputSources(*f.section, key, f.pos, f.size, values, acf);
}

// Null for a use that no family reads, such as not used; MoveSource then skips that half of the
// move.
const Family* FamilyOf(const Family* families, int n, int use) {
    for (int i = 0; i < n; ++i)
        if (families[i].use == use) return &families[i];
    return nullptr;
}

// A source the repair below clears leaves its input unread (an interlock
// that never locks): the installer must be able to see why.
template <class Use>
void TraceClearedSources(const Family& f, const int* before, const int* after, const Use* uses, int inputs,
                         const String& useKey, const String& useCode) {
    for (int i = 0; i < f.size; ++i) {
        int s = before[i];
        // Reports only a source that was set and is now 0; empty slots and kept sources are passed
        // over.
        if (s == 0 || after[i] != 0) continue;
        String key = AcfKey(*f.key, f.pos, i + 1);
        const char* section = f.section->c_str();
        // The range test has to come first, because the next branch indexes uses with s - 1.
        if (s < 1 || s > inputs)
            Trace(1, "[%s] %s=%d: no such input, taken as 0", section, key.c_str(), s);
        else if (uses[s - 1] != f.use)
            Trace(1, "[%s] %s=%d: input %d is not %s=%s, taken as 0", section, key.c_str(), s, s,
                  AcfKey(useKey, 2, s).c_str(), useCode.c_str());
        else
            Trace(1, "[%s] %s=%d: input %d is read by a lower number already, taken as 0", section, key.c_str(), s, s);
    }
}

// Makes every family agree with the uses of the physical inputs.
template <class Use>
void CompleteAssignment(const Family* families, int nFamilies, const Use* uses, int inputs, const String& useKey,
                        const String* const* codes, IniSection& acf) {
    // Zeroed so that entries past a family's size stay 0. Row f belongs to families[f] through all
    // the steps below.
    int sources[kMaxFamily][kMaxFamily] = {};
    for (int f = 0; f < nFamilies; ++f) {
        ReadFamily(families[f], sources[f], acf);
        // FixStdSources works in place, so the trace needs a copy of the values as they were read.
        int before[kMaxFamily];
        for (int i = 0; i < kMaxFamily; ++i) before[i] = sources[f][i];
        FixStdSources(sources[f], families[f].size, families[f].use, uses, inputs);
        TraceClearedSources(families[f], before, sources[f], uses, inputs, useKey, *codes[families[f].use]);
    }
    // Runs after every family has been repaired, so slots freed by the repair can be used. With 8
    // inputs, of which 3 and 5 are generic, sources 3,3,9,0 are repaired to 3,0,0,0; input 3 is
    // found in slot 1 and input 5 takes slot 2, giving 3,5,0,0. An input that finds no free slot
    // stays unread.
    for (int input = 1; input <= inputs; ++input)
        for (int f = 0; f < nFamilies; ++f)
            if (uses[input - 1] == families[f].use) AssignFreeStdInput(sources[f], families[f].size, input);
    // Every source key is rewritten, also in families where nothing changed.
    for (int f = 0; f < nFamilies; ++f) WriteFamily(families[f], sources[f], acf);
}

// Frees before it assigns. If old and use are the same family, the input leaves its slot and takes
// the first free one, which may have a lower number; without the freeing step it would be listed
// twice.
void MoveSource(const Family* families, int nFamilies, int old, int use, int input, IniSection& acf) {
    if (const Family* f = FamilyOf(families, nFamilies, old)) {
        String key(*f->key);
        FreeupStdInput(*f->section, key, f->pos, f->size, input, acf);
    }
    if (const Family* f = FamilyOf(families, nFamilies, use)) {
        String key(*f->key);
        AssignStdInput(*f->section, key, f->pos, f->size, input, acf);
    }
}

// Indexed by use. Entry 0 is null because uses start at 1, so callers check the range before they
// dereference an entry.
const String* const kAnalogCodes[] = {nullptr, &a_vNotUsed, &a_vLevel, &a_vGeneric, &a_vFlowMeter};
const String* const kDigitalCodes[] = {nullptr,        &a_vNotUsed,     &a_vPaddlewheel, &a_vContact, &a_vCounter,
                                       &a_vLevelSwitch, &a_vGenericInput, &a_vInterlock,   &a_vZozoDozo};
constexpr int kAnalogFamilyCount = sizeof kAnalogFamilies / sizeof kAnalogFamilies[0];
constexpr int kDigitalFamilyCount = sizeof kDigitalFamilies / sizeof kDigitalFamilies[0];
constexpr int kAnalogCodeCount = sizeof kAnalogCodes / sizeof kAnalogCodes[0];
constexpr int kDigitalCodeCount = sizeof kDigitalCodes / sizeof kDigitalCodes[0];
// Checks the number of codes, not their order: a new use needs its code at the index of its
// enumerator.
static_assert(kAnalogCodeCount == k420FlowMeter + 1 && kDigitalCodeCount == kDigPumpStroke + 1, "one code per use");

}  // namespace

// Starts at 2 because 1 is the answer for no match, which also keeps the null entry 0 from being
// dereferenced.
int UseOfCode(const String& v, const String* const* codes, int count) {
    for (int use = 2; use < count; ++use)
        if (v == *codes[use]) return use;
    return 1;
}

// ---- source keys -------------------------------------------------------------

void GetStdInputSources(String const& section, String& key, int pos, int count, int* out, IniSection& acf) {
    for (int x = 1; x <= count; ++x) out[x - 1] = Decimal(acf.getFieldValue(section, AcfKey(key, pos, x)));
}

// Returns the lowest matching number, counted from 1, or -1. Searching for input 0 finds the first
// key that holds no input.
int GetStdInputForSource(String const& section, String& key, int pos, int count, int input, IniSection& acf) {
    for (int x = 1; x <= count; ++x)
        if (Decimal(acf.getFieldValue(section, AcfKey(key, pos, x))) == input) return x;
    return -1;
}

void PutStdInputSources(String const& section, String& key, int pos, int count, int* values, IniSection& acf) {
    for (int x = 1; x <= count; ++x) {
        int v = values[x - 1];
        // One digit a key: anything else would not read back as an input.
        char digit = v >= 0 && v <= 9 ? static_cast<char>('0' + v) : '0';
        // A value of 12, for instance, is written as 0.
        acf.editField(section, AcfKey(key, pos, x), String(digit));
    }
}

// The lowest slot keeps the input and later ones are cleared: 2,0,2,5,5 becomes 2,0,0,5,0. Zeros
// are skipped because they mean no input.
void RmvDupStdIns(int* values, int count) {
    for (int i = 0; i < count; ++i) {
        if (!values[i]) continue;
        for (int j = i + 1; j < count; ++j)
            if (values[j] == values[i]) values[j] = 0;
    }
}

// Looks through the whole list for the input before taking a free slot, so repeated calls do not
// add it twice. In 4,0,7 input 7 returns 3 and changes nothing, while input 2 goes into slot 2.
// Returns 0 when the list is full, with the values unchanged.
int AssignFreeStdInput(int* values, int count, int input) {
    for (int i = 0; i < count; ++i)
        if (values[i] == input) return i + 1;
    for (int i = 0; i < count; ++i)
        if (values[i] == 0) {
            values[i] = input;
            return i + 1;
        }
    return 0;
}

void AssignInput(String const& section, String& key, int pos, int x, String const& value, IniSection& acf) {
    acf.editField(section, AcfKey(key, pos, x), value);
}

// Goes on after the first match, so every key that names the input is cleared.
void FreeupStdInput(String const& section, String& key, int pos, int count, int input, IniSection& acf) {
    for (int x = 1; x <= count; ++x) {
        String k = AcfKey(key, pos, x);
        if (Decimal(acf.getFieldValue(section, k)) == input) acf.editField(section, k, String("0"));
    }
}

// Takes the first key that reads as 0, including one whose text is not a number, and does nothing
// if there is none. It does not look for the input in the other keys; MoveSource clears those
// first.
void AssignStdInput(String const& section, String& key, int pos, int count, int input, IniSection& acf) {
    for (int x = 1; x <= count; ++x) {
        String k = AcfKey(key, pos, x);
        if (Decimal(acf.getFieldValue(section, k)) == 0) {
            acf.editField(section, k, String(input));
            return;
        }
    }
}

// ---- 4-20 mA inputs ------------------------------------------------------------

In420mAType_t GetAnalogInputType(int input, IniSection& acf) {
    String v = acf.getFieldValue(a_s420mAinputs, AcfKey(a_f420InputXType, 2, input));
    return static_cast<In420mAType_t>(UseOfCode(v, kAnalogCodes, kAnalogCodeCount));
}

void GetAnalogInputAssignment(In420mAType_t* uses, int count, IniSection& acf) {
    for (int i = 0; i < count; ++i) uses[i] = GetAnalogInputType(i + 1, acf);
}

// An entry outside the enumeration leaves its key as it was, and so never indexes the code table
// out of range or at its null entry.
void Assign420mAInputTypes(In420mAType_t* uses, int count, IniSection& acf) {
    for (int i = 0; i < count; ++i)
        if (uses[i] >= k420NotUsed && uses[i] <= k420FlowMeter)
            acf.editField(a_s420mAinputs, AcfKey(a_f420InputXType, 2, i + 1), *kAnalogCodes[uses[i]]);
}

// Needs k420Inputs entries in uses. The types and the source repair both work from this array, so
// the keys end up matching each other whatever types were stored before.
void CompleteAnalogInputAssignment(In420mAType_t* uses, IniSection& acf) {
    Assign420mAInputTypes(uses, k420Inputs, acf);
    CompleteAssignment(kAnalogFamilies, kAnalogFamilyCount, uses, k420Inputs, a_f420InputXType, kAnalogCodes, acf);
}

// An input that no family names keeps number 0. The array needs k420Inputs entries even for a
// smaller count, because the family pass is bounded by that constant.
void GetAllAnalogAssignment(In420mA_t* out, int count, IniSection& acf) {
    for (int i = 0; i < count; ++i) out[i] = {GetAnalogInputType(i + 1, acf), 0};
    for (const Family& f : kAnalogFamilies) {
        int sources[kMaxFamily] = {};
        ReadFamily(f, sources, acf);
        // A source that names the input also replaces its type with the family's use, whatever the
        // type key said.
        GetAnalogStdAssign(sources, f.size, static_cast<In420mAType_t>(f.use), out);
    }
}

void GetAnalogStdAssign(int* sources, int count, In420mAType_t use, In420mA_t* out) {
    StdAssignOf(sources, count, use, out, k420Inputs);
}

void FixAnalogSourceAssignments(int* values, int count, In420mAType_t use, In420mAType_t* uses) {
    FixStdSources(values, count, use, uses, k420Inputs);
}

void AssignAnalogStdInputs(int* generic, int genericCount, int* level, int levelCount, int* flow, int flowCount,
                           In420mAType_t* uses, int count) {
    // Ordered by the value of the use, not by the parameters: level is 2, generic 3 and flow 4.
    // Entries 0 and 1 have no list and are skipped.
    const StdSourceList byUse[] = {{nullptr, 0}, {nullptr, 0}, {level, levelCount}, {generic, genericCount},
                                   {flow, flowCount}};
    AssignFreeStdInputs(byUse, k420FlowMeter + 1, uses, count);
}

void AssignStdAnalogInputSource(In420mAType_t old, In420mAType_t use, int input, IniSection& acf) {
    MoveSource(kAnalogFamilies, kAnalogFamilyCount, old, use, input, acf);
}

void ReAssignAnalogInput(int input, In420mAType_t use, int move, IniSection& acf) {
    if (input < 1 || input > k420Inputs) return;
    // Must be read before the edit below, which overwrites the only record of the family to free.
    In420mAType_t old = GetAnalogInputType(input, acf);
    if (use >= k420NotUsed && use <= k420FlowMeter)
        acf.editField(a_s420mAinputs, AcfKey(a_f420InputXType, 2, input), *kAnalogCodes[use]);
    if (move) AssignStdAnalogInputSource(old, use, input, acf);
}

// ---- digital inputs ------------------------------------------------------------

DigInType_t GetDigitalInputType(int input, IniSection& acf) {
    String key = AcfKey(a_fDigitalINXtype, 2, input);
    String v = acf.getFieldValue(a_sDigitalInputs, key);
    // An empty result is only reported; the lookup below goes on with it.
    if (v.length == 0) printf("Z ACF: empty result for get(%s,%s)\n", a_sDigitalInputs.c_str(), key.c_str());
    return static_cast<DigInType_t>(UseOfCode(v, kDigitalCodes, kDigitalCodeCount));
}

void GetDigitalInputAssignment(DigInType_t* uses, int count, IniSection& acf) {
    for (int i = 0; i < count; ++i) uses[i] = GetDigitalInputType(i + 1, acf);
}

void AssignDigitalInputTypes(DigInType_t* uses, int count, IniSection& acf) {
    for (int i = 0; i < count; ++i)
        if (uses[i] >= kDigNotUsed && uses[i] <= kDigPumpStroke)
            acf.editField(a_sDigitalInputs, AcfKey(a_fDigitalINXtype, 2, i + 1), *kDigitalCodes[uses[i]]);
}

void CompleteDigitalInputAssignment(DigInType_t* uses, IniSection& acf) {
    AssignDigitalInputTypes(uses, kDigitalInputs, acf);
    CompleteAssignment(kDigitalFamilies, kDigitalFamilyCount, uses, kDigitalInputs, a_fDigitalINXtype, kDigitalCodes, acf);
}

void GetAllDigitalAssignment(Dig_t* out, int count, IniSection& acf) {
    for (int i = 0; i < count; ++i) out[i] = {GetDigitalInputType(i + 1, acf), 0};
    for (const Family& f : kDigitalFamilies) {
        int sources[kMaxFamily] = {};
        ReadFamily(f, sources, acf);
        GetDigitalStdAssign(sources, f.size, static_cast<DigInType_t>(f.use), out);
    }
}

void GetDigitalStdAssign(int* sources, int count, DigInType_t use, Dig_t* out) {
    StdAssignOf(sources, count, use, out, kDigitalInputs);
}

void FixDigitalSourceAssignments(int* values, int count, DigInType_t use, DigInType_t* uses) {
    FixStdSources(values, count, use, uses, kDigitalInputs);
}

void AssignDigitalStdInputs(int* paddle, int paddleCount, int* contact, int contactCount, int* level, int levelCount,
                            int* generic, int genericCount, int* counter, int counterCount, int* interlock,
                            int interlockCount, int* stroke, int strokeCount, DigInType_t* uses, int count) {
    // Each list must sit at the index of its DigInType_t value, so counter (4) comes before level
    // switch (5) although the parameters run the other way.
    const StdSourceList byUse[] = {{nullptr, 0},           {nullptr, 0},       {paddle, paddleCount},
                                   {contact, contactCount}, {counter, counterCount}, {level, levelCount},
                                   {generic, genericCount}, {interlock, interlockCount}, {stroke, strokeCount}};
    AssignFreeStdInputs(byUse, kDigPumpStroke + 1, uses, count);
}

void AssignStdDigitalInputSource(DigInType_t old, DigInType_t use, int input, IniSection& acf) {
    MoveSource(kDigitalFamilies, kDigitalFamilyCount, old, use, input, acf);
}

void ReAssignDigitalInput(int input, DigInType_t use, int move, IniSection& acf) {
    if (input < 1 || input > kDigitalInputs) return;
    DigInType_t old = GetDigitalInputType(input, acf);
    if (use >= kDigNotUsed && use <= kDigPumpStroke)
        acf.editField(a_sDigitalInputs, AcfKey(a_fDigitalINXtype, 2, input), *kDigitalCodes[use]);
    // With move at 0 only the type changes, and the source keys keep their old contents until a
    // later repair.
    if (move) AssignStdDigitalInputSource(old, use, input, acf);
}

// ---- validation ----------------------------------------------------------------

void ValidateInputAssignment(IniSection& acf) {
    In420mAType_t analog[k420Inputs];
    if (HW.Flags() & kHw420In) {
        GetAnalogInputAssignment(analog, k420Inputs, acf);
    } else {
        // No family has this use, so the completion below clears every analog source key as well
        // as writing the types.
        for (auto& u : analog) u = k420NotUsed;
    }
    CompleteAnalogInputAssignment(analog, acf);

    DigInType_t digital[kDigitalInputs];
    GetDigitalInputAssignment(digital, kDigitalInputs, acf);
    // Inputs 1 to 3 keep their configured use without the flag; index 3 onwards is inputs 4 to 9.
    if (!(HW.Flags() & kHwDigitalIn))
        for (int i = 3; i < kDigitalInputs; ++i) digital[i] = kDigNotUsed;
    CompleteDigitalInputAssignment(digital, acf);
}

int DuplicateSources(int*, int) { return 0; }
int IntegrityCheck420mA(int, IniSection&) { return 0; }
int IntegrityCheckDigital(int, IniSection&) { return 0; }
int IntegrityCheckSensors(int, IniSection&) { return 0; }
int IntegrityCheckRelays(int, IniSection&) { return 0; }
void PrintInputAssignment(_UC_FILE*, String const&, String&, int, int, IniSection&) {}
void Print420mAInputAssignment(int, IniSection&) {}
void PrintDigitalInputAssignment(int, IniSection&) {}
void PrintSensorAssignment(int, IniSection&) {}
void PrintRelayAssignment(int, IniSection&) {}
