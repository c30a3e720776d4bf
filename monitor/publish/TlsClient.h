#pragma once
// One TCP connection of a client, plain or wrapped in TLS through GnuTLS,
// with a time-out on connecting and on every read and write: a call waits at
// most that long for progress, however often the library asks to be called
// again in between. TLS is 1.2 or newer, without verification against
// authorities (an upload server's certificate is mostly self-signed); the
// caller can compare the certificate's fingerprint with the one it knows. A
// connection can be cut from another thread, which wakes a read or write
// waiting on it.
#include <gnutls/gnutls.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "monitor/publish/FtpReply.h"

namespace cx {

// The state of a finished TLS handshake that a second connection to the same
// server resumes (FTP servers expect the data connection to resume the
// control connection's session).
using tTlsSessionData = std::vector<unsigned char>;

class tNetConnection {
public:
    tNetConnection() = default;
    ~tNetConnection();
    tNetConnection(const tNetConnection&) = delete;
    tNetConnection& operator=(const tNetConnection&) = delete;

    // Connects to host:port (a name or a numeric address) within `timeoutMs`;
    // reads and writes wait at most that long for progress. Throws tFtpError.
    void Connect(const std::string& host, uint16_t port, int timeoutMs);
    // Takes a connected socket (an accepted data connection) as its own.
    void Adopt(int fd, int timeoutMs);

    // The client side of a TLS handshake; `serverName` goes into the server
    // name indication unless it is a numeric address. With `resume` the
    // session is offered for resumption. Throws tFtpError.
    void StartTls(const std::string& serverName, const tTlsSessionData* resume);
    bool TlsActive() const { return m_session != nullptr; }
    bool TlsResumed() const;
    // The session to resume on a further connection (empty without TLS).
    tTlsSessionData SessionData() const;
    // The SHA-256 fingerprint of the peer's certificate, as "AB:CD:..." (64
    // hex digits in pairs); empty without TLS or certificate.
    std::string PeerFingerprint() const;
    // Ends TLS with the peer's agreement and goes on in plain text on the same
    // socket (clear command channel).
    void EndTls();

    // Reads what has arrived, waiting for at least one byte; 0 at the end of
    // the stream. Throws tFtpError on a time-out or a failure.
    size_t Read(char* buffer, size_t size);
    void WriteAll(std::string_view data);
    // Ends a stream that was written: the TLS close alert, the end of the
    // TCP stream, then reads what the peer still sends up to its end (at most
    // the time-out) and closes. Throws tFtpError only when the connection
    // was cut.
    void Finish();

    // Cuts the connection; safe from any thread while another one reads or
    // writes. The connection answers every later call with an error.
    void Cut();
    void Close();
    bool Open() const { return m_fd >= 0; }
    int Fd() const { return m_fd; }
    // The numeric address of the peer and of this end ("127.0.0.1", "::1").
    const std::string& PeerAddress() const { return m_peer; }
    std::string LocalAddress() const;
    bool IsIpv6() const { return m_ipv6; }

private:
    void SetTimeouts(int timeoutMs);
    void ThrowIfCut() const;
    // The deadline of the call in progress: now plus the time-out.
    void StartDeadline();
    bool DeadlinePassed() const;
    // Waits for `events` on the socket until the deadline; false when it passed.
    bool WaitFor(short events) const;
    // The library's codes that ask for the same call again.
    static bool Retry(int code) { return code == GNUTLS_E_AGAIN || code == GNUTLS_E_INTERRUPTED; }
    static ssize_t PushToSocket(gnutls_transport_ptr_t self, const void* data, size_t size);
    static ssize_t PullFromSocket(gnutls_transport_ptr_t self, void* data, size_t size);

    int m_fd = -1;
    gnutls_session_t m_session = nullptr;
    gnutls_certificate_credentials_t m_credentials = nullptr;
    std::string m_peer;
    bool m_ipv6 = false;
    int m_timeoutMs = 15000;
    std::chrono::steady_clock::time_point m_deadline;
    mutable std::mutex m_cutLock;  // guards m_fd against Cut() from another thread
    bool m_cut = false;
};

}  // namespace cx
