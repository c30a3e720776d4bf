#pragma once
// The update check's fetch in a helper program of its own. libcurl with its
// TLS and name libraries costs a process about 6 MB of resident memory, 4 MB
// of which stay even after the library is closed again; the monitor asks
// for two small text files a day. So the monitor starts `calorix-fetch` from
// its program folder for each fetch, hands it the request on its standard
// input (the proxy password never appears on a command line) and reads the
// answer from its standard output.
#include <string>
#include <string_view>

#include "monitor/publish/UpdateClient.h"

namespace cx {

// The helper's file name in the program folder.
inline constexpr const char* kFetchHelperName = "calorix-fetch";

// Fetches through the helper at `helperPath`: as FetchText, and a helper that
// cannot start, dies or overruns the request's time by 10 s is a failure
// with its reason. A set cancel flag ends the helper.
tFetchResult FetchTextThroughHelper(const tFetchRequest& request, const std::string& helperPath);

// The two messages between monitor and helper: fields as "<length>:<bytes>",
// so any byte may appear in them. Decoding fails on anything malformed.
std::string EncodeFetchRequest(const tFetchRequest& request);
bool DecodeFetchRequest(std::string_view text, tFetchRequest& request);
std::string EncodeFetchResult(const tFetchResult& result);
bool DecodeFetchResult(std::string_view text, tFetchResult& result);

}  // namespace cx
