// Message files as the creators write them, and mail sent from them: to a
// real server (aiosmtpd with AUTH and STARTTLS), whose mail Python's email
// package takes apart, and to a scripted server that fails at every step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "alarms/alarm_messages.h"
#include "core/String.h"
#include "net/connection_manager.h"
#include "tests/net/mail_fixture.h"
#include "tests/net/postfix_peer.h"
#include "tests/support/own_network.h"

namespace {

using nettest::AlarmRecord;
using nettest::MailTest;
using nettest::ScriptedSmtp;
using testsupport::SmtpPeer;

// Each creator hands its finished file to the forwarder, and the fixture's Keep renames it to
// made.msg in place of sending it. One name therefore holds whatever was made last, so each file
// has to be read before the next creator runs.
TEST_F(MailTest, TheCreatorsWriteTheTaggedFilesByteForByte) {
    Plugin("email_ok.so");
    gData.almEmailDll = "email_ok.so";
    Omf::OmfTmpMsgRec alarm = AlarmRecord();
    // CHLN counts the chunks without the line break that follows each one: "See attachment" is 14
    // bytes and the plug-in's "test body S1 high" is 17, hence 14;17. TOAD keeps the four address
    // settings in their places, each closed by a semicolon, so the empty second and fourth
    // settings leave gaps.
    ASSERT_EQ(CrtSysSumEmlMsg("Alarm Notification 01/02/24", "See attachment", "HTML", 65, 1, &alarm), 0);
    EXPECT_EQ(file("made.msg"),
              "TYPE EMAIL \r\nINTR Ethernet \r\nMSTY 65 \r\nCOMP 0 \r\nCHUN 2 \r\nCHLN 14;17 \r\n"
              "CHNM body.txt;sysrpt.htm \r\nCNTY HTML \r\nSMIP 127.0.0.1 \r\nFRIP 127.0.0.1 \r\n"
              "FRAD tower@plant.example \r\nTOAD ops@example.com;;boss@example.com;; \r\n"
              "SUBJ Alarm Notification 01/02/24 \r\nNAME ^Tower-1^ \r\n\r\n"
              "See attachment\r\ntest body S1 high\r\n");

    // The cell phone form takes its address from 1stCellAddr and pads it with semicolons to the
    // same four places. It carries no report page although the same plug-in is still set: one
    // chunk, the 12 bytes of "New Alarms:x".
    ASSERT_EQ(CrtSysSumCellPhoneEmlMsg("Tower-1(Alarm)", "New Alarms:x", "TEXT", 65, 1, &alarm), 0);
    EXPECT_EQ(file("made.msg"),
              "TYPE EMAIL \r\nINTR Ethernet \r\nMSTY 65 \r\nCOMP 0 \r\nCHUN 1 \r\nCHLN 12 \r\n"
              "CHNM body.txt \r\nCNTY TEXT \r\nSMIP 127.0.0.1 \r\nFRIP 127.0.0.1 \r\n"
              "FRAD tower@plant.example \r\nTOAD 5550100@sms.example.com;;;; \r\n"
              "SUBJ Tower-1(Alarm) \r\nNAME ^Tower-1^ \r\n\r\nNew Alarms:x\r\n\r\n");

    // The phone number is given a semicolon on purpose. The page file separates its pairs with
    // that character, so 555;0100 has to come out as 5550100 in IDEN, or a reader would take 0100
    // for the second field, which belongs to the controller ID 7.
    Store(nettest::MailIni("PrimaryPagerNum=5551234\nSecondaryPagerNum=5559999\nPrimaryPIN=42\n"
                           "SecondaryPIN=43\nControllerPhoneNum=555;0100\nControllerID=7\nPrimaryPINDelay=5\n"));
    ASSERT_EQ(CrtPagerMsg(5, 10, 1, &alarm), 0);
    EXPECT_EQ(file("made.msg"),
              "TYPE PAGE \r\nMSTY Alarm \r\nFRIP 127.0.0.1 \r\nNUMB 5551234;5559999 \r\nPGPN 42;43 \r\n"
              "IDEN 5550100;7 \r\nPNDL 5 \r\nDLCD 5 \r\nDLHG 10 \r\n\r\n");
    struct stat st{};
    ASSERT_EQ(stat("made.msg", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "page files carry the PINs";

    // The data-log report: the declared length of the limits is what was
    // written, whatever the plug-in returned.
    Plugin("limit_one.so");
    gData.almLimitDll = "limit_one.so";
    testsupport::write_file("user.hdr", "Date,S1\r\n");
    testsupport::write_file("report.csv", "01/02/24,1500\r\n");
    Omf::OmfTmpMsgRec report{};
    // The body is 25 bytes. The log chunk joins user.hdr and report.csv under the one name
    // report.csv, 9 + 15 = 24 bytes with their line ends, and the limits are the 6 bytes of
    // "limits".
    ASSERT_EQ(CrtDatalogEmlMsg("Datalog report 01/02/24", "See attachment for report", 1, &report), 0);
    std::string made = file("made.msg");
    EXPECT_NE(made.find("MSTY 68 \r\n"), std::string::npos);
    EXPECT_NE(made.find("CHUN 3 \r\nCHLN 25;24;6 \r\nCHNM body.txt;report.csv;alarmlimits.txt \r\nCNTY TEXT \r\n"),
              std::string::npos)
        << made;
    // The text after the blank line is the chunks in order. A line break stands between the body
    // and the log, but none is added after the log because its own last line already ends with
    // one.
    EXPECT_EQ(made.substr(made.find("\r\n\r\n") + 4), "See attachment for report\r\nDate,S1\r\n01/02/24,1500\r\nlimits");

    // Neither file of the user log: the placeholders and their lengths.
    remove("user.hdr");
    remove("report.csv");
    gData.almLimitDll = "";
    // The placeholder lines count with their line ends: 32 bytes for the missing header and 26 for
    // the missing data make the 58 in CHLN. The log chunk keeps its name, so the reader of the
    // mail still gets a report.csv that tells what was lacking.
    ASSERT_EQ(CrtDatalogEmlMsg("Datalog report", "B", 1, &report), 0);
    made = file("made.msg");
    EXPECT_NE(made.find("CHUN 2 \r\nCHLN 1;58 \r\nCHNM body.txt;report.csv \r\n"), std::string::npos) << made;
    EXPECT_EQ(made.substr(made.find("\r\n\r\n") + 4),
              "B\r\nHeader for log does not exist.\r\nThere is no logged data.\r\n");
}

// The result is 0 when the settings suffice for that kind of message, otherwise a code for what is
// lacking: -77 without a pager number, -71 with a mail server but no address, -70 with an address
// but no mail server.
TEST_F(MailTest, SettingsDecideWhetherAMessageCanBeMade) {
    EXPECT_EQ(ShouldItForwardMessage(kMsgEmail), 0);
    EXPECT_EQ(ShouldItForwardMessage(kMsgCell), 0);
    EXPECT_EQ(ShouldItForwardMessage(kMsgPager), -77);
    Store(nettest::MailIni("SecondaryPagerNum=5559999\n"));
    EXPECT_EQ(ShouldItForwardMessage(kMsgPager), 0) << "a secondary number alone is dialled";
    Store("[Hardware]\n[Communications]\nSMTPIPAddr=10.0.0.9\n");
    EXPECT_EQ(ShouldItForwardMessage(kMsgEmail), -71);
    Store("[Hardware]\n[Communications]\n1stEMailAddr=a@b.c\n");
    EXPECT_EQ(ShouldItForwardMessage(kMsgEmail), -70);
}

TEST_F(MailTest, AFailedHandOverIsLoggedWithAnAttemptOfAtLeastOne) {
    // This replaces the fixture's Keep by a forwarder that fails each time. Its -2 has to come
    // back from the creators unchanged and also stand in the log entry. SetUp puts Keep back for
    // the next test.
    SetMessageForwarder([](const char*, Omf::OmfTmpMsgRec*) { return -2; });
    alarmlog.Clear();
    reportlog.Clear();
    Omf::OmfTmpMsgRec alarm = AlarmRecord();
    // The attempt passed is 0 but is logged as 1, while the 2 of the next call stays 2. Both calls
    // pass type 83, so the type cannot be what sends one to alarmlog and the other to reportlog.
    EXPECT_EQ(CrtSysSumCellPhoneEmlMsg("s", "b", "TEXT", 83, 0, &alarm), -2);
    Omf::OmfTmpMsgRec report{};
    EXPECT_EQ(CrtSysSumEmlMsg("s", "b", "HTML", 83, 2, &report), -2);
    ASSERT_EQ(alarmlog.Entries().size(), 1u);
    EXPECT_EQ(alarmlog.Entries()[0].attempts, 1);
    EXPECT_EQ(alarmlog.Entries()[0].interface, 'E');
    EXPECT_EQ(alarmlog.Entries()[0].record.newAlarms.byte[15], 1);
    ASSERT_EQ(reportlog.Entries().size(), 1u);
    // The record's own type is zero here, so the 83 in the entry can only come from the argument
    // of the call.
    EXPECT_EQ(reportlog.Entries()[0].type, 83);
    EXPECT_EQ(reportlog.Entries()[0].attempts, 2);
    EXPECT_EQ(reportlog.Entries()[0].result, -2);
}

// The alarm e-mail and the data-log report through STARTTLS and AUTH LOGIN
// to aiosmtpd, as Python's email package reads them.
TEST_F(MailTest, AlarmAndReportMailsReachARealServerOverTlsWithLogin) {
    ASSERT_TRUE(Certificate("server"));
    mkdir((dir_ + "/mail").c_str(), 0700);
    SmtpPeer peer(dir_ + "/mail", {"--auth", "unit7:s3cret-pass", "--tls", dir_ + "/server.pem", dir_ + "/server.key"});
    if (!peer.port()) GTEST_SKIP() << "aiosmtpd (python3-aiosmtpd) is not installed";
    // A self-signed certificate is its own issuer, so the server's certificate file can serve as
    // the CA file the unit checks it against.
    Store(nettest::MailIni("ASMTP=yes\nASMTPUserName=unit7\nASMTPPassword=s3cret-pass\nSMTPCAFile=" + dir_ +
                           "/server.pem\n"));
    Plugin("email_ok.so");
    gData.almEmailDll = "email_ok.so";
    Omf::OmfTmpMsgRec alarm = AlarmRecord();
    ASSERT_EQ(CrtSysSumEmlMsg("Alarm Notification 01/02/24 08:00:00", "See attachment for system summary", "HTML",
                              65, 1, &alarm),
              0);
    // Send reads the TYPE and INTR lines first, as SendEmailMessage expects to start at the third
    // line. The port it is given goes into the static smtp_port and stays there until it is set
    // again or TearDown restores 25.
    ASSERT_EQ(Send("made.msg", peer.port()), 0) << file("smtp.log");
    std::string log = file("smtp.log");
    EXPECT_NE(log.find("TLS started"), std::string::npos) << log;
    EXPECT_EQ(log.find("s3cret"), std::string::npos) << "the password is never traced";
    // Base64 turns three bytes into four characters, so the first six bytes of the password make
    // eight characters that do not depend on what follows. Searching for those eight finds the
    // encoded password without spelling out all of it.
    EXPECT_EQ(log.find("czNjcmV0"), std::string::npos) << "nor its Base64 form";

    ASSERT_FALSE(peer.Mail(1, 30).empty());
    // The envelope is the sender and then one line for each recipient. The empty second and fourth
    // address settings must not turn into RCPT commands, so just two recipients follow.
    EXPECT_EQ(peer.Envelope(1), "tower@plant.example\nops@example.com\nboss@example.com\n");
    // The declared CNTY, HTML, applies to the body part alone; the attached page goes out as
    // text/plain under its file name. DEFECTS 0 means that the parser found nothing malformed in
    // the multipart structure.
    EXPECT_EQ(SmtpPeer::Parts(peer.MailPath(1)),
              "H Subject: Alarm Notification 01/02/24 08:00:00\n"
              "H From: \"Tower-1\" <tower@plant.example>\n"
              "H To: ops@example.com,boss@example.com\n"
              "H MIME-Version: 1.0\nH Importance: High\n"
              "H Content-Type: multipart/mixed; boundary=\"_-_A0B1C2_-_D3E4F5_-_\"\n"
              "MULTIPART 1\n"
              "P text/html||" + SmtpPeer::Hex("See attachment for system summary") + "\n" +
              "P text/plain|sysrpt.htm|" + SmtpPeer::Hex("test body S1 high") + "\n" + "DEFECTS 0\n");

    // The report's attachment starts with a dot and holds a lone dot line:
    // both arrive as they were.
    Plugin("limit_ok.so");
    gData.almLimitDll = "limit_ok.so";
    testsupport::write_file("user.hdr", ".Date,S1\r\n");
    // In SMTP a line with nothing but a dot ends DATA, and the receiver strips one leading dot
    // from other lines that begin with one. Sent unchanged, this log would lose the dot of .Date
    // and be cut off after its first data line.
    testsupport::write_file("report.csv", "01/02/24,1500\r\n.\r\n01/03/24,1510\r\n");
    Omf::OmfTmpMsgRec report{};
    ASSERT_EQ(CrtDatalogEmlMsg("Datalog report 01/02/24", "See attachment for report", 1, &report), 0);
    ASSERT_EQ(Send("made.msg", peer.port()), 0) << file("smtp.log");
    ASSERT_FALSE(peer.Mail(2, 30).empty());
    std::string parts = SmtpPeer::Parts(peer.MailPath(2));
    EXPECT_NE(parts.find("H Subject: Datalog report 01/02/24\n"), std::string::npos) << parts;
    EXPECT_NE(parts.find("P text/plain||" + SmtpPeer::Hex("See attachment for report") + "\n"), std::string::npos)
        << parts;
    // (The parser gives the lines with its own line ends.)
    EXPECT_NE(parts.find("P text/plain|report.csv|" + SmtpPeer::Hex(".Date,S1\n01/02/24,1500\n.\n01/03/24,1510\n") +
                         "\n"),
              std::string::npos)
        << parts;
    EXPECT_NE(parts.find("P text/plain|alarmlimits.txt|" + SmtpPeer::Hex("limits") + "\n"), std::string::npos)
        << parts;
    EXPECT_NE(parts.find("DEFECTS 0"), std::string::npos) << parts;

    // A refused page plug-in leaves the alarm mail its body alone, not
    // boundaries inside a mail that is no multipart one.
    gData.almEmailDll = "missing.so";
    // Without the page there is one chunk, so the mail must not be declared multipart. The body
    // now ends with a line feed that the first mail's body part did not show: in a multipart mail
    // the line break before a boundary belongs to the boundary, here it belongs to the text.
    ASSERT_EQ(CrtSysSumEmlMsg("Alarm", "See attachment for system summary", "HTML", 65, 1, &alarm), 0);
    ASSERT_EQ(Send("made.msg", peer.port()), 0) << file("smtp.log");
    ASSERT_FALSE(peer.Mail(3, 30).empty());
    parts = SmtpPeer::Parts(peer.MailPath(3));
    EXPECT_NE(parts.find("MULTIPART 0\nP text/html||" + SmtpPeer::Hex("See attachment for system summary\n") +
                         "\nDEFECTS 0\n"),
              std::string::npos)
        << parts;
}

// Each case changes one thing about the login or the certificate and tells whether the mail may go
// out. The counts at the end hold the servers to the same answer, so a failure code returned after
// a mail was delivered would still be noticed.
TEST_F(MailTest, LoginsAndCertificatesThatDoNotCheckOutSendNothing) {
    ASSERT_TRUE(Certificate("server"));
    ASSERT_TRUE(Certificate("other"));
    ASSERT_TRUE(Certificate("elsewhere", "127.0.0.2"));
    mkdir((dir_ + "/tls").c_str(), 0700);
    mkdir((dir_ + "/plain").c_str(), 0700);
    mkdir((dir_ + "/misnamed").c_str(), 0700);
    SmtpPeer tls(dir_ + "/tls", {"--auth", "unit7:pw", "--tls", dir_ + "/server.pem", dir_ + "/server.key"});
    SmtpPeer plain(dir_ + "/plain", {"--auth", "unit7:pw", "--plain-auth"});
    // Trusted, but issued for another address than the one dialled.
    SmtpPeer misnamed(dir_ + "/misnamed",
                      {"--auth", "unit7:pw", "--tls", dir_ + "/elsewhere.pem", dir_ + "/elsewhere.key"});
    if (!tls.port() || !plain.port() || !misnamed.port())
        GTEST_SKIP() << "aiosmtpd (python3-aiosmtpd) is not installed";
    const std::string login = "ASMTP=yes\nASMTPUserName=unit7\nASMTPPassword=pw\n";
    struct Case {
        const char* what;
        std::string comm;
        int port;
        bool sent;
    } cases[] = {
        {"certificate of another server", login + "SMTPCAFile=" + dir_ + "/other.pem\n", tls.port(), false},
        {"trusted certificate for another address", login + "SMTPCAFile=" + dir_ + "/elsewhere.pem\n",
         misnamed.port(), false},
        {"the system's store does not know it", login, tls.port(), false},
        {"wrong password", "ASMTP=yes\nASMTPUserName=unit7\nASMTPPassword=px\nSMTPCAFile=" + dir_ + "/server.pem\n",
         tls.port(), false},
        {"login on a plain connection", login, plain.port(), false},
        {"login on a plain connection, allowed", login + "ASMTPPlain=yes\n", plain.port(), true},
        {"the right certificate", login + "SMTPCAFile=" + dir_ + "/server.pem\n", tls.port(), true},
    };
    // The mails each server should end up with, added up from the cases: one for tls, from the
    // right certificate, and one for plain, from the login that ASMTPPlain allows.
    int tls_mails = 0, plain_mails = 0;
    for (const Case& c : cases) {
        Store(nettest::MailIni(c.comm));
        Omf::OmfTmpMsgRec alarm = AlarmRecord();
        ASSERT_EQ(CrtSysSumCellPhoneEmlMsg("s", "b", "TEXT", 65, 1, &alarm), 0);
        int r = Send("made.msg", c.port);
        (c.port == tls.port() ? tls_mails : plain_mails) += c.sent;
        std::string log = file("smtp.log");
        if (c.sent)
            EXPECT_EQ(r, 0) << c.what << "\n" << log;
        else
            EXPECT_NE(r, 0) << c.what;
        EXPECT_EQ(log.find("pw"), std::string::npos) << c.what;
        // A refused handshake ends the connection: no plain QUIT into the
        // server's TLS, and the log says why in words.
        size_t refused = log.find("TLS refused: ");
        if (refused != std::string::npos) {
            EXPECT_EQ(log.find("QUIT", refused), std::string::npos) << c.what << "\n" << log;
        }
        // The log may quote text received from the other end, so it has to stay plain ASCII: tabs,
        // line ends and 0x20 to 0x7e. Bytes from 0x80 up fail the test whether char is signed or
        // not.
        EXPECT_TRUE(std::all_of(log.begin(), log.end(), [](char ch) {
            return ch == '\n' || ch == '\r' || ch == '\t' || (ch >= 0x20 && ch < 0x7f);
        })) << c.what << "\n" << log;
    }
    tls.Mail(tls_mails, 10);
    plain.Mail(plain_mails, 10);
    // The counts are compared exactly, so a mail delivered in a case that should send nothing
    // shows up here as well as one that went missing.
    EXPECT_EQ(tls.Count(), tls_mails);
    EXPECT_EQ(plain.Count(), plain_mails);
    EXPECT_EQ(misnamed.Count(), 0);
}

// Every step of the dialogue refused or broken: a failure, never a mail
// reported sent.
TEST_F(MailTest, EveryRefusalOrBreakOfTheDialogueIsAFailure) {
    // The scripted server speaks no TLS, so login on a plain connection has to be allowed.
    // Otherwise the AUTH and password cases would stop before the step they are meant to break.
    Store(nettest::MailIni("ASMTP=yes\nASMTPUserName=u\nASMTPPassword=p\nASMTPPlain=yes\n"));
    // Shorter than the 5000 ms of SetUp because the silent cases have to wait for a reply that
    // does not come. TearDown restores the normal value.
    MessageSender::reply_wait_ms = 1500;
    // The results tell apart how a step failed: -20 is a reply that refuses, -21 is no reply,
    // whether from silence or a closed connection, and -94 means that no recipient was accepted.
    // The drop in the middle of the content may be noticed while sending or while waiting for the
    // reply, so there any negative result will do.
    struct Case {
        const char* what;
        std::map<std::string, std::string> replies;
        int result;  // 1: any failure
    } cases[] = {
        {"refused greeting", {{"GREETING", "554 go away"}}, -20},
        {"no greeting", {{"GREETING", "SILENT"}}, -21},
        {"EHLO and helo refused", {{"EHLO", "550 no"}, {"HELO", "550 no"}}, -20},
        {"AUTH refused", {{"AUTH", "504 unknown"}}, -20},
        {"password refused", {{"PASS", "535 bad credentials"}}, -20},
        {"MAIL FROM refused", {{"MAIL", "553 not you"}}, -20},
        {"every RCPT refused", {{"RCPT", "550 unknown user"}}, -94},
        {"DATA refused", {{"DATA", "554 no data"}}, -20},
        {"end of data refused", {{"END", "552 too big"}}, -20},
        {"dropped mid-DATA", {{"END", "DROPDATA"}}, 1},
        {"silence after DATA", {{"DATA", "SILENT"}}, -21},
        {"silence at the end", {{"END", "SILENT"}}, -21},
        {"multi-line refusal", {{"MAIL", "250-fine\r\n250-still fine\r\n550 but no"}}, -20},
        {"split refusal", {{"RCPT", "55/0 refused"}}, -94},
        {"closed after MAIL", {{"MAIL", "DROP"}}, -21},
    };
    for (const Case& c : cases) {
        // Each case gets a server of its own, with fresh counters and a new port. Verbs absent
        // from the table get the normal reply, so the dialogue runs properly up to the step under
        // test.
        ScriptedSmtp server(c.replies);
        Omf::OmfTmpMsgRec alarm = AlarmRecord();
        ASSERT_EQ(CrtSysSumEmlMsg("Alarm", "See attachment", "HTML", 65, 1, &alarm), 0);
        int r = Send("made.msg", server.port());
        if (c.result == 1)
            EXPECT_LT(r, 0) << c.what;
        else
            EXPECT_EQ(r, c.result) << c.what;
        // The server counts a mail as delivered only when its reply to the end of data begins with
        // 2. Neither a refusal nor silence at that point counts.
        EXPECT_EQ(server.Delivered(), 0) << c.what;
        EXPECT_NE(ms.LastError(), 0) << c.what;
    }
    // Multi-line and split replies that agree: the mail is taken.
    ScriptedSmtp fine({{"GREETING", "220-hello/\r\n220 there"}, {"MAIL", "250-a\r\n25/0 ok"}, {"END", "2/50 queued"}});
    Omf::OmfTmpMsgRec alarm = AlarmRecord();
    ASSERT_EQ(CrtSysSumEmlMsg("Alarm", "See attachment", "HTML", 65, 1, &alarm), 0);
    EXPECT_EQ(Send("made.msg", fine.port()), 0) << file("smtp.log");
    EXPECT_EQ(fine.Delivered(), 1);
}

// With SMTPCAFile set the unit checks its server: a server that leaves
// STARTTLS out (or answers EHLO with 502, so only helo is left) gets nothing
// in the clear. Without the setting such a server still takes the mail.
TEST_F(MailTest, ACheckedServerWithoutStartTlsGetsNothingInTheClear) {
    struct Case {
        const char* what;
        std::map<std::string, std::string> replies;
    } cases[] = {
        {"no STARTTLS offered", {}},
        {"EHLO answered 502", {{"EHLO", "502 not here"}}},
        {"the offer stripped to a blank line", {{"EHLO", "250-test\r\n250-XXXXXXXX\r\n250 8BITMIME"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both settings run against the same replies, so the difference in outcome comes from
        // SMTPCAFile alone. No login is configured, which is why the unchecked unit can send
        // without TLS or ASMTPPlain.
        for (bool checked : {true, false}) {
            Store(nettest::MailIni(checked ? "SMTPCAFile=" + dir_ + "/ca.pem\n" : ""));
            ScriptedSmtp server(c.replies);
            Omf::OmfTmpMsgRec alarm = AlarmRecord();
            ASSERT_EQ(CrtSysSumEmlMsg("Alarm", "See attachment", "HTML", 65, 1, &alarm), 0);
            int r = Send("made.msg", server.port());
            std::string log = file("smtp.log");
            if (checked) {
                EXPECT_EQ(r, -20) << log;
                // The refusal has to come before the envelope: no MAIL command means that neither
                // addresses nor content have left the unit.
                EXPECT_EQ(server.Commands().find("MAIL"), std::string::npos) << server.Commands();
                EXPECT_EQ(server.Data(), "");
                EXPECT_NE(log.find("offers no STARTTLS"), std::string::npos) << log;
            } else {
                EXPECT_EQ(r, 0) << log;
                EXPECT_EQ(server.Delivered(), 1);
            }
        }
    }
}

// Nothing is "sent" to a server that was never reached.
TEST_F(MailTest, AFailedConnectSendsNoQuit) {
    int port = 0;
    // Listening once and closing again yields a port number that was just free, so the connect is
    // refused at once and needs no timeout.
    int fd = nettest::ListenLoopback(port);
    ASSERT_GE(fd, 0);
    close(fd);  // nothing listens there now
    Omf::OmfTmpMsgRec alarm = AlarmRecord();
    ASSERT_EQ(CrtSysSumEmlMsg("Alarm", "See attachment", "HTML", 65, 1, &alarm), 0);
    EXPECT_EQ(Send("made.msg", port), -19);
    std::string log = file("smtp.log");
    EXPECT_NE(log.find("Error connecting to host"), std::string::npos) << log;
    EXPECT_EQ(log.find("QUIT"), std::string::npos) << log;
    EXPECT_EQ(log.find("Error -20 sending"), std::string::npos) << log;
    EXPECT_NE(log.find("Send result -19"), std::string::npos) << log;
}

// A master mails a slave's message: its greeting names the master, while
// the receipt still goes to the slave the file names.
TEST_F(MailTest, TheGreetingNamesTheUnitThatSends) {
    ScriptedSmtp server({});
    testsupport::write_file("slave.msg",
                            "TYPE EMAIL \r\nINTR Ethernet \r\nMSTY 83 \r\nCOMP 0 \r\nCHUN 1 \r\nCHLN 2 \r\n"
                            "CHNM body.txt \r\nCNTY TEXT \r\nSMIP 127.0.0.1 \r\nFRIP 10.77.0.2 \r\n"
                            "FRAD t@p.example \r\nTOAD ops@example.com;;;; \r\nSUBJ s \r\nNAME ^n^ \r\n\r\nhi");
    MessageSender::smtp_port = server.port();
    // The file is opened by hand because the fixture's Send passes 0 as the local address and
    // keeps the sender to itself, and this test is about both. The loop below skips TYPE and INTR
    // just as Send does.
    FILE* f = fopen("slave.msg", "rb");
    ASSERT_NE(f, nullptr);
    char line[256];
    for (int i = 0; i < 2; ++i) ASSERT_NE(fgets(line, sizeof line, f), nullptr);
    unsigned long sender = 0, local = ic_mgr.GetLocalIP('E');
    int type = 0;
    EXPECT_EQ(local, inet_addr("127.0.0.1"));
    EXPECT_EQ(ms.SendEmailMessage(f, "127.0.0.1", &sender, &type, &local), 0) << file("smtp.log");
    fclose(f);
    // The FRIP address comes back through the sender argument, for the receipt, while the greeting
    // uses the local address passed in. The slave's address must not appear anywhere in the
    // dialogue.
    EXPECT_EQ(sender, inet_addr("10.77.0.2"));
    EXPECT_NE(file("smtp.log").find("EHLO 127.0.0.1"), std::string::npos) << file("smtp.log");
    EXPECT_EQ(file("smtp.log").find("10.77.0.2"), std::string::npos) << file("smtp.log");
}

TEST_F(MailTest, WhatGoesIntoDataHasOnlyCrLfAndStuffedDots) {
    ScriptedSmtp server({});
    // The first chunk, ".one\nline", is 9 bytes and the second, ".\r\n.x\rtwo\n", is 10; the line
    // breaks after them are not counted. Between them they hold a lone line feed, a lone carriage
    // return, leading dots and a line that is only a dot.
    testsupport::write_file("mail.msg",
                            "TYPE EMAIL \r\nINTR Ethernet \r\nMSTY 83 \r\nCOMP 0 \r\nCHUN 2 \r\nCHLN 9;10 \r\n"
                            "CHNM body.txt;a.txt \r\nCNTY TEXT \r\nSMIP 127.0.0.1 \r\nFRIP 127.0.0.1 \r\n"
                            "FRAD t@p.example \r\nTOAD o@p.example;;;; \r\nSUBJ Status \r\nNAME ^T^ \r\n\r\n"
                            ".one\nline\r\n.\r\n.x\rtwo\n\r\n");
    ASSERT_EQ(Send("mail.msg", server.port()), 0) << file("smtp.log");
    std::string data = server.Data();
    for (size_t i = 0; i < data.size(); ++i) {
        if (data[i] == '\n') {
            EXPECT_TRUE(i > 0 && data[i - 1] == '\r') << "bare LF at " << i;
        }
        if (data[i] == '\r') {
            EXPECT_TRUE(i + 1 < data.size() && data[i + 1] == '\n') << "bare CR at " << i;
        }
    }
    // Long headers are folded: a line break followed by a space continues the header, so the
    // parameter on the second line still belongs to Content-Type.
    EXPECT_NE(data.find("Content-Type: multipart/mixed;\r\n boundary=\"_-_A0B1C2_-_D3E4F5_-_\"\r\n"),
              std::string::npos);
    EXPECT_NE(data.find("Content-Type: text/plain;\r\n name=\"a.txt\"\r\n"), std::string::npos);
    EXPECT_NE(data.find("\r\n\r\n..one\r\nline\r\n"), std::string::npos) << data;
    // The attachment's first line is a lone dot: doubled, so DATA goes on.
    EXPECT_NE(data.find("\r\n\r\n..\r\n..x\r\ntwo\r\n"), std::string::npos) << data;
    // The first end mark in the stream must be its last five bytes. An undoubled lone dot would
    // have ended the mail early, and the rest of the attachment would have been read as commands.
    EXPECT_EQ(data.find("\r\n.\r\n"), data.size() - 5);
    EXPECT_EQ(server.Delivered(), 1);
}

TEST_F(MailTest, FaultyMessageFilesAreRefusedBeforeAnyConnection) {
    ScriptedSmtp server({});
    MessageSender::smtp_port = server.port();
    const std::string head = "TYPE EMAIL \r\nINTR Ethernet \r\nMSTY 65 \r\n";
    // Builds a whole message file in the right tag order. The caller supplies the CHUN, CHLN, TOAD
    // and if need be FRAD lines, so a case can spoil one of them and leave the rest valid.
    auto mail = [&](const std::string& chun, const std::string& chln, const std::string& toad,
                    const std::string& frad = "FRAD t@p.example \r\n", const std::string& body = "hello\r\n") {
        return head + "COMP 0 \r\n" + chun + chln + "CHNM body.txt \r\nCNTY TEXT \r\nSMIP 127.0.0.1 \r\n" +
               "FRIP 127.0.0.1 \r\n" + frad + toad + "SUBJ s \r\nNAME ^n^ \r\n\r\n" + body;
    };
    const std::string chun = "CHUN 1 \r\n", chln = "CHLN 5 \r\n", toad = "TOAD o@p.example;;;; \r\n";
    std::string eleven;
    for (int i = 0; i < 11; ++i) eleven += "a" + std::to_string(i) + "@p.example;";
    // The codes tell where reading stopped: -5 COMP, -6 CHUN, -7 CHLN, -9 CNTY, -14 FRAD, -15 a
    // missing TOAD, -71 a TOAD whose addresses are not acceptable, -18 a chunk longer than the
    // file. The control character's literal is split in two because the e of example is a hex
    // digit and would otherwise become part of the escape.
    struct Case {
        const char* what;
        std::string file;
        int result;
    } cases[] = {
        {"no COMP", head + "CHUN 1 \r\n", -5},
        {"no CHUN", head + "COMP 0 \r\nCHLN 5 \r\n", -6},
        {"CHUN not a number", mail("CHUN x \r\n", chln, toad), -6},
        {"two chunks, one length", mail("CHUN 2 \r\n", chln, toad), -7},
        {"negative length", mail(chun, "CHLN -5 \r\n", toad), -7},
        {"tags out of order", head + "COMP 0 \r\nCHUN 1 \r\nCHNM body.txt \r\nCHLN 5 \r\n", -7},
        {"no CNTY", head + "COMP 0 \r\nCHUN 1 \r\nCHLN 5 \r\nCHNM b \r\nSMIP x \r\n", -9},
        {"sender with angle brackets", mail(chun, chln, toad, "FRAD t@p.example<x> \r\n"), -14},
        {"no TOAD", mail(chun, chln, "SUBJ s \r\n"), -15},
        {"no at sign", mail(chun, chln, "TOAD ops;;;; \r\n"), -71},
        {"angle brackets", mail(chun, chln, "TOAD o@p.example>,<x@evil.example;;;; \r\n"), -71},
        {"control character", mail(chun, chln, "TOAD o@p.\x01" "example;;;; \r\n"), -71},
        {"only empty entries", mail(chun, chln, "TOAD ;;;; \r\n"), -71},
        {"eleven addresses", mail(chun, chln, "TOAD " + eleven + " \r\n"), -71},
        {"chunk past the end", mail(chun, "CHLN 500 \r\n", toad), -18},
        {"empty file", "", -5},
    };
    for (const Case& c : cases) {
        testsupport::write_file("bad.msg", c.file);
        // No port is passed, so the one set at the top of the test stays. For the empty file
        // Send's own two reads fail, and SendEmailMessage then finds no COMP, which gives -5 as
        // well.
        EXPECT_EQ(Send("bad.msg"), c.result) << c.what;
    }
    EXPECT_EQ(server.Connections(), 0);
}

TEST(Base64Test, EncodesInFullAndRefusesASmallBuffer) {
    struct {
        const char* in;
        const char* out;
    } rows[] = {{"", ""}, {"a", "YQ=="}, {"ab", "YWI="}, {"abc", "YWJj"}, {"unit7", "dW5pdDc="}};
    for (const auto& r : rows) {
        char buf[16] = {};
        // Starts at a value that no row expects, so the empty input shows that encode64 really
        // writes 0 to the length.
        unsigned n = 99;
        EXPECT_EQ(encode64(r.in, static_cast<unsigned>(strlen(r.in)), buf, sizeof buf, &n), 0);
        EXPECT_STREQ(buf, r.out);
        EXPECT_EQ(n, strlen(r.out));
    }
    char small[3];
    unsigned n = 0;
    // Two bytes encode to four characters, one more than the buffer holds. The call fails, yet the
    // length still reports the 4 that would have been needed.
    EXPECT_EQ(encode64("ab", 2, small, sizeof small, &n), -2);
    EXPECT_EQ(n, 4u);
}

}  // namespace

namespace {

// A raw SMTP transaction whose content holds a bare line feed; the reply to
// its end of data.
std::string BareNewlineReply(int port) {
    int fd = nettest::ConnectLoopback(port);
    if (fd < 0) return "";
    std::string text = "EHLO 127.0.0.1\r\nMAIL FROM:<t@p.example>\r\nRCPT TO:<ops@example.com>\r\nDATA\r\n";
    std::string got;
    char buf[2048];
    // Reads until the mark is in what has been received, the peer closes, or 100 polls of 100 ms
    // have passed, about ten seconds of silence. It does not report which, so the caller judges by
    // the text.
    auto until = [&](const std::string& mark) {
        for (int i = 0; i < 100 && got.find(mark) == std::string::npos; ++i) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 100) > 0) {
                ssize_t n = recv(fd, buf, sizeof buf, 0);
                if (n <= 0) break;
                got.append(buf, static_cast<size_t>(n));
            }
        }
    };
    until("220 ");
    // The four commands go out in one send once the greeting is in. The content waits for the 354
    // that answers DATA.
    send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    until("354 ");
    // Drops the replies so far, so that the first line end found next belongs to the answer to the
    // content, and the returned text begins with that reply's code.
    got.clear();
    std::string content = "Subject: x\r\n\r\nbare\nline\r\n.\r\n";
    send(fd, content.data(), content.size(), MSG_NOSIGNAL);
    until("\r\n");
    close(fd);
    return got;
}

TEST_F(MailTest, PostfixWithItsBareNewlineCheckTakesTheMails) {
    if (geteuid() != 0) GTEST_SKIP() << "Postfix needs root to run in a network of the test's own";
    if (!nettest::PostfixPeer::Installed()) GTEST_SKIP() << "Postfix (Debian's postfix) is not installed";
    // This test's thread (and the server it starts) in a network of their own.
    if (!testsupport::enter_own_network()) GTEST_SKIP() << "no network namespace could be made";
    nettest::PostfixPeer postfix(dir_);
    ASSERT_TRUE(postfix.started()) << postfix.Log();
    // Port 25 is free to use here even if the host runs a mail server, since a network namespace
    // has its own loopback and ports. Joining it has to come before the server starts and before
    // any connection is made.
    MessageSender::smtp_port = 25;
    // The check is on: a bare line feed is turned away.
    EXPECT_EQ(BareNewlineReply(25).compare(0, 3, "550"), 0) << postfix.Log();

    Plugin("email_ok.so");
    gData.almEmailDll = "email_ok.so";
    Omf::OmfTmpMsgRec alarm = AlarmRecord();
    ASSERT_EQ(CrtSysSumEmlMsg("Alarm Notification 01/02/24", "See attachment for system summary", "HTML", 65, 1,
                              &alarm),
              0);
    // Called without a port, Send leaves smtp_port at the 25 set above. Since this server has just
    // turned a bare line feed away, its accepting the mail shows that none was left in it.
    EXPECT_EQ(Send(), 0) << file("smtp.log") << postfix.Log();
    Plugin("limit_ok.so");
    gData.almLimitDll = "limit_ok.so";
    testsupport::write_file("user.hdr", ".Date,S1\r\n");
    // The lone dot line is sent to a real server here as well: it must be doubled on the way, and
    // the header and log lines must all end in CR LF.
    testsupport::write_file("report.csv", "01/02/24,1500\r\n.\r\n");
    Omf::OmfTmpMsgRec report{};
    ASSERT_EQ(CrtDatalogEmlMsg("Datalog report 01/02/24", "See attachment for report", 1, &report), 0);
    EXPECT_EQ(Send(), 0) << file("smtp.log") << postfix.Log();
}

}  // namespace
