#pragma once
// The choice of the language file at start-up: the user's language gives
// the default, CXClient.ini's [Misc] LangFile the choice, and a file missing
// from the program folder is repaired to English.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "settings/EventLog.h"

namespace cx {

// The language file of a locale's primary language ("de_DE.UTF-8" gives
// "Deutsch.lng"); "English.lng" for every language without a file of its own.
std::string DefaultLanguageFile(std::string_view localeName);

// The locale that names the user's language: LC_ALL, else LC_MESSAGES, else
// LANG; empty when none is set.
std::string MessageLocaleName();

// The two error texts of the choice, exactly as the user sees them.
std::string MissingLanguageText(const std::string& fileName);
inline constexpr const char* kMissingEnglishText =
    "English language file not found either! Please check your installation! Exiting...";

// Reads [Misc] LangFile of `clientIni` with `defaultFile` as its default and
// writes it back. When that file is not in `programDirectory`, `showError`
// gets the text of the repair and the choice becomes "English.lng"; when
// English is missing as well, `showError` gets the second text and the
// result is nothing: the start ends. CXClient.ini is written back in every
// case. A failure on the way is logged as "cx1 " and the choice stands.
std::optional<std::string> ChooseLanguageFile(
    const std::filesystem::path& clientIni, const std::string& programDirectory,
    const std::string& defaultFile, const std::function<void(const std::string&)>& showError,
    const tEventLog& events);

}  // namespace cx
