#pragma once
// The system information window `frmSysInfo` of class `TfrmSysInfo`: the
// processor's identity, clock and loads, the rates of the four network slots,
// the free space of the first four disk slots and the memory figures, read by
// the viewer's own reading pass twice a second. It listens on the message bus
// under its class name, so the monitor closes it with WM_CLOSE.
#include <QLabel>
#include <QWidget>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "platform/Locale.h"
#include "readings/ReadingPass.h"
#include "settings/Messages.h"
#include "sysinfo/ProcessorIdentity.h"
#include "sysinfo/SysInfoTexts.h"

class QGridLayout;
class QGroupBox;
class QPushButton;
class QSocketNotifier;
class QTimer;

namespace cx {

class tWindowListener;

// The class name other programs find the window by.
inline constexpr const char* kSysInfoWindowClass = "TfrmSysInfo";
// The refresh period of tmrRefresh, in milliseconds.
inline constexpr int kSysInfoRefreshMs = 500;

// A sunken field the program fills. Captions and hints of the language file
// are not applied to it.
class tPanel final : public QLabel {
    Q_OBJECT
public:
    tPanel(const char* name, QWidget* parent);
};

// Everything the window works with; the program builds one from this
// machine, a test from fakes.
struct tSysInfoContext {
    tReadingContext& reading;  // the viewer's reading set, settings, event log, clock, root
    tReadingSources& sources;
    const tMessages& messages;  // loaded before the window is set up
    tLocaleFormats locale;
    tProcessorIdentity processor;
    std::string programDirectory;  // where the language files are, with trailing '/'
    std::string runtimeFolder;     // of the message bus; empty: this user's
};

class TfrmSysInfo final : public QWidget {
    Q_OBJECT
public:
    explicit TfrmSysInfo(tSysInfoContext context, QWidget* parent = nullptr);
    ~TfrmSysInfo() override;

    // The window's set-up: captions and hints of section "SysInfo" (English
    // first, then the chosen language over it), the reading set prepared and
    // read once with every source, the version and processor texts, the slot
    // labels, then the timer started and run once at once.
    void SetUp();

    // One refresh (the timer's handler): a reading pass with the timer
    // stopped, the panels filled, the main record kept for the next rates.
    void Refresh();

    // Whether the window listens on the message bus.
    bool IsListening() const;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildControls();
    void ApplyLanguage();
    void ApplyCaptions(const std::string& languageFile);
    void ShowSlotLabels();
    void AlignLabelColumns();
    int64_t HandleWindowMessage(uint32_t message);

    tSysInfoContext m_context;
    tSample m_previous{};

    QGroupBox* m_gbxCPUInfo = nullptr;
    QGroupBox* m_gbxNetInfo = nullptr;
    QGroupBox* m_gbxDiskInfo = nullptr;
    QGroupBox* m_gbxMemInfo = nullptr;
    tPanel* m_panMan = nullptr;
    tPanel* m_panName = nullptr;
    tPanel* m_panIDs = nullptr;
    tPanel* m_panFreq = nullptr;
    tPanel* m_panLoad = nullptr;
    std::array<QLabel*, kNetSlots> m_lblNet{};
    std::array<tPanel*, kNetSlots> m_panNet{};
    std::array<QLabel*, kViewerDiskSlots> m_lblDisk{};
    std::array<tPanel*, kViewerDiskSlots> m_panDisk{};
    tPanel* m_panMemPageTotal = nullptr;
    tPanel* m_panMemPage = nullptr;
    tPanel* m_panMemTotal = nullptr;
    tPanel* m_panMem = nullptr;
    tPanel* m_panMemCache = nullptr;
    QLabel* m_lblVer = nullptr;
    QPushButton* m_btnClose = nullptr;
    QTimer* m_tmrRefresh = nullptr;
    std::vector<QGridLayout*> m_grids;  // one per group, labels in column 0

    std::unique_ptr<tWindowListener> m_listener;
    std::unique_ptr<QSocketNotifier> m_listenerNotifier;
};

}  // namespace cx
