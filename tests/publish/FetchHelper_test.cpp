// The update check's fetch through the calorix-fetch helper: the request and
// answer survive any bytes, malformed messages are refused, and the real
// helper fetches from a server on loopback, is ended when cancelled and fails
// with a reason when it cannot start.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "monitor/publish/FetchHelper.h"

namespace cx {
namespace {

// The helper's path is built from the build's binary folder macro and the helper's name constant.
const std::string kHelper = std::string(CALORIX_BIN_DIR) + "/" + kFetchHelperName;

TEST(FetchHelper, MessagesCarryAnyBytesAndRefuseMalformedOnes) {
    tFetchRequest request;
    request.address = "http://127.0.0.1:8080/download.php?f=calorix.txt";
    request.userAgent = "Calorix/3.36.x";
    // The password holds a newline, an embedded NUL and a colon-digit tail; the explicit length 14
    // keeps the NUL. A round trip that survives these shows that fields are length-prefixed rather
    // than delimited.
    request.proxy = {"proxy.lan", 3128, "user:name", std::string("pa\nss\0word:9:", 14), true};
    request.maxSize = 65536;
    tFetchRequest decoded;
    ASSERT_TRUE(DecodeFetchRequest(EncodeFetchRequest(request), decoded));
    EXPECT_EQ(decoded.address, request.address);
    EXPECT_EQ(decoded.userAgent, request.userAgent);
    EXPECT_EQ(decoded.proxy.host, request.proxy.host);
    EXPECT_EQ(decoded.proxy.port, 3128);
    EXPECT_EQ(decoded.proxy.user, request.proxy.user);
    EXPECT_EQ(decoded.proxy.password, request.proxy.password);
    EXPECT_TRUE(decoded.proxy.basicAuthentication);
    EXPECT_EQ(decoded.maxSize, 65536u);

    // A result holds ok, body and error, and CRLF line ends in the body must come back unchanged.
    tFetchResult result{true, "1.0\r\n2011-01-01\r\n", ""}, back;
    ASSERT_TRUE(DecodeFetchResult(EncodeFetchResult(result), back));
    EXPECT_TRUE(back.ok);
    EXPECT_EQ(back.body, result.body);

    const std::string whole = EncodeFetchRequest(request);
    // The refused inputs are an empty message, one truncated by a byte, a whole request with an
    // extra field, a length too large to fit, a negative length, and a lone field where a request
    // needs more.
    for (const std::string& bad : {std::string(), whole.substr(0, whole.size() - 1), whole + "1:x",
                                   std::string("99999999999999999999999:x"), std::string("-1:x"),
                                   std::string("3:abc")}) {
        EXPECT_FALSE(DecodeFetchRequest(bad, decoded)) << bad;
    }
    // Results are length-checked the same way: one field too few, or bytes left over after a
    // field, both fail.
    EXPECT_FALSE(DecodeFetchResult("1:2", back));
    EXPECT_FALSE(DecodeFetchResult("1:x0:", back));
}

// Answers one request on loopback with `answer`, or holds the connection
// without answering while `hold` is set.
class tOneShotServer {
public:
    // Binding port 0 on loopback lets the kernel pick a free port, which getsockname reads back.
    // The thread accepts exactly one client.
    tOneShotServer(std::string answer, bool hold) : m_answer(std::move(answer)), m_hold(hold) {
        m_listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(m_listener, 1);
        socklen_t length = sizeof address;
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] {
            const int client = accept(m_listener, nullptr, nullptr);
            if (client < 0) return;
            std::string request;
            char buffer[1024];
            // Reading stops at the blank line that ends the HTTP headers or when the client
            // closes; any request body is not read.
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = read(client, buffer, sizeof buffer);
                if (n <= 0) break;
                request.append(buffer, static_cast<size_t>(n));
            }
            m_request = request;
            // In hold mode the thread blocks until the client closes, which happens only when the
            // fetch is cancelled and the helper ends.
            if (m_hold) {
                // Until the peer goes away.
                while (read(client, buffer, sizeof buffer) > 0) {
                }
            } else {
                (void)!write(client, m_answer.data(), m_answer.size());
            }
            close(client);
        });
    }
    // Shutting down the listener makes a pending accept fail, so the thread ends and join returns
    // even when no client ever connected.
    ~tOneShotServer() {
        shutdown(m_listener, SHUT_RDWR);
        close(m_listener);
        m_thread.join();
    }
    int Port() const { return m_port; }
    // Joining first ensures that m_request has been written. A finished empty thread is then put
    // in place, so the destructor still has a joinable thread.
    std::string Request() {
        m_thread.join();
        m_thread = std::thread([] {});
        return m_request;
    }

private:
    std::string m_answer;
    bool m_hold;
    int m_listener = -1;
    int m_port = 0;
    std::string m_request;
    std::thread m_thread;
};

TEST(FetchHelper, TheHelperFetchesIsCancelledAndFailsWithAReason) {
    const std::string body = "3.40\r\n2011-05-01\r\nhttp://example.invalid/setup.exe\r\n";
    {
        tOneShotServer server("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                                  "\r\nConnection: close\r\n\r\n" + body,
                              false);
        tFetchRequest request;
        request.address = "http://127.0.0.1:" + std::to_string(server.Port()) + "/download.php?f=calorix.txt";
        request.userAgent = "Calorix/3.36.test";
        // This runs the real helper binary, which must fetch the body byte for byte from the
        // loopback server.
        const tFetchResult result = FetchTextThroughHelper(request, kHelper);
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_EQ(result.body, body);
        const std::string sent = server.Request();
        EXPECT_NE(sent.find("GET /download.php?f=calorix.txt "), std::string::npos) << sent;
        EXPECT_NE(sent.find("User-Agent: Calorix/3.36.test"), std::string::npos) << sent;
    }
    {
        tOneShotServer server("", true);
        std::atomic<bool> cancel{false};
        tFetchRequest request;
        request.address = "http://127.0.0.1:" + std::to_string(server.Port()) + "/";
        request.cancel = &cancel;
        // The server never answers, so the fetch can end only through cancel, which is set after
        // 300 ms; the result must then carry the error "cancelled".
        std::thread stopper([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            cancel = true;
        });
        const tFetchResult result = FetchTextThroughHelper(request, kHelper);
        stopper.join();
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.error, "cancelled");
    }
    // A helper path that does not exist must fail with an error naming that path, not hang or
    // report success.
    const tFetchResult missing = FetchTextThroughHelper(tFetchRequest{}, "/nonexistent/calorix-fetch");
    EXPECT_FALSE(missing.ok);
    EXPECT_NE(missing.error.find("cannot start /nonexistent/calorix-fetch"), std::string::npos)
        << missing.error;
}

}  // namespace
}  // namespace cx
