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

// GnuTLS reads and writes through these, so a write to a closed peer gives
// an error instead of SIGPIPE, and the socket's time-outs hold under TLS too.
ssize_t PushToSocket(gnutls_transport_ptr_t fd, const void* data, size_t size) {
    return send(static_cast<int>(reinterpret_cast<intptr_t>(fd)), data, size, MSG_NOSIGNAL);
}

ssize_t PullFromSocket(gnutls_transport_ptr_t fd, void* data, size_t size) {
    return recv(static_cast<int>(reinterpret_cast<intptr_t>(fd)), data, size, 0);
}

std::string TlsFailure(const char* step, int code) {
    return std::string(step) + ": " + gnutls_strerror(code);
}

}  // namespace

tNetConnection::~tNetConnection() {
    Close();
}

void tNetConnection::SetTimeouts(int timeoutMs) {
    m_timeoutMs = timeoutMs;
    timeval tv{};
    tv.tv_sec = timeoutMs / 1000;
    tv.tv_usec = (timeoutMs % 1000) * 1000;
    setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

void tNetConnection::ThrowIfCut() const {
    std::lock_guard lock(m_cutLock);
    if (m_cut || m_fd < 0) throw tFtpError("Connection closed");
}

void tNetConnection::Connect(const std::string& host, uint16_t port, int timeoutMs) {
    Close();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    const int resolved = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    if (resolved != 0) {
        throw tFtpError("Cannot resolve " + host + ": " + gai_strerror(resolved));
    }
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
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            SetTimeouts(timeoutMs);
            m_peer = NumericAddress(a->ai_addr, a->ai_addrlen);
            m_ipv6 = a->ai_family == AF_INET6;
            ThrowIfCut();
            return;
        }
        failure = error == ETIMEDOUT ? "Connection timed out" : std::strerror(error);
        Close();
        ThrowIfCut();
    }
    throw tFtpError("Cannot connect to " + host + ":" + service + ": " + failure);
}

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

std::string tNetConnection::LocalAddress() const {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return {};
    return NumericAddress(reinterpret_cast<sockaddr*>(&address), length);
}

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
    gnutls_transport_set_ptr(m_session,
                             reinterpret_cast<gnutls_transport_ptr_t>(static_cast<intptr_t>(m_fd)));
    gnutls_transport_set_push_function(m_session, PushToSocket);
    gnutls_transport_set_pull_function(m_session, PullFromSocket);
    do {
        result = gnutls_handshake(m_session);
    } while (result == GNUTLS_E_INTERRUPTED ||
             (result < 0 && result != GNUTLS_E_AGAIN && gnutls_error_is_fatal(result) == 0));
    if (result == GNUTLS_E_AGAIN) throw tFtpError("TLS handshake timed out");
    if (result < 0) throw tFtpError(TlsFailure("TLS handshake", result));
}

bool tNetConnection::TlsResumed() const {
    return m_session != nullptr && gnutls_session_is_resumed(m_session) != 0;
}

tTlsSessionData tNetConnection::SessionData() const {
    if (m_session == nullptr) return {};
    gnutls_datum_t datum{};
    if (gnutls_session_get_data2(m_session, &datum) < 0) return {};
    tTlsSessionData data(datum.data, datum.data + datum.size);
    gnutls_free(datum.data);
    return data;
}

void tNetConnection::EndTls() {
    if (m_session == nullptr) return;
    int result;
    do {
        result = gnutls_bye(m_session, GNUTLS_SHUT_RDWR);
    } while (result == GNUTLS_E_INTERRUPTED);
    gnutls_deinit(m_session);
    m_session = nullptr;
    gnutls_certificate_free_credentials(m_credentials);
    m_credentials = nullptr;
    if (result == GNUTLS_E_AGAIN) throw tFtpError("Ending TLS timed out");
    if (result < 0) throw tFtpError(TlsFailure("Ending TLS", result));
}

void tNetConnection::CloseTls() {
    if (m_session == nullptr || m_fd < 0) return;
    int result;
    do {
        result = gnutls_bye(m_session, GNUTLS_SHUT_WR);
    } while (result == GNUTLS_E_INTERRUPTED);
}

size_t tNetConnection::Read(char* buffer, size_t size) {
    ThrowIfCut();
    for (;;) {
        if (m_session != nullptr) {
            const ssize_t got = gnutls_record_recv(m_session, buffer, size);
            if (got >= 0) return static_cast<size_t>(got);
            if (got == GNUTLS_E_INTERRUPTED) continue;
            if (got == GNUTLS_E_PREMATURE_TERMINATION) return 0;
            if (got == GNUTLS_E_AGAIN) throw tFtpError("Read timed out");
            ThrowIfCut();
            throw tFtpError(TlsFailure("TLS read", static_cast<int>(got)));
        }
        const ssize_t got = recv(m_fd, buffer, size, 0);
        if (got >= 0) {
            if (got == 0) ThrowIfCut();
            return static_cast<size_t>(got);
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) throw tFtpError("Read timed out");
        throw tFtpError(std::string("Read failed: ") + std::strerror(errno));
    }
}

void tNetConnection::WriteAll(std::string_view data) {
    ThrowIfCut();
    while (!data.empty()) {
        ssize_t sent;
        if (m_session != nullptr) {
            sent = gnutls_record_send(m_session, data.data(), data.size());
            if (sent == GNUTLS_E_INTERRUPTED) continue;
            if (sent == GNUTLS_E_AGAIN) throw tFtpError("Write timed out");
            if (sent < 0) {
                ThrowIfCut();
                throw tFtpError(TlsFailure("TLS write", static_cast<int>(sent)));
            }
        } else {
            sent = send(m_fd, data.data(), data.size(), MSG_NOSIGNAL);
            if (sent < 0) {
                if (errno == EINTR) continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK) throw tFtpError("Write timed out");
                ThrowIfCut();
                throw tFtpError(std::string("Write failed: ") + std::strerror(errno));
            }
        }
        data.remove_prefix(static_cast<size_t>(sent));
    }
}

void tNetConnection::Cut() {
    std::lock_guard lock(m_cutLock);
    m_cut = true;
    if (m_fd >= 0) shutdown(m_fd, SHUT_RDWR);
}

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
