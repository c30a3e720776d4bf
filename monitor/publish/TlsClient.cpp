/*
 * Implements tNetConnection, a blocking TCP socket set up by Connect or Adopt and optionally
 * wrapped by StartTls in a GnuTLS client session whose traffic runs through PushToSocket and
 * PullFromSocket. Each handshake, read, write or shutdown first sets a deadline with
 * StartDeadline. WaitFor polls only up to that deadline, and the loops repeat GnuTLS's "again"
 * codes until DeadlinePassed. m_cutLock guards m_fd and m_cut, so Cut can shut the socket down
 * from another thread, and ThrowIfCut turns the failure that follows into "Connection closed".
 * Close frees the session, the credentials and the descriptor, and Connect and Adopt call it
 * first.
 */
#include "monitor/publish/TlsClient.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace cx {

namespace {

// TLS 1.2 and 1.3 only: SSL 2, SSL 3, TLS 1.0 and 1.1 are long broken.
constexpr const char* kTlsPriorities = "NORMAL:-VERS-ALL:+VERS-TLS1.3:+VERS-TLS1.2";

std::string NumericAddress(const sockaddr* address, socklen_t length) {
    char host[NI_MAXHOST] = {};
    if (getnameinfo(address, length, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0) return {};
    return host;
}

bool IsNumericAddress(const std::string& host) {
    in6_addr buffer{};
    return inet_pton(AF_INET, host.c_str(), &buffer) == 1 ||
           inet_pton(AF_INET6, host.c_str(), &buffer) == 1;
}

// Gives the step followed by GnuTLS's text for the code, e.g. "TLS read: " plus the library's
// message.
std::string TlsFailure(const char* step, int code) {
    return std::string(step) + ": " + gnutls_strerror(code);
}

}  // namespace

tNetConnection::~tNetConnection() {
    Close();
}

// The socket-level timeouts bound the blocking calls; 2500 ms gives tv_sec 2 and tv_usec 500000.
// The value is also kept for StartDeadline.
void tNetConnection::SetTimeouts(int timeoutMs) {
    m_timeoutMs = timeoutMs;
    timeval tv{};
    tv.tv_sec = timeoutMs / 1000;
    tv.tv_usec = (timeoutMs % 1000) * 1000;
    setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

void tNetConnection::StartDeadline() {
    m_deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_timeoutMs);
}

// The remaining time is worked out afresh on each pass, so an EINTR does not lengthen the wait.
// Once the deadline has passed, poll gets 0 and only checks readiness once. The result is false
// only when poll times out.
bool tNetConnection::WaitFor(short events) const {
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            m_deadline - std::chrono::steady_clock::now());
        pollfd pfd{m_fd, events, 0};
        // A readiness, an error or a hang-up all end the wait: the call that
        // follows reports what it finds.
        const int ready = poll(&pfd, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
        if (ready > 0) return true;
        if (ready == 0) return false;
        // Any poll failure other than EINTR returns true, so that the send or recv that follows
        // reports the error itself.
        if (errno != EINTR) return true;
    }
}

bool tNetConnection::DeadlinePassed() const {
    return std::chrono::steady_clock::now() >= m_deadline;
}

