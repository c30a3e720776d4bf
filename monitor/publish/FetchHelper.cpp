/*
 * Runs the fetch helper as a child process and talks to it through two pipes. The request is
 * length-framed and written to its standard input, which is then closed. The framed answer is read
 * from its standard output until end of file, while a deadline, a cancel flag and a size limit can
 * each end the helper with SIGKILL. The same encode and decode pairs frame both directions, so the
 * helper must decode exactly what this side encodes.
 */
#include "monitor/publish/FetchHelper.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <vector>

extern char** environ;

namespace cx {

namespace {

// The helper's own limit is 30 s a request; past this the monitor ends it.
constexpr auto kHelperLimit = std::chrono::seconds(40);
constexpr int kPollStepMs = 100;

void PutField(std::string& out, std::string_view field) {
    // "hello" becomes "5:hello"; the length is in decimal bytes, so the field may hold colons or
    // any other byte.
    out.append(std::to_string(field.size())).append(1, ':').append(field);
}

bool TakeField(std::string_view& text, std::string& field) {
    const size_t colon = text.find(':');
    // An empty length is rejected, and so is one longer than 20 characters, the most decimal
    // digits a 64-bit size_t can need.
    if (colon == std::string_view::npos || colon == 0 || colon > 20) return false;
    size_t length = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + colon, length);
    if (error != std::errc() || end != text.data() + colon) return false;
    text.remove_prefix(colon + 1);
    // A length beyond the bytes left means the message was cut short, and decoding fails.
    if (length > text.size()) return false;
    field.assign(text.substr(0, length));
    text.remove_prefix(length);
    return true;
}

// Parses a whole field as a number. An empty field, trailing characters or overflow of `Number`
// all fail.
template <typename Number>
bool TakeNumber(std::string_view& text, Number& number) {
    std::string field;
    if (!TakeField(text, field) || field.empty()) return false;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), number);
    return error == std::errc() && end == field.data() + field.size();
}

// Owns one descriptor and closes it on scope exit. Close sets fd to -1, so a second Close or the
// destructor does nothing, and early returns leak no pipe ends.
struct tDescriptor {
    int fd = -1;
    ~tDescriptor() { Close(); }
    void Close() {
        if (fd >= 0) close(fd);
        fd = -1;
    }
};

tFetchResult Failure(std::string reason) {
    tFetchResult result;
    result.error = std::move(reason);
    return result;
}

}  // namespace

std::string EncodeFetchRequest(const tFetchRequest& request) {
    std::string out;
    PutField(out, request.address);
    PutField(out, request.userAgent);
    PutField(out, request.proxy.host);
    PutField(out, std::to_string(request.proxy.port));
    PutField(out, request.proxy.user);
    PutField(out, request.proxy.password);
    PutField(out, request.proxy.basicAuthentication ? "1" : "0");
    PutField(out, std::to_string(request.maxSize));
    return out;
}

bool DecodeFetchRequest(std::string_view text, tFetchRequest& request) {
    std::string basic;
    // The fields must be taken in the order EncodeFetchRequest puts them.
    if (!TakeField(text, request.address) || !TakeField(text, request.userAgent) ||
        !TakeField(text, request.proxy.host) || !TakeNumber(text, request.proxy.port) ||
        !TakeField(text, request.proxy.user) || !TakeField(text, request.proxy.password) ||
        !TakeField(text, basic) || !TakeNumber(text, request.maxSize)) {
        return false;
    }
    // This is set before the strict check below, so a false return may leave `request` partly
    // filled.
    request.proxy.basicAuthentication = basic == "1";
    return text.empty() && (basic == "0" || basic == "1");
}

std::string EncodeFetchResult(const tFetchResult& result) {
    std::string out;
    PutField(out, result.ok ? "1" : "0");
    // One content field carries the body on success and the error text on failure; the ok flag
    // tells DecodeFetchResult which one it is.
    PutField(out, result.ok ? result.body : result.error);
    return out;
}

bool DecodeFetchResult(std::string_view text, tFetchResult& result) {
    std::string ok, content;
    if (!TakeField(text, ok) || !TakeField(text, content) || !text.empty()) return false;
    if (ok != "0" && ok != "1") return false;
    result.ok = ok == "1";
    (result.ok ? result.body : result.error) = std::move(content);
    return true;
}

