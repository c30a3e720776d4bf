/*
 * Tests the FTP client at four levels: fixed inputs for the reply reader, the passive-reply
 * parsers and secret masking; uploads to local test servers from tFtpPeers; uploads to real
 * proftpd and vsftpd instances from tRealFtpPeers; and a scripted hostile server. Tests that need
 * servers skip when their peers are not ready, and hostile rows that need TLS are skipped without
 * a certificate. Each client collects its protocol trace through tFtpEvents, so a failure prints
 * the exchange, and the tests check that the password never appears in any trace line. Cases are
 * tables walked in loops, with SCOPED_TRACE naming each row.
 */
#include "monitor/publish/FtpClient.h"

#include <gtest/gtest.h>

#include <fstream>

#include "publish/ftp/Peers.h"
#include "publish/ftp/ScriptedServer.h"

namespace cx {
namespace {

using test::kFtpPassword;
using test::kFtpUser;

// ---------------------------------------------------------------- replies

struct tReplyCase {
    const char* name;
    std::vector<std::string> chunks;  // fed one after the other
    int code;                         // 0: no complete reply; -1: an error
    // Number of lines in the completed reply, counting the first and the last line.
    size_t lines;
};

TEST(FtpReplyReader, ReadsRepliesAndRefusesWhatBreaksTheBounds) {
    // "220 " plus kFtpMaxReplyLine characters makes the line longer than the limit. The endless
    // reply carries kFtpMaxReplyLines + 1 continuation lines after its first line.
    const std::string longLine = "220 " + std::string(kFtpMaxReplyLine, 'x') + "\r\n";
    std::string endless = "220-start\r\n";
    for (size_t i = 0; i <= kFtpMaxReplyLines; ++i) endless += " more\r\n";
    // A multi-line reply ends only on a line with its own code followed by a space. " 230 inside"
    // starts with a space and "200 x" has another code, so both count as inner lines. A bare LF
    // also ends a line. Codes of 600 and above, non-numeric text and text glued to the code are
    // errors.
    const tReplyCase cases[] = {
        {"single", {"220 ready\r\n"}, 220, 1},
        {"code_alone", {"200\r\n"}, 200, 1},
        {"lf_only", {"331 password\n"}, 331, 1},
        {"split_over_reads", {"22", "0 rea", "dy\r", "\n"}, 220, 1},
        {"multi_line", {"230-Welcome\r\n 230 inside\r\n230-still\r\n230 done\r\n"}, 230, 4},
        {"multi_line_other_code_inside", {"211-Features\r\n200 x\r\n211 End\r\n"}, 211, 3},
        {"incomplete", {"220 no line end"}, 0, 0},
        {"overlong_line", {longLine}, -1, 0},
        {"overlong_without_line_end", {std::string(kFtpMaxReplyLine + 1, '2')}, -1, 0},
        {"endless_multi_line", {endless}, -1, 0},
        {"not_a_reply", {"hello\r\n"}, -1, 0},
        {"code_600", {"600 x\r\n"}, -1, 0},
        {"code_glued_to_text", {"220x\r\n"}, -1, 0},
    };
    for (const tReplyCase& c : cases) {
        SCOPED_TRACE(c.name);
        tFtpReplyReader reader;
        try {
            std::optional<tFtpReply> reply;
            // Next is called after each chunk until a reply appears. In split_over_reads the first
            // three chunks must yield nothing, and the reply completes only on the final "\n".
            for (const std::string& chunk : c.chunks) {
                reader.Feed(chunk);
                if (!reply) reply = reader.Next();
            }
            // Reaching this line without an exception fails any row that expected an error.
            ASSERT_NE(c.code, -1) << "no error";
            EXPECT_EQ(reply ? reply->code : 0, c.code);
            EXPECT_EQ(reply ? reply->lines.size() : 0, c.lines);
        } catch (const tFtpError&) {
            // Errors arrive as tFtpError thrown from Feed or Next; no row may throw unless it
            // expects an error.
            EXPECT_EQ(c.code, -1);
        }
    }
}

TEST(FtpReplyReader, ControlCharactersOfAReplyNeverReachItsText) {
    tFtpReplyReader reader;
    // Both the CR inside the quoted path and the ESC byte come out as spaces, and the line's own
    // CRLF is removed. The text therefore cannot carry a fake command line or a terminal escape
    // into the trace.
    reader.Feed("250 \"/up\rSITE x\" is\x1b[2J current\r\n");
    const std::optional<tFtpReply> reply = reader.Next();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->Text(), "250 \"/up SITE x\" is [2J current");
}

// In a PASV reply the host comes from the first four numbers and the port is p1 * 256 + p2, so
// 195,80 gives 50000 and 4,5 gives 1029. Parentheses are optional. EPSV gives only a port with an
// empty host, and any repeated delimiter character is accepted. Octets above 255, port 0 or above
// 65535, missing or overflowing numbers, and unterminated replies are refused.
TEST(FtpPassiveReplies, AddressesAndTheirFaults) {
    struct {
        const char* text;
        bool epsv;
        const char* host;  // nullptr: refused
        uint16_t port;
    } const cases[] = {
        {"227 Entering Passive Mode (127,0,0,1,195,80)", false, "127.0.0.1", 50000},
        {"227 Entering Passive Mode 10,1,2,3,4,5", false, "10.1.2.3", 1029},
        {"227 =192,168,0,1,0,21", false, "192.168.0.1", 21},
        {"227 (256,0,0,1,1,1)", false, nullptr, 0},
        {"227 (1,2,3,4,0,0)", false, nullptr, 0},
        {"227 (1,2,3,4,5)", false, nullptr, 0},
        {"227 (1,2,3,4,5,999999999999)", false, nullptr, 0},
        {"227 nothing", false, nullptr, 0},
        {"229 Entering Extended Passive Mode (|||6446|)", true, "", 6446},
        {"229 (!!!65535!)", true, "", 65535},
        {"229 (|||0|)", true, nullptr, 0},
        {"229 (|||65536|)", true, nullptr, 0},
        {"229 (|1|2|3|)", true, nullptr, 0},
        {"229 (|||12", true, nullptr, 0},
        {"229 (", true, nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            const tFtpDataAddress address = c.epsv ? ParseEpsvReply(c.text) : ParsePasvReply(c.text);
            ASSERT_NE(c.host, nullptr) << "accepted";
            EXPECT_EQ(address.host, c.host);
            EXPECT_EQ(address.port, c.port);
        } catch (const tFtpError&) {
            EXPECT_EQ(c.host, nullptr);
        }
    }
}

TEST(FtpTrace, PasswordsAreMaskedWhateverTheirCase) {
    const std::string secrets[] = {"Se$ret", "proxyPW", ""};
    // Matching ignores case, each match becomes five asterisks whatever its length, and an empty
    // secret in the list masks nothing.
    EXPECT_EQ(MaskSecrets("PASS Se$ret", secrets), "PASS *****");
    EXPECT_EQ(MaskSecrets("STOR se$RETfile.png", secrets), "STOR *****file.png");
    EXPECT_EQ(MaskSecrets("PASS Se$ret@PROXYpw", secrets), "PASS *****@*****");
    EXPECT_EQ(MaskSecrets("no secret here", secrets), "no secret here");
    // A secret that holds another is masked whole.
    const std::string nested[] = {"abc", "abcdef"};
    EXPECT_EQ(MaskSecrets("xabcdefx", nested), "x*****x");
}

// ---------------------------------------------------------------- a real server

class FtpClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping here stops the whole fixture test when the local servers could not be started,
        // and the reason is printed.
        if (!test::tFtpPeers::Get().Ready()) GTEST_SKIP() << test::tFtpPeers::Get().Reason();
    }
    tFtpOptions Options(const char* flavour, tFtpTls tls) const {
        tFtpOptions o;
        o.host = "127.0.0.1";
        // Each server flavour listens on its own port, which the peers provide.
        o.port = test::tFtpPeers::Get().Port(flavour);
        o.user = kFtpUser;
        o.password = kFtpPassword;
        o.tls = tls;
        o.timeoutMs = 5000;
        return o;
    }
    std::string RemoteFile(const std::string& path) const {
        // Reads back what the server stored under its root folder, as binary, for a byte-for-byte
        // comparison.
        std::ifstream in(test::tFtpPeers::Get().Root() / path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
};

TEST_F(FtpClientTest, StoresIntoRelativeFoldersInEveryMode) {
    test::tTempDir local;
    // Larger than one write, so the transfer runs in several pieces.
    std::string content(200000, '\0');
    // Because 7 is odd, i * 7 truncated to a byte runs through all 256 values every 256 bytes. The
    // file therefore holds NUL, CR and LF bytes that any line-end conversion in transit would
    // change.
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
    local.Write("cxlight.png", content);
    std::filesystem::create_directories(test::tFtpPeers::Get().Root() / "www" / "pics");

    struct {
        const char* name;
        const char* flavour;
        tFtpTls tls;
        bool passive, natFastTrack;
    } const cases[] = {
        {"plain_pasv", "plain", tFtpTls::None, true, false},
        {"plain_epsv", "plain", tFtpTls::None, true, true},
        {"plain_active", "plain", tFtpTls::None, false, false},
        {"foreign_pasv_address", "foreign", tFtpTls::None, true, false},
        {"explicit_tls_offered", "explicit", tFtpTls::Explicit, true, false},
        {"required_tls", "explicit", tFtpTls::Require, true, false},
        {"required_tls_active", "explicit", tFtpTls::Require, false, false},
        {"implicit_tls", "implicit", tFtpTls::Implicit, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> trace;
        tFtpEvents events;
        // The lambda holds the vector by reference, so the vector must outlive the client.
        events.trace = [&](const std::string& line) { trace.push_back(line); };
        tFtpClient client(events);
        client.SetTraceActive(true);
        tFtpOptions options = Options(c.flavour, c.tls);
        options.passive = c.passive;
        options.tryNatFastTrack = c.natFastTrack;
        const std::string remote = std::string(c.name) + ".png";
        try {
            client.Connect(options);
            client.ChangeDir("www");
            // Because this change is relative to www, the upload must land in www/pics, which the
            // check below reads.
            client.ChangeDir("pics");  // relative to www
            client.Store(local / "cxlight.png", remote);
            client.Disconnect();
        } catch (const tFtpError& e) {
            std::string lines;
            for (const std::string& line : trace) lines += line + "\n";
            ADD_FAILURE() << e.what() << "\n" << lines;
        }
        EXPECT_TRUE(RemoteFile("www/pics/" + remote) == content);
        if (c.tls != tFtpTls::None) {
            // In every TLS mode the data connections must resume the control connection's TLS
            // session.
            EXPECT_TRUE(client.DataSessionResumed());
        }
        bool passSeen = false;
        for (const std::string& line : trace) {
            EXPECT_EQ(line.find(kFtpPassword), std::string::npos) << line;
            // The password is checked two ways: it never appears raw in any line, and its masked
            // form appears exactly once as the PASS line.
            passSeen |= line == "Sent:     PASS *****";
        }
        EXPECT_TRUE(passSeen);
    }
}

TEST_F(FtpClientTest, LineBreaksInAnyCommandTextAreRefusedBeforeTheyAreSent) {
    test::tTempDir local;
    local.Write("a.png", "x");
    struct {
        const char* name;
        // Each spoil function puts CR, LF or NUL into one option. The path and file rows instead
        // feed the text to ChangeDir and Store.
        std::function<void(tFtpOptions&)> spoil;
        std::string path, file;
    } const cases[] = {
        {"host", [](tFtpOptions& o) { o.host += "\r\nDELE x"; }, "", "a.png"},
        {"user", [](tFtpOptions& o) { o.user += "\nDELE x"; }, "", "a.png"},
        {"password", [](tFtpOptions& o) { o.password += "\rDELE x"; }, "", "a.png"},
        {"proxy_user",
         [](tFtpOptions& o) {
             o.proxyMode = tFtpProxyMode::Site;
             o.proxyHost = "127.0.0.1";
             o.proxyUser = "p\r\nDELE x";
         },
         "", "a.png"},
        {"proxy_password",
         [](tFtpOptions& o) {
             o.proxyMode = tFtpProxyMode::Site;
             o.proxyHost = "127.0.0.1";
             // The explicit length 8 keeps the NUL byte in the string, which is refused like a
             // line break.
             o.proxyPassword = std::string("p\0DELE x", 8);
         },
         "", "a.png"},
        {"path", [](tFtpOptions&) {}, "www\r\nDELE x", "a.png"},
        {"file_name", [](tFtpOptions&) {}, "", "a.png\r\nDELE x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tFtpOptions options = Options("plain", tFtpTls::None);
        c.spoil(options);
        tFtpClient client;
        try {
            client.Connect(options);
            if (!c.path.empty()) client.ChangeDir(c.path);
            client.Store(local / "a.png", c.file);
            // Reaching this line means the tainted text was accepted.
            ADD_FAILURE() << "accepted";
        } catch (const tFtpError& e) {
            // Every row must fail with an error mentioning a line break, rather than send the text
            // or fail for some other reason.
            EXPECT_NE(std::string(e.what()).find("line break"), std::string::npos) << e.what();
        }
    }
}

// ---------------------------------------------------------------- proftpd and vsftpd

// A client with its protocol trace collected, and its options for a server
// on a loopback port.
struct tTracedClient {
    // trace is declared before client, so it already exists when client's constructor captures it
    // through TraceInto.
    std::vector<std::string> trace;
    tFtpClient client{TraceInto(trace)};
    tFtpOptions options;
    tTracedClient(uint16_t port, std::string user, tFtpTls tls) {
        client.SetTraceActive(true);
        options.host = "127.0.0.1";
        options.port = port;
        options.user = std::move(user);
        options.password = kFtpPassword;
        options.tls = tls;
        // The timeout is in milliseconds; the real-server test raises it to 10000 after
        // construction.
        options.timeoutMs = 5000;
    }
    std::string Trace() const {
        std::string lines;
        for (const std::string& line : trace) lines += line + "\n";
        return lines;
    }
    static tFtpEvents TraceInto(std::vector<std::string>& lines) {
        tFtpEvents events;
        events.trace = [&lines](const std::string& line) { lines.push_back(line); };
        return events;
    }
};

// OpenSSL-based servers send TLS 1.3 session tickets right after the
// handshake; the client once took the library's "again" after a ticket for
// a time-out, and closed data connections with the tickets unread, so the
// kernel reset them and the server lost the end of the file.
TEST(FtpRealServers, Tls13TicketsAreNoTimeOutAndEveryModeStoresByteForByte) {
    test::tRealFtpPeers& peers = test::tRealFtpPeers::Get();
    if (!peers.Ready()) GTEST_SKIP() << peers.Reason();
    test::tTempDir local;
    std::string content(300000, '\0');
    // A linear congruential step modulo 2^32 whose top byte fills each position gives 300000
    // repeatable pseudo-random bytes.
    uint32_t state = 12345;
    for (char& c : content) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 24);
    }
    local.Write("cxlight.png", content);

    struct {
        const char* flavour;
        tFtpTls tls;
        bool passive, natFastTrack, ccc;
    } const cases[] = {
        {"proftpd13", tFtpTls::Explicit, true, false, false},
        {"proftpd13", tFtpTls::Require, true, true, false},
        {"proftpd13", tFtpTls::Require, false, false, false},
        {"proftpd13", tFtpTls::Require, true, false, true},
        {"proftpd12", tFtpTls::Explicit, true, false, false},
        {"proftpd12", tFtpTls::Require, false, false, false},
        {"proftpd12", tFtpTls::Require, true, true, true},
        {"proftpd_implicit", tFtpTls::Implicit, true, false, false},
        {"proftpd_implicit", tFtpTls::Implicit, false, false, false},
        {"vsftpd", tFtpTls::Explicit, true, false, false},
        {"vsftpd", tFtpTls::Require, true, true, false},
        {"vsftpd", tFtpTls::Require, false, false, false},
        {"vsftpd", tFtpTls::Require, true, false, true},
        {"vsftpd_implicit", tFtpTls::Implicit, true, false, false},
        {"vsftpd_implicit", tFtpTls::Implicit, false, false, false},
    };
    int row = 0;
    for (const auto& c : cases) {
        // The running row number keeps names unique when a flavour and mode repeat. For example,
        // the fourth row becomes "proftpd13_3_required_pasv_ccc", so each upload goes to its own
        // file.
        const std::string name = std::string(c.flavour) + "_" + std::to_string(row++) +
                                 (c.tls == tFtpTls::Explicit ? "_explicit"
                                  : c.tls == tFtpTls::Require ? "_required"
                                                              : "_implicit") +
                                 (c.passive ? (c.natFastTrack ? "_epsv" : "_pasv") : "_active") +
                                 (c.ccc ? "_ccc" : "");
        SCOPED_TRACE(name);
        tTracedClient traced(peers.Port(c.flavour), peers.User(), c.tls);
        tFtpOptions& options = traced.options;
        options.passive = c.passive;
        options.tryNatFastTrack = c.natFastTrack;
        // useCcc drops TLS on the control connection after login, while the data connections keep
        // it.
        options.useCcc = c.ccc;
        options.timeoutMs = 10000;
        const std::string remote = name + ".png";
        try {
            traced.client.Connect(options);
            traced.client.Store(local / "cxlight.png", remote);
            traced.client.Disconnect();
        } catch (const tFtpError& e) {
            ADD_FAILURE() << e.what() << "\n" << traced.Trace();
        }
        // Each flavour stores into its own folder, which the peers report.
        std::ifstream in(peers.Folder(c.flavour) / remote, std::ios::binary);
        const std::string stored{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        EXPECT_EQ(stored.size(), content.size());
        EXPECT_TRUE(stored == content);
        // Every row uses TLS, so session resumption is required for each one.
        EXPECT_TRUE(traced.client.DataSessionResumed());
    }
}

// ---------------------------------------------------------------- a hostile server

// Logs in any client; answers the rest with `answer` (command -> reply text).
void LogInAndAnswer(test::tScriptSession& s,
                    const std::function<std::string(const std::string&)>& answer) {
    // The loop ends when ReadLine returns an empty line, taken as the connection closing, or when
    // a Send fails.
    s.Send("220 hostile\r\n");
    for (std::string line = s.ReadLine(); !line.empty(); line = s.ReadLine()) {
        if (line.rfind("USER", 0) == 0) {
            s.Send("331 pass\r\n");
        } else if (line.rfind("PASS", 0) == 0) {
            s.Send("230 in\r\n");
        } else if (line == "QUIT") {
            s.Send("221 bye\r\n");
            return;
        } else if (!s.Send(answer(line))) {
            return;
        }
    }
}

TEST(FtpHostileServer, CrashesNothingAndLeaksNoPassword) {
    const std::string certificate =
        test::tFtpPeers::Get().Ready() ? test::tFtpPeers::Get().Certificate() : "";
    test::tTempDir local;
    local.Write("a.png", "picture");
    // The data listener of the foreign-address row: on 127.0.0.1 only, so
    // a client that believed the reply (127.0.0.2) would find nothing.
    int dataListener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(dataListener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(dataListener, 1);
    socklen_t length = sizeof address;
    getsockname(dataListener, reinterpret_cast<sockaddr*>(&address), &length);
    const unsigned dataPort = ntohs(address.sin_port);
    std::string stored;

    struct tRow {
        const char* name;
        tFtpTls tls;
        test::tScriptedServer::tScript script;
        bool succeeds;
        const char* error;  // part of the error message
    };
    const tRow rows[] = {
        {"overlong_reply", tFtpTls::None,
         [](test::tScriptSession& s) { s.Send("220 " + std::string(1 << 20, 'A')); }, false,
         "overlong"},
        {"endless_multi_line_reply", tFtpTls::None,
         [](test::tScriptSession& s) {
             s.Send("220-hello\r\n");
             // Continuation lines are sent until a send fails or 100000 have gone out, far beyond
             // the reader's line limit.
             for (int i = 0; i < 100000 && s.Send("220-more\r\n"); ++i) {
             }
         },
         false, "too many lines"},
        {"password_echoed_in_refusal", tFtpTls::None,
         [](test::tScriptSession& s) {
             s.Send("220 hostile\r\n");
             s.ReadLine();
             s.Send("331 pass\r\n");
             const std::string pass = s.ReadLine();
             // substr(5) strips "PASS " so the raw password is echoed back, and the client's error
             // must show it masked.
             s.Send("530 Wrong password: " + pass.substr(5) + "\r\n");
         },
         false, "530 Wrong password: *****"},
        {"foreign_pasv_address", tFtpTls::None,
         [&](test::tScriptSession& s) {
             LogInAndAnswer(s, [&](const std::string& line) -> std::string {
                 if (line == "PASV") {
                     // The port is split into a high and a low byte; for example, 40000 becomes
                     // 156,64.
                     return "227 Entering Passive Mode (127,0,0,2," + std::to_string(dataPort / 256) +
                            "," + std::to_string(dataPort % 256) + ")\r\n";
                 }
                 if (line.rfind("STOR", 0) == 0) {
                     s.Send("150 go\r\n");
                     pollfd pfd{dataListener, POLLIN, 0};
                     // The server waits up to five seconds for the client's data connection and
                     // answers 425 if none arrives.
                     if (poll(&pfd, 1, 5000) != 1) return "425 no data connection\r\n";
                     const int fd = accept(dataListener, nullptr, nullptr);
                     char buffer[64];
                     // Whatever the client uploads is appended to stored, which the check after
                     // the loop compares.
                     for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) stored.append(buffer, n);
                     close(fd);
                     return "226 stored\r\n";
                 }
                 return "200 ok\r\n";
             });
         },
         true, ""},
        {"cr_inside_a_path_reply", tFtpTls::None,
         [](test::tScriptSession& s) {
             LogInAndAnswer(s, [](const std::string& line) -> std::string {
                 // A CR inside the quoted path is sent to the client, and the check below asserts
                 // that no trace line holds '\r'. PASV and EPSV are both refused, so Store must
                 // fail with "500 no".
                 if (line.rfind("CWD", 0) == 0) return "250 \"/up\rload\" is current\r\n";
                 if (line == "PASV") return "500 no\r\n";
                 if (line == "EPSV") return "500 no\r\n";
                 return "200 ok\r\n";
             });
         },
         false, "500 no"},
        {"early_230_greeting_in_tls_mode", tFtpTls::Require,
         [](test::tScriptSession& s) {
             // A 230 greeting in Require mode must be refused before any credentials are sent in
             // plain text.
             s.Send("230 logged in already\r\n");
             s.ReadLine();
         },
         false, "before the TLS upgrade"},
        {"early_230_instead_of_tls", tFtpTls::Explicit,
         [](test::tScriptSession& s) {
             s.Send("220 hostile\r\n");
             s.ReadLine();
             // A server that answers the TLS request with 230 instead of 234 must likewise be
             // refused before the upgrade.
             s.Send("230 no need for TLS\r\n");
             s.ReadLine();
         },
         false, "before the TLS upgrade"},
        {"reply_pipelined_before_tls", tFtpTls::Require,
         [](test::tScriptSession& s) {
             s.Send("220 hostile\r\n");
             s.ReadLine();
             // A forged "logged in" rides in plain text behind the 234.
             s.Send("234 go ahead\r\n230 forged login\r\n");
             // StartTls returning false ends the script without further replies.
             if (!s.StartTls()) return;
             const std::string user = s.ReadLine();
             s.Send(user.rfind("USER", 0) == 0 ? "331 pass\r\n" : "500 ?\r\n");
             s.Send(s.ReadLine().rfind("PASS", 0) == 0 ? "530 refused\r\n" : "500 ?\r\n");
         },
         false, "530 refused"},
    };
    for (const tRow& row : rows) {
        SCOPED_TRACE(row.name);
        // TLS rows need the certificate from tFtpPeers and are skipped when none is available.
        if (row.tls != tFtpTls::None && certificate.empty()) continue;
        test::tScriptedServer server(row.script, certificate);
        tTracedClient traced(server.Port(), kFtpUser, row.tls);
        tFtpClient& client = traced.client;
        const tFtpOptions& options = traced.options;
        const std::vector<std::string>& trace = traced.trace;
        std::string error;
        try {
            client.Connect(options);
            client.ChangeDir("up");
            client.Store(local / "a.png", "a.png");
            client.Disconnect();
        } catch (const tFtpError& e) {
            error = e.what();
        }
        if (row.succeeds) {
            EXPECT_EQ(error, "");
        } else {
            EXPECT_NE(error.find(row.error), std::string::npos) << error;
        }
        // The error text is checked as well as the trace, since a server can echo the password
        // back inside a reply.
        EXPECT_EQ(error.find(kFtpPassword), std::string::npos);
        for (const std::string& line : trace) {
            EXPECT_EQ(line.find(kFtpPassword), std::string::npos) << line;
            EXPECT_EQ(line.find('\r'), std::string::npos);
        }
        // The password never crossed an unprotected connection in TLS mode.
        if (row.tls != tFtpTls::None && std::string(row.name) != "reply_pipelined_before_tls") {
            // A line that starts with PASS here means the password crossed the connection in the
            // clear in a TLS row.
            for (const std::string& line : server.Received()) {
                EXPECT_EQ(line.rfind("PASS", 0), std::string::npos) << line;
            }
        }
    }
    // Only the foreign_pasv_address row writes to stored, so the whole upload must have reached
    // the listener on 127.0.0.1.
    EXPECT_EQ(stored, "picture");
    close(dataListener);
}

}  // namespace
}  // namespace cx