// GnuTLS reads and writes through these: each waits for the socket only until
// the deadline of the call in progress and then answers "again" (EAGAIN),
// which the callers take for a time-out only once the deadline has passed.
// GnuTLS itself answers "again" for other reasons too (after it has taken in
// a TLS 1.3 session ticket, with no data for the caller). A write to a
// closed peer gives an error instead of SIGPIPE.
ssize_t tNetConnection::PushToSocket(gnutls_transport_ptr_t self, const void* data, size_t size) {
    // `self` is the pointer StartTls hands to gnutls_transport_set_ptr, so each callback uses its
    // own connection's socket and deadline.
    auto* connection = static_cast<tNetConnection*>(self);
    if (!connection->WaitFor(POLLOUT)) {
        errno = EAGAIN;
        return -1;
    }
    // poll reported the socket writable, so MSG_DONTWAIT only keeps a short buffer from blocking;
    // MSG_NOSIGNAL turns a closed peer into EPIPE.
    return send(connection->m_fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
}

ssize_t tNetConnection::PullFromSocket(gnutls_transport_ptr_t self, void* data, size_t size) {
    auto* connection = static_cast<tNetConnection*>(self);
    if (!connection->WaitFor(POLLIN)) {
        errno = EAGAIN;
        return -1;
    }
    return recv(connection->m_fd, data, size, MSG_DONTWAIT);
}

// A cut connection and a closed descriptor both count as closed, so every call after Cut or Close
// throws.
void tNetConnection::ThrowIfCut() const {
    std::lock_guard lock(m_cutLock);
    if (m_cut || m_fd < 0) throw tFtpError("Connection closed");
}

// Tries each address getaddrinfo returns, in order. The socket is non-blocking so that connect can
// be bounded by poll and `timeoutMs`, and it is made blocking again once connected. `failure`
// keeps the last address's error for the final message.
void tNetConnection::Connect(const std::string& host, uint16_t port, int timeoutMs) {
    Close();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // The service is always the port number as text, so no service-name lookup is needed.
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    const int resolved = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    if (resolved != 0) {
        throw tFtpError("Cannot resolve " + host + ": " + gai_strerror(resolved));
    }
    // Frees the address list on every way out, the throws included.
    std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> list(found, freeaddrinfo);
    std::string failure = "no address";
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
        const int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                              a->ai_protocol);
        if (fd < 0) {
            failure = std::strerror(errno);
            continue;
        }
        {
            // Publishing the descriptor under the lock lets a Cut that races with this loop shut
            // down the socket that is connecting; a Cut that came earlier stops the loop before
            // connect.
            std::lock_guard lock(m_cutLock);
            if (m_cut) {
                ::close(fd);
                throw tFtpError("Connection closed");
            }
            m_fd = fd;
        }
        int error = 0;
        if (connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
            error = errno;
            // With EINPROGRESS the connection goes on in the background: writability ends the wait
            // and SO_ERROR then gives the outcome, 0 meaning connected. A poll time-out is
            // recorded as ETIMEDOUT.
            if (error == EINPROGRESS) {
                pollfd pfd{fd, POLLOUT, 0};
                int ready;
                do {
                    ready = poll(&pfd, 1, timeoutMs);
                } while (ready < 0 && errno == EINTR);
                socklen_t length = sizeof error;
                if (ready == 0) {
                    error = ETIMEDOUT;
                } else if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
                    error = errno;
                }
            }
        }
        if (error == 0) {
            // O_NONBLOCK is cleared so that SO_RCVTIMEO and SO_SNDTIMEO apply; the read and write
            // paths add MSG_DONTWAIT themselves where they want it.
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            SetTimeouts(timeoutMs);
            m_peer = NumericAddress(a->ai_addr, a->ai_addrlen);
            m_ipv6 = a->ai_family == AF_INET6;
            // A Cut during the poll above leaves the socket shut down, so this throws rather than
            // returning a dead connection.
            ThrowIfCut();
            return;
        }
        failure = error == ETIMEDOUT ? "Connection timed out" : std::strerror(error);
        // Close drops this address's socket before the next one is tried, and ThrowIfCut ends the
        // loop if a Cut arrived meanwhile.
        Close();
        ThrowIfCut();
    }
    throw tFtpError("Cannot connect to " + host + ":" + service + ": " + failure);
}

// The descriptor becomes this object's to close. When getpeername fails, the peer address and
// family are left as they were.
void tNetConnection::Adopt(int fd, int timeoutMs) {
    Close();
    {
        std::lock_guard lock(m_cutLock);
        m_fd = fd;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    SetTimeouts(timeoutMs);
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        m_peer = NumericAddress(reinterpret_cast<sockaddr*>(&address), length);
        m_ipv6 = address.ss_family == AF_INET6;
    }
}

// Empty when getsockname fails, including when there is no socket.
std::string tNetConnection::LocalAddress() const {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return {};
    return NumericAddress(reinterpret_cast<sockaddr*>(&address), length);
}

