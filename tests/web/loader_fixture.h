// A working folder for the configuration load at start-up, with every
// input board present so that the input check keeps the sensor types.
#pragma once
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "core/globals.h"
#include "core/hw/hardware.h"
#include "core/section.h"
#include "tests/core/acf_test_util.h"
#include "web/network_data_manager.h"

namespace loadertest {

const char kList[] =
    "FileList.txt=filelist.txt;\n"
    "acf.ini=acf.ini;bacf.ini=bacf.ini;\n"
    "dacf.ini=dacf.ini;\n"
    "ucf.ini=ucf.ini;\n"
    "almemail.so=almemail.so;email.so=email.so;supgrade.so=supgrade.so;\n"
    "proclog.so=proclog.so;ftpsrv.so=ftpsrv.so;almlimit.so=almlimit.so;\n";

constexpr uint32_t kAllBoards = kHwSensor2 | kHwSensor3 | kHwSensor4 | kHw420In | kHwDigitalIn;

// The text form of a store without the sections the input check makes up
// (nothing but unused types "N" and free sources "0").
inline std::string withoutMadeUpSections(const std::string& text) {
    std::string out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find("\n\n", at);
        end = end == std::string::npos ? text.size() : end + 2;
        std::string block = text.substr(at, end - at);
        std::istringstream lines(block);
        std::string line;
        std::getline(lines, line);  // the header
        bool madeUp = false;
        while (std::getline(lines, line)) {
            if (line.empty()) continue;
            std::string v = line.substr(line.find('=') + 1);
            madeUp = v == "N" || v == "0";
            if (!madeUp) break;
        }
        if (!madeUp) out += block;
        at = end;
    }
    return out;
}

class LoaderTest : public acftest::WorkFolderTest {
protected:
    void SetUp() override {
        WorkFolderTest::SetUp();
        gFlags.fileListStatus = 0;
        boards_ = HW.hwFlags;
        HW.hwFlags = kAllBoards;
    }
    void TearDown() override {
        HW.hwFlags = boards_;
        WorkFolderTest::TearDown();
    }
    int start(std::string* out = nullptr) {
        int r = 0;
        std::string o = acftest::captured([&] { r = gNDM.initQuellmark(1); });
        if (out) *out = o;
        return r;
    }
    std::string loaded() { return gData.acf ? acftest::textForm(*gData.acf) : "<null>"; }
    // What the store holds of a small copy, without what the input check added.
    std::string loadedCopy() { return withoutMadeUpSections(loaded()); }

    uint32_t boards_ = 0;
};

}  // namespace loadertest
