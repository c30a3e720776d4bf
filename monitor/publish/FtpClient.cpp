/*
 * Implements an FTP client with one control connection and one data connection per transfer, both
 * tNetConnection objects. Connect resets the per-connection state, then optionally goes through a
 * proxy and does implicit or explicit TLS with SHA-256 certificate pinning, logs in by proxy mode,
 * and protects data with PBSZ and PROT P. Store opens a passive or active data connection, streams
 * the file and reads the final reply. Abort may be called from another thread: m_connectionsLock
 * guards m_control, m_data and m_aborted. Replies come from m_reader, fed from control reads, and
 * both passwords are masked in traces and error texts.
 */
#include "monitor/publish/FtpClient.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>
#include <vector>

namespace cx {

namespace {

constexpr size_t kReadChunk = 4096;
constexpr size_t kStoreChunk = 64 * 1024;

// Any 2xx reply counts as success.
bool Positive(const tFtpReply& reply) {
    return reply.code >= 200 && reply.code < 300;
}

// Closes a listening socket however the active-mode set-up ends.
struct tSocketGuard {
    int fd = -1;
    ~tSocketGuard() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

// Used for certificate pinning. Colons and blanks are dropped, and any other non-hex character
// gives an empty result. Exactly 64 hex digits (a SHA-256 digest) are needed, and they come back
// as uppercase pairs joined by colons, so "ab cd …" becomes "AB:CD:…". An empty result means no
// known fingerprint.
std::string NormalisedFingerprint(std::string_view text) {
    std::string digits;
    for (const char c : text) {
        if (c == ':' || c == ' ' || c == '\t') continue;
        if (!std::isxdigit(static_cast<unsigned char>(c))) return {};
        digits += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    if (digits.size() != 64) return {};
    std::string pairs;
    for (size_t i = 0; i < digits.size(); i += 2) {
        if (i > 0) pairs += ':';
        pairs += digits.substr(i, 2);
    }
    return pairs;
}

tFtpClient::tFtpClient(tFtpEvents events) : m_events(std::move(events)) {}

tFtpClient::~tFtpClient() {
    CloseControl();
}

void tFtpClient::Trace(const char* prefix, std::string_view text) {
    if (!m_traceActive || !m_events.trace) return;
    // Control characters of a hostile reply would break the log's lines.
    std::string line = prefix + Masked(text);
    for (char& c : line) {
        // CR, LF, other control characters and DEL become spaces, so one traced line stays one log
        // line.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    }
    m_events.trace(line);
}

std::string tFtpClient::Masked(std::string_view text) const {
    // Both the login and the proxy password are masked, since either can appear in a command or in
    // a server's echo.
    const std::string secrets[] = {m_options.password, m_options.proxyPassword};
    return MaskSecrets(text, secrets);
}

tFtpError tFtpClient::ReplyError(const tFtpReply& reply) const {
    // A server may echo what it was sent; the message goes to the status
    // line and the event log, so the passwords are masked there too.
    return tFtpError(Masked(reply.Text()));
}

void tFtpClient::Send(const std::string& command, std::string_view traceText) {
    // The command text is checked before it is traced or sent, so a rejected command never reaches
    // the log or the wire. A caller's traceText replaces the command in the trace only; masking
    // still applies.
    CheckCommandText("command", command);
    Trace("Sent:     ", traceText.empty() ? std::string_view(command) : traceText);
    m_control->WriteAll(command + "\r\n");
}

tFtpReply tFtpClient::ReadReply() {
    char buffer[kReadChunk];
    for (;;) {
        // One earlier read may have brought several replies, so the reader is asked for a complete
        // reply before more bytes are read.
        if (std::optional<tFtpReply> reply = m_reader.Next()) {
            for (const std::string& line : reply->lines) Trace("Received: ", line);
            return std::move(*reply);
        }
        const size_t got = m_control->Read(buffer, sizeof buffer);
        // A read of 0 bytes is end of stream. Any reply still unfinished in the reader is left
        // there.
        if (got == 0) throw tFtpError("The server closed the connection");
        m_reader.Feed(std::string_view(buffer, got));
    }
}

tFtpReply tFtpClient::Command(const std::string& command, std::string_view traceText) {
    Send(command, traceText);
    return ReadReply();
}

void tFtpClient::ExpectCode(const tFtpReply& reply, std::initializer_list<int> codes) const {
    for (int code : codes) {
        if (reply.code == code) return;
    }
    throw ReplyError(reply);
}

std::string tFtpClient::TargetHost() const {
    // Used in proxy logins. Port 21 is left out, and any other port is added, as in "host:2121".
    return m_options.port == 21 ? m_options.host
                                : m_options.host + ":" + std::to_string(m_options.port);
}

void tFtpClient::Connect(const tFtpOptions& options) {
    // Everything left from an earlier connection is cleared, so a reconnect does not reuse old
    // reply bytes, TLS session data, fingerprint or data-protection flags.
    CloseControl();
    m_options = options;
    m_reader.Discard();
    m_tlsSession.clear();
    m_serverFingerprint.clear();
    m_protectData = m_epsvAll = m_dataResumed = false;
    CheckCommandText("host name", options.host);
    CheckCommandText("user name", options.user);
    CheckCommandText("password", options.password);
    const bool viaProxy = options.proxyMode != tFtpProxyMode::None;
    if (viaProxy) {
        CheckCommandText("proxy host name", options.proxyHost);
        CheckCommandText("proxy user name", options.proxyUser);
        CheckCommandText("proxy password", options.proxyPassword);
    }
    // Abort is checked both before and after the connect. An Abort in between cuts the connection,
    // and the second check turns that into the same error.
    if (m_aborted) throw tFtpError("Connection closed");
    {
        // The new control is published under the lock that Abort takes, so Abort can cut it from
        // another thread.
        std::lock_guard lock(m_connectionsLock);
        m_control = std::make_unique<tNetConnection>();
    }
    try {
        m_control->Connect(viaProxy ? options.proxyHost : options.host,
                           viaProxy ? options.proxyPort : options.port, options.timeoutMs);
        if (m_aborted) throw tFtpError("Connection closed");
        if (options.tls == tFtpTls::Implicit) {
            // Implicit TLS starts before any byte is read, with the target host's name even when
            // connected through a proxy. The certificate is checked before the greeting is
            // trusted.
            m_control->StartTls(options.host, nullptr);
            CheckCertificate();
        }
        tFtpReply greeting = ReadReply();
        while (greeting.code == 120) greeting = ReadReply();
        // A 230 greeting means logged in without a password, before TLS could protect anything,
        // which is refused when TLS is wanted.
        if (greeting.code == 230 &&
            (options.tls == tFtpTls::Explicit || options.tls == tFtpTls::Require)) {
            throw tFtpError("The server logged in before the TLS upgrade");
        }
        ExpectCode(greeting, {220});
        if (options.tls == tFtpTls::Explicit || options.tls == tFtpTls::Require) UpgradeToTls();
        Login();
        if (m_control->TlsActive()) {
            // PBSZ 0 and PROT P must succeed before m_protectData makes every data connection
            // start TLS. The session is kept so data connections can resume it.
            ExpectCode(Command("PBSZ 0"), {200});
            ExpectCode(Command("PROT P"), {200});
            m_protectData = true;
            m_tlsSession = m_control->SessionData();
            // After CCC the control goes back to plain text, but only if the server agreed with
            // 200. m_protectData stays true, so data connections are still protected.
            if (options.useCcc) {
                const tFtpReply reply = Command("CCC");
                if (reply.code == 200) m_control->EndTls();
            }
        }
        ExpectCode(Command("TYPE I"), {200});
        if (options.passive && options.tryNatFastTrack) {
            // When the server accepts EPSV ALL, OpenDataConnection never tries PASV again on this
            // connection.
            m_epsvAll = Command("EPSV ALL").code == 200;
        }
    } catch (const tFtpError&) {
        // A failed set-up closes the control, so Connected() does not report a half-made
        // connection.
        CloseControl();
        throw;
    }
}

void tFtpClient::UpgradeToTls() {
    const tFtpReply reply = Command("AUTH TLS");
    // A 230 here means the server logged in without a password, before TLS.
    if (reply.code == 230) throw tFtpError("The server logged in before the TLS upgrade");
    if (reply.code != 234) {
        if (m_options.tls == tFtpTls::Require) {
            throw tFtpError("The server refuses TLS: " + Masked(reply.Text()));
        }
        // A server that showed a certificate before and now has no TLS may
        // be someone else on the way who wants the password in plain text.
        if (!NormalisedFingerprint(m_options.certFingerprint).empty()) {
            throw tFtpCertificateRefused(
                "The server refuses TLS, but it has spoken TLS before (certificate SHA-256 " +
                NormalisedFingerprint(m_options.certFingerprint) +
                "): the password is not sent in plain text. Clear [FTP] CertFingerprint in "
                "CXServer.ini (then apply the options or restart the monitor) to log in "
                "without TLS");
        }
        // Explicit TLS goes on in plain text when the server has none.
        if (m_events.plainTextLogin) m_events.plainTextLogin();
        return;
    }
    // Whatever arrived behind the 234 was sent before the handshake, in plain
    // text, where anyone on the way could have put it: it is never read as a
    // reply of the protected session.
    m_reader.Discard();
    m_control->StartTls(m_options.host, nullptr);
    CheckCertificate();
}

void tFtpClient::CheckCertificate() {
    // The server's fingerprint is kept whether or not the check passes.
    m_serverFingerprint = m_control->PeerFingerprint();
    const std::string known = NormalisedFingerprint(m_options.certFingerprint);
    // An empty known value means nothing is pinned, so any certificate is accepted.
    if (known.empty() || known == m_serverFingerprint) return;
    throw tFtpCertificateRefused(
        "The server's certificate has changed: it shows SHA-256 " +
        (m_serverFingerprint.empty() ? std::string("(none)") : m_serverFingerprint) +
        ", known is SHA-256 " + known +
        ". Not logged in. If the server has a new certificate, clear [FTP] CertFingerprint in "
        "CXServer.ini (then apply the options or restart the monitor) to accept it");
}

void tFtpClient::LoginAs(const std::string& user, const std::string& password,
                         bool mayBeLoggedIn) {
    const tFtpReply reply = Command("USER " + user);
    // 230 means no password is needed. For proxy logins any 2xx is accepted. 331 and 332 both lead
    // to PASS; 202 after PASS also counts as logged in.
    if (reply.code == 230 || (mayBeLoggedIn && Positive(reply))) return;
    if (reply.code != 331 && reply.code != 332) throw ReplyError(reply);
    const tFtpReply passReply = Command("PASS " + password);
    if (passReply.code == 230 || passReply.code == 202) return;
    throw ReplyError(passReply);
}

void tFtpClient::Login() {
    const tFtpOptions& o = m_options;
    switch (o.proxyMode) {
        case tFtpProxyMode::None:
            LoginAs(o.user, o.password, false);
            break;
        case tFtpProxyMode::UserSite:
            // With user "u" and port 2121 the proxy gets "USER u@host:2121" and the plain
            // password.
            LoginAs(o.user + "@" + TargetHost(), o.password, false);
            break;
        case tFtpProxyMode::Site:
        case tFtpProxyMode::Open: {
            // A proxy login comes first when a proxy user is set, then SITE or OPEN names the
            // target, then the real login follows.
            if (!o.proxyUser.empty()) LoginAs(o.proxyUser, o.proxyPassword, true);
            const char* verb = o.proxyMode == tFtpProxyMode::Site ? "SITE " : "OPEN ";
            const tFtpReply reply = Command(verb + TargetHost());
            if (!Positive(reply)) throw ReplyError(reply);
            LoginAs(o.user, o.password, false);
            break;
        }
        case tFtpProxyMode::UserPass:
            // Both names and both passwords go in one login: "USER u@pu@host" and "PASS p@pp".
            LoginAs(o.user + "@" + o.proxyUser + "@" + TargetHost(),
                    o.password + "@" + o.proxyPassword, false);
            break;
        case tFtpProxyMode::Transparent:
            if (!o.proxyUser.empty()) LoginAs(o.proxyUser, o.proxyPassword, true);
            LoginAs(o.user + "@" + TargetHost(), o.password, false);
            break;
    }
}

void tFtpClient::ChangeDir(const std::string& path) {
    if (!Connected()) throw tFtpError("Not connected");
    CheckCommandText("path", path);
    const tFtpReply reply = Command("CWD " + path);
    if (!Positive(reply)) throw ReplyError(reply);
}

std::unique_ptr<tNetConnection> tFtpClient::OpenDataConnection(const std::string& command) {
    auto data = std::make_unique<tNetConnection>();
    {
        std::lock_guard lock(m_connectionsLock);
        if (m_aborted) throw tFtpError("Connection closed");
        m_data = data.get();
    }
    const std::string& controlHost = m_control->PeerAddress();
    if (m_options.passive) {
        // The data connection goes to the host of the control connection
        // whatever address the reply names: the port is all that is taken.
        uint16_t port = 0;
        // PASV is tried only on IPv4 and without EPSV ALL. Any reply other than 227, or a port of
        // 0, falls back to EPSV, which must answer 229.
        if (!m_epsvAll && !m_control->IsIpv6()) {
            const tFtpReply reply = Command("PASV");
            if (reply.code == 227) port = ParsePasvReply(reply.Text()).port;
        }
        if (port == 0) {
            const tFtpReply reply = Command("EPSV");
            ExpectCode(reply, {229});
            port = ParseEpsvReply(reply.Text()).port;
        }
        // `data` is already in m_data, so an Abort during this connect can cut it.
        data->Connect(controlHost, port, m_options.timeoutMs);
        const tFtpReply reply = Command(command);
        // 125 and 150 both mean the transfer is starting; anything else ends the store.
        if (reply.code != 125 && reply.code != 150) throw ReplyError(reply);
    } else {
        // Active mode: the server connects to a port of ours on the address
        // the control connection leaves from, and only the control host may.
        tSocketGuard listener;
        const bool ipv6 = m_control->IsIpv6();
        // The listener uses the control's address family, so the control's local address read
        // below fits it.
        listener.fd = socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (listener.fd < 0 ||
            getsockname(m_control->Fd(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw tFtpError(std::string("Cannot listen: ") + std::strerror(errno));
        }
        // Setting the port to 0 before bind lets the kernel choose a free port on the control's
        // local address.
        if (ipv6) {
            reinterpret_cast<sockaddr_in6*>(&address)->sin6_port = 0;
        } else {
            reinterpret_cast<sockaddr_in*>(&address)->sin_port = 0;
        }
        // Backlog 1: a single data connection is expected. getsockname afterwards reads back the
        // port the kernel chose.
        if (bind(listener.fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            listen(listener.fd, 1) != 0 ||
            getsockname(listener.fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw tFtpError(std::string("Cannot listen: ") + std::strerror(errno));
        }
        const std::string local = m_control->LocalAddress();
        if (ipv6) {
            const unsigned port = ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
            ExpectCode(Command("EPRT |2|" + local + "|" + std::to_string(port) + "|"), {200});
        } else {
            const unsigned port = ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
            std::string hostPart = local;
            for (char& c : hostPart) {
                if (c == '.') c = ',';
            }
            // PORT gives the port as high and low bytes: port 50000 is sent as ",195,80", since
            // 195 × 256 + 80 = 50000.
            ExpectCode(Command("PORT " + hostPart + "," + std::to_string(port / 256) + "," +
                               std::to_string(port % 256)),
                       {200});
        }
        const tFtpReply reply = Command(command);
        if (reply.code != 125 && reply.code != 150) throw ReplyError(reply);
        pollfd pfd{listener.fd, POLLIN, 0};
        int ready;
        do {
            // The server has timeoutMs to connect back; an EINTR restarts the wait.
            ready = poll(&pfd, 1, m_options.timeoutMs);
        } while (ready < 0 && errno == EINTR);
        if (ready <= 0) throw tFtpError("The server did not open the data connection");
        const int fd = accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) throw tFtpError(std::string("Accept failed: ") + std::strerror(errno));
        data->Adopt(fd, m_options.timeoutMs);
        // The accepted socket is kept only if it comes from the control's peer address.
        if (data->PeerAddress() != controlHost) {
            throw tFtpError("A data connection came from another host than the server");
        }
    }
    if (m_protectData) {
        // The session data is refreshed only while the control still speaks TLS, which after CCC
        // it no longer does. m_dataResumed records whether the data connection reused that
        // session.
        if (m_control->TlsActive()) m_tlsSession = m_control->SessionData();
        data->StartTls(m_options.host, &m_tlsSession);
        m_dataResumed = data->TlsResumed();
    }
    return data;
}

void tFtpClient::Store(const std::filesystem::path& localFile, const std::string& remoteName) {
    if (!Connected()) throw tFtpError("Not connected");
    CheckCommandText("file name", remoteName);
    std::ifstream in(localFile, std::ios::binary);
    std::error_code error;
    const uint64_t total = std::filesystem::file_size(localFile, error);
    // Both a file that cannot be opened and one whose size cannot be read fail before any command
    // is sent.
    if (!in || error) throw tFtpError("Cannot read " + localFile.string());

    std::unique_ptr<tNetConnection> data;
    bool working = false;
    // The data connection is forgotten and the work ended however the store
    // ends, so Abort() never touches a freed connection.
    struct tEndOfStore {
        tFtpClient& client;
        bool& working;
        ~tEndOfStore() {
            {
                std::lock_guard lock(client.m_connectionsLock);
                client.m_data = nullptr;
            }
            if (working && client.m_events.workEnd) client.m_events.workEnd();
        }
    } endOfStore{*this, working};

    data = OpenDataConnection("STOR " + remoteName);
    working = true;
    if (m_events.workBegin) m_events.workBegin(total);
    std::vector<char> buffer(kStoreChunk);
    uint64_t done = 0;
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const auto got = static_cast<size_t>(in.gcount());
        if (got == 0) break;
        data->WriteAll(std::string_view(buffer.data(), got));
        done += got;
        // A work callback that returns false cuts the data connection and ends the store with an
        // error.
        if (m_events.work && !m_events.work(done)) {
            data->Cut();
            throw tFtpError("Transfer aborted");
        }
    }
    // The server reads the stream to its end before it answers.
    data->Finish();
    const tFtpReply reply = ReadReply();
    if (reply.code != 226 && reply.code != 250) throw ReplyError(reply);
}

void tFtpClient::Disconnect() {
    if (!Connected()) return;
    // The control is closed even when QUIT fails or its reply throws.
    struct tCloseAfter {
        tFtpClient& client;
        ~tCloseAfter() { client.CloseControl(); }
    } closeAfter{*this};
    Command("QUIT");
}

void tFtpClient::Abort() {
    // May run on another thread. Setting m_aborted under the lock also stops a later Connect or
    // OpenDataConnection.
    std::lock_guard lock(m_connectionsLock);
    m_aborted = true;
    if (m_control) m_control->Cut();
    if (m_data != nullptr) m_data->Cut();
}

void tFtpClient::CloseControl() {
    std::unique_ptr<tNetConnection> control;
    {
        std::lock_guard lock(m_connectionsLock);
        // The control is taken out under the lock, so a later Abort finds none, and it is closed
        // after the lock is released.
        control = std::move(m_control);
    }
    if (control) control->Close();
}

}  // namespace cx
