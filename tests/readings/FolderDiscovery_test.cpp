// The folders of the aquaero software and of BOINC, left empty in the settings
// file, are found by the reading pass after a real load of the settings, and
// a save of the settings leaves them empty in the file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "readings/Aquaero.h"
#include "readings/Boinc.h"
#include "readings/OutsideFiles.h"
#include "readings/ReadingPass.h"
#include "readings/SystemReaderHarness.h"
#include "settings/SettingsFiles.h"

namespace cx {
namespace {

namespace fs = std::filesystem;

class FolderDiscoveryTest : public ::testing::Test {
protected:
    FolderDiscoveryTest() {
        // A fake machine: the aquaero software runs from its folder, and the
        // registry values name the data folder of a BOINC setup.
        m_root.Write("aquasuite/aquaero.xml", "<Sensor1>27,5</Sensor1>\n");
        m_root.Write("proc/321/comm", "aquasuite\n");
        fs::create_symlink(m_root / "aquasuite/aquasuite", m_root / "proc/321/exe");
        m_root.Write(
            "boincdata/client_state.xml",
            ReadOutsideFile(std::string(CALORIX_FIXTURES) + "/files/client_state.xml").value());
        m_root.Write("registry.ini",
                     "[HKLM\\SOFTWARE\\Space Sciences Laboratory, U.C. Berkeley\\BOINC Setup]\n"
                     "DATADIR=" +
                         Dir("boincdata") + "\n");
        m_root.Write("settings/CXClient.ini",
                     "[Misc]\r\nAquaeroPath=\r\nBOINCPath=\r\n[Debug]\r\nReadAquaero=1\r\n");
        fs::create_directories(m_root / "program");
        m_harness.clock.local = 45000;  // a day in 2023: the first pass reads BOINC
    }

    std::string Dir(const std::string& folder) const { return m_root.Dir() + folder + "/"; }

    // The pass with only the two sources that look for their folders.
    void Pass() {
        tReadingSources sources;
        sources.aquaero = std::make_unique<tAquaeroSource>(Dir("settings"), Dir("program"));
        sources.boinc = std::make_unique<tBOINCSource>(m_root / "registry.ini");
        sources.idleSeconds = [] { return int64_t{-1}; };
        m_harness.rs.sample.T[0] = kNoValue16;
        ReadValues(m_harness.context, sources, true);
    }

    test::tTempDir m_root;
    test::tSystemReaderHarness m_harness{m_root.Path().string()};
    const tAutostart m_noAutostart{tAutostartFolders{}};
    tRecordingPowerBackend m_power;
    const tMessageBus m_bus{m_root.Dir()};
    const tSettingsContext m_settingsContext{
        Dir("settings"), Dir("program"), m_harness.events, m_noAutostart, m_power, m_bus, "tester"};
};

TEST_F(FolderDiscoveryTest, EmptyFolderSettingsAreFoundAfterALoadAndStayEmptyInTheFile) {
    LoadSettings(m_harness.settings, m_settingsContext);
    ASSERT_TRUE(m_harness.settings.ReadAquaero);
    EXPECT_EQ(m_harness.settings.AquaeroPath, "");
    EXPECT_EQ(m_harness.settings.BOINCPath, "");

    Pass();
    EXPECT_EQ(m_harness.settings.AquaeroPath, Dir("aquasuite"));
    EXPECT_EQ(m_harness.rs.sample.T[0], 2750);
    EXPECT_EQ(m_harness.settings.BOINCPath, Dir("boincdata"));
    EXPECT_EQ(m_harness.rs.boincTasks.size(), 2u);
    EXPECT_EQ(m_harness.rs.boincProjects.size(), 2u);

    // The folders found live in memory only.
    ASSERT_TRUE(SaveSettings(m_harness.settings, false, m_settingsContext).client);
    const std::string saved = m_root.Read("settings/CXClient.ini");
    EXPECT_NE(saved.find("[Misc]\r\nAquaeroPath=\r\nBOINCPath=\r\n"), std::string::npos) << saved;

    // A reload (the options changed) forgets them, and the next pass finds
    // them again.
    LoadSettings(m_harness.settings, m_settingsContext);
    EXPECT_EQ(m_harness.settings.BOINCPath, "");
    m_harness.clock.Advance(60);
    Pass();
    EXPECT_EQ(m_harness.settings.BOINCPath, Dir("boincdata"));
    EXPECT_EQ(m_harness.rs.sample.T[0], 2750);
}

}  // namespace
}  // namespace cx
