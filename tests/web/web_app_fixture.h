// The request layer and the web application in-process: a working folder
// with the shipped file list, the page plug-ins and a few files to guard,
// a live store with known access codes, and requests made as the
// connection thread makes them.
#pragma once
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "core/acf_archive.h"
#include "core/globals.h"
#include "core/section.h"
#include "platform/sim/sim_clock.h"
#include "tests/support/log_config.h"
#include "web/access_log.h"
#include "web/file_list.h"
#include "web/network_data_manager.h"
#include "web/request_layer.h"

namespace webtest {

// Holds copies, so a test can read the reply after the handler's buffers are freed. hasBody tells
// a missing body from an empty one, since both leave body as "".
struct Reply {
    std::string status, type, body, extra;
    int length = 0;
    bool hasBody = false;
    // Goes by the page text and not the status, so a reply without a body does not count as
    // refused.
    bool refused() const { return body.find("Invalid Session") != std::string::npos; }
};

class WebAppTest : public testsupport::LogConfigTest {
protected:
    void SetUp() override {
        LogConfigTest::SetUp();
        SetPageMaker(nullptr);
        Set("Hardware", "LevelOneAccessCode", "1111");
        Set("Hardware", "LevelTwoAccessCode", "2222");
        Set("Hardware", "LevelThreeAccessCode", "3333");
        Set("Hardware", "SessionTimeout", "10");
        Set("Hardware", "MaxLLC", "100");
        Set("Main", "Name", "Tower");
        SetLogSize("Access", "500");
        // The session table is global, so a new one drops the sessions and failed-login counts of
        // the test before. This follows the Set calls so that ReadACF runs with the access codes
        // and time-out already stored.
        gData.sessions = SessionControl();
        gData.sessions.ReadACF();
        gData.procLogDll = "proclog.so";
        gData.acfFile = "acf.ini";
        gData.bacfFile = "bacf.ini";
        access_log.Init();

        std::string list = testsupport::read_file(testsupport::source_dir() + "/config/filelist.txt");
        // gone.so and missing.gif are listed here but never written below, which gives a listed
        // name with no file behind it. empty.gif does exist, with no bytes.
        list += "htm_ok.htm=page_ok.so;\nhtm_zero.htm=page_zero.so;\nhtm_noentry.htm=no_entry.so;\n"
                "htm_missing.htm=gone.so;\npicture.gif=picture.gif;\nempty.gif=empty.gif;\nmissing.gif=missing.gif;\n";
        Write("filelist.txt", list);
        // A failure here leaves SetUp before the plug-ins are copied; googletest then skips the
        // test body but still runs TearDown.
        ASSERT_EQ(gNDM.readMasterFileList("filelist.txt"), 1);
        for (const char* p : {"login.so", "home.so", "settings.so", "proclog.so"})
            Install(std::string(CTRL_PLUGIN_DIR) + "/" + p, p);
        for (const char* p : {"page_ok.so", "page_zero.so", "no_entry.so"})
            Install(std::string(CTRL_TEST_PLUGIN_DIR) + "/" + p, p);
        // What must never leave or change: each holds the marker.
        for (const char* f : {"acf.ini", "bacf.ini", "ucf.ini", "notes.txt", "ACFflag", "Event.log", "Access.bak",
                              "page.htm"})
            Write(f, std::string("KEEPME ") + f + "\n");
        Write("picture.gif", "GIF89a-picture");
        Write("empty.gif", "");
        mkdir("upload", 0700);
        Write("upload/grex_old.bin", "UPLOADED");
    }
    // Waits about 20 seconds at most (20000 turns of 1 ms) and then goes on even if a save is
    // still busy. The base class comes last, as the globals are reset while its store and folder
    // still exist.
    void TearDown() override {
        // A save a request queued ends before its store and folder go.
        for (int i = 0; i < 20000 && Acf.busy(); ++i) usleep(1000);
        gFlags.systemState = 0;
        gFlags.productionTest = 0;
        gFlags.serveFromDisk = 0;
        gData.sessions = SessionControl();
        delete gNDM.fileLists;
        // Cleared after the delete so that no later user of the global follows a freed pointer.
        gNDM.fileLists = nullptr;
        LogConfigTest::TearDown();
    }

    // Replaces any earlier content. The stream is a temporary that closes at the end of the
    // statement, so the file is complete when the next line runs.
    void Write(const std::string& name, const std::string& text) { std::ofstream(dir_ + "/" + name) << text; }
    void Install(const std::string& from, const std::string& name) {
        Write(name, testsupport::read_file(from));
        // Sets the mode outright, whatever the umask gave the new file.
        chmod((dir_ + "/" + name).c_str(), 0644);
    }

    // Runs the handler in the calling thread and returns once the reply is copied. No
    // percent-decoding is done: rawUri and path start as the same text, in separate writable
    // buffers.
    static Reply Call(bool post, const std::string& path, const std::string& query, const std::string& client,
                      bool head = false) {
        std::string raw = path, decoded = path;
        REQ_INPUTS in{};
        in.rawUri = &raw[0];
        in.path = &decoded[0];
        // An empty query is passed as a null pointer, not as an empty string.
        if (!query.empty()) {
            in.query = new char[query.size() + 1];
            memcpy(in.query, query.c_str(), query.size() + 1);
        }
        in.head = head;
        inet_aton(client.c_str(), &in.clientAddress);
        in.localAddress.s_addr = htonl(INADDR_LOOPBACK);
        REQ_OUTPUTS out{};
        if (post) PostURI(&in, &out);
        else GetURI(&in, &out);
        // Frees what in.query points to after the call, so a handler that changes the pointer must
        // leave null or a new[] block there.
        delete[] in.query;
        Reply r;
        r.status = out.status;
        r.type = out.contentType;
        r.extra = out.extraHeaders;
        r.length = out.length;
        r.hasBody = out.body != nullptr;
        // A positive length is a byte count, so the body may contain zero bytes; otherwise the
        // body must end in a zero. The copy has to come before the delete below, which skips
        // static bodies because the caller does not own them.
        if (out.body) r.body.assign(out.body, out.length > 0 ? out.length : strlen(out.body));
        if (!out.bodyIsStatic) delete[] out.body;
        return r;
    }
    static Reply Get(const std::string& path, const std::string& query = "", const std::string& client = "127.0.0.1") {
        return Call(false, path, query, client);
    }
    static Reply Post(const std::string& path, const std::string& query, const std::string& client = "127.0.0.1") {
        return Call(true, path, query, client);
    }
    // The id of a good login, or empty.
    static std::string Login(const std::string& code, const std::string& client = "127.0.0.1") {
        Reply r = Post("/htm_login.htm", "USER=op&UPDATE_ACF=0&CODE=" + code, client);
        size_t at = r.body.find("SESSION_ID=");
        if (at == std::string::npos) return "";
        // Skips the 11 characters of "SESSION_ID=" and takes up to 50. A page that ends sooner
        // gives a shorter string, so callers check for a size of 50.
        return r.body.substr(at + 11, 50);
    }
    // Moves the simulated clock without waiting: 9 becomes 540000 ms. m must not be negative, as
    // the cast to unsigned would make it a huge step.
    static void Minutes(int m) { plat::sim::clock_step_ms(static_cast<uint64_t>(m) * 60000); }
};

}  // namespace webtest
