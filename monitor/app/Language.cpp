/*
 * Picks the language file at start-up. The locale from the environment gives a default through a
 * fixed table of language codes. CXClient.ini's [Misc] LangFile overrides that default, a file
 * absent from the program folder falls back to English, and the choice is written back.
 */
#include "monitor/app/Language.h"

#include <exception>
#include <system_error>

#include "platform/SystemInfo.h"
#include "settings/IniFile.h"
#include "settings/Messages.h"

namespace cx {

namespace {

struct tLanguageFile {
    std::string_view code;  // ISO 639-1
    std::string_view file;
};

// The languages that have a file of their own. Norwegian has two written
// forms; both take the one file.
constexpr tLanguageFile kLanguageFiles[] = {
    {"cs", "Czech.lng"},
    {"de", "Deutsch.lng"},
    {"es", "Spanish.lng"},
    {"fi", "Finnish.lng"},
    {"fr", "Francais.lng"},
    {"it", "Italian.lng"},
    {"ko", "Korean.lng"},
    {"nl", "Nederlands.lng"},
    {"no", "Norsk.lng"},
    {"nb", "Norsk.lng"},
    {"nn", "Norsk.lng"},
    {"pl", "Polish.lng"},
    {"pt", "Portugues - Europeu.lng"},
    {"ru", "Russian.lng"},
};

}  // namespace

// An empty name, or a code not in the table such as "en" or "C", gives the English file. The match
// is case-sensitive, so "DE_de" finds nothing.
std::string DefaultLanguageFile(std::string_view localeName) {
    // "de_DE.UTF-8@euro": the language is what comes before '_', '.' or '@'.
    const std::string_view code = localeName.substr(0, localeName.find_first_of("_.@"));
    for (const tLanguageFile& language : kLanguageFiles) {
        if (code == language.code) return std::string(language.file);
    }
    return std::string(kEnglishLanguageFile);
}

std::string MessageLocaleName() {
    // The first variable with a non-empty value wins, so an empty LC_ALL passes on to LC_MESSAGES.
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        std::string value = EnvironmentValue(variable);
        if (!value.empty()) return value;
    }
    return {};
}

std::string MissingLanguageText(const std::string& fileName) {
    return "Language file " + fileName + " not found! Resetting to default (English)...";
}

std::optional<std::string> ChooseLanguageFile(
    const std::filesystem::path& clientIni, const std::string& programDirectory,
    const std::string& defaultFile, const std::function<void(const std::string&)>& showError,
    const tEventLog& events) {
    std::string chosen = defaultFile;
    bool readError = false;
    tIniFile ini = tIniFile::Load(clientIni, &readError);
    // keepGoing turns false only when both the chosen file and English are missing. A file check
    // that fails with an error counts as missing. An exception on the way is only logged: chosen
    // keeps whatever it held, and the start goes on.
    bool keepGoing = true;
    try {
        chosen = ini.ReadString("Misc", "LangFile", defaultFile);
        ini.WriteString("Misc", "LangFile", chosen);
        std::error_code code;
        if (!std::filesystem::is_regular_file(std::filesystem::path(programDirectory) / chosen,
                                              code)) {
            if (showError) showError(MissingLanguageText(chosen));
            chosen = std::string(kEnglishLanguageFile);
            // The repair is written into the ini, so the saved file names English from then on.
            ini.WriteString("Misc", "LangFile", chosen);
            if (!std::filesystem::is_regular_file(std::filesystem::path(programDirectory) / chosen,
                                                  code)) {
                if (showError) showError(kMissingEnglishText);
                keepGoing = false;
            }
        }
    } catch (const std::exception& e) {
        events.WriteEvent(std::string("cx1 ") + e.what());
    }
    // A file that exists but cannot be read is left as it is rather than
    // replaced by this one key.
    if (!readError) ini.Save(clientIni);
    if (!keepGoing) return std::nullopt;
    return chosen;
}

}  // namespace cx
