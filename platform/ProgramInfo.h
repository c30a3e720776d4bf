#pragma once
// What every program answers to --help and --version. The version and its
// release date come from the build (the changelog's newest entry); the commit
// is the one the build was configured from (or "unknown" for a build outside
// a git checkout).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cx {

inline constexpr std::string_view kProductName = "calorix";

// The product's version, e.g. "3.36", and its release date (YYYY-MM-DD).
std::string_view ProductVersion();
std::string_view ProductReleaseDate();
// "Calorix 3.36": the product and its version as the pictures, the pages and
// the windows show them.
const char* ProductLine();

// The commit of the build, e.g. "df13449" or "df13449-dirty"; "unknown"
// when the build had no git checkout to ask.
std::string_view BuildCommit();

// The version line of one program, e.g. "calorix 3.36 (commit df13449)" for
// the monitor and "cxread (calorix 3.36, commit df13449)" for the others.
std::string VersionLine(std::string_view program);

// Which informational switch the arguments hold, if any: "--help" or
// "--version" anywhere on the line. With `singleDashForms` the monitor's
// manners count too: "-help", "/help", "-?", "/?", "-version", "/version",
// in any case.
enum class tInfoSwitch { None, Help, Version };
tInfoSwitch FindInfoSwitch(const std::vector<std::string>& arguments, bool singleDashForms = false);

// Answers --help (the text `help` as it is) or --version (VersionLine) on
// standard output and gives the exit code 0; nothing for any other line,
// and then nothing was printed. Runs before anything is started, read or
// written.
std::optional<int> AnswerInfoSwitch(const std::vector<std::string>& arguments,
                                    std::string_view program, std::string_view help,
                                    bool singleDashForms = false);

}  // namespace cx
