// The communications screen: layout with and without a modem, what each
// field shows and stores, the country selector, the Ethernet and PPP files
// and the interface command it leads to, and the entries it refuses.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "panel/service/communications_screen.h"
#include "panel/service/country_codes.h"
#include "tests/panel/service/comm_fixture.h"

namespace {

enum : WORD {
    kGateway = 601, kMask = 603, kIp = 605, kPhone = 607, kIspPhone = 609, kPassword = 611, kUser = 613,
    kDialIsp = 615, kCountryName = 616, kCountrySpin = 617, kArrow = 1,
};
constexpr int W = W_COMMUNICATIONS;

std::string Padded(std::string s, size_t n) {
    s.resize(std::max(n, s.size()), ' ');
    return s;
}

class CommScreenTest : public CommPanelTest {
protected:
    P6_Communications* Screen() { return static_cast<P6_Communications*>(Win[W]); }
    std::string Country() { return Text(W, kCountryName); }
    int Top(WORD id) { return Find(W, id)->mReal.wTop - Win[W]->mReal.wTop; }
};

TEST(CountryCodesTest, RowsCodesAndSteps) {
    for (int row = 0; row < kCountryRows; ++row) {
        std::string name = CountryPhoneNumbers[row].name;
        EXPECT_EQ(name.substr(name.find('(')), "(" + std::string(CountryPhoneNumbers[row].code) + ")") << row;
    }
    EXPECT_STREQ(CountryPhoneNumbers[0].name, "Algeria(213)");
    EXPECT_STREQ(CountryPhoneNumbers[1].name, "Argentina (54)");
    EXPECT_STREQ(CountryPhoneNumbers[91].name, "Zimbabwe(263)");
    struct Case {
        const char* code;
        int current, row;
    } cases[] = {
        {"49", 0, 21},   {"33", 0, 50},  {"41", 3, 77},   // the later of two rows wins
        {"1", 0, 83},    {"13", 0, 11},  {"412", 0, 72},  // the table's own codes
        {"", 40, 0},     {"999", 40, 40}, {"049", 7, 7},  // empty; unknown codes keep the row
        {"4", 7, 7},     {"49 ", 7, 7},
    };
    for (const Case& c : cases) EXPECT_EQ(CountryRowOfCode(c.code, c.current), c.row) << c.code;
    EXPECT_EQ(CountryRowOfCode(nullptr, 9), 0);
    struct Step {
        int row, step, to;
    } steps[] = {{91, 1, 0}, {0, -1, 91}, {20, 1, 21}, {21, -1, 20}, {0, 92, 0}, {5, -93, 4}};
    for (const Step& s : steps) EXPECT_EQ(CountryStep(s.row, s.step), s.to) << s.row << " " << s.step;
}

TEST_F(CommScreenTest, WithAModemEveryBlockShowsInFocusOrderAndThePasswordNever) {
    Comm("ControllerPhoneNum", "33;5551234");
    Open(static_cast<Windows_e>(W));
    EXPECT_EQ(Front(), W);
    EXPECT_EQ(TabWalk(), (std::vector<std::string>{"#614", "#613", "#612", "#611", "#610", "#609", "#608", "#617",
                                                   "#607", "#615", "#1", "#605", "#603", "#601"}));
    EXPECT_EQ(Text(W, kUser), Padded("unit7", 64));
    EXPECT_EQ(Text(W, kIspPhone), Padded("5551234", 64));
    EXPECT_EQ(Text(W, kPhone), Padded("5551234", 64));
    EXPECT_EQ(Text(W, kIp), Padded("   192.168.1.100", 20));
    EXPECT_EQ(Text(W, kMask), Padded("   255.255.255.0", 20));
    EXPECT_EQ(Text(W, kGateway), Padded("   192.168.1.1", 20));
    EXPECT_EQ(Country(), "Monaco(33)");
    // The stored password is in no field, on no display and in no listing.
    EXPECT_EQ(Text(W, kPassword), Padded("", 64));
    EXPECT_EQ(Find(W, kPassword)->ShownText(), std::string(64, '*'));
    EXPECT_EQ(DumpControls(Win[W]).find("s3cret"), std::string::npos);
    // The arrow button brings the whole Ethernet block into view.
    FocusOn(W, kArrow);
    EXPECT_LE(Find(W, kGateway)->mReal.wBottom, 63);
    EXPECT_GE(Find(W, kArrow)->mReal.wTop, 11);
    Key(PK_CR);
    EXPECT_EQ(Front(), W);
    // "Dial ISP" opens the manual dial-up.
    FocusOn(W, kDialIsp);
    Key(PK_CR);
    EXPECT_EQ(Front(), W_DIAL_ISP);
}

TEST_F(CommScreenTest, WithoutAModemOnlyTheEthernetBlockShowsFromRowTwelve) {
    HW.hwFlags = kHwEthernet;
    Open(static_cast<Windows_e>(W));
    EXPECT_EQ(TabWalk(), (std::vector<std::string>{"#1", "#605", "#603", "#601"}));
    for (WORD id : {kUser, kPassword, kIspPhone, kPhone, kDialIsp, kCountrySpin, kCountryName})
        EXPECT_EQ(Find(W, id), nullptr) << id;
    const std::vector<std::pair<WORD, int>> rows = {{606, 12}, {kIp, 20}, {604, 30}, {kMask, 38},
                                                    {602, 48}, {kGateway, 56}, {kArrow, 12}};
    for (auto [id, row] : rows) EXPECT_EQ(Top(id), row) << id;
    EXPECT_TRUE(Showing(W, "Ethernet IP Address"));
    EXPECT_TRUE(Showing(W, "COMMUNICATION"));
    // A later show moves nothing.
    Key(PK_ESC);
    Open(static_cast<Windows_e>(W));
    for (auto [id, row] : rows) EXPECT_EQ(Top(id), row) << id;
    // The block still edits.
    FocusOn(W, kGateway);
    Enter("10.1.1.1");
    EXPECT_EQ(Comm("EthernetGateway"), "10.1.1.1");
}

TEST_F(CommScreenTest, CountrySelectorShowsTheStoredCodeAndStoresOnlyAChangedRow) {
    struct Case {
        const char* stored;
        const char* country;
        const char* number;
    } cases[] = {
        {"41;123", "Switzerland(41)", "123"},
        {"999;77", "Switzerland(41)", "77"},  // an unknown code keeps the row
        {"", "Algeria(213)", ""},
        {";1;555", "U.S.(1)", "555"},         // a leading semicolon is skipped
        {"44", "U.K.(44)", ""},               // a code alone
    };
    Open(static_cast<Windows_e>(W));
    for (const Case& c : cases) {
        SetElsewhere("Communications", "ControllerPhoneNum", c.stored);
        Period();
        EXPECT_EQ(Country(), c.country) << c.stored;
        EXPECT_EQ(Text(W, kPhone), Padded(c.number, 64)) << c.stored;
    }

    SetElsewhere("Communications", "ControllerPhoneNum", "33;5551234");
    Period();
    ASSERT_EQ(Country(), "Monaco(33)");
    TabTo(W, kCountrySpin);
    for (int i = 0; i < 30; ++i) Key(PK_LNDN);
    EXPECT_EQ(Country(), "France(33)");
    EXPECT_EQ(Comm("ControllerPhoneNum"), "33;5551234");  // nothing stored while choosing
    Key(PK_TAB);
    EXPECT_EQ(Comm("ControllerPhoneNum"), "33;5551234");
    Period();
    EXPECT_EQ(Country(), "Monaco(33)");  // the later row with the code

    // Away and back: nothing is stored on leaving.
    Comm("ControllerPhoneNum", "44;999");
    FocusOn(W, kCountrySpin);
    Key(PK_LNUP);
    Key(PK_LNDN);
    Key(PK_TAB);
    EXPECT_EQ(Comm("ControllerPhoneNum"), "44;999");

    // Both ends wrap; leaving stores the row's code with the number shown.
    SetElsewhere("Communications", "ControllerPhoneNum", "263;12");
    Period();
    FocusOn(W, kCountrySpin);
    Key(PK_LNUP);
    EXPECT_EQ(Country(), "Algeria(213)");
    Key(PK_LNDN);
    Key(PK_LNDN);
    EXPECT_EQ(Country(), "Zaire(243)");
    Key(PK_TAB);
    EXPECT_EQ(Comm("ControllerPhoneNum"), "243;12");
}

// Typed with the panel's keys: the new address reaches the store, the
// interface, the Ethernet file and, after the delayed write, acf.ini.
TEST_F(CommScreenTest, ANewEthernetAddressTypedWithTheKeysReachesInterfaceAndFiles) {
    Open(static_cast<Windows_e>(W));
    TabTo(W, kIp);
    Type("   10.0.0.7");
    Key(PK_CR);
    EXPECT_EQ(Comm("EthernetIPAddr"), "10.0.0.7");
    EXPECT_EQ(Commands(), (std::vector<std::string>{
                              R"(["/sbin/ifconfig","eth0","10.0.0.7","netmask","255.255.255.0"])"}));
    EXPECT_EQ(System("/etc/eth/eth0"), "IPADDR=10.0.0.7\nMASK=255.255.255.0\nGATEWAY=192.168.1.1\n");
    // The mask goes to the file only.
    Key(PK_TAB);
    Type("   255.255.0.0");
    Key(PK_CR);
    EXPECT_EQ(Comm("EthernetNetmask"), "255.255.0.0");
    EXPECT_EQ(Commands().size(), 1u);
    EXPECT_EQ(System("/etc/eth/eth0"), "IPADDR=10.0.0.7\nMASK=255.255.0.0\nGATEWAY=192.168.1.1\n");
    Flush();
    std::string acf = testsupport::read_file(dir_ + "/acf.ini");
    EXPECT_NE(acf.find("EthernetIPAddr=10.0.0.7"), std::string::npos) << acf;
    EXPECT_NE(acf.find("EthernetNetmask=255.255.0.0"), std::string::npos) << acf;
    Period();
    EXPECT_EQ(Text(W, kIp), Padded("   10.0.0.7", 20));
}

TEST_F(CommScreenTest, DialUpEntriesReachThePppFilesAndThePasswordStaysOutOfSight) {
    Open(static_cast<Windows_e>(W));
    // The provider's number with the panel's separators, typed with keys.
    TabTo(W, kIspPhone);
    Type("(555)123-4567");
    Key(PK_CR);
    EXPECT_EQ(Comm("ISPPrimaryPhoneNum"), "(555)123-4567");
    EXPECT_NE(System("/etc/ppp/scripts/chat.script.razu").find("OK ATDT(555)123-4567\n"), std::string::npos);

    FocusOn(W, kUser);
    Enter("unit8");
    EXPECT_NE(System("/etc/ppp/peers/razu").find("user \"unit8\"\n"), std::string::npos);

    // ENTER on the blank password field keeps the stored password.
    SetSystem("/etc/ppp/pap-secrets", "marker\n");
    FocusOn(W, kPassword);
    Key(PK_CR);
    EXPECT_EQ(Comm("ControllerISPPassword"), "s3cret");
    EXPECT_EQ(System("/etc/ppp/pap-secrets"), "marker\n");
    // A new one is stored, written for pppd (owner only) and gone from the field.
    FocusOn(W, kUser);
    FocusOn(W, kPassword);
    Type("n3w");
    EXPECT_EQ(Find(W, kPassword)->ShownText().substr(0, 4), "**w*");  // only the character being cycled
    Key(PK_CR);
    EXPECT_EQ(Comm("ControllerISPPassword"), "n3w");
    EXPECT_NE(System("/etc/ppp/pap-secrets").find("\"unit8\"\t\"*\"\t\"n3w\""), std::string::npos);
    struct stat st{};
    ASSERT_EQ(stat(plat::sim::root_path("/etc/ppp/chap-secrets").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(Text(W, kPassword), Padded("", 64));

    // The controller's number goes with the row's code; an empty gateway is none.
    FocusOn(W, kPhone);
    Enter("  555-0000  ");
    EXPECT_EQ(Comm("ControllerPhoneNum"), "49;555-0000");
    FocusOn(W, kGateway);
    Enter("   ");
    EXPECT_EQ(Comm("EthernetGateway"), "");
    EXPECT_EQ(System("/etc/eth/eth0"), "IPADDR=192.168.1.100\nMASK=255.255.255.0\nGATEWAY=\n");
}

// Nothing that could break a system file is stored: the field shows why
// for a while, then the stored value again; no file and no program changes.
TEST_F(CommScreenTest, BadEntriesAreRefusedAndNothingIsWritten) {
    struct Case {
        WORD field;
        const char* key;
        std::string typed;
        const char* reason;
    } cases[] = {
        {kIp, "EthernetIPAddr", "999.1.1.1", "Invalid address"},
        {kIp, "EthernetIPAddr", "10.0.0.1 5", "Invalid address"},
        {kIp, "EthernetIPAddr", "$(reboot)", "Invalid address"},
        {kIp, "EthernetIPAddr", "", "Invalid address"},
        {kIp, "EthernetIPAddr", "\"10.0.0.5\"", "Invalid address"},
        {kIp, "EthernetIPAddr", "10.0.0.05", "Invalid address"},
        {kMask, "EthernetNetmask", "255.0.255.0", "Invalid netmask"},
        {kMask, "EthernetNetmask", "", "Invalid netmask"},
        {kGateway, "EthernetGateway", "10.0.0.1;reboot", "Invalid address"},
        {kGateway, "EthernetGateway", "`reboot`", "Invalid address"},
        {kIspPhone, "ISPPrimaryPhoneNum", "555 1234", "Invalid phone number"},
        {kIspPhone, "ISPPrimaryPhoneNum", "555a", "Invalid phone number"},
        {kIspPhone, "ISPPrimaryPhoneNum", "5;5", "Invalid phone number"},
        {kIspPhone, "ISPPrimaryPhoneNum", std::string(33, '5'), "Invalid phone number"},
        {kPhone, "ControllerPhoneNum", "555 1234", "Invalid phone number"},
        {kPhone, "ControllerPhoneNum", "12;34", "Invalid phone number"},
        {kUser, "ControllerISPUserName", "bob\" plugin x", "Invalid characters"},
        {kUser, "ControllerISPUserName", "o'neil", "Invalid characters"},
        {kUser, "ControllerISPUserName", "back\\", "Invalid characters"},
        {kUser, "ControllerISPUserName", "tab\there", "Invalid characters"},
        {kUser, "ControllerISPUserName", std::string(64, 'u'), "TOO LONG"},
        {kUser, "ControllerISPUserName", std::string(60, 'u'), "TOO LONG"},  // past the store's line
        {kPassword, "ControllerISPPassword", "pa\"ss", "Invalid characters"},
        {kPassword, "ControllerISPPassword", "p\\", "Invalid characters"},
        {kPassword, "ControllerISPPassword", std::string(70, 'p'), "TOO LONG"},
    };
    const char* files[] = {"/etc/eth/eth0", "/etc/ppp/peers/razu", "/etc/ppp/pap-secrets",
                           "/etc/ppp/chap-secrets", "/etc/ppp/scripts/chat.script.razu"};
    for (const char* f : files) SetSystem(f, "old\n");
    Open(static_cast<Windows_e>(W));
    for (const Case& c : cases) {
        std::string before = Comm(c.key);
        FocusOn(W, c.field);
        testing::internal::CaptureStdout();
        Enter(c.typed);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(Comm(c.key), before) << c.typed;
        EXPECT_EQ(Text(W, c.field), c.reason) << c.typed;
        EXPECT_EQ(Find(W, c.field)->ShownText(), c.reason) << c.typed;  // unmasked, also for the password
        EXPECT_NE(out.find(std::string(c.key) + " refused at the panel"), std::string::npos) << out;
        if (c.field == kPassword) {
            EXPECT_EQ(out.find(c.typed), std::string::npos) << out;
        }
        // The stored value shows again after the refusal's five seconds.
        Tick(50);
        EXPECT_NE(Text(W, c.field), c.reason) << c.typed;
    }
    for (const char* f : files) EXPECT_EQ(System(f), "old\n") << f;
    EXPECT_TRUE(Commands().empty());
    FocusOn(W, kUser);
    EXPECT_EQ(Find(W, kPassword)->ShownText(), std::string(64, '*'));
    EXPECT_EQ(Text(W, kIp), Padded("   192.168.1.100", 20));
    EXPECT_EQ(Text(W, kPhone), Padded("555-987-6543", 64));
}

// An interface command that never ends holds the panel only for its
// bounded wait; the address is stored and the file written all the same.
TEST_F(CommScreenTest, AnInterfaceCommandThatNeverEndsIsEndedAfterItsWait) {
    Script("ifconfig hang\n");
    Open(static_cast<Windows_e>(W));
    FocusOn(W, kIp);
    testing::internal::CaptureStdout();
    Enter("10.0.0.9");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Command execution failed."), std::string::npos) << out;
    EXPECT_EQ(Comm("EthernetIPAddr"), "10.0.0.9");
    EXPECT_EQ(System("/etc/eth/eth0"), "IPADDR=10.0.0.9\nMASK=255.255.255.0\nGATEWAY=192.168.1.1\n");
    Key(PK_TAB);
    EXPECT_EQ(Focus(), Find(W, kMask));
}

}  // namespace
