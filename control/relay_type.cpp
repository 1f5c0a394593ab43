/*
 * Translates between the relay type texts in the settings and RelayType_t numbers, and keeps the
 * lists of which logical control uses which relay. The Get functions that take an IniSection read
 * the settings into arrays, the list helpers work on those arrays in memory, and AssignRelayTypes
 * and ReAssignRelay write texts back. Relay numbers are 1-based, so relay r sits at array index r
 * - 1, and type t has its text at kCodes[t - 1].
 */
#include "control/relay_type.h"

#include "control/ctl_types.h"
#include "control/input_assign.h"
#include "core/acf_vocab.h"
#include "core/section.h"

namespace {
// RXType value of each kind 1-25.
const String* const kCodes[25] = {
    &a_vNotUsed,         &a_vOnOffSetpoint,        &a_vOnOff2ndSetpoint,  &a_vTimeProportional,
    &a_vCoC,             &a_vFixedBlowdown,        &a_vFixedBlowdownSamTrigVol, &a_vProporBlowdown,
    &a_vProporBlowdownSamTrigVol, &a_vFlowBasedFeed, &a_vFeedWithAnRelay,  &a_vFeedAfterARelayPerc,
    &a_vFeedAfterARelayFixTime, &a_vFeedPctTime,   &a_vSpike1Wk,          &a_vSpike2Wk,
    &a_vSpike4Wk,        &a_vBioDailyTimer,        &a_vBio1WeekTimer,     &a_vBio2WeekTimer,
    &a_vBio4WeekTimer,   &a_vDispersant,           &a_vAlarm,             &a_vMassBalanceBasedFeed,
    &a_vBleedVolOnMakupVol,
};

bool KnownType(int t) { return t >= kRelayNotUsed && t <= kRelayBleedVolOnMakupVol; }
String TypeKey(int relay) { return AcfKey(a_fRelayXType, a_fiRelayXIndex, relay); }
}  // namespace

// The search starts at type 2, so missing or unknown text gives the same result as the text for an
// unused relay.
RelayType_t GetRelayType(int relay, IniSection& acf) {
    String value = acf.getFieldValue(a_sRelays, TypeKey(relay));
    for (int t = kRelayOnOffSetpoint; t <= kRelayBleedVolOnMakupVol; ++t)
        if (value == *kCodes[t - 1]) return static_cast<RelayType_t>(t);
    return kRelayNotUsed;
}

void GetRelayAssignment(RelayType_t* types, int count, IniSection& acf) {
    for (int i = 0; i < count; ++i) types[i] = GetRelayType(i + 1, acf);
}

void GetAllRelayAssignment(Relay_t* relays, int count, IniSection& acf) {
    for (int i = 0; i < count; ++i) relays[i] = Relay_t{GetRelayType(i + 1, acf), 0};
}

// Inverts a control-to-relay list: for type 10, relays {3, 0} sets out[2] to {10, 1} and skips the
// 0. If two controls name one relay, the later wins.
void GetRelayAssign(int* relays, int count, RelayType_t type, Relay_t* out) {
    for (int i = 0; i < count; ++i) {
        int r = relays[i];
        if (r >= 1 && r <= NumRelays) out[r - 1] = Relay_t{type, i + 1};
    }
}

// Frees entries whose relay now has a different type. The NumRelays test comes first so that types
// is not read past its end.
void FixRelaySourceAssignments(int* relays, int count, RelayType_t type, RelayType_t* types) {
    for (int i = 0; i < count; ++i) {
        int r = relays[i];
        if (r > 0 && (r > NumRelays || types[r - 1] != type)) relays[i] = 0;
    }
    RmvDupStdIns(relays, count);
}

// Lists start at type 2, so a relay of type 10 goes to assign[8]; unused relays have no list and
// are skipped.
void AssignRelays(Assign_t* assign, RelayType_t* types, int count) {
    for (int i = 1; i <= count; ++i) {
        int t = types[i - 1];
        if (t < kRelayOnOffSetpoint || t > kRelayBleedVolOnMakupVol) continue;
        Assign_t& list = assign[t - kRelayOnOffSetpoint];
        AssignFreeStdInput(list.relays, list.count, i);
    }
}

void AssignRelayTypes(RelayType_t* types, int count, IniSection& acf) {
    String key = a_fRelayXType;
    for (int i = 1; i <= count; ++i)
        if (KnownType(types[i - 1])) AssignInput(a_sRelays, key, a_fiRelayXIndex, i, *kCodes[types[i - 1] - 1], acf);
}

void CompleteRelayAssignment(RelayType_t* types, IniSection& acf) { AssignRelayTypes(types, NumRelays, acf); }

// An unknown type or relay number leaves the settings untouched; kRelayNotUsed is accepted and
// frees the relay.
void ReAssignRelay(int relay, RelayType_t type, int, IniSection& acf) {
    if (!KnownType(type) || relay < 1 || relay > NumRelays) return;
    acf.editField(a_sRelays, TypeKey(relay), *kCodes[type - 1]);
}
