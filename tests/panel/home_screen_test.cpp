// The home screen for none to four channels, its value texts and markers,
// its alarm line and its keys.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

#include "panel/home_screen.h"
#include "tests/panel/status_fixture.h"

namespace {
// Sets up the home window through stored settings, channel kinds and readings, then compares what
// the panel shows. Tests store these first, call ShowHome(), and read back either the whole
// Layout(), where a stray or missing item fails the comparison, or one label by its id. New
// readings and alarm texts need just Refresh(), while a changed set of channels also needs
// ConfigChanged() or a fresh opening. One test swaps a sensor from a second thread while the
// screen updates.
const char* const kAlarmLine = "id=702 rect=0,49,127,63 text=\"No Alarms\"";
}

class HomeTest : public StatusScreenTest {
protected:
    void SetUp() override {
        StatusScreenTest::SetUp();
        Set("Global Units", "TempUnits", "C");
        for (int n = 1; n <= 4; ++n) {
            char key[] = "S0Name";
            key[1] = static_cast<char>('0' + n);
            Set("Sensors", key, (std::string("Tower ") + key[1]).c_str());
        }
    }
    // Going through the main menu makes this a real opening even when home is already in front, so
    // loops over cases get a screen built from the settings just stored, without ConfigChanged().
    void ShowHome() {
        Open(W_MAIN);
        Open(W_HOME);
    }
    P7_Home* Home() { return static_cast<P7_Home*>(Win[W_HOME]); }
};

TEST_F(HomeTest, NoChannelConfigured) {
    for (int n = 1; n <= 4; ++n) SetSensor(n, 'N');
    ShowHome();
    EXPECT_EQ(Layout(), Sorted({"id=724 rect=0,20,127,27 text=\"No Sensors Configured\"", kAlarmLine}));
}

// The sole channel is number 3, so its unit and range come from the E3 keys. With range 1000 the
// reading 56.78 is cut to 56, while the temperature 21.46 is rounded to 21.5. The backslash is
// doubled because Layout() writes the byte 0xF8 out as an escape.
TEST_F(HomeTest, OneChannelShowsTheLargeReading) {
    Set("EConds", "E3Units", "u");
    Set("EConds", "E3Range", "1000");
    SetSensor(3, 'E');
    Reading(3, 56.78f, 21.46f);
    ShowHome();
    EXPECT_EQ(Layout(), Sorted({"id=719 rect=6,4,79,19 text=\"56\"", "id=718 rect=81,4,122,19 text=\"mS\"",
                                "id=717 rect=5,25,81,40 text=\"21.5\"", "id=716 rect=81,25,108,40 text=\"\\xF8C\"",
                                kAlarmLine}));
    // Temperature markers; the reading's own not-available marker empties it.
    struct Case {
        float value, temperature;
        const char *text, *temp;
    } cases[] = {
        {56.78f, kValueNotAvailable, "56", "N/A"},
        {56.78f, kValueInvalid, "56", "Err"},
        {56.78f, kValueOverRange, "56", "Err"},
        {kValueNotAvailable, 20.0f, "", "20.0"},
        {kValueInvalid, 20.0f, "Err", "20.0"},
        {kValueOverRange, std::nanf(""), "Err", "Err"},
        {std::nanf(""), 20.0f, "Err", "20.0"},
    };
    // Reading and temperature are judged apart, so a bad one leaves the other's text alone. The
    // layout stands between cases, and the unit stays mS even beside an empty or Err reading.
    for (const Case& c : cases) {
        Reading(3, c.value, c.temperature);
        Refresh();
        EXPECT_EQ(Text(719), c.text) << c.value;
        EXPECT_EQ(Text(717), c.temp) << c.temperature;
        EXPECT_EQ(Text(718), "mS");
    }
}

