/*
 * Checks how relay types are read from and written to the "Relays" settings, and how relays are
 * matched with logical controls. SetType and Type reach the stored text directly, so readers and
 * writers are checked against the text and not only against each other. The third test works on
 * plain arrays and needs no settings. Relay numbers count from one, with 0 for no relay, while
 * arrays of types count from zero: types[4] belongs to relay 5.
 */
#include "control/relay_type.h"

#include <gtest/gtest.h>

#include "core/section.h"

namespace {

class RelayTypeTest : public ::testing::Test {
protected:
    void SetType(int relay, const char* value) {
        acf_.acfset("Relays", ("R" + std::to_string(relay) + "Type").c_str(), value);
    }
    std::string Type(int relay) {
        return acf_.getFieldValue(String("Relays"), String(("R" + std::to_string(relay) + "Type").c_str())).c_str();
    }
    IniSection acf_;
};

// Only an exact match counts: "AB", "A " and "a" all read as 1, the same as an empty value.
TEST_F(RelayTypeTest, TheWholeValueNamesTheKind) {
    struct Row {
        const char* value;
        int type;
    } rows[] = {{"A", 2}, {"B", 3}, {"M", 14}, {"O", 15}, {"W", 23}, {"Y", 25}, {"", 1},
                {"N", 1}, {"Z", 1}, {"+", 1}, {"AB", 1}, {"A ", 1}, {"a", 1}};
    for (const Row& r : rows) {
        SetType(3, r.value);
        EXPECT_EQ(GetRelayType(3, acf_), r.type) << r.value;
    }
    EXPECT_EQ(GetRelayType(5, acf_), kRelayNotUsed);  // missing
}

TEST_F(RelayTypeTest, AssignmentsReadAndWriteTheTypes) {
    SetType(1, "A");
    SetType(2, "R");
    RelayType_t types[8];
    GetRelayAssignment(types, 8, acf_);
    EXPECT_EQ(types[0], kRelayOnOffSetpoint);
    EXPECT_EQ(types[1], kRelayBioDailyTimer);
    EXPECT_EQ(types[7], kRelayNotUsed);
    Relay_t all[8];
    GetAllRelayAssignment(all, 8, acf_);
    EXPECT_EQ(all[1].type, kRelayBioDailyTimer);
    EXPECT_EQ(all[1].index, 0);

    ReAssignRelay(3, kRelayCoC, 0, acf_);
    EXPECT_EQ(Type(3), "D");
    // Type 26 is refused and leaves the "D" in place; relay 9 below is refused too and still reads
    // as not used.
    ReAssignRelay(3, static_cast<RelayType_t>(26), 0, acf_);
    EXPECT_EQ(Type(3), "D");
    ReAssignRelay(9, kRelayCoC, 0, acf_);
    EXPECT_EQ(GetRelayType(9, acf_), kRelayNotUsed);

    types[5] = kRelayAlarm;
    types[6] = static_cast<RelayType_t>(0);  // skipped
    CompleteRelayAssignment(types, acf_);
    EXPECT_EQ(Type(6), "W");
    EXPECT_EQ(Type(8), "N");
    EXPECT_EQ(Type(7), "");
}

TEST_F(RelayTypeTest, FixAndAssignTheLogicalControls) {
    // Relay 2 has the wanted type but is kept only at its first place, so the duplicate becomes 0.
    // Relay 5 has another type and becomes 0 as well.
    int relays[3] = {2, 5, 2};
    RelayType_t types[8] = {};
    types[1] = kRelayOnOffSetpoint;
    types[4] = kRelayOnOff2ndSetpoint;
    FixRelaySourceAssignments(relays, 3, kRelayOnOffSetpoint, types);
    EXPECT_EQ(relays[0], 2);
    EXPECT_EQ(relays[1], 0);
    EXPECT_EQ(relays[2], 0);
    int outOfRange[2] = {9, -1};
    FixRelaySourceAssignments(outOfRange, 2, kRelayOnOffSetpoint, types);
    EXPECT_EQ(outOfRange[0], 0);

    int setpoints[2] = {0, 0}, seconds[1] = {0};
    // Gives the unused entries a valid pointer to go with their count of 0.
    std::vector<int> empty(1, 0);
    Assign_t assign[24];
    for (Assign_t& a : assign) a = Assign_t{empty.data(), 0};
    assign[0] = Assign_t{setpoints, 2};
    assign[1] = Assign_t{seconds, 1};
    RelayType_t config[8] = {kRelayOnOffSetpoint, kRelayNotUsed, kRelayOnOffSetpoint, kRelayOnOff2ndSetpoint,
                             kRelayOnOffSetpoint, kRelayNotUsed, kRelayNotUsed, kRelayNotUsed};
    // Relays 1, 3 and 5 want the first type, which has two controls, so they are filled in relay
    // order with 1 and 3. Relay 4 takes the only control of the second type.
    AssignRelays(assign, config, 8);
    EXPECT_EQ(setpoints[0], 1);
    EXPECT_EQ(setpoints[1], 3);  // relay 5 finds no free control of its type
    EXPECT_EQ(seconds[0], 4);
    Relay_t out[8] = {};
    GetRelayAssign(setpoints, 2, kRelayOnOffSetpoint, out);
    EXPECT_EQ(out[2].type, kRelayOnOffSetpoint);
    // The index counts controls from one: relay 3 sits in setpoints[1], so it gets 2, and the
    // unassigned relay 5 gets 0.
    EXPECT_EQ(out[2].index, 2);
    EXPECT_EQ(out[4].index, 0);
}

}  // namespace
