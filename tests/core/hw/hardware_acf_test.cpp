// The detected boards written into the [Hardware] section.
#include <string>
#include <utility>
#include <vector>

#include "core/globals.h"
#include "core/section.h"
#include "tests/core/hw/hardware_fixture.h"
#include "tests/support/config_store.h"

namespace {
class HardwareAcfTest : public HardwareTest {
protected:
    void TearDown() override {
        // Deleting null is harmless, so this also serves the test that installs no store.
        delete gData.acf;
        // Clears the pointer just freed, before the base teardown runs and before another test can
        // look at it.
        testsupport::use_store(nullptr);
        HardwareTest::TearDown();
    }
    // Walks the section's field list, so the pairs come in list order. No store or no section
    // gives an empty vector.
    static std::vector<std::pair<std::string, std::string>> HardwareKeys() {
        std::vector<std::pair<std::string, std::string>> out;
        SectionNode* s = gData.acf ? gData.acf->searchSection(String("Hardware")) : nullptr;
        for (FieldNode* f = s ? s->fields : nullptr; f; f = f->next)
            out.emplace_back(f->key.c_str(), f->value.c_str());
        return out;
    }
};
}  // namespace

TEST_F(HardwareAcfTest, UpdateAcfWritesEveryHardwareKeyInOrder) {
    testsupport::use_store(new IniSection());
    gData.acf->editField(String("Hardware"), String("ModelNumber"), String("7"));
    // Starts as "yes" so the run must overwrite it. The profile below has no modem, and the value
    // has to end as "no".
    gData.acf->editField(String("Hardware"), String("Modem_present"), String("yes"));
    Detect(0x0E07);
    // Capture starts only after Detect has ended its own, because googletest allows one stdout
    // capture at a time.
    testing::internal::CaptureStdout();
    HW.UpdateACF();
    testing::internal::GetCapturedStdout();
    std::vector<std::pair<std::string, std::string>> want = {
        {"ModelNumber", "7"},          {"Modem_present", "no"},       {"S2Brd", "yes"},
        {"S3Brd", "yes"},              {"S4Brd", "yes"},              {"4-20_OUT1_present", "yes"},
        {"4-20_OUT2_present", "yes"},  {"4-20_OUT3_present", "yes"},  {"4-20_OUT4_present", "no"},
        {"4-20_IN_Brd_present", "no"}, {"Digital_IN_Brd_present", "no"}, {"Ethernet_present", "yes"},
    };
    // Compares order as well as values. Modem_present keeps its seeded second place although it is
    // written last on a fresh store, and ModelNumber is left at "7".
    EXPECT_EQ(HardwareKeys(), want);

    // On a fresh store the keys appear in the order they are written.
    delete gData.acf;
    testsupport::use_store(new IniSection());
    // With no boards fitted the keys must still be written, since an absent board is recorded as
    // "no".
    Detect(0x0000);
    testing::internal::CaptureStdout();
    HW.UpdateACF();
    testing::internal::GetCapturedStdout();
    auto keys = HardwareKeys();
    std::vector<std::string> order;
    for (auto& k : keys) order.push_back(k.first);
    EXPECT_EQ(order, (std::vector<std::string>{"S2Brd", "S3Brd", "S4Brd", "4-20_OUT1_present", "4-20_OUT2_present",
                                               "4-20_OUT3_present", "4-20_OUT4_present", "4-20_IN_Brd_present",
                                               "Digital_IN_Brd_present", "Ethernet_present", "Modem_present"}));
    EXPECT_EQ(keys[9].second, "yes");  // Ethernet on every start
    EXPECT_EQ(keys[10].second, "no");
}

// A start that loaded no configuration records nothing and makes no store
// of its own: the core alarm stays the only sign of it.
TEST_F(HardwareAcfTest, UpdateAcfWithoutAStoreDoesNothing) {
    testsupport::use_store(nullptr);
    // A profile with boards in it, so there would be something to record if a store existed.
    Detect(0x0E3F);
    testing::internal::CaptureStdout();
    HW.UpdateACF();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(gData.acf, nullptr);
}

