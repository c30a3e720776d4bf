#pragma once
// The update check's HTTP client on libcurl: one GET of a small text from the
// product web site, directly or through the user's HTTP proxy.
#include <atomic>
#include <cstdint>
#include <string>

#include "monitor/publish/VersionFile.h"

namespace cx {

// The HTTP proxy of the settings; an empty host means a direct connection
// (the process environment's proxy variables are not used: the settings
// decide where the monitor connects).
struct tHttpProxy {
    std::string host;
    int32_t port = 1080;
    std::string user;
    std::string password;
    bool basicAuthentication = false;  // send the credentials without being asked
};

struct tFetchRequest {
    std::string address;
    std::string userAgent;
    tHttpProxy proxy;
    size_t maxSize = kMaxVersionFileSize;
    // Checked while the request runs; setting it ends the request soon after.
    const std::atomic<bool>* cancel = nullptr;
};

struct tFetchResult {
    bool ok = false;
    std::string body;   // the whole answer when ok
    std::string error;  // what went wrong otherwise, for the log and the status bar
};

// Fetches `request.address`: redirects followed (http and https only), TLS
// 1.2 or newer with the peer's certificate verified, 15 s to connect and 30 s
// for the whole request, "Accept: text/html, */*", cookies kept across the
// redirects. An answer larger than `maxSize`, an HTTP error status and a
// cancelled request are failures. Safe to call from any thread.
tFetchResult FetchText(const tFetchRequest& request);

}  // namespace cx