// Channels are placed in order without gaps: 2 takes the upper half and 4 the lower, each with its
// temperature 13 pixels below. The second channel uses the third row's ids (721, 705, 708, 713),
// as rows two and four hold temperatures.
TEST_F(HomeTest, TwoChannelsWithTheirTemperaturesBelow) {
    SetSensor(2, 'P');
    SetSensor(4, 'O');
    Set("Global Units", "TempUnits", "F");
    Reading(2, 7.0f, 70.04f);
    // In this layout a temperature that is not available reads Err, where the one-channel layout
    // shows N/A.
    Reading(4, 250.9f, kValueNotAvailable);
    ShowHome();
    EXPECT_EQ(Layout(),
              Sorted({"id=723 rect=-2,0,52,7 text=\"Tower 2\"", "id=707 rect=53,0,76,7 text=\"(S2)\"",
                      "id=710 rect=80,0,110,7 text=\"7.00\"", "id=715 rect=109,0,127,7 text=\"pH\"",
                      "id=709 rect=80,13,110,20 text=\"70.0\"", "id=714 rect=109,13,127,20 text=\"\\xF8F\"",
                      "id=721 rect=-2,26,52,33 text=\"Tower 4\"", "id=705 rect=53,26,76,33 text=\"(S4)\"",
                      "id=708 rect=80,26,110,33 text=\"250\"", "id=713 rect=109,26,127,33 text=\"mV\"",
                      "id=711 rect=80,39,110,46 text=\"Err\"", "id=712 rect=109,39,127,46 text=\"\\xF8F\"",
                      kAlarmLine}));
}

TEST_F(HomeTest, ThreeAndFourChannelsInRows) {
    Set("CConds", "C1Units", "p");
    Set("HConds", "H3Units", "c");
    SetSensor(1, 'C');
    SetSensor(2, 'P');
    SetSensor(3, 'H');
    Reading(1, 1234.56f, 20.0f);
    Reading(2, -1.234f, 20.0f);
    Reading(3, 3.14159f, 20.0f);
    ShowHome();
    std::vector<std::string> three = {
        "id=723 rect=-2,0,52,7 text=\"Tower 1\"",   "id=707 rect=53,0,76,7 text=\"(S1)\"",
        "id=710 rect=80,0,110,7 text=\"1234\"",     "id=715 rect=109,0,127,7 text=\"ppm\"",
        "id=722 rect=-2,13,52,20 text=\"Tower 2\"", "id=706 rect=53,13,76,20 text=\"(S2)\"",
        "id=709 rect=80,13,110,20 text=\"-1.23\"",  "id=714 rect=109,13,127,20 text=\"pH\"",
        "id=721 rect=-2,26,52,33 text=\"Tower 3\"", "id=705 rect=53,26,76,33 text=\"(S3)\"",
        "id=708 rect=80,26,110,33 text=\"3.1\"",    "id=713 rect=109,26,127,33 text=\"%\"",
        kAlarmLine};
    EXPECT_EQ(Layout(), Sorted(three));

    // A fourth channel while the screen is shown: laid out again at the next
    // refresh after the configuration writer marks the change.
    SetSensor(4, 'O');
    Reading(4, -45.7f, 20.0f);
    Refresh();
    EXPECT_EQ(Layout(), Sorted(three)) << "the layout waits for the change mark";
    ConfigChanged();
    Refresh();
    // The first three rows keep their ids and places when the fourth is added. The new reading of
    // -45.7 is cut toward zero, giving -45 and not -46.
    std::vector<std::string> four = three;
    for (const char* row : {"id=720 rect=-2,39,52,46 text=\"Tower 4\"", "id=704 rect=53,39,76,46 text=\"(S4)\"",
                            "id=711 rect=80,39,110,46 text=\"-45\"", "id=712 rect=109,39,127,46 text=\"mV\""})
        four.push_back(row);
    EXPECT_EQ(Layout(), Sorted(four));

    // Back to none: only the no-sensors line and the alarm line.
    for (int n = 1; n <= 4; ++n) SetSensor(n, 'N');
    ConfigChanged();
    Refresh();
    EXPECT_EQ(Layout(), Sorted({"id=724 rect=0,20,127,27 text=\"No Sensors Configured\"", kAlarmLine}));
}

