// The timer schedule screen: the enabled events of a biocide timer or spike
// relay one at a time, NEXT and PREV around them, what the event values
// show, and the on-time ENTER writes back with the other fields kept.
#include <string>
#include <vector>

#include "panel/setup/timer_schedule_screen.h"
#include "tests/panel/setup/setup_fixture.h"

namespace {

using Texts = std::vector<std::string>;

class TimerScheduleTest : public SetupPanelTest {
protected:
    void Relay(int n, const char* type) {
        Set("Relays", KeyOf("RXType", n), type);
        PegRelay = n - 1;
    }
    // Event key of relay n, e.g. Bio(1, "AEA") for R1AEA.
    void Bio(int n, const std::string& key, const std::string& value) {
        Set("BioTimers", "R" + std::to_string(n) + key, value);
    }
    std::string Stored(int n, const std::string& key, const char* section = "BioTimers") {
        return Get(section, "R" + std::to_string(n) + key);
    }
    void OpenSchedule() { Open(W_TIMER_SCHEDULE); }
    std::string Label() { return Text(W_TIMER_SCHEDULE, 3012); }
    // Event label, time of day, minutes and seconds as shown.
    Texts View() {
        return {Label(), Text(W_TIMER_SCHEDULE, 3010), Text(W_TIMER_SCHEDULE, 3007), Text(W_TIMER_SCHEDULE, 3005)};
    }
    // NEXT is TAB in the seconds field, PREV back-TAB in the minutes field.
    std::string Next() {
        FocusOn(W_TIMER_SCHEDULE, 3005);
        Key(PK_TAB);
        EXPECT_EQ(Focus(), Find(W_TIMER_SCHEDULE, 3005));
        return Label();
    }
    std::string Prev() {
        FocusOn(W_TIMER_SCHEDULE, 3007);
        Key(PK_TAB, KS_BACKTAB);
        EXPECT_EQ(Focus(), Find(W_TIMER_SCHEDULE, 3007));
        return Label();
    }
    // The steps "n"/"p" from the opened view: the labels met on the way.
    Texts Walk(const std::string& steps) {
        Texts seen{Label()};
        for (char c : steps) seen.push_back(c == 'n' ? Next() : Prev());
        return seen;
    }
    // The operator's on-time pair, then ENTER in one of the fields.
    void TypeOnTime(const std::string& minutes, const std::string& seconds, WORD enterIn = 3007) {
        Find(W_TIMER_SCHEDULE, 3007)->DataSet(minutes.c_str());
        Find(W_TIMER_SCHEDULE, 3005)->DataSet(seconds.c_str());
        FocusOn(W_TIMER_SCHEDULE, enterIn);
        Key(PK_CR);
    }
    std::string Store() {
        String text;
        store_.getACFString(text);
        return text.c_str();
    }
    P30_TimerModeSchedule* Screen() { return dynamic_cast<P30_TimerModeSchedule*>(Win[W_TIMER_SCHEDULE]); }
};

TEST_F(TimerScheduleTest, SteppingVisitsTheEnabledEventsAround) {
    struct Case {
        const char* type;
        std::vector<std::pair<std::string, std::string>> events;  // BioTimers unless spike
        std::string steps;
        Texts labels;
    } cases[] = {
        {"R", {{"ABA", "y,8,0,A,60"}, {"AEA", "y,9,0,A,60"}, {"ACA", "n,9,0,A,60"}}, "nnpp", {"B", "E", "B", "E", "B"}},
        {"R", {{"ACA", "y,8,0,A,60"}}, "npnp", {"C", "C", "C", "C", "C"}},
        {"R", {{"AAA", "y,1,0,A,60"}, {"ATA", "y,2,0,A,60"}}, "pnn", {"A", "T", "A", "T"}},
        {"R", {}, "np", {"none enabled", "none enabled", "none enabled"}},
        {"R", {{"AAA", "n,8,0,A,60"}, {"ABA", "Y,8,0,A,60"}, {"ACA", ""}}, "n", {"none enabled", "none enabled"}},
        {"S", {{"W1D3A", "y,8,0,A,60"}, {"W2D3A", "y,8,0,A,60"}}, "np", {"Tuesday", "Tuesday", "Tuesday"}},
        {"S", {{"W1D1A", "y,8,0,A,60"}, {"W1D7A", "y,8,0,A,60"}}, "pp", {"Sunday", "Saturday", "Sunday"}},
        {"T", {{"W2D3A", "y,8,0,A,60"}, {"W3D1A", "y,8,0,A,60"}}, "n", {"Week2 Tue", "Week2 Tue"}},
        {"U", {{"W1D1A", "y,8,0,A,60"}, {"W3D5A", "y,8,0,A,60"}, {"W4D7A", "y,8,0,A,60"}}, "nnnp",
         {"Week1 Sun", "Week3 Thu", "Week4 Sat", "Week1 Sun", "Week4 Sat"}},
        // Daily events are no weekly ones, and a spike relay reads its own section.
        {"U", {{"AAA", "y,8,0,A,60"}}, "n", {"none enabled", "none enabled"}},
        {"P", {{"W1D2A", "y,8,0,A,60"}}, "n", {"none enabled", "none enabled"}},
        {"A", {{"AAA", "y,8,0,A,60"}, {"W1D1A", "y,8,0,A,60"}}, "np", {"none enabled", "none enabled", "none enabled"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.steps);
        store_.removeSection(String("BioTimers"));
        Relay(3, c.type);
        for (const auto& e : c.events) Bio(3, e.first, e.second);
        OpenSchedule();
        EXPECT_EQ(Walk(c.steps), c.labels);
        ChangeToPreviousWindow();
    }
}

TEST_F(TimerScheduleTest, SpikeAndBiocideRelaysUseTheSameKeysInTheirOwnSections) {
    Relay(2, "P");
    Set("SpikeWeeklySetpoints", "R2W2D3A", "y,6,15,P,300");
    Set("BioTimers", "R2W1D1A", "y,7,0,A,60");
    OpenSchedule();
    EXPECT_EQ(View(), Texts({"Week2 Tue", "6:15 PM", "   5", " 0"}));
    EXPECT_EQ(Text(W_TIMER_SCHEDULE, 3001), "R2 Set");
    TypeOnTime("6", "0");
    EXPECT_EQ(Get("SpikeWeeklySetpoints", "R2W2D3A"), "y,6,15,P,360");
    EXPECT_EQ(Get("BioTimers", "R2W1D1A"), "y,7,0,A,60");
    ChangeToPreviousWindow();

    Relay(2, "S");
    Set("BioTimers", "R2W1D3A", "y,6,15,P,300");
    OpenSchedule();
    EXPECT_EQ(View(), Texts({"Sunday", "7:00 AM", "   1", " 0"}));
    EXPECT_EQ(Next(), "Tuesday");
    TypeOnTime("1", "30", 3005);
    EXPECT_EQ(Get("BioTimers", "R2W1D3A"), "y,6,15,P,90");
    EXPECT_EQ(Get("SpikeWeeklySetpoints", "R2W2D3A"), "y,6,15,P,360");
}

TEST_F(TimerScheduleTest, WithinAnEventTabMovesBetweenTheFieldsOnly) {
    Relay(1, "R");
    Bio(1, "ABA", "y,8,0,A,60");
    Bio(1, "ACA", "y,9,0,A,60");
    OpenSchedule();
    EXPECT_EQ(Focus(), Find(W_TIMER_SCHEDULE, 3007));
    Key(PK_TAB);
    EXPECT_EQ(Focus(), Find(W_TIMER_SCHEDULE, 3005));
    EXPECT_EQ(Label(), "B");
    Key(PK_TAB, KS_BACKTAB);
    EXPECT_EQ(Focus(), Find(W_TIMER_SCHEDULE, 3007));
    EXPECT_EQ(Label(), "B");
    Key(PK_TAB, KS_BACKTAB);  // PREV
    EXPECT_EQ(Label(), "C");
    EXPECT_EQ(Focus(), Find(W_TIMER_SCHEDULE, 3007));
    Key(PK_TAB);
    Key(PK_TAB);  // NEXT
    EXPECT_EQ(Label(), "B");
    EXPECT_FALSE(Acf.busy()) << "stepping writes nothing";
}

TEST_F(TimerScheduleTest, FromNoEventNextTriesTheFirstAndPrevTheLast) {
    Relay(1, "R");
    OpenSchedule();
    ASSERT_EQ(Label(), "none enabled");
    // Enabled behind the screen's back: nothing re-reads until it is told.
    Bio(1, "ACA", "y,8,0,A,60");
    Bio(1, "AQA", "y,9,0,A,60");
    Screen()->ReadTimerSchedule();
    Screen()->GotoPreviousEvent();
    EXPECT_EQ(Label(), "Q");
    ChangeToPreviousWindow();
    store_.removeSection(String("BioTimers"));
    OpenSchedule();
    ASSERT_EQ(Label(), "none enabled");
    Bio(1, "ACA", "y,8,0,A,60");
    Bio(1, "AQA", "y,9,0,A,60");
    Screen()->ReadTimerSchedule();
    Screen()->GotoNextEvent();
    EXPECT_EQ(Label(), "C");
}

TEST_F(TimerScheduleTest, ChangesMadeElsewhereShowAtTheNextRebuild) {
    Relay(1, "R");
    Bio(1, "ABA", "y,8,0,A,60");
    Bio(1, "AEA", "y,9,0,A,120");
    OpenSchedule();
    ASSERT_EQ(Next(), "E");
    // Disabled elsewhere: it stays in view with its values; the next step
    // skips it.
    SetElsewhere("BioTimers", "R1AEA", "n,9,0,A,180");
    Period();
    EXPECT_EQ(View(), Texts({"E", "9:00 AM", "   3", " 0"}));
    EXPECT_EQ(Next(), "B");
    EXPECT_EQ(Next(), "B");
    // All disabled, then one enabled again while "none enabled" shows.
    SetElsewhere("BioTimers", "R1ABA", "n,8,0,A,60");
    Period();
    EXPECT_EQ(Next(), "none enabled");
    SetElsewhere("BioTimers", "R1AGA", "y,10,30,P,45");
    Period();
    EXPECT_EQ(View(), Texts({"G", "10:30 PM", "   0", "45"}));
    // Without a change the rebuild reads nothing and the view stays.
    Set("BioTimers", "R1AGA", "n");
    Period();
    EXPECT_EQ(Label(), "G");
    // Opening again starts at the first enabled event.
    SetElsewhere("BioTimers", "R1AEA", "y,9,0,A,120");
    Period();
    EXPECT_EQ(Label(), "G");
    ChangeToPreviousWindow();
    OpenSchedule();
    EXPECT_EQ(Label(), "E");
}

TEST_F(TimerScheduleTest, ARelayChangedToAShorterScheduleShowsAnEventItHas) {
    struct Case {
        const char* from;
        const char* to;
        std::string after;  // label after the change
        const char* key;    // event an ENTER then writes, "" none
        const char* stored;
    } cases[] = {
        {"U", "S", "Tuesday", "W1D3A", "y,8,0,A,120"},    // four weeks to one
        {"U", "T", "Week1 Tue", "W1D3A", "y,8,0,A,120"},  // four weeks to two
        {"T", "S", "Tuesday", "W1D3A", "y,8,0,A,120"},
        {"U", "R", "A", "AAA", "y,1,0,A,120"},            // weekly to daily
        {"R", "U", "Week1 Tue", "W1D3A", "y,8,0,A,120"},  // daily to weekly
        {"U", "A", "none enabled", "", ""},               // no timer type
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " to " + c.to);
        store_.removeSection(String("BioTimers"));
        Relay(4, c.from);
        Bio(4, "AAA", "y,1,0,A,60");
        Bio(4, "W1D3A", "y,8,0,A,60");
        Bio(4, "W2D6A", "y,8,0,A,60");
        Bio(4, "W4D2A", "y,8,0,A,60");
        OpenSchedule();
        // The last event of the longer schedule in view.
        Prev();
        SetElsewhere("Relays", "R4Type", c.to);
        Period();
        EXPECT_EQ(Label(), c.after);
        std::string before = Store();
        TypeOnTime("2", "0");
        if (*c.key) {
            EXPECT_EQ(Stored(4, c.key), c.stored);
            EXPECT_EQ(Stored(4, "W4D2A"), "y,8,0,A,60");
            EXPECT_EQ(Stored(4, "W2D6A"), "y,8,0,A,60");
        } else {
            EXPECT_EQ(Store(), before);
        }
        ChangeToPreviousWindow();
    }
}

TEST_F(TimerScheduleTest, EventValuesShowAsTheirFieldsReadAndKeepThemWhenStored) {
    struct Case {
        const char* value;
        Texts view;            // label, time, minutes, seconds
        const char* minutes;   // typed, then ENTER
        const char* seconds;
        const char* stored;    // "" when nothing may be stored
    } cases[] = {
        {"y,8,5,P,90", {"A", "8:05 PM", "   1", "30"}, "2", "0", "y,8,5,P,120"},
        {"y,11,30", {"A", "11:30 AM", "   0", " 0"}, "", "45", "y,11,30,A,45"},
        {"y,8", {"A", "8:00 AM", "   0", " 0"}, "1", "", "y,8,0,A,60"},
        {"y,08,05,P,90", {"A", "8:05 PM", "   1", "30"}, " 2 ", " 0 ", "y,8,5,P,120"},
        {"y,13,0,P,60", {"A", "13:00 PM", "   1", " 0"}, "1", "1", "y,13,0,P,61"},
        {"y,12,7,A,0", {"A", "12:07 AM", "   0", " 0"}, "0", "0", "y,12,7,A,0"},
        {"y,1,0,A,90000", {"A", "1:00 AM", "1500", " 0"}, "1500", "0", "y,1,0,A,90000"},
        {"yes,1,2,Am,5", {"A", "1:02 AM", "   0", " 5"}, "1.5", "x", ""},  // no whole times: refused
        {"y,1,0,A,600", {"A", "1:00 AM", "  10", " 0"}, "99999999999", "0", "y,1,0,A,2147483647"},
        {"y,1,0,A,600", {"A", "1:00 AM", "  10", " 0"}, "-", "75", ""},  // refused
        {"y,1,0,A,600", {"A", "1:00 AM", "  10", " 0"}, "0", "-75", ""},  // refused
        {"Y,8,0,A,60", {"none enabled", " ", " ", " "}, "1", "0", ""},
        {"n,8,0,A,60", {"none enabled", " ", " ", " "}, "1", "0", ""},
        {"#,,garbage", {"none enabled", " ", " ", " "}, "1", "0", ""},
        {"", {"none enabled", " ", " ", " "}, "1", "0", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        store_.removeSection(String("BioTimers"));
        Relay(1, "R");
        Bio(1, "AAA", c.value);
        Flush();
        OpenSchedule();
        EXPECT_EQ(View(), c.view);
        std::string before = Store();
        TypeOnTime(c.minutes, c.seconds);
        if (*c.stored) {
            EXPECT_EQ(Stored(1, "AAA"), c.stored);
            EXPECT_TRUE(Acf.busy()) << "the re-read and write are asked for";
            Period();
            EXPECT_EQ(Label(), "A");
        } else {
            EXPECT_EQ(Store(), before);
            EXPECT_FALSE(Acf.busy());
        }
        ChangeToPreviousWindow();
    }
}

TEST_F(TimerScheduleTest, AnEditedOnTimeReachesTheFiles) {
    Relay(1, "R");
    Bio(1, "AAA", "y,8,5,P,90");
    Bio(1, "ABA", "y,9,0,A,60");
    OpenSchedule();
    TypeOnTime("2", "0");
    Next();
    TypeOnTime("0", "45", 3005);
    Period();
    EXPECT_EQ(View(), Texts({"B", "9:00 AM", "   0", "45"}));
    Flush();
    for (const char* f : {"/acf.ini", "/bacf.ini"}) {
        std::string text = testsupport::read_file(dir_ + f);
        EXPECT_NE(text.find("R1AAA=y,8,5,P,120\r\n"), std::string::npos) << f;
        EXPECT_NE(text.find("R1ABA=y,9,0,A,45\r\n"), std::string::npos) << f;
    }
}

}  // namespace