tFetchResult FetchTextThroughHelper(const tFetchRequest& request, const std::string& helperPath) {
    int toHelper[2], fromHelper[2];
    // O_CLOEXEC keeps these ends out of other programs the monitor starts. dup2 in the child
    // clears the flag on descriptors 0 and 1, so the helper still gets them.
    if (pipe2(toHelper, O_CLOEXEC) != 0) return Failure(std::string("pipe: ") + std::strerror(errno));
    tDescriptor writeEnd{toHelper[1]}, childIn{toHelper[0]};
    // If this second pipe fails, the first pipe's two ends are closed by their guards.
    if (pipe2(fromHelper, O_CLOEXEC) != 0) return Failure(std::string("pipe: ") + std::strerror(errno));
    tDescriptor readEnd{fromHelper[0]}, childOut{fromHelper[1]};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, childIn.fd, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, childOut.fd, STDOUT_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // The helper starts with default signal handling, whatever the monitor
    // blocks or catches for its own shutdown.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::vector<char*> argv{const_cast<char*>(helperPath.c_str()), nullptr};
    pid_t pid = -1;
    const int spawnError =
        posix_spawn(&pid, helperPath.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // The parent must close the child's ends. While childOut is open here, reading fromHelper
    // would never see end of file after the helper exits.
    childIn.Close();
    childOut.Close();
    if (spawnError != 0) {
        return Failure("cannot start " + helperPath + ": " + std::strerror(spawnError));
    }

    // The request is a few hundred bytes: far below a pipe's buffer, so the
    // write never waits for the helper.
    // A helper that died at once would raise SIGPIPE: it is held back on
    // this thread and taken away again, so the write just fails.
    const std::string message = EncodeFetchRequest(request);
    sigset_t pipeSignal, previousMask;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    // With SIGPIPE blocked on this thread, a write to a helper that has already died fails with
    // EPIPE instead of killing the monitor.
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previousMask);
    size_t written = 0;
    bool brokenPipe = false;
    while (written < message.size()) {
        const ssize_t n = write(writeEnd.fd, message.data() + written, message.size() - written);
        if (n < 0 && errno == EINTR) continue;
        brokenPipe = n < 0 && errno == EPIPE;
        if (n <= 0) break;
        written += static_cast<size_t>(n);
    }
    // A SIGPIPE raised while blocked stays pending and would be delivered when the mask is
    // restored. sigtimedwait with a zero timeout takes it off the thread first.
    if (brokenPipe) {
        const timespec noWait{0, 0};
        while (sigtimedwait(&pipeSignal, nullptr, &noWait) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    // Closing the write end gives the helper end of file on its standard input, which marks the
    // request as complete.
    writeEnd.Close();

    // The answer: the body, its framing and some room for an error text.
    const size_t answerLimit = request.maxSize + 4096;
    std::string answer;
    const auto deadline = std::chrono::steady_clock::now() + kHelperLimit;
    std::string stopReason;
    char buffer[16384];
    while (true) {
        if (request.cancel != nullptr && request.cancel->load()) {
            stopReason = "cancelled";
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            stopReason = "the fetch did not end in time";
            break;
        }
        pollfd entry{readEnd.fd, POLLIN, 0};
        // Polling in 100 ms steps lets the cancel flag and the deadline be checked about ten times
        // a second, even while the helper sends nothing.
        const int ready = poll(&entry, 1, kPollStepMs);
        if (ready < 0 && errno != EINTR) {
            stopReason = std::string("poll: ") + std::strerror(errno);
            break;
        }
        // A timeout or an EINTR returns to the cancel and deadline checks.
        if (ready <= 0) continue;
        const ssize_t n = read(readEnd.fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // the helper closed its output: the answer is complete
        answer.append(buffer, static_cast<size_t>(n));
        if (answer.size() > answerLimit) {
            stopReason = "the answer is too large";
            break;
        }
    }
    // The helper is killed only when the loop stopped early. waitpid then reaps it in every case,
    // so no zombie is left.
    if (!stopReason.empty()) kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!stopReason.empty()) return Failure(stopReason);

    tFetchResult result;
    // A decodable answer is taken whatever the helper's exit status. The signal is reported only
    // when the answer is unusable.
    if (!DecodeFetchResult(answer, result)) {
        if (WIFSIGNALED(status))
            return Failure(helperPath + " ended by signal " + std::to_string(WTERMSIG(status)));
        return Failure(helperPath + " gave no answer");
    }
    return result;
}

}  // namespace cx
