/*
 * Supplies the product version, release date and build commit from macros the build defines,
 * formats a program's version line, and recognizes help and version switches. AnswerInfoSwitch
 * ties these together: FindInfoSwitch finds the switch, then the help text or VersionLine goes to
 * standard output with exit code 0.
 */
#include "platform/ProgramInfo.h"

#include <cstdio>

// The build configures the commit in; a build without it says so. The
// version and its date are the build's too, and only this file is compiled
// with them, so a new version rebuilds one file.
#ifndef CALORIX_BUILD_COMMIT
#define CALORIX_BUILD_COMMIT "unknown"
#endif
#if !defined(CALORIX_VERSION) || !defined(CALORIX_RELEASE_DATE)
#error "the build defines CALORIX_VERSION and CALORIX_RELEASE_DATE"
#endif

namespace cx {

namespace {

// Lowers only ASCII A–Z, without any locale, so every other byte passes through unchanged.
std::string Lowered(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lowered;
}

}  // namespace

std::string_view ProductVersion() {
    return CALORIX_VERSION;
}

std::string_view ProductReleaseDate() {
    return CALORIX_RELEASE_DATE;
}

const char* ProductLine() {
    // Adjacent literals join at compile time, so the pointer stays valid for the whole run;
    // CALORIX_VERSION must be a string literal.
    return "Calorix " CALORIX_VERSION;
}

std::string_view BuildCommit() {
    return CALORIX_BUILD_COMMIT;
}

std::string VersionLine(std::string_view program) {
    const std::string version = std::string(kProductName) + " " + std::string(ProductVersion());
    if (program == kProductName) return version + " (commit " + std::string(BuildCommit()) + ")";
    return std::string(program) + " (" + version + ", commit " + std::string(BuildCommit()) + ")";
}

tInfoSwitch FindInfoSwitch(const std::vector<std::string>& arguments, bool singleDashForms) {
    // The first informational argument wins: "--version --help" gives Version.
    for (const std::string& argument : arguments) {
        if (argument == "--help") return tInfoSwitch::Help;
        if (argument == "--version") return tInfoSwitch::Version;
        if (!singleDashForms || argument.size() < 2) continue;
        if (argument[0] != '-' && argument[0] != '/') continue;
        const std::string name = Lowered(std::string_view(argument).substr(1));
        if (name == "help" || name == "?" || name == "-help") return tInfoSwitch::Help;
        if (name == "version" || name == "-version") return tInfoSwitch::Version;
    }
    return tInfoSwitch::None;
}

std::optional<int> AnswerInfoSwitch(const std::vector<std::string>& arguments,
                                    std::string_view program, std::string_view help,
                                    bool singleDashForms) {
    switch (FindInfoSwitch(arguments, singleDashForms)) {
        case tInfoSwitch::None:
            return std::nullopt;
        case tInfoSwitch::Help:
            std::fwrite(help.data(), 1, help.size(), stdout);
            break;
        case tInfoSwitch::Version:
            std::printf("%s\n", VersionLine(program).c_str());
            break;
    }
    // Flushed so the text is written out before the caller acts on the returned exit code.
    std::fflush(stdout);
    return 0;
}

}  // namespace cx