// Certificate credentials are allocated, but no trust list or verification is set here;
// PeerFingerprint is how a caller identifies the server. After the first failure each later set-up
// step is skipped, and the failure is reported once.
void tNetConnection::StartTls(const std::string& serverName, const tTlsSessionData* resume) {
    ThrowIfCut();
    int result = gnutls_certificate_allocate_credentials(&m_credentials);
    if (result >= 0) result = gnutls_init(&m_session, GNUTLS_CLIENT);
    if (result < 0) throw tFtpError(TlsFailure("TLS set-up", result));
    const char* errorPosition = nullptr;
    result = gnutls_priority_set_direct(m_session, kTlsPriorities, &errorPosition);
    if (result >= 0) result = gnutls_credentials_set(m_session, GNUTLS_CRD_CERTIFICATE, m_credentials);
    if (result >= 0 && !serverName.empty() && !IsNumericAddress(serverName)) {
        result = gnutls_server_name_set(m_session, GNUTLS_NAME_DNS, serverName.data(),
                                        serverName.size());
    }
    if (result >= 0 && resume != nullptr && !resume->empty()) {
        // A session the server no longer knows only costs a full handshake.
        gnutls_session_set_data(m_session, resume->data(), resume->size());
    }
    if (result < 0) throw tFtpError(TlsFailure("TLS set-up", result));
    gnutls_transport_set_ptr(m_session, this);
    gnutls_transport_set_push_function(m_session, PushToSocket);
    gnutls_transport_set_pull_function(m_session, PullFromSocket);
    StartDeadline();
    // The loop ends on success or on a fatal code. A non-fatal code that is not "again" is tried
    // again at once. "Again" codes are repeated until the deadline passes.
    do {
        result = gnutls_handshake(m_session);
    } while (result < 0 && gnutls_error_is_fatal(result) == 0 &&
             (!Retry(result) || !DeadlinePassed()));
    // Leaving the loop with an "again" code can only mean the deadline passed.
    if (Retry(result)) throw tFtpError("TLS handshake timed out");
    if (result < 0) {
        // When the failure came from Cut's shutdown, "Connection closed" is reported instead of
        // the TLS error.
        ThrowIfCut();
        throw tFtpError(TlsFailure("TLS handshake", result));
    }
}

// Only chain[0], the server's own certificate, is hashed. Each of its 32 bytes becomes two
// upper-case hex digits, with colons between them: 64 digits plus 31 colons, 95 characters.
std::string tNetConnection::PeerFingerprint() const {
    if (m_session == nullptr) return {};
    unsigned int count = 0;
    const gnutls_datum_t* chain = gnutls_certificate_get_peers(m_session, &count);
    if (chain == nullptr || count == 0) return {};
    unsigned char digest[32];
    size_t size = sizeof digest;
    if (gnutls_fingerprint(GNUTLS_DIG_SHA256, &chain[0], digest, &size) < 0 || size != sizeof digest) {
        return {};
    }
    std::string text;
    for (size_t i = 0; i < size; ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, i == 0 ? "%02X" : ":%02X", digest[i]);
        text += hex;
    }
    return text;
}

bool tNetConnection::TlsResumed() const {
    return m_session != nullptr && gnutls_session_is_resumed(m_session) != 0;
}

tTlsSessionData tNetConnection::SessionData() const {
    if (m_session == nullptr) return {};
    gnutls_datum_t datum{};
    // gnutls_session_get_data2 allocates datum.data; it is copied into the vector and then
    // released with gnutls_free.
    if (gnutls_session_get_data2(m_session, &datum) < 0) return {};
    tTlsSessionData data(datum.data, datum.data + datum.size);
    gnutls_free(datum.data);
    return data;
}

// GNUTLS_SHUT_RDWR also waits for the peer's close alert. The session and credentials are freed
// whatever the outcome, so the socket goes on in plain text even when this throws.
void tNetConnection::EndTls() {
    if (m_session == nullptr) return;
    StartDeadline();
    int result;
    do {
        result = gnutls_bye(m_session, GNUTLS_SHUT_RDWR);
    } while (Retry(result) && !DeadlinePassed());
    gnutls_deinit(m_session);
    m_session = nullptr;
    gnutls_certificate_free_credentials(m_credentials);
    m_credentials = nullptr;
    if (Retry(result)) throw tFtpError("Ending TLS timed out");
    if (result < 0) throw tFtpError(TlsFailure("Ending TLS", result));
}