// For kind E with unit u the range picks unit and decimals: 100 gives mS with one place, 1000
// whole mS, 10000 or no range whole numbers with the 0xE6 unit. At the edges, 2.25 is an exact tie
// and prints as 2.2, -0.9 is cut to 0 without a minus sign, and 3.0e9, beyond a signed 32-bit
// integer, still prints in full.
TEST_F(HomeTest, ConductivityTextsByUnitAndRange) {
    struct Case {
        char kind;
        const char *units, *range;
        float value;
        const char *text, *unit;
    } cases[] = {
        {'E', "u", "100", 56.78f, "56.8", "mS"},   {'E', "u", "1000", 56.78f, "56", "mS"},
        {'E', "u", "10000", 56.78f, "56", "\xE6S"}, {'E', "u", "", 56.78f, "56", "\xE6S"},
        {'C', "p", "", 1500.9f, "1500", "ppm"},    {'C', "c", "", 2.25f, "2.2", "%"},
        {'C', "u", "", -0.9f, "0", "\xE6S"},      {'E', "u", "100", 3.0e9f, "3000000000.0", "mS"},
        {'C', "u", "", std::numeric_limits<float>::infinity(), "Err", "\xE6S"},
    };
    for (const Case& c : cases) {
        // The kind letter makes the names: 'E' gives section EConds and key E1Units. The range is
        // rewritten for kind C too, so none lingers from an earlier case.
        const char section[] = {c.kind, 'C', 'o', 'n', 'd', 's', 0};
        const char unitsKey[] = {c.kind, '1', 'U', 'n', 'i', 't', 's', 0};
        Set(section, unitsKey, c.units);
        Set("EConds", "E1Range", c.range);
        SetSensor(1, c.kind);
        // The second channel brings the two-channel layout, where channel 1 uses ids 710 and 715;
        // alone it would use 719 and 718.
        SetSensor(2, 'P');
        Reading(1, c.value, 20.0f);
        ShowHome();
        EXPECT_EQ(Text(710), c.text) << c.kind << c.units << c.range;
        EXPECT_EQ(Text(715), c.unit) << c.kind << c.units << c.range;
    }
}

TEST_F(HomeTest, AlarmLineArrowsAndScrolling) {
    SetSensor(1, 'P');
    AlarmManager.SetPanelAlarmText(AlarmLines(1).c_str());
    ShowHome();
    EXPECT_EQ(Text(702), "S1 High Alarm 000");
    EXPECT_EQ(Text(703), "(none)");
    EXPECT_STREQ(AlarmManager.PanelAlarmText().c_str(), "S1 High Alarm 000") << "the CR goes from the manager's text";

    AlarmManager.SetPanelAlarmText(AlarmLines(2).c_str());
    Refresh();
    EXPECT_NE(Text(703), "(none)") << "two lines bring the arrows";
    EXPECT_EQ(FindIn(Home(), 702)->mReal, PegRect(0, 49, 117, 63));

    AlarmManager.SetPanelAlarmText(AlarmLines(3).c_str());
    Refresh();
    std::vector<std::string> layout = Layout();
    EXPECT_NE(std::find(layout.begin(), layout.end(), "id=703 rect=117,49,127,63 text=\"\""), layout.end());
    EXPECT_NE(std::find(layout.begin(), layout.end(),
                        "id=702 rect=0,49,117,63 text=\"S1 High Alarm 000\\nS1 High Alarm 001\\nS1 High Alarm 002\""),
              layout.end());
    // This pointer is used across the refreshes below, so the screen has to change the text inside
    // the same box; replacing the box would leave it dangling.
    auto* box = static_cast<PegTextBox*>(FindIn(Home(), 702));
    Key(PK_LNDN);
    Key(PK_LNDN);
    EXPECT_EQ(Front(), W_HOME);
    EXPECT_EQ(box->GetTopLine(), 2);
    Refresh();
    EXPECT_EQ(box->GetTopLine(), 2) << "an unchanged list keeps its place";
    Key(PK_LNUP);
    EXPECT_EQ(box->GetTopLine(), 1);

    // Texts that are only a CR, or far longer than a box's usual 1000.
    AlarmManager.SetPanelAlarmText("\r");
    Refresh();
    EXPECT_EQ(Text(702), "No Alarms");
    EXPECT_EQ(Text(703), "(none)");
    AlarmManager.SetPanelAlarmText(AlarmLines(200).c_str());
    Refresh();
    EXPECT_EQ(box->ShownText().size(), 200u * 17 + 199);
    EXPECT_EQ(box->ShownText().substr(box->ShownText().size() - 17), "S1 High Alarm 199");
}

