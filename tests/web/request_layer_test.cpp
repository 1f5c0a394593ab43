// The request layer's rules as request -> reply tables: which requests need
// a session and which level, what is served from disk and what never is,
// the service paths, and what an error page echoes.
#include <sys/stat.h>

#include "core/critsec.h"

#include "tests/web/web_app_fixture.h"

namespace webtest {
namespace {

// True for a folder as well as a file; any failure of stat counts as not there.
bool exists(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0;
}

TEST_F(WebAppTest, WithoutASessionOnlyTheLoginPageAndPublicFilesAnswer) {
    struct Case {
        bool post;
        const char* path;
        const char* query;
    } refused[] = {
        {false, "/cmd_3005.txt", ""},          {false, "/cmd_2010.htm/login", "MODE=0&OUTPUT=2501"},
        {false, "/0/cmd_2010.txt", ""},        {false, "/app_dd_SysSum.txt", ""},
        {false, "/app_dd_Calib.txt", "OUTPOUT=8&STEP=0"}, {false, "/app_ld_grdata.txt", ""},
        {false, "/app_sv_x.txt", ""},          {false, "/log_access.log", ""},
        {false, "/htm_home.htm", ""},          {false, "/htm_home_login.htm", ""},
        {false, "/htm_login.htm.htm_home.htm", ""}, {false, "/htm_home.html", ""},
        {false, "/page.htm", ""},              {false, "/picture.gif", "SEC_PAGE=1"},
        {false, "/grex_old.bin", ""},          {false, "/del_Event.log", ""},
        {false, "/xdel_Event.log", ""},        {false, "/soft_reset", ""},
        {false, "/hwc", ""},                   {false, "/smtp", ""},
        {false, "/*ulox*", ""},                {false, "/wavecom", ""},
        {false, "/htm_home.htm", "SESSION_ID="}, {false, "/htm_home.htm", "ACCESS_LEVEL=1"},
        {true, "/htm_home.htm", ""},           {true, "/htm_settings.htm", "SECTION=Main&V_Name=x"},
        {true, "/cmd_3005.txt", ""},           {true, "/grex_new.bin", ""},
        {true, "/del_Event.log", ""},          {true, "/anything", ""},
        {true, "/wavecom", ""},                {true, "/*ulox*", ""},
    };
    // Neither an empty SESSION_ID nor a claimed ACCESS_LEVEL opens a page, and /picture.gif,
    // public on its own, is refused once SEC_PAGE=1 is added. The refusal goes out as an ordinary
    // page, hence the empty status.
    for (const Case& c : refused) {
        Reply r = Call(c.post, c.path, c.query, "127.0.0.1");
        EXPECT_TRUE(r.refused()) << c.path << " " << r.body;
        EXPECT_EQ(r.status, "") << c.path;  // 200
    }
    // A refusal page alone does not prove that nothing happened, so the targets of the delete and
    // upload requests are looked at too.
    EXPECT_EQ(file("Event.log"), "KEEPME Event.log\n");
    EXPECT_FALSE(exists(dir_ + "/upload/grex_new.bin"));

    for (const char* path : {"/", "/htm_login.htm", "/xqm_dev_3_-1h127.0.0.1_N_x_S/"}) {
        Reply r = Get(path);
        // The login page is recognised by its CODE input field.
        EXPECT_NE(r.body.find("name=\"CODE\""), std::string::npos) << path;
        EXPECT_EQ(r.type, "text/html");
        EXPECT_NE(r.extra.find("pragma: no-cache"), std::string::npos);
    }
    // A public file goes out without the no-cache header that the login page carries.
    Reply gif = Get("/picture.gif");
    EXPECT_EQ(gif.body, "GIF89a-picture");
    EXPECT_EQ(gif.type, "image/gif");
    EXPECT_EQ(gif.extra, "");
    // An ending in capitals, as a stick or an editor writes it, is the same type.
    Write("LOGO.GIF", "GIF89a-logo");
    // A file is served only if the file list names it, so the entry is added and the list read
    // again before the request.
    Write("filelist.txt", file("filelist.txt") + "LOGO.GIF=LOGO.GIF;\n");
    ASSERT_EQ(gNDM.readMasterFileList("filelist.txt"), 1);
    Reply logo = Get("/LOGO.GIF");
    EXPECT_EQ(logo.body, "GIF89a-logo");
    EXPECT_EQ(logo.type, "image/gif");
    // The factory test page is there only during the production test.
    EXPECT_NE(Get("/ftest").body.find("Requested file was not found."), std::string::npos);
}

TEST_F(WebAppTest, LevelsDecideWhatASessionMayDo) {
    // The second session gets its own client address, because a session is accepted only from the
    // address it was opened from; the requests below repeat that address.
    std::string one = Login("1111"), three = Login("3333", "127.0.0.3");
    // A session id has 50 characters. Going on without one would turn the refusals below into a
    // test of missing sessions instead of levels.
    ASSERT_EQ(one.size(), 50u);
    ASSERT_EQ(three.size(), 50u);
    std::string q1 = "SESSION_ID=" + one, q3 = "SESSION_ID=" + three;
    // Level three reads only.
    EXPECT_FALSE(Get("/htm_settings.htm", q3 + "&SECTION=Main", "127.0.0.3").refused());
    // UPDATE_ACF=0 keeps a post from marking the configuration as changed. Should a request get
    // through, no write of the configuration then disturbs the seeded files compared further down.
    EXPECT_TRUE(Post("/htm_settings.htm", q3 + "&SECTION=Main&V_Name=Three&UPDATE_ACF=0", "127.0.0.3").refused());
    EXPECT_TRUE(Post("/del_Event.log", q3, "127.0.0.3").refused());
    EXPECT_TRUE(Get("/soft_reset", q3, "127.0.0.3").refused());
    EXPECT_TRUE(Post("/grex_new.bin", q3, "127.0.0.3").refused());
    // Reads the store itself, since the refused post tried to set this name to "Three".
    EXPECT_EQ(store_.getFieldValue(String("Main"), String("Name")), "Tower");

    // Deleting takes level one and a form post, and only uploads and text logs.
    EXPECT_NE(Get("/del_Event.log", q1).body.find("was not deleted"), std::string::npos);
    // Covers the configuration, the flag file, a plug-in, other text, paths with folders or a
    // device number, and Access.log, which is a log but may not be deleted either.
    for (const char* path : {"/del_acf.ini", "/del_../acf.ini", "/del_ACFflag", "/del_login.so", "/del_notes.txt",
                             "/del_Access.log", "/1/del_Event.log", "/del_upload/grex_old.bin"})
        EXPECT_NE(Post(path, q1 + "&UPDATE_ACF=0").body.find("was not deleted"), std::string::npos) << path;
    EXPECT_EQ(file("Event.log"), "KEEPME Event.log\n");
    EXPECT_EQ(file("acf.ini"), "KEEPME acf.ini\n");
    EXPECT_NE(Post("/del_Event.log", q1 + "&UPDATE_ACF=0").body.find("Event.log was successfully deleted."),
              std::string::npos);
    EXPECT_FALSE(exists(dir_ + "/Event.log"));
    // The request gives the bare name; the grex_ prefix leads to the upload folder, so a path with
    // upload/ in it is not needed and is refused above.
    EXPECT_NE(Post("/del_grex_old.bin", q1 + "&UPDATE_ACF=0").body.find("successfully"), std::string::npos);
    EXPECT_FALSE(exists(dir_ + "/upload/grex_old.bin"));
}

TEST_F(WebAppTest, ReservedKeysComeFromTheLayerNeverFromTheClient) {
    std::string three = Login("3333");
    // The page /htm_ok.htm prints the keys it was given as KEY=value lines, which shows what
    // reached it after the layer had put in its own.
    Reply r = Get("/htm_ok.htm", "SESSION_ID=" + three +
                                     "&ACCESS_LEVEL=1&METHOD=POST&DEVICE=7&SCRIPT_NAME=acf.ini&LOG_ID=1&CURRENT_PAGE=2");
    EXPECT_NE(r.body.find("ACCESS_LEVEL=3\n"), std::string::npos) << r.body;
    EXPECT_NE(r.body.find("METHOD=GET\n"), std::string::npos);
    EXPECT_NE(r.body.find("DEVICE=0\n"), std::string::npos);
    EXPECT_NE(r.body.find("SCRIPT_NAME=htm_ok.htm\n"), std::string::npos);
    // LOG_ID and CURRENT_PAGE are looked for without a value: the layer sets neither for this
    // page, so the client's keys must vanish altogether.
    for (const char* forged : {"ACCESS_LEVEL=1", "METHOD=POST", "DEVICE=7", "acf.ini", "LOG_ID", "CURRENT_PAGE"})
        EXPECT_EQ(r.body.find(forged), std::string::npos) << forged;
    // The page set text/plain; a page goes out as HTML whatever its generator said.
    EXPECT_EQ(r.type, "text/html");
    std::string two = Login("2222", "127.0.0.2");
    Reply p = Post("/htm_ok.htm", "SESSION_ID=" + two + "&DEVICE=7&ACCESS_LEVEL=1&UPDATE_ACF=0", "127.0.0.2");
    EXPECT_NE(p.body.find("ACCESS_LEVEL=2\n"), std::string::npos) << p.body;
    // A GET receives DEVICE=0, but a post receives no DEVICE key at all, so the client's 7 must be
    // removed and not merely replaced.
    EXPECT_EQ(p.body.find("DEVICE="), std::string::npos);
}

TEST_F(WebAppTest, NothingOutsideTheServedFilesLeavesTheFolder) {
    // Level one, which may even upload and delete, is used so that a refusal cannot be put down to
    // a lack of rights.
    std::string one = Login("1111");
    std::string q = "SESSION_ID=" + one;
    const char* paths[] = {"/acf.ini", "/bacf.ini", "/notes.txt", "/filelist.txt", "/ACFflag", "/Event.log",
                           "/Access.log", "/Access.fp0", "/Access.bak", "/login.so", "/page_ok.so", "/ucf.ini",
                           "/0/../acf.ini", "/x/../../etc/passwd", "/1/../../etc/passwd", "/1/..%2f..%2fetc/passwd",
                           "/1/%2e%2e/%2e%2e/etc/passwd", "/grex_/../../etc/passwd", "/1/grex_/../acf.ini",
                           "/..\\acf.ini", "/1/upload/../acf.ini", "/.hidden", "/grex_old.bin/../acf.ini"};
    for (const char* path : paths) {
        // SEC_PAGE=1 takes part in the choice of what is served, so each path is tried with and
        // without it.
        for (const char* extra : {"", "&SEC_PAGE=1"}) {
            Reply r = Get(path, q + extra);
            // The reply may be any error page; what counts is that no file content is in it.
            // KEEPME marks the test's own files, "root:" a password file, "ELF" a plug-in binary
            // and "FileList.txt=" the file list.
            EXPECT_EQ(r.body.find("KEEPME"), std::string::npos) << path << extra;
            EXPECT_EQ(r.body.find("root:"), std::string::npos) << path << extra;
            EXPECT_EQ(r.body.find("ELF"), std::string::npos) << path << extra;
            EXPECT_EQ(r.body.find("FileList.txt="), std::string::npos) << path << extra;
        }
    }
    // An upload is fetched from the upload folder with a session.
    EXPECT_EQ(Get("/grex_old.bin", q).body, "UPLOADED");
}

TEST_F(WebAppTest, DiskFilesAndTheirEdges) {
    std::string q = "SESSION_ID=" + Login("1111");
    // Empty, missing and unlisted files give three different answers, and only the first two name
    // the path that was asked for.
    Reply empty = Get("/empty.gif", q);
    EXPECT_NE(empty.body.find("Requested file is empty. /empty.gif"), std::string::npos) << empty.body;
    EXPECT_NE(Get("/missing.gif", q).body.find("Requested URI /missing.gif not found"), std::string::npos);
    EXPECT_EQ(Get("/unlisted.gif", q).body, "Access Denied.");
    // The last argument asks for the headers alone: the length must still be that of the file, 14
    // bytes for "GIF89a-picture", while no body is sent.
    Reply head = Call(false, "/picture.gif", q, "127.0.0.1", true);
    EXPECT_EQ(head.length, 14);
    EXPECT_FALSE(head.hasBody);
    // Another device gets no body from the application.
    for (const char* path : {"/3/app_dd_SysSum.txt", "/3/cmd_3005.txt", "/3/app_ld_grdata.txt"}) {
        // The leading number in the path selects the device, here 3 instead of this one.
        Reply r = Get(path, q);
        EXPECT_EQ(r.body, "") << path;
    }
    // Graph data: only the trend log's two periods and eighteen channels.
    Reply graph = Get("/app_ld_grdata.txt", q + "&PRD=0&CHAN=3");
    EXPECT_EQ(graph.type, "application/varotek");
    EXPECT_GE(graph.length, 24);
    // Periods are 0 and 1 and channels 0 to 17, so PRD=2 and CHAN=18 are the first values past the
    // end. Negative numbers must fail as well, or they would index before the start.
    for (const char* bad : {"&PRD=2&CHAN=0", "&PRD=0&CHAN=18", "&PRD=0&CHAN=-1", "&PRD=-1", "&PRD=x&CHAN=99"})
        EXPECT_EQ(Get("/app_ld_grdata.txt", q + bad).body, "Applet Error.") << bad;
    EXPECT_EQ(Get("/app_ld_other.txt", q).body, "Applet Error.");
    Reply noDot = Get("/nothing_here", q);
    // A name without a dot has no type to serve it by and is answered with a real error status,
    // unlike the refusals, which go out as 200.
    EXPECT_EQ(noDot.status, "500 Internal Server Error");
}

TEST_F(WebAppTest, EchoedTextIsEscaped) {
    std::string q = "SESSION_ID=" + Login("1111");
    for (const char* path : {"/<script>alert(1)</script>", "/x<script>.gif", "/del_<script>.log"}) {
        // GET and POST can end in different error pages, and each of them must escape the path it
        // repeats.
        for (bool post : {false, true}) {
            Reply r = Call(post, path, q + "&UPDATE_ACF=0", "127.0.0.1");
            EXPECT_EQ(r.body.find("<script>"), std::string::npos) << path << " " << r.body;
        }
    }
    Reply r = Get("/<script>x</script>");
    // Shows that the path is really echoed in escaped form; the checks above would also pass if it
    // were simply left out.
    EXPECT_NE(r.body.find("&lt;script&gt;"), std::string::npos) << r.body;
}

TEST_F(WebAppTest, PluginsThatFailGiveTheDllPage) {
    std::string q = "SESSION_ID=" + Login("1111");
    // Makes a working plug-in writable by everyone, which must be enough to keep it from being
    // loaded; /htm_ok.htm then ends on the same page as the broken ones.
    chmod((dir_ + "/page_ok.so").c_str(), 0666);
    struct Case {
        const char* path;
        const char* shown;
    } cases[] = {{"/htm_zero.htm", "./page_zero.so"}, {"/htm_noentry.htm", "./no_entry.so"},
                 {"/htm_missing.htm", "./gone.so"},   {"/htm_unlisted.htm", "./"},
                 {"/htm_ok.htm", "./page_ok.so"}};
    for (const Case& c : cases) {
        Reply r = Get(c.path, q);
        // Position 0 means the body begins with this text. After it comes the path that was tried;
        // for a page missing from the file list this is just "./", as there is no name to add.
        EXPECT_EQ(r.body.find("Requested DLL was not found.\n"), 0u) << c.path << " " << r.body;
        EXPECT_NE(r.body.find(c.shown), std::string::npos) << c.path;
        EXPECT_EQ(r.type, "text/html");
    }
}

TEST_F(WebAppTest, UpgradeKeepsOtherBrowsersOutAndPostsMarkTheConfiguration) {
    std::string q = "SESSION_ID=" + Login("1111");
    gFlags.systemState = kStateUpgrading;
    // The address is kept in network byte order, so the loopback constant has to be converted
    // before it can match a client's.
    gData.upgradingClientAddr = htonl(INADDR_LOOPBACK);
    EXPECT_NE(Get("/htm_home.htm", q, "127.0.0.9").body.find("Software Upgrade in progress"), std::string::npos);
    EXPECT_EQ(Get("/htm_home.htm", q).body.find("Software Upgrade in progress"), std::string::npos);
    // Back to normal running, or the requests below would be judged by the upgrade rule.
    gFlags.systemState = 0;

    for (auto& c : gFlags.change) c = 0;
    Post("/htm_ok.htm", q + "&UPDATE_ACF=0");
    EXPECT_EQ(gFlags.change[5].load(), 0);
    EXPECT_EQ(Get("/httptst").body, "httptst");
}

TEST_F(WebAppTest, OnlyAPostOfASessionThatMayChangeSettingsMarksTheConfiguration) {
    std::string one = Login("1111"), three = Login("3333", "127.0.0.3");
    // The one marking case stands last, so the cases before it run without the writer having been
    // set off. The id of fifty A's has the right length but belongs to no session, which shows
    // that the form of an id is not enough.
    struct Case {
        const char* path;
        std::string query;
        const char* client;
        bool marks;
    } cases[] = {
        {"/htm_login.htm", "USER=x&CODE=9", "127.0.0.1", false},       // anonymous, no UPDATE_ACF=0
        {"/htm_login.htm", "USER=x&CODE=1111", "127.0.0.1", false},    // a login changes no setting
        {"/htm_ok.htm", "SESSION_ID=" + std::string(50, 'A'), "127.0.0.1", false},
        {"/htm_ok.htm", "SESSION_ID=" + three, "127.0.0.3", false},    // level three reads only
        {"/htm_ok.htm", "SESSION_ID=" + one + "&UPDATE_ACF=0", "127.0.0.1", false},
        {"/htm_ok.htm", "SESSION_ID=" + one, "127.0.0.1", true},
    };
    for (const Case& c : cases) {
        // A mark stays until it is cleared, so each case starts from zero.
        for (auto& b : gFlags.change) b = 0;
        Post(c.path, c.query, c.client);
        EXPECT_EQ(gFlags.change[5].load(), c.marks ? 0xFF : 0) << c.path << "?" << c.query;
    }
    // The marked post has the configuration written: let the writer finish
    // before the store goes away.
    bool written = false;
    // The writing happens beside the request, so the test polls: 300 tries of 20 ms give it about
    // six seconds. KEEPME stands in the seeded files and is gone once a copy has been rewritten.
    for (int i = 0; i < 300 && !written; ++i) {
        written = file("acf.ini").find("KEEPME") == std::string::npos &&
                  file("bacf.ini").find("KEEPME") == std::string::npos;
        if (!written) usleep(20000);
    }
    EXPECT_TRUE(written);
    WaitForSaveInProgress();  // the writer's last steps after the second copy
}

TEST_F(WebAppTest, APostMaySendWhatItsPageTakesAndOnlyWithItsSession) {
    std::string one = Login("1111"), two = Login("2222", "127.0.0.2"), three = Login("3333", "127.0.0.3");
    // The allowance is the body size a post may have, judged from path, session and client address
    // alone. Level two gets a form's worth on the settings page but 0 for an upload or /wavecom,
    // which take level one. Only the login page and /ftest accept a body without a session.
    struct Case {
        const char* path;
        std::string query;
        const char* client;
        long allowed;
    } cases[] = {
        {"/htm_login.htm", "", "127.0.0.9", kPostOpenBody},
        {"/", "", "127.0.0.9", 0},  // a post names its page
        {"/htm_home.htm", "", "127.0.0.9", 0},
        {"/htm_settings.htm", "SESSION_ID=" + one, "127.0.0.9", 0},  // another address
        {"/htm_settings.htm", "SESSION_ID=" + three, "127.0.0.3", 0},
        {"/htm_settings.htm", "SESSION_ID=" + two, "127.0.0.2", kPostFormBody},
        {"/htm_settings.htm", "SESSION_ID=" + one, "127.0.0.1", kPostFormBody},
        {"/grex_new.bin", "SESSION_ID=" + two, "127.0.0.2", 0},
        {"/grex_new.bin", "SESSION_ID=" + one, "127.0.0.1", kPostUploadBody},
        {"/wavecom", "SESSION_ID=" + two, "127.0.0.2", 0},
        {"/wavecom", "SESSION_ID=" + one, "127.0.0.1", kPostFormBody},
        {"/ftest", "", "127.0.0.9", kPostOpenBody},
    };
    for (const Case& c : cases) {
        // The request structure takes pointers to writable text, so path and query are copied for
        // each case; the copies must live until the checks are done.
        std::string path = c.path;
        std::string query = c.query;
        REQ_INPUTS in{};
        in.path = &path[0];
        // A request without a query is passed as null, not as an empty string.
        in.query = query.empty() ? nullptr : &query[0];
        inet_aton(c.client, &in.clientAddress);
        EXPECT_EQ(PostBodyAllowance(&in), c.allowed) << c.path << " from " << c.client;
        // The query is still whole for the page.
        EXPECT_EQ(in.query ? std::string(in.query) : "", c.query) << c.path;
    }
    // A session past its time-out sends nothing, and is left for the page to report.
    Minutes(11);
    std::string q = "SESSION_ID=" + one;
    std::string path = "/htm_settings.htm";
    REQ_INPUTS in{};
    in.path = &path[0];
    in.query = &q[0];
    inet_aton("127.0.0.1", &in.clientAddress);
    EXPECT_EQ(PostBodyAllowance(&in), 0);
    // Asked after the allowance on purpose: had that call thrown the expired session away, the
    // page could no longer say that it timed out.
    EXPECT_NE(Post("/htm_settings.htm", q).body.find("Your session has timed out."), std::string::npos);
}

TEST_F(WebAppTest, TheSettingsPageStoresAPostedValueAndTheFilesAreWritten) {
    std::string q = "SESSION_ID=" + Login("2222");
    Reply form = Get("/htm_settings.htm", q + "&SECTION=Main");
    EXPECT_NE(form.body.find("value=\"Tower\""), std::string::npos) << form.body;
    // Secrets are neither shown nor taken.
    EXPECT_EQ(Get("/htm_settings.htm", q + "&SECTION=Hardware").body.find("1111"), std::string::npos);
    Post("/htm_settings.htm", q + "&SECTION=Hardware&V_LevelOneAccessCode=9&UPDATE_ACF=0");
    // The code 9 in the post must be ignored, leaving the access code as seeded.
    EXPECT_EQ(store_.getFieldValue(String("Hardware"), String("LevelOneAccessCode")), "1111");
    // A line break would add a key at the next read: refused.
    Reply bad = Post("/htm_settings.htm", q + "&SECTION=Main&V_Name=a%0D%0Ab%3D1&UPDATE_ACF=0");
    // The value decodes to "a", a line break and "b=1"; written to the file, it would come back as
    // Name=a and a new key b.
    EXPECT_NE(bad.body.find("Not changed"), std::string::npos) << bad.body;
    EXPECT_EQ(store_.getFieldValue(String("Main"), String("Name")), "Tower");

    // Clears the marks so that the check for 0xFF below can be met only by the next post, the
    // first one here without UPDATE_ACF=0.
    for (auto& c : gFlags.change) c = 0;
    Reply ok = Post("/htm_settings.htm", q + "&SECTION=Main&V_Name=North+tower");
    EXPECT_NE(ok.body.find("1 setting(s) changed."), std::string::npos) << ok.body;
    // The plus sign in the posted form stands for a space.
    EXPECT_EQ(store_.getFieldValue(String("Main"), String("Name")), "North tower");
    EXPECT_EQ(gFlags.change[5].load(), 0xFF);
    bool written = false;
    // The new name must reach both copies, so the wait ends only when each file holds it, or after
    // about six seconds.
    for (int i = 0; i < 300 && !written; ++i) {
        written = file("acf.ini").find("Name=North tower") != std::string::npos &&
                  file("bacf.ini").find("Name=North tower") != std::string::npos;
        if (!written) usleep(20000);
    }
    EXPECT_TRUE(written);
    WaitForSaveInProgress();  // the writer's last steps after the second copy
}

}  // namespace
}  // namespace webtest
