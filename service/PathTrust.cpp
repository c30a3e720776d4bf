#include "service/PathTrust.h"

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>

#include "platform/Processes.h"
#include "service/Supervisor.h"

namespace cx {

namespace {

namespace fs = std::filesystem;

// One entry on the way to a file, and what lstat said of it.
struct tStep {
    fs::path path;
    std::optional<struct stat> info;
    int error = 0;
};

// The path and each folder above it, from the root down, each as it is
// (links not followed).
std::vector<tStep> StepsTo(const fs::path& path) {
    std::vector<tStep> steps;
    fs::path prefix;
    for (const fs::path& part : path) {
        prefix /= part;
        tStep step{prefix, std::nullopt, 0};
        struct stat info {};
        if (::lstat(prefix.c_str(), &info) == 0) {
            step.info = info;
        } else {
            step.error = errno;
        }
        steps.push_back(std::move(step));
    }
    return steps;
}

std::string CheckSteps(const std::vector<tStep>& steps, uid_t trustedUid) {
    for (size_t i = 0; i < steps.size(); ++i) {
        const tStep& step = steps[i];
        const std::string name = step.path.string();
        if (!step.info) {
            // What is missing could be created by whoever may write the
            // folder above, which the step before has judged.
            if (step.error == ENOENT) return {};
            return name + " cannot be checked: " + std::strerror(step.error);
        }
        const struct stat& info = *step.info;
        if (info.st_uid != 0 && info.st_uid != trustedUid) {
            return name + " belongs to uid " + std::to_string(info.st_uid);
        }
        // A link cannot be changed, only replaced by one who may write its
        // folder; where it leads is checked on its own.
        if (S_ISLNK(info.st_mode) || (info.st_mode & (S_IWGRP | S_IWOTH)) == 0) continue;
        // Nobody else can rename or remove the existing entry below a sticky
        // folder; the entry's own owner is checked next.
        const bool entryBelow = i + 2 < steps.size() && steps[i + 1].info.has_value();
        if (S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX) != 0 && entryBelow) continue;
        return name + ((info.st_mode & S_IWOTH) != 0 ? " can be written by every user"
                                                     : " can be written by its group");
    }
    return {};
}

}  // namespace

std::string WritableByOthers(const fs::path& path, uid_t trustedUid) {
    std::error_code ec;
    const fs::path written = fs::absolute(path, ec).lexically_normal();
    if (ec) return path.string() + " cannot be checked: " + ec.message();
    std::string refusal = CheckSteps(StepsTo(written), trustedUid);
    if (!refusal.empty()) return refusal;
    const fs::path resolved = fs::weakly_canonical(written, ec);
    if (ec) return path.string() + " cannot be checked: " + ec.message();
    return resolved == written ? std::string() : CheckSteps(StepsTo(resolved), trustedUid);
}

fs::path ProgramOfCommand(const std::vector<std::string>& words, const fs::path& programDir) {
    if (words.empty() || words.front().empty()) return {};
    const std::string& program = words.front();
    if (program.find('/') != std::string::npos) return (programDir / program).lexically_normal();
    const char* variable = std::getenv("PATH");
    std::istringstream folders(variable != nullptr ? variable : "/bin:/usr/bin");
    for (std::string folder; std::getline(folders, folder, ':');) {
        // An empty entry names the current folder, the program folder here.
        const fs::path file = (folder.empty() ? programDir : fs::path(folder)) / program;
        struct stat info {};
        if (::stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            ::access(file.c_str(), X_OK) == 0) {
            return file;
        }
    }
    return {};
}

std::string StartRefusal(const std::string& commandLine, const fs::path& programDir,
                         uid_t trustedUid) {
    std::string refusal = WritableByOthers(programDir / kServiceListFile, trustedUid);
    if (!refusal.empty()) return refusal;
    const fs::path program = ProgramOfCommand(SplitCommandLine(commandLine), programDir);
    return program.empty() ? std::string() : WritableByOthers(program, trustedUid);
}

}  // namespace cx
