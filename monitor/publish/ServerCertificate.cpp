/*
 * Picks the PEM file the web server loads: the credentials folder, then the settings folder, then
 * the program folder, each checked with stat. An error other than a missing entry stops the search
 * with a problem instead of looking further. This way a file that may be there never turns into
 * plain HTTP. The program folder counts only for a copy that IsPackagedInstall does not take as
 * packaged.
 */
#include "monitor/publish/ServerCertificate.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "settings/PackagedInstall.h"

namespace cx {

namespace {

std::string WithSlash(std::string dir) {
    if (!dir.empty() && dir.back() != '/') dir += '/';
    return dir;
}

// Whether `file` is there: true, false, or the reason it cannot be told.
enum class tPresence { Absent, Present, Unknown };
tPresence PresenceOf(const std::string& file, std::string& reason) {
    struct stat info {};
    if (::stat(file.c_str(), &info) == 0) return tPresence::Present;
    // ENOTDIR means a part of the path is a file, so the PEM cannot be there either.
    if (errno == ENOENT || errno == ENOTDIR) return tPresence::Absent;
    reason = std::strerror(errno);
    return tPresence::Unknown;
}

}  // namespace

tCertificateChoice ChooseServerCertificate(const tCertificatePlaces& places) {
    const std::string settingsFile = WithSlash(places.settingsDirectory) + kServerPemName;
    for (const std::string& folder : {places.credentialsDirectory, places.settingsDirectory}) {
        if (folder.empty()) continue;
        const std::string file = WithSlash(folder) + kServerPemName;
        std::string reason;
        switch (PresenceOf(file, reason)) {
            case tPresence::Present:
                return {file, {}};
            case tPresence::Unknown:
                return {{}, "Cannot read " + file + ": " + reason};
            case tPresence::Absent:
                break;
        }
    }
    const std::string programFile = WithSlash(places.programDirectory) + kServerPemName;
    std::string reason;
    const tPresence beside = PresenceOf(programFile, reason);
    // With no program folder the path would be a bare file name, relative to the working
    // directory, so it counts as none.
    if (beside == tPresence::Absent || places.programDirectory.empty()) return {};
    if (IsPackagedInstall(WithSlash(places.programDirectory))) {
        // Every user can read the program folder, and removing the package
        // would leave the key behind.
        return {{},
                "The certificate and key in " + programFile +
                    " are not used: the program folder of a package is no place for a "
                    "private key; move it to " +
                    settingsFile + " (for the monitor's user alone to read)"};
    }
    if (beside == tPresence::Unknown) return {{}, "Cannot read " + programFile + ": " + reason};
    return {programFile, {}};
}

}  // namespace cx
