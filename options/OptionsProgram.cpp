/*
 * Starts the options editor: it finds the settings folder, stops with no arguments or when another
 * editor already holds the instance lock, then loads settings and registers reading sources. It
 * then creates the Qt application, turns the command line into a start request and runs the
 * options dialog modally. The settings, logs, power backend, reading set and sources are locals of
 * RunOptions that are handed to the contexts the dialog is built from.
 */
#include "options/OptionsProgram.h"

#include <QApplication>

#include <cstdio>
#include <exception>
#include <filesystem>

#include "options/OptionsDialog.h"
#include "platform/Autostart.h"
#include "platform/Clock.h"
#include "platform/MessageBus.h"
#include "platform/Paths.h"
#include "platform/Power.h"
#include "platform/Processes.h"
#include "platform/SystemInfo.h"
#include "readings/BlockSources.h"
#include "readings/FileSources.h"
#include "readings/SystemSources.h"
#include "settings/Directories.h"
#include "settings/EventLog.h"
#include "settings/SettingsFiles.h"

namespace cx {

std::optional<int> TakeOptionsInstance(std::unique_ptr<tInstanceLock>& lock,
                                       const std::string& runtimeFolder) {
    // The new lock is stored in the caller's pointer, so on success the caller keeps it alive for
    // as long as it holds that pointer.
    lock = std::make_unique<tInstanceLock>(kOptionsLockName, runtimeFolder);
    if (lock->IsHeld()) return std::nullopt;
    // On refusal the unheld lock is released, leaving the caller's pointer null.
    lock.reset();
    std::fputs("cxoptions: another options editor is already open\n", stderr);
    return kOptionsRefusedCode;
}

int RunOptions(int& argc, char** argv) {
    const std::string programDirectory = ProgramDirectory();
    tSettings settings;
    // The debug flag is off until the settings say otherwise.
    settings.Debug = false;
    // The settings directory is not known yet, so startup events go to the shared all-users
    // folder.
    const tEventLog startEvents(SharedSettingsFolder(AllUsersDataFolder()) + "CXEvents.txt",
                                settings.Debug);
    const std::string settingsDirectory = EnterSettingsDirectory(programDirectory, startEvents);
    // This exit happens before any lock is taken, so a bare call never blocks another editor.
    if (argc <= 1) {
        std::fputs("cxoptions: no page given, nothing to edit (see cxoptions --help)\n", stderr);
        return 0;
    }

    std::unique_ptr<tInstanceLock> lock;
    // The lock lives until RunOptions returns, so a second editor is refused for as long as this
    // dialog is open.
    if (std::optional<int> refused = TakeOptionsInstance(lock)) return *refused;

    const tEventLog events(std::filesystem::path(settingsDirectory) / "CXEvents.txt",
                           settings.Debug);
    const tAutostart autostart;
    const tMessageBus bus;
    IPowerBackend& power = DefaultPowerBackend();
    const tSettingsContext files{
        settingsDirectory,      programDirectory, events, autostart, power, bus,
        UserName().value_or("")};
    LoadSettings(settings, files);

    tReadingSet rs;
    tReadingSources sources;
    AddSystemSources(sources);
    AddBlockSources(sources);
    AddFileSources(sources, tFileSourcePlaces{settingsDirectory, programDirectory, {}});
    tReadingContext reading{rs, settings, events, SystemClock()};

    // QApplication keeps a reference to argc, which is why it is taken as int&; mid(1) drops the
    // program name.
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("CXOptions"));
    QApplication::setDesktopFileName(QStringLiteral("cxoptions"));
    std::vector<std::string> arguments;
    for (const QString& argument : QApplication::arguments().mid(1)) {
        arguments.push_back(argument.toStdString());
    }
    const std::optional<tOptionsStart> start = ParseOptionsArguments(arguments, settings.Debug);
    // An empty parse result ends the run with 0 and no dialog.
    if (!start) return 0;

    tMessages messages;
    TfrmOptions dialog(tOptionsContext{settings,
                                       files,
                                       reading,
                                       sources,
                                       messages,
                                       SystemLocaleFormats(),
                                       programDirectory,
                                       {},
                                       DefaultLauncher(),
                                       tRegistryValues::Load(DefaultRegistryValuesFile()),
                                       power,
                                       {},
                                       {},
                                       {}});
    // The start page is applied before showing, and the exit code is 0 whatever exec returns.
    dialog.SetUp(*start);
    dialog.show();
    dialog.exec();
    return 0;
}

}  // namespace cx
