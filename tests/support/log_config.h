// A working folder with a live configuration store of its own, for the ring
// logs whose size and options come from the configuration.
#pragma once
#include "core/globals.h"
#include "core/section.h"
#include "tests/support/config_store.h"
#include "tests/support/work_folder.h"

namespace testsupport {

class LogConfigTest : public WorkFolderTest {
protected:
    void SetUp() override {
        WorkFolderTest::SetUp();
        saved_ = gData.acf;
        testsupport::use_store(&store_);
    }
    void TearDown() override {
        testsupport::use_store(saved_);
        WorkFolderTest::TearDown();
    }
    void Set(const char* section, const char* key, const char* value) { store_.acfset(section, key, value); }
    void SetLogSize(const char* log, const char* value) {
        std::string key = std::string(log) + "LogSize";
        Set("Diagnostics", key.c_str(), value);
    }

    IniSection store_;
    IniSection* saved_ = nullptr;
};

}  // namespace testsupport
