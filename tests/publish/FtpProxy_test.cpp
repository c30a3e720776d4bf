#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "monitor/publish/FtpClient.h"
#include "publish/ftp/Peers.h"
#include "publish/ftp/ScriptedServer.h"
#include "support/Loopback.h"

namespace cx {
namespace {

TEST(FtpProxyLogin, EachModeSendsItsCommands) {
    test::tScriptedServer proxy([](test::tScriptSession& s) {
        s.Send("220 proxy\r\n");
        // Reads until ReadLine gives an empty string and picks the reply by the first four
        // characters, so "SITE target.example:2121" gets "220 target ready" and anything unlisted,
        // such as TYPE, gets "200 ok".
        for (std::string line = s.ReadLine(); !line.empty(); line = s.ReadLine()) {
            const std::string verb = line.substr(0, 4);
            const char* reply = verb == "USER"   ? "331 pass\r\n"
                                : verb == "PASS" ? "230 in\r\n"
                                : verb == "QUIT" ? "221 bye\r\n"
                                : verb == "SITE" || verb == "OPEN" ? "220 target ready\r\n"
                                                                   : "200 ok\r\n";
            s.Send(reply);
            // Ends this session once QUIT is answered, so the client's Disconnect completes before
            // the next case connects.
            if (verb == "QUIT") return;
        }
    });
    const struct {
        tFtpProxyMode mode;
        std::vector<std::string> lines;
    } cases[] = {
        {tFtpProxyMode::UserSite, {"USER up@target.example:2121", "PASS Pw"}},
        {tFtpProxyMode::Site,
         {"USER proxyman", "PASS PPw", "SITE target.example:2121", "USER up", "PASS Pw"}},
        {tFtpProxyMode::Open,
         {"USER proxyman", "PASS PPw", "OPEN target.example:2121", "USER up", "PASS Pw"}},
        {tFtpProxyMode::UserPass, {"USER up@proxyman@target.example:2121", "PASS Pw@PPw"}},
        {tFtpProxyMode::Transparent,
         {"USER proxyman", "PASS PPw", "USER up@target.example:2121", "PASS Pw"}},
    };
    size_t seen = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        tFtpOptions o;
        o.host = "target.example";  // reached by the proxy only, never resolved here
        o.port = 2121;
        o.user = "up";
        o.password = "Pw";
        o.proxyMode = c.mode;
        o.proxyHost = "127.0.0.1";
        o.proxyPort = proxy.Port();
        o.proxyUser = "proxyman";
        o.proxyPassword = "PPw";
        o.timeoutMs = 5000;
        std::vector<std::string> trace;
        tFtpEvents events;
        events.trace = [&](const std::string& line) { trace.push_back(line); };
        tFtpClient client(events);
        client.SetTraceActive(true);
        // A tFtpError is recorded as a failure instead of escaping, so the remaining modes still
        // run.
        try {
            client.Connect(o);
            client.Disconnect();
        } catch (const tFtpError& e) {
            ADD_FAILURE() << e.what();
        }
        // Received holds every line the one proxy has seen across all cases, so the lines of
        // earlier cases are dropped: after UserSite's four lines, seen is 4 and the Site case
        // starts at its own USER.
        std::vector<std::string> received = proxy.Received();
        received.erase(received.begin(), received.begin() + static_cast<long>(seen));
        seen += received.size();
        std::vector<std::string> expected = c.lines;
        expected.insert(expected.end(), {"TYPE I", "QUIT"});
        EXPECT_EQ(received, expected);
        for (const std::string& line : trace) {
            // "Pw" is also a substring of "PPw", so this single search covers both the target and
            // the proxy password.
            EXPECT_EQ(line.find("Pw"), std::string::npos) << line;  // both passwords masked
        }
    }
}

// Debian's ftp-proxy in front of the plain pyftpdlib server, logging in as
// user@host:port; started once for this program.
class FtpThroughProxy : public ::testing::Test {
protected:
    // On any missing prerequisite this returns with s_reason set and s_peer null, and SetUp then
    // skips each test with that reason.
    static void SetUpTestSuite() {
        if (access("/usr/sbin/ftp-proxy", X_OK) != 0) {
            s_reason = "ftp-proxy is missing";
            return;
        }
        if (!test::tFtpPeers::Get().Ready()) {
            s_reason = test::tFtpPeers::Get().Reason();
            return;
        }
        s_peer = new tPeer();
        if (!s_peer->ok) {
            s_reason = "ftp-proxy does not listen";
            delete s_peer;
            s_peer = nullptr;
        }
    }
    static void TearDownTestSuite() {
        delete s_peer;
        s_peer = nullptr;
    }
    void SetUp() override {
        if (s_peer == nullptr) GTEST_SKIP() << s_reason;
    }
    struct tPeer {
        test::tTempDir dir;
        test::tPeerProcess process;
        // The port is initialised before the constructor body runs, so it is already set when it
        // is written into the configuration.
        const int port = test::FreePort();
        bool ok = false;
        tPeer() {
            dir.Write("ftp-proxy.conf", "[-Global-]\nServerType standalone\nListen 127.0.0.1\nPort " +
                                            std::to_string(port) +
                                            "\nAllowMagicUser yes\nDestinationAddress 127.0.0.1\n"
                                            "DestinationTransferMode passive\nLogDestination " +
                                            (dir / "proxy.log").string() + "\nPidFile " +
                                            (dir / "proxy.pid").string() + "\n");
            // If the process cannot start, ok stays false and SetUpTestSuite deletes the peer.
            if (!process.Start({"/usr/sbin/ftp-proxy", "-d", "-n", "-f",
                                (dir / "ftp-proxy.conf").string()},
                               nullptr)) {
                return;
            }
            // The peer counts as ready only once something accepts connections on the chosen port.
            ok = process.WaitUntilListening(port);
        }
    };
    static inline tPeer* s_peer = nullptr;
    static inline std::string s_reason;
};

TEST_F(FtpThroughProxy, UserAtSiteLoginStoresThroughTheProxy) {
    test::tTempDir local;
    local.Write("cxwide.png", "through the proxy");
    tFtpOptions o;
    o.host = "127.0.0.1";
    o.port = test::tFtpPeers::Get().Port("plain");
    o.user = test::kFtpUser;
    o.password = test::kFtpPassword;
    // In UserSite mode the target goes into the USER line as user@host:port, so no proxy user or
    // password is set here.
    o.proxyMode = tFtpProxyMode::UserSite;
    o.proxyHost = "127.0.0.1";
    o.proxyPort = s_peer->port;
    o.timeoutMs = 5000;
    tFtpClient client;
    try {
        client.Connect(o);
        client.Store(local / "cxwide.png", "proxied.png");
        client.Disconnect();
    } catch (const tFtpError& e) {
        ADD_FAILURE() << e.what();
    }
    // Reads the stored file from the peer's root to confirm the bytes reached the server behind
    // the proxy.
    std::ifstream in(test::tFtpPeers::Get().Root() / "proxied.png", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "through the proxy");
}

}  // namespace
}  // namespace cx
