/*
 * Tests how the monitor picks its language file. DefaultLanguageFile maps a locale to a file
 * through its primary language. ChooseLanguageFile keeps the LangFile stored in CXClient.ini when
 * that file exists in the program folder, and otherwise falls back to English.lng with a message.
 * It writes the choice back and returns nothing when English is missing as well.
 */
#include "monitor/app/Language.h"

#include <gtest/gtest.h>

#include "settings/IniFile.h"
#include "support/TempDir.h"

namespace cx {
namespace {

TEST(Language, DefaultFileByThePrimaryLanguage) {
    // Matching is exact on the primary language: "dex" and "sv" get English, nb and nn share
    // Norsk, pt_BR gets the European file, and empty, C and POSIX get English.
    const std::pair<const char*, const char*> cases[] = {
        {"de_DE.UTF-8", "Deutsch.lng"},
        {"de_AT", "Deutsch.lng"},
        {"cs_CZ.UTF-8", "Czech.lng"},
        {"es_ES@euro", "Spanish.lng"},
        {"fi", "Finnish.lng"},
        {"fr_CA.UTF-8", "Francais.lng"},
        {"it_IT", "Italian.lng"},
        {"ko_KR.UTF-8", "Korean.lng"},
        {"nl_BE", "Nederlands.lng"},
        {"nb_NO.UTF-8", "Norsk.lng"},
        {"nn_NO", "Norsk.lng"},
        {"pl_PL", "Polish.lng"},
        {"pt_BR.UTF-8", "Portugues - Europeu.lng"},
        {"ru_RU.KOI8-R", "Russian.lng"},
        {"en_GB.UTF-8", "English.lng"},
        {"sv_SE", "English.lng"},
        {"C", "English.lng"},
        {"POSIX", "English.lng"},
        {"", "English.lng"},
        {"dex_DE", "English.lng"},
    };
    for (const auto& [locale, file] : cases) EXPECT_EQ(DefaultLanguageFile(locale), file) << locale;
}

// Language files go into program, while the settings folder holds CXClient.ini and the event log;
// shown collects each message the choice displays.
class LanguageChoice : public ::testing::Test {
protected:
    test::tTempDir program;
    test::tTempDir settings;
    bool debug = true;
    // Members are initialised in declaration order, so settings must stay above events, which is
    // built from its path.
    tEventLog events{settings / "CXEvents.txt", debug};
    std::vector<std::string> shown;

    std::optional<std::string> Choose(const std::string& defaultFile) {
        return ChooseLanguageFile(
            settings / "CXClient.ini", program.Dir(), defaultFile,
            [this](const std::string& text) { shown.push_back(text); }, events);
    }
    // "(none)" marks a missing LangFile key.
    std::string Stored() {
        return tIniFile::Load(settings / "CXClient.ini").ReadString("Misc", "LangFile", "(none)");
    }
};

// With no ini the default is chosen and stored; after that a stored file wins over the default,
// and the other keys survive the write.
TEST_F(LanguageChoice, PresentFileIsKeptAndWrittenBack) {
    program.Write("English.lng", "");
    program.Write("Deutsch.lng", "");
    EXPECT_EQ(Choose("Deutsch.lng"), "Deutsch.lng");
    EXPECT_EQ(Stored(), "Deutsch.lng");
    settings.Write("CXClient.ini", "[Misc]\r\nLangFile=English.lng\r\nOther=1\r\n");
    EXPECT_EQ(Choose("Deutsch.lng"), "English.lng");
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(tIniFile::Load(settings / "CXClient.ini").ReadString("Misc", "Other", ""), "1");
}

TEST_F(LanguageChoice, MissingFileIsRepairedToEnglishOnce) {
    program.Write("English.lng", "");
    settings.Write("CXClient.ini", "[Misc]\r\nLangFile=Klingon.lng\r\n");
    // The repair goes to English, not to the default passed in.
    EXPECT_EQ(Choose("Deutsch.lng"), "English.lng");
    EXPECT_EQ(shown, std::vector<std::string>{
                         "Language file Klingon.lng not found! Resetting to default (English)..."});
    EXPECT_EQ(Stored(), "English.lng");
    // The next start finds English and says nothing.
    EXPECT_EQ(Choose("Deutsch.lng"), "English.lng");
    EXPECT_EQ(shown.size(), 1u);
}

// The program folder is empty, so even the default fails; English.lng is stored anyway.
TEST_F(LanguageChoice, MissingEnglishEndsTheStartAfterTheSecondMessage) {
    EXPECT_EQ(Choose("Deutsch.lng"), std::nullopt);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0], "Language file Deutsch.lng not found! Resetting to default (English)...");
    EXPECT_EQ(shown[1],
              "English language file not found either! Please check your installation! Exiting...");
    EXPECT_EQ(Stored(), "English.lng");
}

}  // namespace
}  // namespace cx
