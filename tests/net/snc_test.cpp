/*
 * Checks what the shared snc object reads from and writes to the live configuration: roles,
 * numbers, addresses and texts picked by code. A test stores an INI text through the fixture and
 * then calls snc, so Store has to come before the reads that depend on it. Tables pair raw
 * settings with their exact results, including blank and malformed ones.
 */
#include "net/snc.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/net/net_fixture.h"
#include "tests/support/config_store.h"

namespace {

class SncTest : public nettest::StoreTest {
protected:
    // The buffer is filled with z first, so a code that writes nothing cannot pass for an empty
    // text. The result is read up to its NUL, and size must stay within the 256 bytes of out.
    std::string Code(int code, int size = 128) {
        char out[256];
        memset(out, 'z', sizeof out);
        snc.GetACFString(out, code, size);
        return out;
    }
};

TEST_F(SncTest, RolesNeedEthernetAndExactCase) {
    struct Case {
        const char* ethernet;
        const char* runAs;
        bool master, slave, independent;
    } cases[] = {
        {"yes", "M", true, false, false}, {"yes", "S", false, true, false}, {"yes", "I", false, false, true},
        {"no", "M", false, false, false}, {"no", "I", false, false, true},  {"yes", "m", false, false, false},
        {"yes", "s", false, false, false}, {"Yes", "M", false, false, false}, {"yes", "", false, false, false},
    };
    for (const Case& c : cases) {
        Store(std::string("[Hardware]\nEthernet_present=") + c.ethernet + "\nRunAs=" + c.runAs + "\n");
        EXPECT_EQ(snc.IsMaster(), c.master) << c.ethernet << c.runAs;
        EXPECT_EQ(snc.IsSlave(), c.slave) << c.ethernet << c.runAs;
        EXPECT_EQ(snc.IsIndependent(), c.independent) << c.ethernet << c.runAs;
    }
}

TEST_F(SncTest, NumbersAndAddresses) {
    struct Case {
        const char* refRate;
        const char* port;
        const char* address;
        int rate, addmPort;
        unsigned long addr;
    } cases[] = {
        {"300", "9009", "10.77.0.2", 300, 9009, 0x02004D0AUL},
        {"120abc", "abc", "", 120, 0, 0xFFFFFFFFUL},
        {"", "", "10.77.0", 0, 0, 0x00004D0AUL}  /* a.b.c form */,
        {"-5", " 12", "junk", 0, 0, 0xFFFFFFFFUL},
    };
    for (const Case& c : cases) {
        Store(std::string("[Hardware]\nRefRate=") + c.refRate + "\n[Communications]\nAddmPort=" + c.port +
              "\nEthernetIPAddr=" + c.address + "\n");
        // No row expects a rate of -1 or an address of 0, so a getter that leaves its argument
        // untouched fails.
        int rate = -1;
        unsigned long addr = 0;
        snc.NetworkRefreshRate(&rate);
        snc.Addr(&addr);
        EXPECT_EQ(rate, c.rate) << c.refRate;
        EXPECT_EQ(snc.GetAddmPort(), c.addmPort) << c.port;
        EXPECT_EQ(addr, c.addr) << c.address;
    }
}

TEST_F(SncTest, TextSettingsByCode) {
    Store("[Hardware]\nControllerName=Tower-1\nSoftwareID=WT100V1.00\nUpgrade=auto\n"
          "[Communications]\nEMailVia=Ethernet\nEthernetIPAddr=10.77.0.2\nControllerEMailAddr=t@x\n"
          "2ndCellAddr=555@cell\nSMTPIPAddr=10.77.0.9\nPrimaryFAXNum=1\nSecondaryFAXNum=2\n"
          "PrimaryPagerNum=3\nPrimaryPIN=7\nSecondaryPIN=8\nControllerPhoneNum=1,555,12;34\n"
          "ControllerID=C9\nPrimaryPINDelay=4\nVarotekWebIP=\n1stEMailAddr=a@x\n4thEMailAddr=d@x\n");
    struct Case {
        int code;
        const char* text;
    } cases[] = {
        {39, "Tower-1"},   {40, ""},          {41, "Ethernet"},       {42, "10.77.0.2"},  {43, ""},
        {44, "t@x"},       {45, "a@x;;;d@x;"}, {46, ";555@cell;;;"},  {47, "10.77.0.9"},  {48, ""},
        {49, ""},          {50, "1;2"},       {51, "3;"},             {52, "7;8"},        {53, "15551234;C9"},
        {54, "4"},         {55, ""},          {56, "WT100V1.00"},     {57, "auto"},       {99, ""},
        {38, ""},
    };
    // List codes keep their empty slots: with the first and fourth e-mail addresses set, code 45
    // gives a@x;;;d@x; with one semicolon after each of four slots.
    for (const Case& c : cases) EXPECT_EQ(Code(c.code), c.text) << c.code;
}

TEST_F(SncTest, PhoneNumberLosesItsFirstSemicolonAndEveryComma) {
    struct Case {
        const char* phone;
        const char* text;
    } cases[] = {{"1,555,1234", "15551234C9"}, {"12;34", "1234;C9"}, {"", "C9"}};
    // The results are those of joining number and ID with a semicolon, then dropping the commas
    // and the first semicolon: 12;34 becomes 12;34;C9 and then 1234;C9.
    for (const Case& c : cases) {
        Store(std::string("[Communications]\nControllerPhoneNum=") + c.phone + "\nControllerID=C9\n");
        EXPECT_EQ(Code(53), c.text) << c.phone;
    }
}

TEST_F(SncTest, EmptyStoreAndShortDestinations) {
    Store("");
    EXPECT_EQ(Code(45), ";;;;");
    EXPECT_EQ(Code(50), ";");
    EXPECT_EQ(Code(39), "");
    Store("[Hardware]\nControllerName=A-very-long-controller-name\n");
    // The size counts the NUL, so 16 bytes hold the first 15 characters of the name.
    EXPECT_EQ(Code(39, 16), "A-very-long-con");
    testsupport::use_store(nullptr);
    EXPECT_FALSE(snc.IsMaster());
    EXPECT_EQ(Code(39), "");
}

TEST_F(SncTest, WritesGoToTheLiveStore) {
    Store("[Hardware]\nRunAs=I\n");
    EXPECT_TRUE(snc.AcfSet("Hardware", "RunAs", "M"));
    EXPECT_TRUE(snc.AcfSet("New", "Key", "v"));
    // Reading through the fixture's own pointer shows that AcfSet changed the live store itself
    // and created the missing section.
    EXPECT_EQ(store_->getFieldValue("New", "Key"), "v");
    EXPECT_TRUE(snc.AcfDel("New", "Key"));
    EXPECT_EQ(store_->getFieldValue("New", "Key"), "");
    EXPECT_FALSE(snc.AcfDel("Missing", "Key"));
}

}  // namespace
