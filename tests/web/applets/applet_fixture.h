// The web application in-process with a logged-in session, and one fixed
// set of live records published as the scan publishes them.
#pragma once
#include <cstdarg>
#include <cstdio>
#include <string>

#include "control/live_snapshot.h"
#include "core/hw/hardware.h"
#include "core/live_data.h"
#include "tests/web/web_app_fixture.h"

namespace webtest {

inline std::string Fmt(const char* format, ...) {
    char buf[512];
    va_list a;
    va_start(a, format);
    vsnprintf(buf, sizeof buf, format, a);
    va_end(a);
    return buf;
}

class AppletTest : public WebAppTest {
protected:
    void SetUp() override {
        WebAppTest::SetUp();
        boards_ = HW.hwFlags;
        HW.hwFlags = kHwSensor3;  // sensors 1 and 3 present
        savedDD_ = DD;
        savedSV_ = SV;
        for (int n = 1; n <= 9; ++n) Set("Digital Inputs", Fmt("DI%dType", n).c_str(), "N");
        id2_ = Login("2222");
        id3_ = Login("3333");
        ASSERT_EQ(id2_.size(), 50u);
        ASSERT_EQ(id3_.size(), 50u);
    }
    void TearDown() override {
        DD = savedDD_;
        SV = savedSV_;
        PublishLiveSnapshot();
        HW.hwFlags = boards_;
        WebAppTest::TearDown();
    }
    // An applet's reply body for the level-two session.
    std::string Applet(const std::string& name, const std::string& query = "", const std::string& id = "") {
        std::string q = "SESSION_ID=" + (id.empty() ? id2_ : id);
        if (!query.empty()) q += "&" + query;
        Reply r = Get("/app_dd_" + name + ".txt", q);
        EXPECT_EQ(r.type, "text/plain") << name;
        return r.body;
    }

    std::string id2_, id3_;
    uint32_t boards_ = 0;
    DynamicData savedDD_;
    StatusData savedSV_;
};

}  // namespace webtest
