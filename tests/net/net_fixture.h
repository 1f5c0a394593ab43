// A working folder with a live configuration store made from ini text, for
// the sub-network services that read their settings from it.
#pragma once
#include <unistd.h>

#include <string>

#include "core/acf_archive.h"
#include "core/globals.h"
#include "core/section.h"
#include "platform/sim/sim_clock.h"
#include "tests/support/config_store.h"
#include "tests/support/work_folder.h"

namespace nettest {

class StoreTest : public testsupport::WorkFolderTest {
protected:
    void TearDown() override {
        // A configuration write the test asked for ends before its store goes.
        plat::sim::clock_set_rate(1000.0);
        for (int i = 0; i < 20000 && Acf.busy(); ++i) usleep(1000);
        EXPECT_FALSE(Acf.busy());
        testsupport::use_store(nullptr);
        delete store_;
        WorkFolderTest::TearDown();
    }
    void Store(const std::string& ini) {
        testsupport::use_store(nullptr);
        delete store_;
        store_ = new IniSection();
        testsupport::write_file(dir_ + "/store.ini", ini);
        store_->readAllSections(String((dir_ + "/store.ini").c_str()));
        testsupport::use_store(store_);
    }
    IniSection* store_ = nullptr;
};

// A unit of the sub-network on loopback: 127.0.0.1 in 127.0.0.0/8.
inline std::string UnitIni(const char* runAs, const std::string& extraHardware = "",
                           const std::string& extraComm = "", const char* address = "127.0.0.1") {
    return std::string("[Hardware]\nEthernet_present=yes\nRunAs=") + runAs +
           "\nControllerName=Tower-1\nSoftwareID=WT100V1.00\n" + extraHardware +
           "[Communications]\nEthernetIPAddr=" + address + "\nEthernetNetmask=255.0.0.0\n" + extraComm;
}

}  // namespace nettest
