#pragma once
// The options dialog: fourteen pages of controls named after the settings
// they edit, filled from the editor's own copy of the settings, a live value
// beside every slot from the editor's own reading passes, and Apply, which
// checks the typed fields, saves all settings and tells the running monitor.
#include <QDialog>
#include <QFrame>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "options/OptionValues.h"
#include "options/OptionsCommandLine.h"
#include "platform/Locale.h"
#include "platform/Power.h"
#include "platform/Processes.h"
#include "readings/ReadingPass.h"
#include "settings/Messages.h"
#include "settings/RegistryValues.h"
#include "settings/Settings.h"
#include "settings/SettingsFiles.h"
#include "settings/ValueFormats.h"

class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QSocketNotifier;
class QTabWidget;
class QTimer;

namespace cx {

class tWindowListener;
struct tLiveCaptions;

// The class name the monitor closes the editor by.
inline constexpr const char* kOptionsWindowClass = "TfrmOptions";
// The live-value timer: soon after fill and Apply, then every 5 s.
inline constexpr int kLiveFirstMs = 1500;
inline constexpr int kLiveNextMs = 5000;
// The language download page of the product web site.
inline constexpr const char* kLanguagePageAddress = "https://calorix.example.org/download/cxlang";

// A colour swatch: shows a settings colour and asks for a new one on a click.
class tColorPanel final : public QFrame {
    Q_OBJECT
public:
    tColorPanel(const QString& name, QWidget* parent);
    tColor Color() const { return m_color; }
    void SetColor(tColor color);

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    tColor m_color = 0;
};

// Everything the dialog works with; the program builds one from this
// machine, a test from temporary folders and recording backends.
struct tOptionsContext {
    tSettings& settings;  // the editor's own copy, also the reading pass's settings
    const tSettingsContext& files;
    tReadingContext& reading;
    tReadingSources& sources;
    tMessages& messages;
    tLocaleFormats locale;
    std::string programDirectory;  // with trailing '/'
    std::string runtimeFolder;     // of the message bus; empty: this user's
    IProcessLauncher& launcher;
    tRegistryValues registry;
    IPowerBackend& power;
    // The modal questions of the dialog; empty ones use the real dialogs.
    std::function<void(const std::string& text, const std::string& title)> showError;
    std::function<std::optional<tColor>(tColor current)> chooseColor;
    std::function<std::optional<std::string>(const std::string& title, const std::string& start)>
        chooseFolder;
};

class TfrmOptions final : public QDialog {
    Q_OBJECT
public:
    explicit TfrmOptions(tOptionsContext context, QWidget* parent = nullptr);
    ~TfrmOptions() override;

    // Captions of English.lng and then of the chosen language file, then Fill
    // with the start arguments (first page and which special pages show).
    void SetUp(const tOptionsStart& start);

    // Every control from the in-memory settings; ends with Apply disabled.
    void Fill();
    // The controls into the settings, the typed fields checked, then saved and
    // the monitor told.
    void Apply();
    // One live-value update: a reading pass and the slot captions.
    void UpdateLiveValues();
    // Captions and hints of one language file over the current ones.
    void ApplyCaptions(const std::string& languageFile);
    // English underneath, the chosen file over it, the twins and the texts
    // taken from the message table.
    void ApplyLanguage(const std::string& languageFile);

    bool HasUnsavedChanges() const;
    bool IsListening() const;
    QTabWidget* Pages() const { return m_pages; }
    QTimer* LiveTimer() const { return m_tmrUpdate; }

