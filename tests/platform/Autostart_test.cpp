/*
 * Checks the autostart entry that starts the program at login, a calorix.desktop file kept both in
 * a machine-wide folder and in a user folder that are handed to tAutostart. The machine entry is
 * written, queried and deleted directly. Its Exec line is quoted and escaped by the Desktop Entry
 * rules, and commands that are empty or would add a line are refused. Through Set and Enabled, a
 * user switches autostart by writing or removing their own entry, which overrides a machine entry
 * of the same name, while root switches the machine entry itself. DefaultAutostartFolders takes
 * its folders from XDG_CONFIG_HOME or HOME.
 */
#include "platform/Autostart.h"

#include <gtest/gtest.h>

#include "platform/EnvGuard.h"
#include "support/TempDir.h"

namespace cx {
namespace {

namespace fs = std::filesystem;

TEST(Autostart, WritesQueriesAndDeletesTheMachineEntry) {
    test::tTempDir dir;
    tAutostart autostart({dir / "etc" / "autostart", dir / "home" / "autostart"});
    EXPECT_FALSE(autostart.MachineEntryExists());
    EXPECT_TRUE(autostart.CanOpenMachineEntry());  // the folder is created on the way
    // The command comes quoted as for a shell; since the path holds no space or reserved
    // character, the expected Exec line carries it bare.
    ASSERT_TRUE(autostart.WriteMachineEntry("\"/opt/calorix/calorix\""));
    EXPECT_TRUE(autostart.MachineEntryExists());
    EXPECT_EQ(dir.Read("etc/autostart/calorix.desktop"),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=Calorix\n"
              "Exec=/opt/calorix/calorix\n"
              "X-GNOME-Autostart-enabled=true\n");
    EXPECT_TRUE(autostart.DeleteMachineEntry());
    EXPECT_FALSE(autostart.MachineEntryExists());
    EXPECT_TRUE(autostart.DeleteMachineEntry()) << "an entry already gone counts as deleted";
}

TEST(Autostart, ExecLineQuotesAndEscapesByTheDesktopEntryRules) {
    test::tTempDir dir;
    tAutostart autostart({dir / "machine", dir / "user"});
    // Each command is written in turn over the same file. A path with a space keeps its double
    // quotes. A single-quoted path loses its quotes and has its % doubled, as Exec requires. A $
    // forces double quotes with a backslash before it, and that backslash is doubled again because
    // Exec is a string value, giving \\$ in the file.
    const struct {
        const char* command;
        const char* exec;
    } cases[] = {
        {"\"/opt/my programs/calorix\" -debug", "Exec=\"/opt/my programs/calorix\" -debug\n"},
        {"'/opt/100%/calorix'", "Exec=/opt/100%%/calorix\n"},
        {"'/opt/a$b/calorix'", "Exec=\"/opt/a\\\\$b/calorix\"\n"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(autostart.WriteMachineEntry(c.command)) << c.command;
        EXPECT_NE(dir.Read("machine/calorix.desktop").find(c.exec), std::string::npos)
            << c.command << "\n"
            << dir.Read("machine/calorix.desktop");
    }
}

TEST(Autostart, RefusesCommandsThatWouldBreakTheFile) {
    test::tTempDir dir;
    tAutostart autostart({dir / "machine", dir / "user"});
    // An embedded newline would add a Hidden=true key of its own to the file, so the whole write
    // is refused and no entry is left.
    EXPECT_FALSE(autostart.WriteMachineEntry("/opt/calorix\nHidden=true"));
    EXPECT_FALSE(autostart.WriteMachineEntry(""));
    EXPECT_FALSE(autostart.MachineEntryExists());

    // A plain file named blocked makes the machine folder impossible to create, so even the check
    // reports that the entry cannot be opened.
    dir.Write("blocked", "a file where the folder should be");
    tAutostart blocked({dir / "blocked" / "autostart", dir / "user"});
    EXPECT_FALSE(blocked.CanOpenMachineEntry());
    EXPECT_FALSE(blocked.WriteMachineEntry("/opt/calorix"));
}

// The switch of a user: their own entry, which stands in for a machine-wide
// one of the same name.
class AutostartSwitch : public ::testing::Test {
protected:
    std::string UserEntry() const { return dir.Read("user/calorix.desktop"); }
    // Runs Set with a fixed quoted command and checks that success and an empty error string go
    // together, so each test gets both from one call.
    bool Set(bool on) {
        std::string error;
        const bool done = autostart.Set(on, "\"/opt/calorix/calorix\"", error);
        EXPECT_EQ(done, error.empty()) << error;
        return done;
    }

    test::tTempDir dir;
    tAutostart autostart{{dir / "machine", dir / "user"}};
    const std::string fullEntry =
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=Calorix\n"
        "Exec=/opt/calorix/calorix\n"
        "X-GNOME-Autostart-enabled=true\n";
};

TEST_F(AutostartSwitch, UserWritesAndRemovesTheirOwnEntry) {
    EXPECT_FALSE(autostart.Enabled());
    // Asking makes no folder (a service's state folder keeps no empty
    // .config/autostart); writing the entry does.
    EXPECT_TRUE(autostart.CanChange());
    // A folder whose parents are missing as well still counts as changeable, since they would be
    // created on writing.
    EXPECT_TRUE(tAutostart({dir / "machine", dir / "new" / "config" / "autostart"}).CanChange());
    EXPECT_FALSE(fs::exists(dir / "user"));
    EXPECT_FALSE(fs::exists(dir / "new"));
    // Turning on writes the user's file only; the machine folder stays without an entry.
    ASSERT_TRUE(Set(true));
    EXPECT_EQ(UserEntry(), fullEntry);
    EXPECT_FALSE(fs::exists(dir / "machine" / "calorix.desktop"));
    EXPECT_TRUE(autostart.Enabled());

    // With no machine entry to hide, turning off just removes the user's file.
    ASSERT_TRUE(Set(false));
    EXPECT_FALSE(fs::exists(dir / "user" / "calorix.desktop"));
    EXPECT_FALSE(autostart.Enabled());
}

TEST_F(AutostartSwitch, UserHidesTheMachineWideEntryAndTheirOverrideStays) {
    dir.Write("machine/calorix.desktop", fullEntry);
    EXPECT_TRUE(autostart.Enabled());
    // Turning off while a machine entry exists writes a user entry carrying Hidden=true, which
    // overrides the machine one.
    ASSERT_TRUE(Set(false));
    EXPECT_EQ(dir.Read("machine/calorix.desktop"), fullEntry) << "not the user's to remove";
    EXPECT_NE(UserEntry().find("\nHidden=true\n"), std::string::npos) << UserEntry();
    EXPECT_FALSE(autostart.Enabled());

    // An override of the user's own making is left byte for byte, whatever
    // the switch was asked while it is off.
    const std::string own = "[Desktop Entry]\r\n# not at login, thanks\r\nHidden = True\r\n";
    dir.Write("user/calorix.desktop", own);
    // CRLF line ends, spaces around the equals sign and a capitalised True are all read as off.
    EXPECT_FALSE(autostart.Enabled());
    ASSERT_TRUE(Set(false));
    EXPECT_EQ(UserEntry(), own);

    // Switched on by the user, their entry starts the program again.
    ASSERT_TRUE(Set(true));
    // Turning on replaces the user's hiding entry with the full entry, and a second Set(true)
    // leaves that entry as it is.
    EXPECT_EQ(UserEntry(), fullEntry);
    EXPECT_TRUE(autostart.Enabled());
    ASSERT_TRUE(Set(true));
    EXPECT_EQ(UserEntry(), fullEntry);
}

TEST_F(AutostartSwitch, OnlyTheMainGroupTurnsAnEntryOff) {
    dir.Write("machine/calorix.desktop", fullEntry);
    // The first two user entries turn the machine entry off. Hidden=false with an Exec of its own,
    // a commented key, and a Hidden key inside an action group all leave it on.
    const struct {
        const char* userEntry;
        bool enabled;
    } cases[] = {
        {"[Desktop Entry]\nHidden=true\n", false},
        {"[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n", false},
        {"[Desktop Entry]\nHidden=false\nExec=/opt/calorix/calorix -debug\n", true},
        {"[Desktop Entry]\n#Hidden=true\n", true},
        {"[Desktop Entry]\nName=Calorix\n[Desktop Action quiet]\nHidden=true\n", true},
    };
    for (const auto& c : cases) {
        dir.Write("user/calorix.desktop", c.userEntry);
        EXPECT_EQ(autostart.Enabled(), c.enabled) << c.userEntry;
        // Asked for the state it is in, the switch leaves the user's file alone.
        ASSERT_TRUE(Set(c.enabled));
        EXPECT_EQ(UserEntry(), c.userEntry);
    }
    // A machine-wide entry switched off by its own keys starts nobody.
    fs::remove(dir / "user" / "calorix.desktop");
    // With no user file left, Enabled reads the machine entry's own keys.
    dir.Write("machine/calorix.desktop", "[Desktop Entry]\nHidden=true\n");
    EXPECT_FALSE(autostart.Enabled());
}

TEST_F(AutostartSwitch, RootSwitchesTheMachineWideEntry) {
    // The third field makes this a root switch: its Enabled looks at the machine entry past the
    // user's Hidden file, and Set leaves that file untouched.
    tAutostart root({dir / "machine", dir / "user", true});
    dir.Write("user/calorix.desktop", "[Desktop Entry]\nHidden=true\n");
    EXPECT_FALSE(root.Enabled());
    std::string error;
    // An unquoted command gives the same Exec line as the quoted one the fixture uses.
    ASSERT_TRUE(root.Set(true, "/opt/calorix/calorix", error)) << error;
    EXPECT_EQ(dir.Read("machine/calorix.desktop"), fullEntry);
    EXPECT_TRUE(root.Enabled());
    ASSERT_TRUE(root.Set(false, "/opt/calorix/calorix", error)) << error;
    EXPECT_FALSE(fs::exists(dir / "machine" / "calorix.desktop"));
    EXPECT_EQ(UserEntry(), "[Desktop Entry]\nHidden=true\n");
}

TEST_F(AutostartSwitch, FailuresAreReported) {
    dir.Write("blocked", "a file where the folder should be");
    tAutostart blocked({dir / "machine", dir / "blocked" / "autostart"});
    EXPECT_FALSE(blocked.CanChange());
    std::string error;
    EXPECT_FALSE(blocked.Set(true, "/opt/calorix/calorix", error));
    // The error names the path that could not be created.
    EXPECT_NE(error.find("blocked"), std::string::npos) << error;

    error.clear();
    // The refused command sets an error as well, and no user file is written.
    EXPECT_FALSE(autostart.Set(true, "/opt/calorix\nHidden=true", error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(fs::exists(dir / "user" / "calorix.desktop"));
}

TEST(Autostart, DefaultFoldersFollowTheEnvironment) {
    test::tEnvGuard home("HOME", "/home/someone");
    {
        test::tEnvGuard config("XDG_CONFIG_HOME", "/cfg");
        // When XDG_CONFIG_HOME is set, it alone decides the user folder.
        EXPECT_EQ(DefaultAutostartFolders().user, fs::path("/cfg/autostart"));
    }
    // With it unset, the user folder falls back to HOME/.config/autostart, and the machine folder
    // is /etc/xdg/autostart.
    test::tEnvGuard config("XDG_CONFIG_HOME", nullptr);
    const tAutostartFolders folders = DefaultAutostartFolders();
    EXPECT_EQ(folders.machine, fs::path("/etc/xdg/autostart"));
    EXPECT_EQ(folders.user, fs::path("/home/someone/.config/autostart"));
}

}  // namespace
}  // namespace cx
