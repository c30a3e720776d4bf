// calorix-fetch: the monitor's update check fetches one small text file
// through this helper, so that the monitor itself never maps libcurl. It
// reads one request from its standard input (see FetchHelper.h), fetches it
// with FetchText and writes the answer to its standard output.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "monitor/publish/FetchHelper.h"

int main() {
    using namespace cx;
    // A request is a few hundred bytes; anything far beyond is not one.
    constexpr size_t kRequestLimit = 64 * 1024;
    std::string text;
    char buffer[4096];
    while (text.size() <= kRequestLimit) {
        const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    tFetchRequest request;
    tFetchResult result;
    if (text.size() > kRequestLimit || !DecodeFetchRequest(text, request)) {
        result.error = "malformed fetch request";
    } else {
        result = FetchText(request);
    }
    const std::string answer = EncodeFetchResult(result);
    size_t written = 0;
    while (written < answer.size()) {
        const ssize_t n = write(STDOUT_FILENO, answer.data() + written, answer.size() - written);
        if (n <= 0) return 1;
        written += static_cast<size_t>(n);
    }
    return 0;
}
