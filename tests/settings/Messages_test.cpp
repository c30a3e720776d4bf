/*
 * Tests the message table: a fixed, ordered list of message keys with lookup by name, a tMessages
 * store whose texts start empty and which refuses keys outside that list, and the loading of
 * language files. Each load overwrites only the keys that the file holds, so loading English first
 * and then the chosen language leaves English text in any gap. LoadMessageTable does both loads in
 * one call and reports false when the chosen file is missing, while the English text still
 * arrives. Further cases cover a file with a byte-order mark and the rule that only the [Messages]
 * section is read.
 */
#include "settings/Messages.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "support/TempDir.h"

namespace cx {
namespace {

// The checked positions pin the order itself, not just the count, so inserting a key anywhere
// before an index shifts these expectations.
TEST(Messages, KeysInTheLoadersOrder) {
    const auto keys = MessageKeys();
    // The loader's 137 keys, then this system's own.
    ASSERT_EQ(keys.size(), 147u);
    EXPECT_EQ(keys.front(), "Stats24");
    EXPECT_EQ(keys[13], "Time");
    EXPECT_EQ(keys[117], "DisableAutoUpload.Caption");
    EXPECT_EQ(keys[136], "UploadError");
    EXPECT_EQ(keys.back(), "EmergencyPOFan");
    // A set drops repeats, so equal sizes prove that no key appears twice in the list.
    EXPECT_EQ(std::set<std::string_view>(keys.begin(), keys.end()).size(), keys.size());
    // The lower-case spelling still finds the key at index 136, so MessageIndex ignores case.
    EXPECT_EQ(MessageIndex("uploaderror"), 136u);
    EXPECT_FALSE(MessageIndex("NoSuchKey").has_value());
}

TEST(Messages, StartEmptyAndIgnoreUnknownKeys) {
    tMessages messages;
    for (std::string_view key : MessageKeys()) EXPECT_EQ(messages.Text(key), "") << key;
    // A key outside the list is refused with false, and reading it afterwards gives the same empty
    // text as before.
    EXPECT_FALSE(messages.SetText("NoSuchKey", "x"));
    EXPECT_EQ(messages.Text("NoSuchKey"), "");
    // "kb" is accepted and the text is read back under "KB", so SetText and operator[] also ignore
    // case.
    EXPECT_TRUE(messages.SetText("kb", "KB"));
    EXPECT_EQ(messages["KB"], "KB");
}

TEST(Messages, ChosenFileLoadsOverEnglish) {
    test::tTempDir dir;
    dir.Write("English.lng",
              "[Messages]\r\nExit=Exit Calorix?\r\nKB=KB\r\nTime=Time: %s\r\n"
              "DisableAutoUpload.Caption=Disable upload\r\n");
    // The second file sets KB to an empty value and has no Time key, which separates "given as
    // empty" from "not given".
    dir.Write("Deutsch.lng", "[Messages]\r\nExit=Calorix beenden?\r\nKB=\r\n");
    tMessages messages;
    ASSERT_TRUE(messages.Load(dir / "English.lng"));
    ASSERT_TRUE(messages.Load(dir / "Deutsch.lng"));
    EXPECT_EQ(messages.Text("Exit"), "Calorix beenden?");
    EXPECT_EQ(messages.Text("KB"), "");  // an empty value is a value
    EXPECT_EQ(messages.Text("Time"), "Time: %s");
    EXPECT_EQ(messages.Text("DisableAutoUpload.Caption"), "Disable upload");
    EXPECT_EQ(messages.Text("MB"), "");  // in neither file

    // A missing file changes nothing.
    EXPECT_FALSE(messages.Load(dir / "Missing.lng"));
    EXPECT_EQ(messages.Text("Exit"), "Calorix beenden?");

    // The same order in one call.
    tMessages fresh;
    // Time comes only from English.lng, so this single call must load the English file from the
    // same folder before the named one.
    EXPECT_TRUE(LoadMessageTable(fresh, dir.Path(), "Deutsch.lng"));
    EXPECT_EQ(fresh.Text("Exit"), "Calorix beenden?");
    EXPECT_EQ(fresh.Text("Time"), "Time: %s");
    tMessages english;
    // The missing chosen file makes the call return false, yet the English load before it has
    // already filled the table.
    EXPECT_FALSE(LoadMessageTable(english, dir.Path(), "Missing.lng"));
    EXPECT_EQ(english.Text("Exit"), "Exit Calorix?");
}

// A language file saved by an editor that writes UTF-8 with a byte-order mark.
TEST(Messages, LanguageFileWithByteOrderMarkLoadsItsMessages) {
    test::tTempDir dir;
    dir.Write("English.lng", "[Messages]\r\nExit=Exit Calorix?\r\nKB=KB\r\n");
    dir.Write("Francais.lng", "\xEF\xBB\xBF[Messages]\r\nExit=Quitter Calorix\xC2\xA0?\r\n");
    tMessages messages;
    EXPECT_TRUE(LoadMessageTable(messages, dir.Path(), "Francais.lng"));
    EXPECT_EQ(messages.Text("Exit"), "Quitter Calorix\xC2\xA0?");
    // The French file has no KB key, so this text can only come from the English file loaded
    // first.
    EXPECT_EQ(messages.Text("KB"), "KB");
}

TEST(Messages, OnlyTheMessagesSectionCounts) {
    tMessages messages;
    // The Exit key under [Main] must be skipped. The find on Stats7 leaves open whether the spaces
    // around the value are trimmed.
    messages.Load(tIniFile::FromText("[Main]\nExit=wrong\n[Messages]\nStats7= 7 days \n"));
    EXPECT_EQ(messages.Text("Exit"), "");
    EXPECT_NE(messages.Text("Stats7").find("7 days"), std::string::npos);
}

}  // namespace
}  // namespace cx
