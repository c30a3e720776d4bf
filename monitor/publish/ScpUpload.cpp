/*
 * Runs PuTTY's pscp as a child process to copy files by SCP, and turns its result into a status
 * line. RunPscp checks the job, finds the program, writes the password into a temporary file that
 * its destructor removes, and builds argv from PscpArguments. It spawns pscp in a new session,
 * with standard input from /dev/null and its output into an in-memory file. It then polls the
 * child in fixed steps. If pscp ends, the exit code and the masked tail of its output form the
 * result; otherwise, on timeout or a stop request, it is killed with SIGKILL and reaped.
 */
#include "monitor/publish/ScpUpload.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "monitor/publish/FtpReply.h"

// Passed to posix_spawn so that pscp inherits this process's environment.
extern char** environ;

namespace cx {

namespace {

// True only for a regular file that this process may execute, so a directory named pscp is passed
// over.
bool IsExecutableFile(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           access(path.c_str(), X_OK) == 0;
}

void Log(const tScpEvents& events, const std::string& line) {
    if (events.log) events.log(line);
}

// The password file: created with mode 0600 in the temporary folder,
// removed whatever way the run ends.
class tPasswordFile {
public:
    explicit tPasswordFile(const std::string& password) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "calorix-pscp-XXXXXX").string();
        // mkostemp creates the file exclusively under a unique name; O_CLOEXEC keeps its
        // descriptor out of the spawned pscp. On failure m_path stays empty, which RunPscp checks.
        const int fd = mkostemp(pattern.data(), O_CLOEXEC);
        if (fd < 0) return;
        m_path = pattern;
        const std::string line = password + "\n";
        bool ok = fchmod(fd, S_IRUSR | S_IWUSR) == 0;
        size_t written = 0;
        while (ok && written < line.size()) {
            const ssize_t n = write(fd, line.data() + written, line.size() - written);
            if (n < 0 && errno == EINTR) continue;
            // Retries on EINTR and continues after partial writes; a zero-byte write counts as
            // failure, so the loop cannot spin forever.
            ok = n > 0;
            if (ok) written += static_cast<size_t>(n);
        }
        ::close(fd);
        // A partly written file is removed, so an empty Path() signals every failure.
        if (!ok) Remove();
    }
    ~tPasswordFile() { Remove(); }
    tPasswordFile(const tPasswordFile&) = delete;
    tPasswordFile& operator=(const tPasswordFile&) = delete;
    const std::string& Path() const { return m_path; }

private:
    void Remove() {
        if (!m_path.empty()) ::unlink(m_path.c_str());
        // Clearing makes Remove safe to call twice, as happens when the constructor has already
        // removed the file and the destructor runs.
        m_path.clear();
    }
    std::string m_path;
};

// Why a job cannot start, or empty text.
std::string JobFault(const tScpJob& job) {
    for (const std::string* text : {&job.password, &job.user, &job.host, &job.remotePath}) {
        // The string_view is built with length 3, so an embedded NUL counts as well as CR and LF.
        if (text->find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
            return "holds a line break";
        }
    }
    // "user@host:path" is one argument; starting with '-' pscp would read it
    // as an option (and the host part of it as an option of ssh).
    if ((!job.user.empty() && job.user[0] == '-') || (!job.host.empty() && job.host[0] == '-')) {
        return "starts with '-'";
    }
    if (job.host.empty()) return "has no host";
    // Only 1 to 65535 passes.
    if (job.port <= 0 || job.port > 65535) return "has no valid port";
    return {};
}

constexpr off_t kKeptOutput = 64 * 1024;

// The end of what pscp wrote into `fd`, the password masked.
std::string ReadOutput(int fd, const std::string& password) {
    const off_t size = lseek(fd, 0, SEEK_END);
    if (size <= 0) return {};
    // Keeps only the last 64 KiB; with 100000 bytes written, reading starts at 34464.
    const off_t start = size > kKeptOutput ? size - kKeptOutput : 0;
    std::string text(static_cast<size_t>(size - start), '\0');
    // pread reads from an explicit offset, so the file position left by pscp and by lseek does not
    // matter.
    const ssize_t got = pread(fd, text.data(), text.size(), start);
    text.resize(got > 0 ? static_cast<size_t>(got) : 0);
    const std::string secrets[] = {password};
    return MaskSecrets(text, secrets);
}

}  // namespace

