#include "service/SystemdUnit.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "platform/AtomicFile.h"
#include "platform/Paths.h"
#include "platform/TextEncoding.h"
#include "service/PathTrust.h"
#include "service/ServiceError.h"
#include "service/Supervisor.h"

extern char** environ;

namespace cx {

namespace {

// A path as a plain setting value: only the specifiers need doubling.
std::string UnitPathValue(const std::string& path) {
    std::string value;
    for (char c : path) {
        if (c == '%') value += c;
        value += c;
    }
    return value;
}

// The program's path as the first word of the unit's command line: as a
// value, quoted when it holds a blank. systemd expands no '$' variables in a
// command's first word, so '$' stays as it is; the characters it refuses
// there never get this far (UnitPathProblem).
std::string UnitCommandWord(const std::string& path) {
    const std::string word = UnitPathValue(path);
    return path.find(' ') == std::string::npos ? word : "\"" + word + "\"";
}

void Systemctl(const std::vector<std::string>& arguments) {
    int startError = 0;
    const int code = RunSystemctl(arguments, &startError);
    if (code == 0) return;
    std::string command = "systemctl";
    for (const std::string& argument : arguments) command += " " + argument;
    if (code < 0) throw tServiceError::FromErrno(startError, command);
    throw tServiceError(code, command + " failed");
}

}  // namespace

std::string UnitPathProblem(const std::string& programPath) {
    const std::string refused = "Cannot install the service from " + programPath + ": ";
    if (!IsValidUtf8(programPath)) return refused + "systemd accepts only UTF-8 paths";
    for (unsigned char c : programPath) {
        if (c < 0x20 || c == 0x7F || c == '"' || c == '\'' || c == '\\') {
            return refused +
                   "systemd accepts no quote, backslash or control character in a program's "
                   "path";
        }
    }
    const std::string folder = std::filesystem::path(programPath).parent_path().string();
    if (!folder.empty() && folder.back() == ' ') {
        return refused + "systemd drops the blank at the end of the folder's name";
    }
    return {};
}

std::string SystemdRoot() {
    const char* root = std::getenv("CALORIX_SYSTEMD_ROOT");
    return root != nullptr && *root != '\0' ? root : "/";
}

std::string ServiceUnitPath(const std::string& root) {
    return (std::filesystem::path(root) / "etc/systemd/system" / kServiceUnitName).string();
}

std::string InstalledPackagedUnit(const std::string& root) {
    for (const char* folder : {"lib/systemd/system", "usr/lib/systemd/system"}) {
        const std::filesystem::path unit = std::filesystem::path(root) / folder / kPackagedUnitName;
        std::error_code ec;
        if (std::filesystem::exists(unit, ec)) return unit.string();
    }
    return {};
}

std::string ServiceUnitText(const std::string& programPath) {
    const std::string folder = std::filesystem::path(programPath).parent_path().string();
    std::string text;
    text += "[Unit]\n";
    text += std::string("Description=") + kServiceDisplayName + "\n";
    text += "After=network.target\n";
    text += "\n";
    text += "[Service]\n";
    text += "Type=notify\n";
    text += "ExecStart=" + UnitCommandWord(programPath) + "\n";
    // CXService.log is written in the folder the service starts in.
    text += "WorkingDirectory=" + UnitPathValue(folder) + "\n";
    text += "# Start parameters: \"-L\" writes CXService.log beside the program.\n";
    text += std::string("Environment=") + kServiceParametersVariable + "=\n";
    text += "Restart=on-failure\n";
    // The monitor run as root keeps its runtime folder (its message sockets)
    // in /run/calorix. It is kept over restarts and after a stop: other root
    // programs of the system (the options editor, a "-close") use it too.
    text += "RuntimeDirectory=calorix\n";
    text += "RuntimeDirectoryMode=0700\n";
    text += "RuntimeDirectoryPreserve=yes\n";
    // The stop signal goes to the service alone, which closes its programs in
    // order; whatever is left when the time is up is killed.
    text += "KillMode=mixed\n";
    text += "TimeoutStopSec=" + std::to_string(kServiceStopTimeoutSeconds) + "\n";
    text += "\n";
    text += "[Install]\n";
    text += "WantedBy=multi-user.target\n";
    return text;
}

int RunSystemctl(const std::vector<std::string>& arguments, int* startError) {
    std::vector<std::string> words{"systemctl"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> args;
    for (std::string& word : words) args.push_back(word.data());
    args.push_back(nullptr);
    pid_t pid = 0;
    const int error = posix_spawnp(&pid, "systemctl", nullptr, nullptr, args.data(), environ);
    if (error != 0) {
        if (startError != nullptr) *startError = error;
        return -1;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            if (startError != nullptr) *startError = errno;
            return -1;
        }
    }
    if (!WIFEXITED(status)) {
        if (startError != nullptr) *startError = EINTR;
        return -1;
    }
    return WEXITSTATUS(status);
}

void InstallService(const std::string& root, const std::string& programPath) {
    if (const std::string packaged = InstalledPackagedUnit(root); !packaged.empty()) {
        throw tServiceError("Refusing to install " + std::string(kServiceUnitName) +
                            ": the packaged service is installed (" + packaged +
                            "); run the monitor with 'systemctl enable --now calorix' instead");
    }
    const std::string problem = UnitPathProblem(programPath);
    if (!problem.empty()) throw tServiceError(problem);
    // The unit runs the list's lines as root: the program, its folders and
    // the list must be root's alone (or the installing user's, who can write
    // the unit folder and so is as good as root).
    const std::filesystem::path list =
        std::filesystem::path(programPath).parent_path() / kServiceListFile;
    for (const std::filesystem::path& path : {std::filesystem::path(programPath), list}) {
        const std::string refusal = WritableByOthers(path, ::geteuid());
        if (!refusal.empty()) {
            throw tServiceError("Refusing to install the service: " + refusal +
                                "; the service would run what it holds as root");
        }
    }
    const std::filesystem::path unit = ServiceUnitPath(root);
    if (!EnsureDirectory(unit.parent_path())) {
        throw tServiceError::FromErrno(errno, unit.parent_path().string());
    }
    std::string reason;
    errno = 0;
    if (!WriteFileAtomically(unit, ServiceUnitText(programPath), 0644, true, &reason)) {
        throw tServiceError(errno != 0 ? errno : EIO, reason + " (" + unit.string() + ")");
    }
    Systemctl({"daemon-reload"});
    Systemctl({"enable", kServiceUnitName});
    RunSystemctl({"start", kServiceUnitName});
}

void UninstallService(const std::string& root) {
    const std::filesystem::path unit = ServiceUnitPath(root);
    std::error_code ec;
    if (!std::filesystem::exists(unit, ec)) throw tServiceError::FromErrno(ENOENT, unit.string());
    RunSystemctl({"stop", kServiceUnitName});
    Systemctl({"disable", kServiceUnitName});
    if (!std::filesystem::remove(unit, ec) && ec) {
        throw tServiceError::FromErrno(ec.value(), unit.string());
    }
    Systemctl({"daemon-reload"});
}

}  // namespace cx
