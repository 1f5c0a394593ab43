// Helpers for the configuration store tests: stores from text, their file
// form and their text form, and a test folder that is also the working folder.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/section.h"
#include "tests/support/test_support.h"
#include "tests/support/work_folder.h"

namespace acftest {

// Reads the text as a file would be read; returns readAllSections' result.
inline int load(IniSection& s, const std::string& text) {
    FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    if (!f) return -1;
    return s.readAllSections(f, 1);
}

// The file form of the store.
inline std::string fileForm(IniSection& s) {
    char* buf = nullptr;
    size_t len = 0;
    FILE* f = open_memstream(&buf, &len);
    s.writeToFile(f, 0);
    fclose(f);
    std::string out(buf, len);
    free(buf);
    return out;
}

inline std::string textForm(const IniSection& s) {
    String out;
    s.getACFString(out);
    return out.c_str();
}

// Runs the body with stdout captured; returns what it printed.
template <class F>
std::string captured(F&& body) {
    fflush(stdout);
    testing::internal::CaptureStdout();
    body();
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

// A working folder of its own, where the store keeps acf.ini, bacf.ini and
// the flag files.
class WorkFolderTest : public testsupport::WorkFolderTest {
protected:
    std::string path(const char* name) const { return dir_ + "/" + name; }
};

inline std::string shippedDefaults() {
    return testsupport::read_file(testsupport::source_dir() + "/config/dacf.ini");
}

}  // namespace acftest