std::string ScpFailure(const tScpResult& result, const tScpJob& job) {
    // NotStarted and Killed results give empty text as well as exit code 0.
    if (result.outcome != tScpOutcome::Ended || result.exitCode == 0) return {};
    // pscp -batch refuses a server whose key is not in PuTTY's cache.
    if (result.output.find("host key is not cached") != std::string::npos ||
        result.output.find("Cannot confirm a host key") != std::string::npos) {
        return "pscp does not know the host key of " + job.host +
               ": accept it once by running \"pscp -P " + std::to_string(job.port) + " -ls " +
               job.user + "@" + job.host + ":" + job.remotePath +
               "\" by hand, as the user the monitor runs as";
    }
    std::string last;
    size_t end = result.output.size();
    // Walks back from the end, line by line, until a non-blank line is found. For "a\nerror x\n\n"
    // the two empty tails are passed and last becomes "error x".
    while (last.empty() && end > 0) {
        const size_t start = result.output.rfind('\n', end - 1);
        const size_t from = start == std::string::npos ? 0 : start + 1;
        last = result.output.substr(from, end - from);
        while (!last.empty() && std::isspace(static_cast<unsigned char>(last.back()))) last.pop_back();
        end = start == std::string::npos ? 0 : start;
    }
    for (char& c : last) {
        // Blanks control characters so that the text stays on one status line.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    }
    std::string text = "pscp exit code " + std::to_string(result.exitCode);
    return last.empty() ? text : text + ": " + last;
}

std::string FindPscp(const std::string& programDirectory) {
    if (!programDirectory.empty()) {
        const std::string local = (std::filesystem::path(programDirectory) / "pscp").string();
        if (IsExecutableFile(local)) return local;
    }
    const char* path = std::getenv("PATH");
    // Used only when PATH is unset.
    std::string_view rest = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    while (!rest.empty()) {
        const size_t colon = rest.find(':');
        const std::string_view dir = rest.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        // Empty PATH entries are skipped rather than taken as the current folder.
        if (dir.empty()) continue;
        const std::string candidate = std::string(dir) + "/pscp";
        if (IsExecutableFile(candidate)) return candidate;
    }
    return {};
}

std::vector<std::string> PscpArguments(const tScpJob& job, const std::string& passwordFile) {
    // -v makes pscp write a reason for a failure into its output; -batch makes it refuse rather
    // than prompt.
    std::vector<std::string> args = {"-v",   "-batch", "-P", std::to_string(job.port), "-pwfile",
                                     passwordFile};
    args.insert(args.end(), job.files.begin(), job.files.end());
    args.push_back(job.user + "@" + job.host + ":" + job.remotePath);
    return args;
}

tScpResult RunPscp(const tScpJob& job, const tScpEvents& events, tScpTiming timing) {
    tScpResult result;
    // Settings are checked before anything is created or spawned.
    if (const std::string fault = JobFault(job); !fault.empty()) {
        Log(events, "SCP upload not started: the server setting " + fault);
        return result;
    }
    const std::string program = FindPscp(job.programDirectory);
    if (program.empty()) {
        Log(events, "SCP upload not started: pscp not found");
        return result;
    }
    // Its destructor deletes the file on every return below, including after a kill.
    tPasswordFile passwordFile(job.password);
    if (passwordFile.Path().empty()) {
        Log(events, "SCP upload not started: cannot write the password file");
        return result;
    }

    std::vector<std::string> args = PscpArguments(job, passwordFile.Path());
    args.insert(args.begin(), program);
    std::vector<char*> argv;
    // argv points into the strings of args, which must stay unchanged until posix_spawn has run.
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    // Its output goes into a file in memory, read when it has ended: why it
    // failed is in there.
    const int output = memfd_create("calorix-pscp-output", MFD_CLOEXEC);
    if (output < 0) {
        Log(events, std::string("SCP upload not started: ") + std::strerror(errno));
        return result;
    }
    struct tCloseOutput {
        int fd;
        ~tCloseOutput() { ::close(fd); }
    } closeOutput{output};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // With no input, pscp cannot read an answer; its standard output and error both go to the
    // in-memory file.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, output, 1);
    posix_spawn_file_actions_adddup2(&actions, output, 2);
    if (!job.programDirectory.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, job.programDirectory.c_str());
    }
    // A session of its own: no terminal to ask on, and no signal of ours.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A new session gives pscp no controlling terminal and keeps it out of this process's process
    // group.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number rather than setting errno.
    if (spawned != 0) {
        Log(events, std::string("SCP upload not started: ") + std::strerror(spawned));
        return result;
    }
    Log(events, "Started with pid " + std::to_string(pid));

    // With the defaults, the checks come after steps 1 to 149 (last at 14.9 s) and the kill at 15
    // s. With steps of 0 or less, the child is killed at once.
    for (int step = 1; step <= timing.steps; ++step) {
        std::this_thread::sleep_for(std::chrono::milliseconds(timing.stepMs));
        if (step == timing.steps) break;  // after the last step there is no check
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            result.outcome = tScpOutcome::Ended;
            // A death by signal maps to 128 plus the signal, so SIGTERM (15) gives 143.
            result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            // Read here, while the output descriptor is still open.
            result.output = ReadOutput(output, job.password);
            return result;
        }
        if (events.stopRequested && events.stopRequested()) break;
    }
    Log(events, "Killing process with handle " + std::to_string(pid) + "...");
    const bool killed = kill(pid, SIGKILL) == 0;
    int status = 0;
    // The blocking wait reaps the child so that no zombie stays behind; it is retried on EINTR.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    Log(events, killed ? "Done." : "Failed!");
    // For a kill, exitCode stays -1 and output stays empty.
    result.outcome = tScpOutcome::Killed;
    return result;
}

}  // namespace cx