void tNetConnection::Finish() {
    ThrowIfCut();
    StartDeadline();
    if (m_session != nullptr) {
        int result;
        do {
            // GNUTLS_SHUT_WR sends only our close alert; the peer's answer is read by the drain
            // loop below.
            result = gnutls_bye(m_session, GNUTLS_SHUT_WR);
        } while (Retry(result) && !DeadlinePassed());
        // A peer that is gone already gets nothing more; whether it has the
        // whole stream is its reply's to say.
        if (result < 0) {
            ThrowIfCut();
            Close();
            return;
        }
    }
    // The end of our stream; then whatever the peer still sends (a TLS
    // server's session tickets, its close alert) is read up to its end, so
    // no unread byte makes the kernel answer the peer with a reset, which
    // can cost it the end of what it received.
    shutdown(m_fd, SHUT_WR);
    // What is read here is thrown away; only reaching the end of the peer's stream matters.
    char buffer[4096];
    for (;;) {
        if (m_session != nullptr) {
            const ssize_t got = gnutls_record_recv(m_session, buffer, sizeof buffer);
            if (got > 0) continue;
            // The end of the stream, or a real error, stops the draining. An "again" code goes on
            // to the deadline check below.
            if (got == 0 || !Retry(static_cast<int>(got))) break;
        } else {
            if (!WaitFor(POLLIN)) break;
            const ssize_t got = recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
            // On a plain connection WaitFor ends the draining at the deadline; the end of the
            // stream or a hard error also ends it.
            if (got > 0 || (got < 0 && (errno == EINTR || errno == EAGAIN))) continue;
            break;
        }
        if (DeadlinePassed()) break;
    }
    Close();
}

// Goes through the TLS record layer while a session exists, and otherwise through recv after
// WaitFor. It returns as soon as any bytes arrive, so a caller loops for more.
size_t tNetConnection::Read(char* buffer, size_t size) {
    ThrowIfCut();
    StartDeadline();
    for (;;) {
        if (m_session != nullptr) {
            const ssize_t got = gnutls_record_recv(m_session, buffer, size);
            if (got >= 0) return static_cast<size_t>(got);
            // A peer that closes TCP without a TLS close alert is taken as a normal end of stream.
            if (got == GNUTLS_E_PREMATURE_TERMINATION) return 0;
            if (Retry(static_cast<int>(got))) {
                if (DeadlinePassed()) throw tFtpError("Read timed out");
                continue;
            }
            ThrowIfCut();
            throw tFtpError(TlsFailure("TLS read", static_cast<int>(got)));
        }
        if (!WaitFor(POLLIN)) throw tFtpError("Read timed out");
        const ssize_t got = recv(m_fd, buffer, size, MSG_DONTWAIT);
        if (got >= 0) {
            // A 0 caused by Cut's shutdown is reported as "Connection closed" rather than as the
            // end of the stream.
            if (got == 0) ThrowIfCut();
            return static_cast<size_t>(got);
        }
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
        throw tFtpError(std::string("Read failed: ") + std::strerror(errno));
    }
}

void tNetConnection::WriteAll(std::string_view data) {
    ThrowIfCut();
    // Each piece that goes out starts the wait afresh: the time-out is on
    // progress, not on the whole transfer.
    StartDeadline();
    while (!data.empty()) {
        ssize_t sent;
        if (m_session != nullptr) {
            // After "again" the library wants the same data once more.
            sent = gnutls_record_send(m_session, data.data(), data.size());
            if (Retry(static_cast<int>(sent))) {
                if (DeadlinePassed()) throw tFtpError("Write timed out");
                continue;
            }
            if (sent < 0) {
                ThrowIfCut();
                throw tFtpError(TlsFailure("TLS write", static_cast<int>(sent)));
            }
        } else {
            if (!WaitFor(POLLOUT)) throw tFtpError("Write timed out");
            sent = send(m_fd, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent < 0) {
                if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
                ThrowIfCut();
                throw tFtpError(std::string("Write failed: ") + std::strerror(errno));
            }
        }
        // A send can take less than it was given. For example, 10000 bytes with 4096 sent leaves
        // 5904 for the next pass, which gets a fresh deadline.
        data.remove_prefix(static_cast<size_t>(sent));
        StartDeadline();
    }
}

// Cut uses shutdown rather than close, so the descriptor stays valid for a thread blocked in poll
// or recv on it, and that thread wakes. Closing is left to Close.
void tNetConnection::Cut() {
    std::lock_guard lock(m_cutLock);
    m_cut = true;
    if (m_fd >= 0) shutdown(m_fd, SHUT_RDWR);
}

// Only m_fd is touched under the lock, which guards it against Cut. m_cut is never cleared, so a
// cut object makes every later Connect throw.
void tNetConnection::Close() {
    if (m_session != nullptr) {
        gnutls_deinit(m_session);
        m_session = nullptr;
    }
    if (m_credentials != nullptr) {
        gnutls_certificate_free_credentials(m_credentials);
        m_credentials = nullptr;
    }
    std::lock_guard lock(m_cutLock);
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

}  // namespace cx
