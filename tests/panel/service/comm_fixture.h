// The communications screens over a live store, with the board's hardware
// flags chosen by the test, system files under the stand-in root and the
// system programs recorded by the stand-in.
#pragma once
#include <string>
#include <vector>

#include "core/hw/hardware.h"
#include "platform/plat.h"
#include "tests/panel/setup/setup_fixture.h"

class CommPanelTest : public SetupPanelTest {
protected:
    void SetUp() override {
        savedHw_ = HW.hwFlags;
        HW.hwFlags = kHwModem | kHwEthernet;
        SetupPanelTest::SetUp();
        // Programs the screen waits for end on a running clock.
        plat::sim::clock_set_rate(100);
        Comm("ControllerISPUserName", "unit7");
        Comm("ControllerISPPassword", "s3cret");
        Comm("ISPPrimaryPhoneNum", "5551234");
        Comm("ControllerPhoneNum", "49;555-987-6543");
        Comm("EthernetIPAddr", "192.168.1.100");
        Comm("EthernetNetmask", "255.255.255.0");
        Comm("EthernetGateway", "192.168.1.1");
    }
    void TearDown() override {
        SetupPanelTest::TearDown();
        HW.hwFlags = savedHw_;
    }
    void Comm(const std::string& key, const std::string& value) { Set("Communications", key, value); }
    std::string Comm(const std::string& key) { return Get("Communications", key); }
    std::string System(const char* path) { return testsupport::read_file(plat::sim::root_path(path)); }
    void SetSystem(const char* path, const std::string& text) { testsupport::write_file(plat::path(path), text); }
    // The argument vectors the stand-in programs recorded, as JSON.
    std::vector<std::string> Commands() {
        std::vector<std::string> out;
        std::string log = testsupport::read_file(plat::sim::sim_path("commands.log"));
        size_t pos = 0;
        while ((pos = log.find("\"argv\":", pos)) != std::string::npos) {
            size_t end = log.find("]}", pos);
            out.push_back(log.substr(pos + 7, end + 1 - pos - 7));
            pos = end;
        }
        return out;
    }
    void Script(const std::string& text) { testsupport::write_file(plat::sim::sim_path("script"), text); }
    // Types into the focused field with the panel's keys: up and down cycle
    // the character before the cursor through the field's set, right moves
    // on. The field keeps its length; want is padded with blanks to it.
    void Type(std::string want) {
        auto* f = dynamic_cast<PegString*>(Focus());
        ASSERT_NE(f, nullptr);
        static const std::string sets[] = {
            " 0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ~!@#$%^&*()_+-=`{}[]|\\;:\"'<>?,./",
            " 0123456789,-()#*", " 0123456789.", " 0123456789.-"};
        const std::string& set = sets[f->EntryMode >= 1 && f->EntryMode <= 3 ? f->EntryMode : 0];
        std::string text = f->DataGet();
        want.resize(text.size(), ' ');
        size_t last = text.size();
        while (last > 0 && text[last - 1] == want[last - 1]) --last;
        for (size_t p = 0; p < last; ++p) {
            for (int guard = 0; guard < 200 && f->DataGet()[p] != want[p]; ++guard) {
                size_t a = set.find(f->DataGet()[p]), b = set.find(want[p]);
                ASSERT_NE(b, std::string::npos) << "cannot type '" << want[p] << "'";
                bool up = a == std::string::npos || (b + set.size() - a) % set.size() <= set.size() / 2;
                Key(up ? PK_LNUP : PK_LNDN);
            }
            ASSERT_EQ(f->DataGet()[p], want[p]);
            if (p + 1 < last) Key(PK_RIGHT);
        }
    }
    // TABs until the focus rests on the control.
    void TabTo(int window, WORD id) {
        for (int i = 0; i < 40 && Focus() != Find(window, id); ++i) Key(PK_TAB);
        ASSERT_EQ(Focus(), Find(window, id));
    }

    uint32_t savedHw_ = 0;
};