TEST_F(HomeTest, KeysOpenTheMainMenuExceptUpDownAndTheFunctionKeys) {
    struct Case {
        SIGNED key;
        uint32_t state;
        int front;
    } cases[] = {
        {PK_CR, 0, W_MAIN},  {PK_ESC, 0, W_MAIN},   {PK_TAB, 0, W_MAIN},  {PK_TAB, KS_BACKTAB, W_MAIN},
        {PK_LEFT, 0, W_MAIN}, {PK_RIGHT, 0, W_MAIN}, {PK_LNUP, 0, W_HOME}, {PK_LNDN, 0, W_HOME},
        {PK_F1, 0, W_HOME},  {PK_F4, 0, W_HELP},    {PK_F3, 0, W_AUTHENTICATION},
    };
    // Home is opened anew for each case because the key before may have left another window in
    // front. TAB must act the same with and without KS_BACKTAB.
    for (const Case& c : cases) {
        ShowHome();
        ASSERT_EQ(Front(), W_HOME);
        Key(c.key, c.state);
        EXPECT_EQ(Front(), c.front) << c.key;
    }
}

TEST_F(HomeTest, RefreshOnlyWhileShown) {
    SetSensor(1, 'P');
    SetSensor(2, 'P');
    Reading(1, 7.0f, 20.0f);
    ShowHome();
    EXPECT_EQ(Text(710), "7.00");
    Open(W_MAIN);
    Reading(1, 8.0f, 20.0f);
    Refresh();
    EXPECT_EQ(FindIn(Home(), 710)->ShownText(), "7.00");
    Open(W_HOME);
    EXPECT_EQ(Text(710), "8.00");
    Reading(1, 9.0f, 20.0f);
    // The refresh period is 24 ticks from the opening: after 23 the old 8.00 still stands, and the
    // next tick brings 9.00.
    Tick(23);
    EXPECT_EQ(Text(710), "8.00");
    Tick(1);
    EXPECT_EQ(Text(710), "9.00");
}

TEST_F(HomeTest, SensorsReplacedDuringRefreshes) {
    SetSensor(1, 'E');
    SetSensor(2, 'C');
    ShowHome();
    std::atomic<bool> stop{false};
    std::thread scan([&] {
        for (int i = 0; i < 300 && !stop.load(); ++i) {
            CSensor* fresh = new CCond(0, i % 2 ? kSensorECond : kSensorCCond);
            CSensor* old;
            {
                // The swap happens under this lock, but the old sensor is deleted after it is
                // released. A screen update must therefore be done with the pointer before it lets
                // go of the lock, or it would read freed memory.
                CritLock hold(InputManager.objects);
                old = Sensor[0];
                // Rounds 0, 3, 6 and so on empty the slot, and the unused new sensor is deleted
                // below. Round 1 installs kSensorECond, round 2 kSensorCCond.
                Sensor[0] = i % 3 ? fresh : nullptr;
            }
            delete old;
            if (!(i % 3)) delete fresh;
        }
    });
    for (int i = 0; i < 300; ++i) {
        if (i % 50 == 0) ConfigChanged();
        Home()->UpdateLiveData();
    }
    stop.store(true);
    scan.join();
    EXPECT_EQ(Front(), W_HOME);
}

// The label holds the whole 40 characters, not a shortened copy, and the (S1) beside it keeps its
// own text.
TEST_F(HomeTest, FortyCharacterNamesAreClippedOnTheirLabels) {
    const std::string name(40, 'W');
    Set("Sensors", "S1Name", name.c_str());
    SetSensor(1, 'P');
    SetSensor(2, 'O');
    ShowHome();
    EXPECT_EQ(Text(723), name);
    EXPECT_EQ(Text(707), "(S1)");
}
