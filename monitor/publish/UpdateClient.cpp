/*
 * Performs one HTTP GET with libcurl and collects the answer in a string capped at the request's
 * maxSize. FetchText builds a new easy handle for each call and allows only http and https. It
 * wires Receive to append the body and Progress to poll the caller's cancel flag, then sets the
 * proxy from the request. Finally it turns libcurl's outcome and the HTTP status into a
 * tFetchResult that keeps the body only on success.
 */
#include "monitor/publish/UpdateClient.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace cx {
namespace {

// Milliseconds, as the _MS options expect: 15 s to connect and 30 s for the whole transfer,
// redirects included.
constexpr long kConnectTimeoutMs = 15000;
constexpr long kRequestTimeoutMs = 30000;
constexpr long kMaxRedirects = 10;

// libcurl's global set-up is not safe to race with other threads' first use,
// so it runs once, before any handle exists.
void InitialiseCurl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Shared with Receive through CURLOPT_WRITEDATA; tooLarge lets FetchText tell a write error caused
// by the size cap from one caused by the network.
struct tReceiver {
    std::string* body = nullptr;
    size_t maxSize = 0;
    bool tooLarge = false;
};

size_t Receive(char* data, size_t size, size_t count, void* user) {
    auto* receiver = static_cast<tReceiver*>(user);
    const size_t bytes = size * count;
    // Example: with maxSize 4096 and 4000 bytes already held, a 200-byte chunk makes 4200, which
    // is over the cap, so none of it is appended.
    if (receiver->body->size() + bytes > receiver->maxSize) {
        // Returning less than was given ends the transfer with a write error.
        receiver->tooLarge = true;
        return 0;
    }
    receiver->body->append(data, bytes);
    return bytes;
}

int Progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* cancel = static_cast<const std::atomic<bool>*>(user);
    // A non-zero return makes curl_easy_perform end with CURLE_ABORTED_BY_CALLBACK; without a
    // cancel flag the request is never cut short here.
    return cancel != nullptr && cancel->load() ? 1 : 0;
}

// An IPv6 address as the proxy host needs its brackets in a proxy address.
std::string ProxyHostAddress(const std::string& host) {
    if (host.find(':') != std::string::npos && host.find("://") == std::string::npos &&
        !host.starts_with('[')) {
        return "[" + host + "]";
    }
    return host;
}

struct tCurlCleanup {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct tHeaderCleanup {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

tFetchResult FetchText(const tFetchRequest& request) {
    InitialiseCurl();
    tFetchResult result;
    const std::unique_ptr<CURL, tCurlCleanup> handle(curl_easy_init());
    if (!handle) {
        result.error = "cannot create an HTTP client";
        return result;
    }
    CURL* curl = handle.get();
    // The handle and the header list are held by unique_ptrs, so every early return below frees
    // them.
    std::unique_ptr<curl_slist, tHeaderCleanup> headers(
        curl_slist_append(nullptr, "Accept: text/html, */*"));
    // libcurl writes into this buffer during curl_easy_perform, so it must outlive that call; it
    // stays empty when libcurl has no detail to add.
    char errorText[CURL_ERROR_SIZE] = {};
    tReceiver receiver{&result.body, request.maxSize, false};

    curl_easy_setopt(curl, CURLOPT_URL, request.address.c_str());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    // libcurl then uses no signals for its timeouts, since this runs on a thread other than the
    // main one.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(curl, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, kRequestTimeoutMs);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, request.userAgent.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
    // An empty cookie file turns the cookie engine on without reading a file.
    curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");
    // Refuses at once an answer whose announced length exceeds the cap; Receive catches answers
    // that announce no length.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.maxSize));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Receive);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &receiver);
    // The transfer-info callback is called only while progress reporting is on, so the cancel flag
    // depends on this.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, Progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, request.cancel);

    const std::string proxyHost = ProxyHostAddress(request.proxy.host);
    // An empty proxy also keeps libcurl from taking one from the environment.
    curl_easy_setopt(curl, CURLOPT_PROXY, proxyHost.c_str());
    if (!proxyHost.empty()) {
        curl_easy_setopt(curl, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
        curl_easy_setopt(curl, CURLOPT_PROXYPORT, static_cast<long>(request.proxy.port));
        if (!request.proxy.user.empty() || !request.proxy.password.empty()) {
            curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME, request.proxy.user.c_str());
            curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD, request.proxy.password.c_str());
            // Basic authentication is sent with the first request; otherwise
            // the credentials answer a proxy that asks for them.
            curl_easy_setopt(curl, CURLOPT_PROXYAUTH,
                             request.proxy.basicAuthentication ? CURLAUTH_BASIC : CURLAUTH_ANY);
        }
    }

    const CURLcode code = curl_easy_perform(curl);
    // The size cap is tested first, because a refused write leaves libcurl with a write-error code
    // rather than a size code.
    if (receiver.tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
        result.body.clear();
        result.error =
            "the answer is larger than " + std::to_string(request.maxSize) + " bytes";
        return result;
    }
    if (code == CURLE_ABORTED_BY_CALLBACK) {
        result.body.clear();
        result.error = "the request was cancelled";
        return result;
    }
    if (code != CURLE_OK) {
        result.body.clear();
        result.error = errorText[0] != '\0' ? errorText : curl_easy_strerror(code);
        return result;
    }
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    // Redirects have been followed by now, so this is the final answer's status; anything outside
    // 200 to 299 is a failure.
    if (status < 200 || status > 299) {
        result.body.clear();
        result.error = "HTTP error " + std::to_string(status);
        return result;
    }
    result.ok = true;
    return result;
}

}  // namespace cx
