#pragma once
// The version files of the product web site and what the update check reads
// from them. A version file is plain text, one item per line: the version to
// show, the release date (YYYY-MM-DD), the download address, then release
// notes. SpeedFan's version file holds its newest file version on line 1.
// Everything here parses outside input: nothing trusts a length, an offset or
// a line count it reads.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ProgramInfo.h"

namespace cx {

// Answers of the web site are small texts; anything larger is refused.
inline constexpr size_t kMaxVersionFileSize = 64 * 1024;

// The lines of a text: CR LF, LF and a lone CR each end a line, and a break
// at the very end does not start another (empty) line.
std::vector<std::string> SplitLines(std::string_view text);

// What a product version file says about this build.
enum class tVersionVerdict {
    TooShort,         // two lines or fewer: nothing to report
    NewVersion,       // line 2 after the build's date and not after "2050"
    NotAVersionFile,  // line 2 is no date of this century (an error page, say)
    NoNewVersion,     // the build is current, or the date lies beyond "2050"
};

// Line 2 is compared character by character with the build's release date:
// a version file with a later date offers a newer version. A line 2
// before "2000", or one that does not begin with four digits, is not a
// release date: such an answer (an error page or a proxy's notice) tells
// nothing about versions and must not count as a completed check.
tVersionVerdict JudgeVersionFile(const std::vector<std::string>& lines,
                                 std::string_view buildDate = ProductReleaseDate());

// The question offering the new version: `updateAvailable` (a pattern taking
// line 1 for its "%s"), two line breaks, every release note (line 4 on)
// followed by a line break, another line break and `downloadUpdate`. Line
// breaks are CR LF.
std::string UpdateQuestion(const std::vector<std::string>& lines, std::string_view updateAvailable,
                           std::string_view downloadUpdate);

// Whether `address` may be handed to the browser: an http or https address
// without blanks or control characters. A version file is outside input, and
// the desktop's "open" would also open local files and programs.
bool IsWebAddress(std::string_view address);

// The four 16-bit parts of a Windows program's file version (major, minor,
// release, build) from the fixed part of its version resource; nothing when
// `image` is no PE file or has no such resource.
std::optional<std::array<uint16_t, 4>> PeFileVersion(std::string_view image);

// The parts written with at least three digits each, joined with ".":
// "002.004.001.005". This is the form SpeedFan's version file uses, so the
// two compare character by character.
std::string FileVersionText(const std::array<uint16_t, 4>& parts);

// The file version text of the program at `file`; empty when the file cannot
// be read, is too large to be a program, or has no version resource.
std::string FileVersionOf(const std::filesystem::path& file);

// Whether the offered SpeedFan version (line 1 of its version file) is newer
// than the local one: a plain character-by-character comparison, so an empty
// local version is older than anything offered.
bool IsNewerFileVersion(std::string_view offered, std::string_view local);

}  // namespace cx
