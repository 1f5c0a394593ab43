// The relay control kinds as [Relays] RXType names them, and the relay
// counterparts of the input assignment helpers, for the panel's setup screens.
#pragma once
#include "core/String.h"

class IniSection;

enum RelayType_t : int {
    kRelayNotUsed = 1,
    kRelayOnOffSetpoint = 2,
    kRelayOnOff2ndSetpoint = 3,
    kRelayTimeProportional = 4,
    kRelayCoC = 5,
    kRelayFixedBlowdown = 6,
    kRelayFixedBlowdownSamTrigVol = 7,
    kRelayProporBlowdown = 8,
    kRelayProporBlowdownSamTrigVol = 9,
    kRelayFlowBasedFeed = 10,
    kRelayFeedWithAnRelay = 11,
    kRelayFeedAfterARelayPerc = 12,
    kRelayFeedAfterARelayFixTime = 13,
    kRelayFeedPctTime = 14,
    kRelaySpike1Wk = 15,
    kRelaySpike2Wk = 16,
    kRelaySpike4Wk = 17,
    kRelayBioDailyTimer = 18,
    kRelayBio1WeekTimer = 19,
    kRelayBio2WeekTimer = 20,
    kRelayBio4WeekTimer = 21,
    kRelayDispersant = 22,
    kRelayAlarm = 23,
    kRelayMassBalanceBasedFeed = 24,
    kRelayBleedVolOnMakupVol = 25,
};

struct Relay_t {
    int type;   // RelayType_t
    int index;  // 1-based logical control of that type using the relay, 0 none
};

// Per relay type 2-25, in that order: the relay (1-8, 0 free) each logical
// control of that type uses.
struct Assign_t {
    int* relays;
    int count;
};

RelayType_t GetRelayType(int relay, IniSection& acf);
void GetRelayAssignment(RelayType_t* types, int count, IniSection& acf);
void GetAllRelayAssignment(Relay_t* relays, int count, IniSection& acf);
void GetRelayAssign(int* relays, int count, RelayType_t type, Relay_t* out);
void FixRelaySourceAssignments(int* relays, int count, RelayType_t type, RelayType_t* types);
void AssignRelays(Assign_t* assign, RelayType_t* types, int count);
void AssignRelayTypes(RelayType_t* types, int count, IniSection& acf);
void CompleteRelayAssignment(RelayType_t* types, IniSection& acf);
void ReAssignRelay(int relay, RelayType_t type, int unused, IniSection& acf);
