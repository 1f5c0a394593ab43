// The panel with a live store in a working folder of its own: the access
// codes, the access log and the configuration writes land there, on a
// stopped clock the test steps.
#pragma once
#include <unistd.h>

#include <string>
#include <vector>

#include "core/access_code.h"
#include "core/acf_archive.h"
#include "core/clog.h"
#include "core/log_writer.h"
#include "panel/login_screen.h"
#include "platform/sim/sim_clock.h"
#include "platform/sim/sim_env.h"
#include "tests/panel/panel_fixture.h"
#include "tests/support/work_folder.h"
#include "web/access_log.h"

// One entry of Access.log as Records() decodes it. The numbers are kept as the log holds them, so
// level is on the log's scale and not that of CurrentAccessLevel.
struct AccessRecord {
    int type;
    std::string user;
    int level;
    uint32_t address;
};

class AccessPanelTest : public PanelTest {
protected:
    void SetUp() override {
        dir_ = testsupport::make_temp_dir("panel");
        ASSERT_FALSE(dir_.empty());
        // The configuration names below are relative, so the working folder is entered before
        // PanelTest::SetUp() runs; otherwise they would resolve against whatever folder the test
        // was started in.
        plat::sim::set_dir(dir_);
        plat::sim::clock_set_rate(0);
        ASSERT_TRUE(cwd_.Enter(dir_));
        gData.acfFile = "acf.ini";
        gData.bacfFile = "bacf.ini";
        PanelTest::SetUp();
        Set("Diagnostics", "AccessLogSize", "50");
        Set("Hardware", "UserName", "operator");
        SetCodes("1111", "2222", "3333");
        access_log.Init();
        P17_Authentication::Delay().Reset();
    }
    void TearDown() override {
        // The delayed writer still holds the store.
        for (int i = 0; i < 600 && Acf.busy(); ++i) {
            // The clock is stopped, so simulated time passes only through these steps: at most 600
            // of 500 ms, or 300 simulated seconds. The real sleep gives other threads a chance to
            // run in between.
            plat::sim::clock_step_ms(500);
            usleep(1000);
        }
        EXPECT_FALSE(Acf.busy());
        Set("Diagnostics", "AccessLogSize", "0");
        access_log.Init();
        PanelTest::TearDown();
        EXPECT_TRUE(cwd_.Leave());
        plat::sim::clock_set_rate(1);
        // The working folder has been left by now, so the tree can go. Setting CTRL_KEEP_TEST_DIRS
        // to anything keeps it for inspection.
        if (!getenv("CTRL_KEEP_TEST_DIRS")) testsupport::remove_tree(dir_);
    }
    void Set(const char* section, const char* key, const char* value) {
        store_.editField(String(section), String(key), String(value));
    }
    std::string Get(const char* key) { return store_.getFieldValue(String("Hardware"), String(key)).c_str(); }
    // Codes of levels one to three, hashed as the program keeps them ("" unset).
    void SetCodes(const char* one, const char* two, const char* three) {
        const char* codes[3] = {one, two, three};
        for (int i = 0; i < 3; ++i)
            Set("Hardware", access_code::kCodeKeys[i], *codes[i] ? access_code::Hash(codes[i]).c_str() : "");
    }
    bool StoredCodeIs(int level, const char* code) {
        // Levels count from one and the keys from zero: level 3 reads kCodeKeys[2]. A level
        // outside 1 to 3 would index wrongly.
        return access_code::Matches(Get(access_code::kCodeKeys[level - 1]).c_str(), code);
    }
    template <class T = PegThing>
    T* Find(int window, WORD id) {
        // Null means either that no control has the id or that it is not a T.
        return dynamic_cast<T*>(FindIn(Win[window], id));
    }
    // Searches depth first and returns the first match. The id of the starting thing itself is not
    // compared, and a null start gives null.
    static PegThing* FindIn(PegThing* t, WORD id) {
        for (PegThing* c = t ? t->First() : nullptr; c; c = c->Next()) {
            if (c->Id() == id) return c;
            if (PegThing* f = FindIn(c, id)) return f;
        }
        return nullptr;
    }
    const char* Text(int window, WORD id) {
        PegThing* t = Find(window, id);
        return t && t->DataGet() ? t->DataGet() : "(none)";
    }
    PegThing* Focus() const { return pPresentation->GetInputThing(); }
    // What a user leaves in the focused field, then ENTER.
    void Enter(const char* text) {
        ASSERT_NE(Focus(), nullptr);
        Focus()->DataSet(text);
        Key(PK_CR);
    }
    std::vector<AccessRecord> Records() {
        std::vector<AccessRecord> out;
        // Records still waiting in the writer must reach the file before it is read.
        LogWriter::Flush();
        std::string log = testsupport::read_file(dir_ + "/Access.log");
        // Steps by whole records, so a shorter tail is ignored. A record whose first word is zero
        // is skipped as unused.
        for (size_t i = 0; i + CAccessLog::kRecordLength <= log.size(); i += CAccessLog::kRecordLength) {
            auto r = reinterpret_cast<const unsigned char*>(log.data() + i);
            if (GetLe32(r) == 0) continue;
            // The user text starts at byte 8 and is read up to its first zero byte; the level
            // follows at byte 20 and the address at byte 24.
            AccessRecord a{static_cast<int>(GetLe32(r + 4)), std::string(reinterpret_cast<const char*>(r + 8)),
                           static_cast<int>(GetLe32(r + 20)), GetLe32(r + 24)};
            out.push_back(a);
        }
        return out;
    }
    std::string LogBytes() { return testsupport::read_file(dir_ + "/Access.log"); }

    std::string dir_;
    testsupport::WorkingDir cwd_;
};
