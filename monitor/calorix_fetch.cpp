// calorix-fetch: the monitor's update check fetches one small text file
// through this helper, so that the monitor itself never maps libcurl. It
// reads one request from its standard input (see FetchHelper.h), fetches it
// with FetchText and writes the answer to its standard output.
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "monitor/publish/FetchHelper.h"
#include "platform/ProgramInfo.h"

namespace {

constexpr std::string_view kHelp =
    "Usage: calorix-fetch < REQUEST\n"
    "The calorix monitor's update check runs this helper to fetch one small text\n"
    "file: it reads one request from standard input, fetches it over HTTP or\n"
    "HTTPS and writes the answer to standard output. It is not meant to be run\n"
    "by hand.\n"
    "\n"
    "  --help     show this text and end\n"
    "  --version  show the version and the build's commit and end\n"
    "\n"
    "Exit status: 0 when an answer (a fetched text or an error) was written, 1\n"
    "when standard output failed.\n";

}  // namespace

int main(int argc, char** argv) {
    using namespace cx;
    if (const std::optional<int> code = AnswerInfoSwitch(
            std::vector<std::string>(argv + 1, argv + argc), "calorix-fetch", kHelp)) {
        return *code;
    }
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
