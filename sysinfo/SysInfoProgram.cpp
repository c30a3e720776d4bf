/*
 * Starts the viewer: it takes the instance lock, finds the settings folder, loads the settings
 * without writing anything back, forces its own reading switches and loads the message table, then
 * sets up the reading sources, hands them with the processor identity to the window and runs the
 * Qt event loop until the window closes. A settings or language failure is logged and the window
 * still opens with what was loaded.
 */
#include "sysinfo/SysInfoProgram.h"

#include <QApplication>

#include <cstdio>
#include <exception>

#include "platform/Autostart.h"
#include "platform/Clock.h"
#include "platform/MessageBus.h"
#include "platform/Paths.h"
#include "platform/Power.h"
#include "platform/SystemInfo.h"
#include "readings/BlockSources.h"
#include "readings/FileSources.h"
#include "readings/SystemSources.h"
#include "settings/Directories.h"
#include "settings/EventLog.h"
#include "settings/Messages.h"
#include "settings/SettingsFiles.h"
#include "sysinfo/SysInfoWindow.h"

namespace cx {

std::optional<int> TakeSysInfoInstance(std::unique_ptr<tInstanceLock>& lock,
                                       const std::string& runtimeFolder) {
    // The lock object is made whether or not it could be taken; each refusal below resets it, so a
    // refused start keeps no lock behind.
    lock = std::make_unique<tInstanceLock>(kSysInfoLockName, runtimeFolder);
    if (!lock->IsHeld()) {
        lock.reset();
        std::fputs("cxsysinfo: another system information window is already open\n", stderr);
        return kSysInfoRefusedCode;
    }
    // The viewer's own lock is checked first, so a second viewer is refused as such even when no
    // monitor runs.
    if (!tInstanceLock::IsTaken(kMonitorLockName, runtimeFolder)) {
        lock.reset();
        std::fputs("cxsysinfo: no monitor is running; start calorix first\n", stderr);
        return kSysInfoRefusedCode;
    }
    return std::nullopt;
}

// Called after LoadSettings, so the saved switches are replaced in memory only; the read-only load
// and a viewer that never saves leave the files as the user set them.
void OverrideReadingSwitches(tSettings& s) {
    s.ThermalZones = false;
    s.ReadCPUCooL = false;
    s.ReadCPUID = false;
    s.ReadVCool = false;
    s.ReadHMonitor = false;
    s.ReadSpeedFan = false;
    s.ReadMBM5190 = false;
    s.ReadMBM5107 = false;
    s.ReadMBM509x = false;
    s.ReadMobileMeter = false;
    s.ReadRivaTuner = false;
    s.ReadAtiTool = false;
    s.ReadATITrayTools = false;
    s.ReadCoreTemp = false;
    s.ReadUpTime = false;
    s.ReadSETI = false;
    s.ReadBat = false;
    // This system's own temperature source shows nothing here either.
    s.ReadHwmon = false;
    s.ReadMem = true;
    s.ReadFreq = true;
    s.ReadCPU = true;
    s.ReadNet = true;
    s.ReadDisk = true;
}

int RunSysInfo(int& argc, char** argv) {
    std::unique_ptr<tInstanceLock> lock;
    // The lock lives in this frame, so it is held until the event loop below returns.
    if (std::optional<int> refused = TakeSysInfoInstance(lock)) return *refused;

    const std::string programDirectory = ProgramDirectory();
    tSettings settings;
    // Until the settings folder is known, what its rule reports goes where
    // the shared folder would be.
    const tEventLog startEvents(SharedSettingsFolder(AllUsersDataFolder()) + "CXEvents.txt",
                                settings.Debug);
    const std::string settingsDirectory =
        EnterSettingsDirectory(programDirectory, startEvents, true);
    const tEventLog events(std::filesystem::path(settingsDirectory) / "CXEvents.txt",
                           settings.Debug);

    const tAutostart autostart;
    const tMessageBus bus;
    const tSettingsContext settingsContext{
        settingsDirectory,      programDirectory, events, autostart, DefaultPowerBackend(), bus,
        UserName().value_or("")};
    tMessages messages;
    try {
        // The viewer never writes settings: its load leaves the files and the
        // autostart entries as they are.
        LoadSettings(settings, settingsContext, tSettingsLoad::ReadOnly);
        // Must follow the load, which would otherwise set the switches back from the files.
        OverrideReadingSwitches(settings);
        LoadMessageTable(messages, programDirectory, settings.LangFile);
    } catch (const std::exception& e) {
        // Whatever was loaded before the throw stays; the window opens anyway.
        events.WriteEvent(std::string("si1 ") + e.what());
    }

    tReadingSet rs;
    tReadingSources sources;
    AddSystemSources(sources);
    AddBlockSources(sources);
    AddFileSources(sources, tFileSourcePlaces{settingsDirectory, programDirectory, {}});
    tReadingContext reading{rs, settings, events, SystemClock()};

    // The application object is made only after the settings work and before the window, as Qt
    // needs it before any widget exists.
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("CXSysInfo"));
    QApplication::setDesktopFileName(QStringLiteral("cxsysinfo"));
    TfrmSysInfo window(tSysInfoContext{reading,
                                       sources,
                                       messages,
                                       SystemLocaleFormats(),
                                       ReadProcessorIdentity(),
                                       programDirectory,
                                       {}});
    window.SetUp();
    window.show();
    // Returns once the window closes, since the window quits the application on close.
    return QApplication::exec();
}

}  // namespace cx