    // A control by its component name, of the given kind; null when there is
    // none.
    template <typename T>
    T* Control(std::string_view name) const {
        const auto it = m_controls.find(std::string(name));
        return it == m_controls.end() ? nullptr : qobject_cast<T*>(it->second);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Building the pages, one family per source file.
    void BuildControls();
    QWidget* BuildServerPage();
    QWidget* BuildImagesPage();
    QWidget* BuildColorsPage();
    QWidget* BuildSensorPage(const char* group, bool threeState, QWidget* scales);
    QWidget* BuildTemperatureScales();
    QWidget* BuildFanScale();
    QWidget* BuildMemCPUPage();
    QWidget* BuildNetPage();
    QWidget* BuildDiskPage();
    QWidget* BuildPowerOffPage();
    QWidget* BuildMailingPage();
    QWidget* BuildDebugPage();
    QWidget* BuildExpertPage();
    QWidget* BuildMiscPage();

    // The guard's limits (OptionsLimits.cpp): their columns beside the
    // temperature, fan and drive slots, the battery row, the alarms and the
    // emergency power-off groups, and moving them in and out of the settings.
    void AddSlotLimitColumns(const char* group, QGridLayout* grid, int firstRow);
    void AddDiskLimitColumns(QGridLayout* grid, int firstRow);
    void AddBatteryLimit(QGridLayout* grid, int row);
    QWidget* BuildAlarmsGroup();
    QWidget* BuildEmergencyGroup();
    void ConnectLimitHandlers();
    void FillLimits();
    // Reads every limit field; a field that does not read keeps the stored
    // value and is named in one error message.
    void ApplyLimits();
    // The sensor's own limits as the grey text of the empty temperature fields.
    void ShowSensorLimits(const tLiveCaptions& captions);

    // The binding of the T, F and V slots to sensors (OptionsBindings.cpp):
    // a column of sensor lists beside the slots, its choices from every
    // sensor the monitor can read, and moving it in and out of OrderHwmon.
    void AddSlotBindingColumn(const char* group, QGridLayout* grid, int firstRow);
    void RefreshBindingChoices();
    void FillBindings();
    void ApplyBindings();

    // Registers a control under its component name.
    template <typename T>
    T* Make(const QString& name, QWidget* parent = nullptr);
    QLabel* MakeLabel(const QString& name, const QString& fallback, QWidget* buddy = nullptr);
    QCheckBox* MakeCheck(const QString& name, const QString& fallback);
    QSlider* MakeBar(const QString& name, int minimum, int maximum);
    tColorPanel* MakePanel(const QString& name);

    void ConnectHandlers();
    void Changed();
    void SetSlotEnabled(QWidget* field, bool on);
    void SlotBoxChanged(const QString& group, size_t slot);
    void NetBoxChanged(size_t slot);
    void MemoryBoxesChanged();
    void RangeBarChanged(const char* lowerName, const char* upperName, tMovedBar moved);
    void UpdateRangeLabels();
    void UploadTypeChanged();
    void ProxyTypeChanged();
    void ChoosePanelColor(tColorPanel* panel);
    void RefreshLists();
    void ShowStartPage(const tOptionsStart& start);
    void SetTrackLabels();
    void FillProxyTypes();
    void FillNetMaxChoices();
    // Opens as wide as every tab needs, within the screen's work area.
    void FitToScreen();
    std::optional<int32_t> NetMaxOfCombo(char decimalSeparator) const;
    void ShowError(std::string_view messageKey);
    // The message and below it what it is about.
    void ShowError(std::string_view messageKey, const std::string& detail);
    int64_t HandleWindowMessage(uint32_t message);

    // Buttons and links.
    void Browse();
    void OpenLightText();
    void OpenEventLog();
    void OpenSettingsDirectory();
    void OpenLanguagePage();
    void PowerOffTest();
    void OkClicked();

    tValueFormatContext FormatContext() const;

    tOptionsContext m_context;
    std::map<std::string, QWidget*> m_controls;
    // Texts the language files gave in the current language, by component
    // and kind (".Caption" or ".Hint"), for the twin rules.
    std::map<std::string, std::string> m_languageTexts;
    QTabWidget* m_pages = nullptr;
    QTimer* m_tmrUpdate = nullptr;
    bool m_filling = false;
    int m_memoryBarMaximum = 1;
    // What cmbNetMax showed for the stored maximum when it was filled, and
    // the entry of its list picked last (-1 once the text is typed over).
    QString m_netMaxShown;
    int m_netMaxPicked = -1;

    std::unique_ptr<tWindowListener> m_listener;
    std::unique_ptr<QSocketNotifier> m_listenerNotifier;
};

}  // namespace cx
