#pragma once
// A dialog of the options editor on temporary folders: a program folder with
// the language files, an empty settings folder, a runtime folder of its own
// for the message bus, recording launcher and power backend, and modal
// questions answered from queues. The reading pass has no sources, so the
// adapter and drive lists are what a test puts into the reading set.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabWidget>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "options/OptionsDialog.h"
#include "platform/Autostart.h"
#include "platform/Clock.h"
#include "platform/MessageBus.h"
#include "settings/EventLog.h"
#include "settings/SettingsFiles.h"
#include "support/TempDir.h"

namespace cx::test {

// The one application of the test program, on Qt's offscreen platform unless
// the environment names another; made by the first test that needs it.
inline void EnsureOptionsApplication() {
    if (QCoreApplication::instance() != nullptr) return;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "test_options";
    static char* argv[] = {name, nullptr};
    static QApplication* application = new QApplication(argc, argv);
    (void)application;
}

// A left click in the middle of a control, press and release.
inline void LeftClick(QWidget* widget) {
    const QPointF at(widget->rect().center());
    const QPointF global(widget->mapToGlobal(at));
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

class OptionsFixture : public ::testing::Test {
protected:
    OptionsFixture() {
        EnsureOptionsApplication();
        for (const char* name : {"English.lng", "Deutsch.lng"}) {
            std::filesystem::copy_file(std::filesystem::path(CALORIX_BIN_DIR) / name,
                                       programFolder / name);
        }
        std::filesystem::create_directories(runtimeFolder);
    }

    // Loads the settings from the folder (files a test wrote first) and
    // builds the dialog, set up with `start`.
    TfrmOptions& Open(tOptionsStart start = {}) {
        LoadSettings(settings, files);
        dialog = std::make_unique<TfrmOptions>(tOptionsContext{
            settings, files, reading, sources, messages, locale, programFolder.Dir(), runtimeFolder,
            launcher, tRegistryValues{}, power,
            [this](const std::string& text, const std::string&) { errors.push_back(text); },
            [this](tColor) -> std::optional<tColor> {
                if (colours.empty()) return std::nullopt;
                const tColor colour = colours.front();
                colours.pop_front();
                return colour;
            },
            [](const std::string&, const std::string&) { return std::nullopt; }});
        dialog->SetUp(start);
        return *dialog;
    }

    // What the files hold now, read as the monitor would.
    tSettings Stored() const {
        tSettings stored;
        LoadSettings(stored, files);
        return stored;
    }

    std::vector<std::string> SettingsFiles() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(settingsFolder.Path())) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

    template <typename T>
    T* C(const char* name) const {
        T* control = dialog->Control<T>(name);
        EXPECT_NE(control, nullptr) << name;
        return control;
    }
    void Type(const char* field, const QString& text) { C<QLineEdit>(field)->setText(text); }
    void Press(const char* button) { C<QPushButton>(button)->click(); }

    tTempDir programFolder, settingsFolder, runtime, autostartFolder;
    const std::string runtimeFolder = runtime.Dir() + "calorix";
    bool debugFlag = false;
    tEventLog events{settingsFolder / "CXEvents.txt", debugFlag};
    tAutostart autostart{tAutostartFolders{autostartFolder / "machine", autostartFolder / "user"}};
    tRecordingPowerBackend power;
    tMessageBus bus{runtimeFolder};
    tSettingsContext files{
        settingsFolder.Dir(), programFolder.Dir(), events, autostart, power, bus, "tester"};
    tSettings settings;
    tReadingSet rs;
    tReadingSources sources;
    tReadingContext reading{rs, settings, events, SystemClock()};
    tMessages messages;
    tLocaleFormats locale;
    tRecordingLauncher launcher;
    std::vector<std::string> errors;
    std::deque<tColor> colours;
    std::unique_ptr<TfrmOptions> dialog;
};

}  // namespace cx::test
