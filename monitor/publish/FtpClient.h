#pragma once
// The monitor's FTP client for picture uploads: passive (PASV, EPSV) or
// active data connections, explicit, implicit and required TLS with private
// data connections that resume the control connection's TLS session, a clear
// command channel after login when asked, binary stores, relative directory
// changes and the five FTP proxy login modes. Every wait has the time-out of
// the settings (15 s in the monitor). The server's replies are outside input
// (see FtpReply.h); every text that goes into a command is checked for line
// breaks before anything is sent.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "monitor/publish/FtpReply.h"
#include "monitor/publish/TlsClient.h"

namespace cx {

enum class tFtpTls {
    None,      // plain text only
    Explicit,  // AUTH TLS when the server offers it, else plain text
    Implicit,  // TLS from the first byte (mostly port 990)
    Require,   // AUTH TLS, and no login without it
};

// How the login passes an FTP proxy (the control connection goes to the proxy):
//   UserSite     USER user@host[:port], PASS password
//   Site         USER/PASS of the proxy, SITE host[:port], USER user, PASS password
//   Open         USER/PASS of the proxy, OPEN host[:port], USER user, PASS password
//   UserPass     USER user@proxyuser@host[:port], PASS password@proxypassword
//   Transparent  USER/PASS of the proxy, then USER user@host[:port], PASS password
// The port is added only when it is not 21.
enum class tFtpProxyMode { None, UserSite, Site, Open, UserPass, Transparent };

struct tFtpOptions {
    std::string host;
    uint16_t port = 21;
    std::string user, password;
    bool passive = true;
    // The data connection always goes to the control connection's host: a
    // passive reply naming another address is outside input that could send
    // the upload anywhere. The setting is kept for the trace and the settings.
    bool passiveUseControlHost = true;
    // EPSV (after "EPSV ALL") instead of PASV, which passes address-rewriting
    // routers untouched.
    bool tryNatFastTrack = false;
    tFtpTls tls = tFtpTls::None;
    bool useCcc = false;  // clear command channel after login (with TLS only)
    // The SHA-256 fingerprint of the server certificate seen at an earlier
    // TLS login ("AB:CD:..."; case and colons do not matter), or empty. A
    // server that shows another certificate is refused before the login,
    // and so is one that refuses TLS in explicit mode although it has
    // spoken TLS before: its password never leaves in plain text unasked.
    std::string certFingerprint;
    tFtpProxyMode proxyMode = tFtpProxyMode::None;
    std::string proxyHost, proxyUser, proxyPassword;
    uint16_t proxyPort = 0;
    int timeoutMs = 15000;
};

// What the client reports while it works; every callback may be empty and
// is called on the thread that runs the client.
struct tFtpEvents {
    // One line of the protocol trace, "Sent:     ..." or "Received: ...",
    // passwords already masked. Called only while the trace is active.
    std::function<void(const std::string&)> trace;
    std::function<void(uint64_t total)> workBegin;
    // The bytes sent so far; returning false aborts the transfer.
    std::function<bool(uint64_t done)> work;
    std::function<void()> workEnd;
    // Explicit TLS was refused: the login goes on in plain text, password
    // included. Called before the user name is sent.
    std::function<void()> plainTextLogin;
};

// The server's certificate is not the one seen before (or TLS is refused
// where it was spoken before): the upload must not try again.
class tFtpCertificateRefused : public tFtpError {
public:
    using tFtpError::tFtpError;
};

// A fingerprint in one form: upper-case hex digits in pairs joined by ':'.
// Empty when `text` holds no 32 bytes in hex.
std::string NormalisedFingerprint(std::string_view text);

class tFtpClient {
public:
    explicit tFtpClient(tFtpEvents events = {});
    ~tFtpClient();
    tFtpClient(const tFtpClient&) = delete;
    tFtpClient& operator=(const tFtpClient&) = delete;

    // Connects and logs in with `options`: TLS as asked, protection of the
    // data connections, CCC, binary type. Throws tFtpError (the connection is
    // then closed).
    void Connect(const tFtpOptions& options);
    bool Connected() const { return m_control != nullptr && m_control->Open(); }
    // CWD `path`, taken by the server relative to the current directory
    // unless it starts with '/'. Throws tFtpError.
    void ChangeDir(const std::string& path);
    // Stores the local file under `remoteName` (STOR, binary, replacing).
    // Throws tFtpError.
    void Store(const std::filesystem::path& localFile, const std::string& remoteName);
    // QUIT and close; never throws. Nothing when not connected.
    void Disconnect();

    // Cuts the control and data connections from any thread, so that the
    // client's thread returns from its wait at once with an error. Later
    // calls fail until the next Connect.
    void Abort();

    // Switches the protocol trace on or off (any thread).
    void SetTraceActive(bool active) { m_traceActive = active; }
    // Whether the last data connection resumed the control's TLS session.
    bool DataSessionResumed() const { return m_dataResumed; }
    // The SHA-256 fingerprint of the certificate the server showed at the
    // last Connect ("AB:CD:..."); empty without TLS.
    const std::string& ServerFingerprint() const { return m_serverFingerprint; }

private:
    void Send(const std::string& command, std::string_view traceText = {});
    tFtpReply ReadReply();
    tFtpReply Command(const std::string& command, std::string_view traceText = {});
    void ExpectCode(const tFtpReply& reply, std::initializer_list<int> codes) const;
    void UpgradeToTls();
    void CheckCertificate();
    void Login();
    void LoginAs(const std::string& user, const std::string& password, bool mayBeLoggedIn);
    std::unique_ptr<tNetConnection> OpenDataConnection(const std::string& command);
    void Trace(const char* prefix, std::string_view text);
    std::string Masked(std::string_view text) const;
    tFtpError ReplyError(const tFtpReply& reply) const;
    void CloseControl();
    std::string TargetHost() const;

    tFtpEvents m_events;
    tFtpOptions m_options;
    std::unique_ptr<tNetConnection> m_control;
    tFtpReplyReader m_reader;
    tTlsSessionData m_tlsSession;
    std::string m_serverFingerprint;
    bool m_protectData = false;
    bool m_epsvAll = false;
    bool m_dataResumed = false;
    std::atomic<bool> m_traceActive{false};
    std::atomic<bool> m_aborted{false};
    std::mutex m_connectionsLock;  // guards the two pointers against Abort()
    tNetConnection* m_data = nullptr;
};

}  // namespace cx
