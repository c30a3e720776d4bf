#pragma once
// A scripted FTP server on a loopback port for the hostile-server tests: each
// test gives the dialogue as a function over one session. The session can
// switch its control connection to TLS (GnuTLS server side, with the
// certificate of the pyftpdlib peers), and records every line it received.
#include <arpa/inet.h>
#include <gnutls/gnutls.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace cx::test {

class tScriptSession {
public:
    tScriptSession(int fd, std::string certificate,
                   std::function<void(const std::string&)> onLine = {})
        : m_fd(fd), m_certificate(std::move(certificate)), m_onLine(std::move(onLine)) {
        timeval tv{5, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    ~tScriptSession() {
        if (m_session != nullptr) gnutls_deinit(m_session);
        if (m_credentials != nullptr) gnutls_certificate_free_credentials(m_credentials);
        if (m_ticketKey.data != nullptr) gnutls_free(m_ticketKey.data);
    }
    // Sends raw bytes (no line end added); false once the client is gone.
    bool Send(const std::string& bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = m_session != nullptr
                                  ? gnutls_record_send(m_session, bytes.data() + done, bytes.size() - done)
                                  : send(m_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }
    // The next command line without its line end; empty when the client left.
    std::string ReadLine() {
        std::string line;
        char c;
        for (;;) {
            const ssize_t n = m_session != nullptr ? gnutls_record_recv(m_session, &c, 1)
                                                   : recv(m_fd, &c, 1, 0);
            if (n <= 0) return line;
            if (c == '\n') break;
            if (c != '\r') line += c;
        }
        if (m_onLine) m_onLine(line);
        std::lock_guard lock(m_linesLock);
        m_lines.push_back(line);
        return line;
    }
    // The server side of a TLS handshake on the control connection.
    bool StartTls() {
        gnutls_certificate_allocate_credentials(&m_credentials);
        if (gnutls_certificate_set_x509_key_file(m_credentials, m_certificate.c_str(),
                                                 m_certificate.c_str(), GNUTLS_X509_FMT_PEM) < 0) {
            return false;
        }
        gnutls_init(&m_session, GNUTLS_SERVER);
        gnutls_set_default_priority(m_session);
        // Session tickets, as real servers send them: under TLS 1.3 they
        // follow the handshake unasked.
        if (m_ticketKey.data == nullptr) gnutls_session_ticket_key_generate(&m_ticketKey);
        gnutls_session_ticket_enable_server(m_session, &m_ticketKey);
        gnutls_credentials_set(m_session, GNUTLS_CRD_CERTIFICATE, m_credentials);
        gnutls_transport_set_int(m_session, m_fd);
        int result;
        do {
            result = gnutls_handshake(m_session);
        } while (result < 0 && gnutls_error_is_fatal(result) == 0 && result != GNUTLS_E_AGAIN);
        return result >= 0;
    }
    std::vector<std::string> Lines() const {
        std::lock_guard lock(m_linesLock);
        return m_lines;
    }
    int Fd() const { return m_fd; }

private:
    int m_fd;
    std::string m_certificate;
    std::function<void(const std::string&)> m_onLine;
    gnutls_session_t m_session = nullptr;
    gnutls_certificate_credentials_t m_credentials = nullptr;
    gnutls_datum_t m_ticketKey{nullptr, 0};
    mutable std::mutex m_linesLock;
    std::vector<std::string> m_lines;
};

// Listens on 127.0.0.1 and runs `script` for every connection, one after
// the other, until destroyed.
class tScriptedServer {
public:
    using tScript = std::function<void(tScriptSession&)>;
    tScriptedServer(tScript script, std::string certificate = {})
        : m_script(std::move(script)), m_certificate(std::move(certificate)) {
        m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(m_listener, 4);
        socklen_t length = sizeof address;
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    ~tScriptedServer() {
        m_stop = true;
        shutdown(m_listener, SHUT_RDWR);
        m_thread.join();
        close(m_listener);
    }
    uint16_t Port() const { return m_port; }
    // Every line the clients sent, over all connections.
    std::vector<std::string> Received() const {
        std::lock_guard lock(m_lock);
        return m_received;
    }

private:
    void Serve() {
        while (!m_stop) {
            pollfd pfd{m_listener, POLLIN, 0};
            if (poll(&pfd, 1, 100) <= 0) continue;
            const int fd = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            {
                // Lines are recorded as they arrive, so a client that has its
                // answer already finds them.
                tScriptSession session(fd, m_certificate, [this](const std::string& line) {
                    std::lock_guard lock(m_lock);
                    m_received.push_back(line);
                });
                m_script(session);
            }
            close(fd);
        }
    }

    tScript m_script;
    std::string m_certificate;
    int m_listener = -1;
    uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    mutable std::mutex m_lock;
    std::vector<std::string> m_received;
};

}  // namespace cx::test
