/*
 * Shows every setting of the monitor in named controls, keeps track of unsaved edits and writes
 * the controls back into the settings, which it then saves. The constructor builds the controls,
 * wires their handlers and starts listening for window messages; SetUp then loads the language
 * texts, fills the controls, picks the first page and sizes the window. The lookup tables pair
 * control names with settings members, so that Fill and Apply walk the same lists in opposite
 * directions. The enabled state of the Apply button is the unsaved-changes flag: Changed turns it
 * on, while Fill, ShowStartPage and Apply turn it off. A timer refreshes the live readings shown
 * beside the slots, and Apply reads, checks and saves the values, then rebuilds the lists that
 * depend on them.
 */
#include "options/OptionsDialog.h"

#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QSocketNotifier>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>

#include <algorithm>
#include <filesystem>

#include "monitor/publish/ScpUpload.h"
#include "options/OptionsBuild.h"
#include "options/OptionsLiveValues.h"
#include "options/PowerOffTest.h"
#include "platform/MessageBus.h"
#include "platform/ProgramInfo.h"
#include "settings/Captions.h"
#include "settings/Formats.h"
#include "settings/IniFile.h"
#include "settings/PrintableText.h"
#include "settings/ShellHelpers.h"

namespace cx {

namespace {

namespace fs = std::filesystem;

// The section of the language files that holds the dialog's texts.
constexpr std::string_view kOptionsSection = "Options";
// The component name that stands for the dialog itself in the language files. ApplyCaptions sends
// its caption to the window title, and the constructor uses it as the dialog's object name.
constexpr std::string_view kFormName = "frmOptions";
// What the tab widget's frame takes beside its tab bar.
constexpr int kTabBarSlack = 4;

// QString::fromStdString reads the bytes as UTF-8, so the settings and language texts are taken as
// UTF-8 here.
QString ToQt(const std::string& text) {
    return QString::fromStdString(text);
}

// tColor holds red in its lowest byte, green in the next and blue in the third, so 0x0000FF gives
// pure red. Any higher byte is ignored.
QColor ToQColor(tColor color) {
    return QColor(static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                  static_cast<int>((color >> 16) & 0xFF));
}

// Inverse of ToQColor, and the alpha channel is dropped. For example, QColor(255, 128, 0) gives
// 0xFF | (0x80 << 8) = 0x80FF.
tColor FromQColor(const QColor& color) {
    return static_cast<tColor>(color.red()) | (static_cast<tColor>(color.green()) << 8) |
           (static_cast<tColor>(color.blue()) << 16);
}

// Check boxes that stand for one boolean setting each.
struct tBoolControl {
    // The object name of the check box. Fill and Apply pass it to Control<QCheckBox> and use the
    // result without a null check, so the control must exist.
    const char* name;
    // Pointer to the bool member. Fill reads s.*field into the box and Apply writes isChecked()
    // back into it.
    bool tSettings::*field;
};
// Adding a row here is enough to make a check box load and save its setting. cbxDebug is also set
// by ShowStartPage after Fill has run, so the start argument wins over the stored value until the
// next Apply.
constexpr tBoolControl kBoolControls[] = {
    {"cbxFTPPassive", &tSettings::Passive},
    {"cbxSaveLight", &tSettings::SaveLight},
    {"cbxUploadLight", &tSettings::UploadLight},
    {"cbxSaveBanner", &tSettings::SaveBanner},
    {"cbxUploadBanner", &tSettings::UploadBanner},
    {"cbxAutoAdapt", &tSettings::TAutoStats},
    {"cbxTempAutoAdaptBanner", &tSettings::TAutoBanner},
    {"cbxFAutoAdapt", &tSettings::FAuto},
    {"cbxMemAutoAdapt", &tSettings::MemAuto},
    {"cbxNetAutoAdapt", &tSettings::NetAuto},
    {"cbxNetLog", &tSettings::NetLog},
    {"cbxNetSep", &tSettings::NetSep},
    {"cbxCPUVisFreq", &tSettings::visCPUFreq},
    {"cbxUserVis", &tSettings::visUser},
    {"cbxEmergencySuspend", &tSettings::EmergencySuspend},
    {"cbxDebug", &tSettings::Debug},
    {"cbxSaveLog", &tSettings::SaveLog},
    {"cbxKeepMemoryLow", &tSettings::KeepMemoryLow},
    {"cbxThermalZones", &tSettings::ThermalZones},
    {"cbxReadCPUCooL", &tSettings::ReadCPUCooL},
    {"cbxReadCPUID", &tSettings::ReadCPUID},
    {"cbxReadVCool", &tSettings::ReadVCool},
    {"cbxReadHMonitor", &tSettings::ReadHMonitor},
    {"cbxReadSpeedFan", &tSettings::ReadSpeedFan},
    {"cbxReadAtiTool", &tSettings::ReadAtiTool},
    {"cbxReadRivaTuner", &tSettings::ReadRivaTuner},
    {"cbxReadMBM5190", &tSettings::ReadMBM5190},
    {"cbxReadMBM5107", &tSettings::ReadMBM5107},
    {"cbxReadMBM509x", &tSettings::ReadMBM509x},
    {"cbxReadMobileMeter", &tSettings::ReadMobileMeter},
    {"cbxReadFreq", &tSettings::ReadFreq},
    {"cbxReadCPU", &tSettings::ReadCPU},
    {"cbxReadNet", &tSettings::ReadNet},
    {"cbxReadDisk", &tSettings::ReadDisk},
    {"cbxReadMem", &tSettings::ReadMem},
    {"cbxReadUpTime", &tSettings::ReadUpTime},
    {"cbxReadSETI", &tSettings::ReadSETI},
    {"cbxReadBat", &tSettings::ReadBat},
    {"cbxReadEverest", &tSettings::ReadEverest},
    {"cbxReadATITrayTools", &tSettings::ReadATITrayTools},
    {"cbxReadCoreTemp", &tSettings::ReadCoreTemp},
    {"cbxReadAquaero", &tSettings::ReadAquaero},
    {"cbxReadHwmon", &tSettings::ReadHwmon},
    {"cbxAcceptZeroValue", &tSettings::AcceptZeroValue},
    {"cbxBitsPerSecond", &tSettings::BitDisplay},
    {"cbxPOBeep", &tSettings::POBeep},
    {"cbxShowOfflineTime", &tSettings::ShowOfflineTime},
    {"cbxIgnoreNonsense", &tSettings::IgnoreNonsense},
    {"cbxTimeInUTC", &tSettings::TimeInUTC},
    {"cbxDisplayDateTime", &tSettings::DisplayDateTime},
    {"cbxOnTopLBT", &tSettings::OnTopLBT},
    {"cbxDisplayHint", &tSettings::DisplayHint},
    {"cbxHideOnClose", &tSettings::HideOnClose},
    {"cbxTrayTemperature", &tSettings::TrayTemperature},
    {"cbxQPCFix", &tSettings::QPCFix},
    {"cbxForceACPI", &tSettings::ForceACPI},
    {"cbxBeta", &tSettings::Beta},
    {"cbxIncludeStaticData", &tSettings::IncludeStaticData},
    {"cbxExitWarning", &tSettings::ShowWarning},
    {"cbxStartMinimized", &tSettings::Mini},
    {"cbxAlwaysOnTop", &tSettings::OnTop},
    {"cbxAutoStart", &tSettings::Autostart},
    {"cbxCheckForUpdate", &tSettings::CheckForUpdate},
    {"cbxCheckForUpdateSpeedFan", &tSettings::CheckForUpdateSpeedFan},
    {"cbxAutostartSpeedFan", &tSettings::AutostartSpeedFan},
    {"cbxMiniLight", &tSettings::MiniLight},
    {"cbxHTTPServerActive", &tSettings::HTTPServerActive},
    {"cbxHTTPDoorway", &tSettings::HTTPDoorway},
    {"cbxBatteryStatus", &tSettings::visBat},
    {"cbxHTTPProxyAuth", &tSettings::HTTPProxyAuth},
    {"cbxAlarmNotify", &tSettings::AlarmNotify},
    {"cbxEmergencyActive", &tSettings::EmergencyActive},
    {"cbxChipCritical", &tSettings::ChipCritical},
};

// Fields that show one text setting as it stands.
struct tTextControl {
    // The name of the line edit. It must exist, because the result of the lookup is dereferenced
    // directly.
    const char* name;
    // Copied verbatim in both directions. The host, the local path and the picture names are kept
    // out of this table because Apply rewrites them.
    std::string tSettings::*field;
};
// Fill shows each string as it stands and Apply stores the field's text unchanged, with no
// trimming or checking.
constexpr tTextControl kTextControls[] = {
    {"edtFTPUser", &tSettings::User},
    {"edtFTPPass", &tSettings::FTPPass},
    {"edtPath", &tSettings::Path},
    {"edtFTPProxyHost", &tSettings::ProxyHost},
    {"edtFTPProxyUser", &tSettings::ProxyUser},
    {"edtFTPProxyPass", &tSettings::FTPProxyPass},
    {"edtHTTPProxyHost", &tSettings::HTTPProxyHost},
    {"edtHTTPProxyUser", &tSettings::HTTPProxyUser},
    {"edtHTTPProxyPass", &tSettings::HTTPProxyPass},
    {"edtHTTPServerAddress", &tSettings::HTTPServerAddress},
    {"edtHTTPDoorwayAllow", &tSettings::HTTPDoorwayAllow},
    {"edtAlarmCommand", &tSettings::AlarmCommand},
    {"edtTextfileDir", &tSettings::TextfileDir},
};

// The port fields with their defaults and the message of a bad entry.
struct tPortControl {
    const char* name;
    int32_t tSettings::*field;
    // Passed to ReadPortField as the fallback for this field.
    int32_t defaultPort;
    // The key in the message table that ShowError shows when ReadPortField reports the entry
    // invalid.
    const char* message;
};
// For each row, Apply stores the port that ReadPortField returns and writes that number back into
// the field, so the field always shows what was stored.
constexpr tPortControl kPortControls[] = {
    {"edtFTPPort", &tSettings::Port, 21, "ValidPortsFTP"},
    {"edtFTPProxyPort", &tSettings::ProxyPort, 1080, "ValidPortsFTPProxy"},
    {"edtHTTPProxyPort", &tSettings::HTTPProxyPort, 1080, "ValidPortsHTTPProxy"},
    {"edtHTTPServerPort", &tSettings::HTTPServerPort, 80, "ValidPortsHTTPServer"},
};

// The colour panels outside the slot groups.
struct tColorControl {
    const char* name;
    tColor tSettings::*field;
};
// The colour swatches that belong to no slot group. Fill sets each from its member and Apply reads
// Color() back into it.
constexpr tColorControl kColorControls[] = {
    {"panMemPage", &tSettings::colMemPage},   {"panMem", &tSettings::colMem},
    {"panMemCache", &tSettings::colMemCache}, {"panUser", &tSettings::colUser},
    {"panBat", &tSettings::colBat},           {"panBack", &tSettings::cBack},
    {"panBorder", &tSettings::cBorder},       {"panBorder2", &tSettings::cBorder2},
    {"panInfo", &tSettings::cInfo},           {"panFreq", &tSettings::cFreq},
    {"panScBack", &tSettings::cScBack},       {"panScBorder", &tSettings::cScBorder},
    {"panScBorder2", &tSettings::cScBorder2}, {"panScGrid", &tSettings::cScGrid},
    {"panScDesc", &tSettings::cScDesc},
};

// Controls that share a text take it from their twin, unless the language
// file names them itself.
struct tTwin {
    const char* target;
    const char* source;
    // Selects which half of the language text is copied. ApplyLanguage sends ".Hint" texts to the
    // tooltip and ".Caption" texts to a tab, button or label.
    const char* kind;  // ".Caption" or ".Hint"
};
// These rows are checked only after both language files have been applied. For example, lblMax5
// shows lblMax's caption unless either file has an lblMax5 caption of its own.
constexpr tTwin kTwins[] = {
    {"btnBrowse", "edtLocalPath", ".Hint"},
    {"cmbLanguage", "lblLanguage", ".Hint"},
    {"lblFTPProxyHost", "lblHostname", ".Caption"},
    {"lblFTPProxyPass", "lblPassword", ".Caption"},
    {"lblFTPProxyPort", "lblPort", ".Caption"},
    {"lblFTPProxyUser", "lblUsername", ".Caption"},
    {"lblHTTPProxyHost", "lblHostname", ".Caption"},
    {"lblHTTPProxyPass", "lblPassword", ".Caption"},
    {"lblHTTPProxyPort", "lblPort", ".Caption"},
    {"lblHTTPProxyUser", "lblUsername", ".Caption"},
    {"lblMax5", "lblMax", ".Caption"},
    {"lblMax6", "lblMax", ".Caption"},
    {"lblMax7", "lblMax", ".Caption"},
    {"lblMax8", "lblMax", ".Caption"},
    {"lblMin5", "lblMin", ".Caption"},
    {"lblMin6", "lblMin", ".Caption"},
    {"lblMin7", "lblMin", ".Caption"},
    {"cbxFAutoAdapt", "cbxAutoAdapt", ".Caption"},
    {"cbxMemAutoAdapt", "cbxAutoAdapt", ".Caption"},
    {"cbxNetAutoAdapt", "cbxAutoAdapt", ".Caption"},
    {"cbxTempAutoAdaptBanner", "cbxAutoAdapt", ".Caption"},
    {"cbxHTTPProxyAuth", "cbxSMTPAuth", ".Caption"},
    {"rbtDisksFree", "rbtMemFree", ".Caption"},
    {"rbtDisksUsed", "rbtMemUsed", ".Caption"},
    {"tabBanner", "cbxSaveBanner", ".Caption"},
    {"tabStats", "cbxSaveStats", ".Caption"},
};

// The range pairs: bars, their ranges' kind, and their value labels.
enum class tRangeKind { Temperature, Fan, Memory };
// Two sliders whose values RangeBarChanged keeps in order. UpdateRangeLabels formats them
// according to the kind.
struct tRangePair {
    const char* lower;
    const char* upper;
    tRangeKind kind;
};
// Each bar here has a value label named by ValueLabelOf. Fill and ConnectHandlers run
// RangeBarChanged for every pair.
constexpr tRangePair kRangePairs[] = {
    {"trbTMinStats", "trbTMaxStats", tRangeKind::Temperature},
    {"trbTMinBanner", "trbTMaxBanner", tRangeKind::Temperature},
    {"trbFMin", "trbFMax", tRangeKind::Fan},
    {"trbMemMin", "trbMemMax", tRangeKind::Memory},
};

// The value label of a bar: "trbTMinStats" -> "lblTMinStats".
std::string ValueLabelOf(std::string_view bar) {
    // The name must be at least three characters long, because substr(3) throws std::out_of_range
    // on a shorter string.
    return "lbl" + std::string(bar.substr(3));
}

// The slot groups with names, bold flags and colours.
struct tSlotGroup {
    const char* group;
    // The number of slots in the group. ConnectHandlers and Fill loop over this many
    // SlotBoxChanged calls.
    size_t count;
};
// Fill and Apply index names, colours and bold flags with the first three entries by position (0 =
// T, 1 = V, 2 = F), so that order must match their arrays.
constexpr tSlotGroup kNamedGroups[] = {
    {"T", kSensorSlots}, {"V", kSensorSlots}, {"F", kSensorSlots}, {"CPU", kCpuSlots}};

// Slots count from zero, but control names count from one. For example, SlotKey("edt", "T", 0)
// gives "edtT1" and SlotKey("cmbNet", "", 2) gives "cmbNet3".
std::string SlotKey(std::string_view prefix, std::string_view group, size_t slot) {
    return std::string(prefix) + std::string(group) + std::to_string(slot + 1);
}

// Stored display states are 0, 1 or 2. Any other value, including a negative one, shows as
// unchecked.
Qt::CheckState DisplayState(int32_t state) {
    if (state == 1) return Qt::Checked;
    if (state == 2) return Qt::PartiallyChecked;
    return Qt::Unchecked;
}

// Inverse of DisplayState. Apply stores 0, 1 or 2, so an out-of-range value loaded by Fill comes
// back as 0.
int32_t DisplayStateOf(const QCheckBox* box) {
    switch (box->checkState()) {
        case Qt::Checked:
            return 1;
        case Qt::PartiallyChecked:
            return 2;
        default:
            return 0;
    }
}

// Whether a control shows a caption the language files set. Fields and
// combo boxes hold settings, so only their hints come from the files.
bool TakesCaption(const QWidget* widget) {
    // Group boxes are included, but ApplyLanguage's twin pass sets no group titles.
    return qobject_cast<const QAbstractButton*>(widget) != nullptr ||
           qobject_cast<const QGroupBox*>(widget) != nullptr ||
           qobject_cast<const QLabel*>(widget) != nullptr;
}

}  // namespace

// ---------------------------------------------------------------- colour panel

tColorPanel::tColorPanel(const QString& name, QWidget* parent) : QFrame(parent) {
    setObjectName(name);
    setFrameShape(QFrame::Box);
    // The swatch has a fixed size, so layouts never stretch it.
    setFixedSize(kSwatchWidth, kSwatchHeight);
    // Taking focus by tab or click lets keyPressEvent open the chooser from the keyboard.
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
}

void tColorPanel::SetColor(tColor color) {
    // Only the three colour bytes are kept, so 0x12345678 is stored as 0x345678. update()
    // schedules a repaint with the new colour.
    m_color = color & 0xFFFFFF;
    update();
}

void tColorPanel::mouseReleaseEvent(QMouseEvent* event) {
    // The signal fires only when the left button is released inside the panel, so pressing and
    // dragging out cancels, as on a button.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        emit clicked();
    }
}

void tColorPanel::keyPressEvent(QKeyEvent* event) {
    // Space and both Enter keys act like a click. Other keys go to QFrame, so focus movement keeps
    // working.
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return ||
        event->key() == Qt::Key_Enter) {
        emit clicked();
        return;
    }
    QFrame::keyPressEvent(event);
}

void tColorPanel::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    // The 2-pixel inset leaves a ring of button colour between the border and the swatch.
    const QRect inner = rect().adjusted(2, 2, -2, -2);
    QColor color = ToQColor(m_color);
    // A switched-off slot's colour stays recognisable, but faded.
    if (!isEnabled()) color.setAlpha(70);
    // The background is painted first, so a faded swatch blends with the button colour rather than
    // with whatever was drawn before.
    painter.fillRect(rect(), palette().color(QPalette::Button));
    painter.fillRect(inner, color);
    // The border colour is the only focus indicator: highlight while focused, otherwise the
    // palette's mid tone.
    painter.setPen(palette().color(hasFocus() ? QPalette::Highlight : QPalette::Mid));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    // The base class then draws the Box frame over the custom painting.
    QFrame::paintEvent(event);
}

// ---------------------------------------------------------------- dialog

TfrmOptions::TfrmOptions(tOptionsContext context, QWidget* parent)
    : QDialog(parent), m_context(std::move(context)) {
    // The string_view gives an explicit length, so QLatin1String does not depend on a terminating
    // zero.
    setObjectName(QLatin1String(kFormName.data(), static_cast<int>(kFormName.size())));
    // A fixed title that stays until a language file supplies the form's caption.
    setWindowTitle(QStringLiteral("CXOptions"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    // The controls must exist before the timer and ConnectHandlers, which look them up by name and
    // walk m_controls.
    BuildControls();

    // The timer is parented to the dialog, so it is deleted with it. Fill starts it and Apply
    // restarts it.
    m_tmrUpdate = new QTimer(this);
    m_tmrUpdate->setObjectName(QStringLiteral("tmrUpdate"));
    // Each tick rereads the sensors and updates the captions. After its first tick,
    // UpdateLiveValues switches the timer to the slower interval.
    connect(m_tmrUpdate, &QTimer::timeout, this, &TfrmOptions::UpdateLiveValues);
    ConnectHandlers();

    // The listener's callback returns HandleWindowMessage's result as the reply to each message.
    m_listener = std::make_unique<tWindowListener>(
        kOptionsWindowClass,
        [this](const tWindowMessage& message) { return HandleWindowMessage(message.msg); },
        m_context.runtimeFolder);
    // The notifier is only created when the listener opened its descriptor. Otherwise the dialog
    // runs without window messages.
    if (m_listener->IsListening()) {
        // Read-readiness on the descriptor lets the Qt event loop call ProcessPending, so messages
        // are handled on the GUI thread without polling.
        m_listenerNotifier =
            std::make_unique<QSocketNotifier>(m_listener->Fd(), QSocketNotifier::Read);
        connect(m_listenerNotifier.get(), &QSocketNotifier::activated, this,
                [this] { m_listener->ProcessPending(); });
    }
    // The live-value timer stops with the dialog, however it closes.
    connect(this, &QDialog::finished, m_tmrUpdate, &QTimer::stop);
}

TfrmOptions::~TfrmOptions() {
    // The descriptor's watcher goes before the descriptor.
    m_listenerNotifier.reset();
    // The listener itself goes last, once nothing watches its descriptor any more.
    m_listener.reset();
}

bool TfrmOptions::IsListening() const {
    // False both when no listener was made and when it failed to listen.
    return m_listener && m_listener->IsListening();
}

bool TfrmOptions::HasUnsavedChanges() const {
    // The Apply button doubles as the dirty flag, because every edit handler enables it and every
    // full load or save disables it.
    return Control<QPushButton>("btnApply")->isEnabled();
}

tValueFormatContext TfrmOptions::FormatContext() const {
    // Built fresh on each call, so formatting follows the current language table, settings and
    // locale.
    return tValueFormatContext{m_context.settings, m_context.messages, m_context.locale};
}

// ApplyLanguage comes first so that Fill formats with the loaded messages. ShowStartPage follows
// Fill because it overrides Debug and must disable Apply after Fill's changes. FitToScreen comes
// last so the size hints reflect the translated captions.
void TfrmOptions::SetUp(const tOptionsStart& start) {
    ApplyLanguage(m_context.settings.LangFile);
    Fill();
    ShowStartPage(start);
    // This only ever adds the stay-on-top flag and never removes it.
    if (m_context.settings.OnTop) setWindowFlag(Qt::WindowStaysOnTopHint, true);
    FitToScreen();
}

void TfrmOptions::FitToScreen() {
    // The layout's preferred size, whose width may be too narrow for all the tab captions.
    const QSize compact = sizeHint();
    // The width that shows every tab without scrolling.
    const int allTabs =
        compact.width() - m_pages->sizeHint().width() +
        std::max(m_pages->sizeHint().width(), m_pages->tabBar()->sizeHint().width() + kTabBarSlack);
    // Example: compact width 600, pages hint 500 and tab bar 620 give 600 − 500 + max(500, 624) =
    // 724, so the window asks for 724 pixels.
    QSize wanted(std::max(compact.width(), allTabs), compact.height());
    // The wanted size is capped by the free area of the window's screen, if it has one.
    if (const QScreen* screen = this->screen()) {
        wanted = wanted.boundedTo(screen->availableGeometry().size());
    }
    // The minimum size hint wins over the screen cap, so the layout is never squeezed below what
    // its controls need.
    resize(wanted.expandedTo(minimumSizeHint()));
}

void TfrmOptions::ShowStartPage(const tOptionsStart& start) {
    const int debugIndex = m_pages->indexOf(Control<QWidget>("tabDebug"));
    const int expertIndex = m_pages->indexOf(Control<QWidget>("tabExpert"));
    // The Debug and Expert tabs stay hidden unless the start asks for them. The btnDebug and
    // btnExpert handlers can reveal them later.
    m_pages->setTabVisible(debugIndex, start.showDebug);
    m_pages->setTabVisible(expertIndex, start.showExpert);
    // The Debug setting follows the argument; only cbxDebug changes what is
    // stored, on Apply.
    m_context.settings.Debug = start.debug;
    // setChecked fires stateChanged and so Changed, which is why Apply is disabled again at the
    // end.
    Control<QCheckBox>("cbxDebug")->setChecked(start.debug);
    // start.page counts from 1: page 1 selects tabServerData and page 14 selects tabMisc. Any
    // other value indexes outside this array.
    static constexpr std::array<const char*, 14> kPageNames = {
        "tabServerData", "tabImgs",   "tabColors", "tabTemperatures", "tabVoltages",
        "tabFans",       "tabMemCPU", "tabNet",    "tabDisk",         "tabPowerOff",
        "tabMailing",    "tabDebug",  "tabExpert", "tabMisc"};
    m_pages->setCurrentWidget(Control<QWidget>(kPageNames[static_cast<size_t>(start.page) - 1]));
    // Undoes the Changed calls triggered by this method's own control updates.
    Control<QPushButton>("btnApply")->setEnabled(false);
}

// ---------------------------------------------------------------- captions

void TfrmOptions::ApplyCaptions(const std::string& languageFile) {
    bool readError = false;
    // The language file is looked up in the program directory.
    const tIniFile ini =
        tIniFile::Load(fs::path(m_context.programDirectory) / languageFile, &readError);
    // An unreadable file changes nothing, so the texts of earlier passes stay.
    if (readError) return;
    for (const tCaptionEntry& entry : ReadCaptions(ini, kOptionsSection)) {
        const bool caption = entry.kind == tCaptionKind::Caption;
        // Every entry is recorded, even for components with no control, so the twin pass in
        // ApplyLanguage can tell which targets have a text of their own.
        m_languageTexts[entry.component + (caption ? ".Caption" : ".Hint")] = entry.text;
        const QString text = ToQt(entry.text);
        // The dialog's own caption becomes the window title, and its hint is dropped.
        if (entry.component == kFormName) {
            if (caption) setWindowTitle(text);
            continue;
        }
        const auto it = m_controls.find(entry.component);
        // Entries for controls this dialog does not have are skipped after being recorded.
        if (it == m_controls.end()) continue;
        QWidget* widget = it->second;
        if (!caption) {
            // Hints become tooltips, except on colour panels, which never get a tooltip from the
            // files.
            if (qobject_cast<tColorPanel*>(widget) == nullptr) widget->setToolTip(text);
            continue;
        }
        // A page's caption is its tab's text.
        if (auto* stack = qobject_cast<QStackedWidget*>(widget->parentWidget())) {
            if (auto* tabs = qobject_cast<QTabWidget*>(stack->parentWidget())) {
                tabs->setTabText(tabs->indexOf(widget), text);
                continue;
            }
        }
        // Fields and combo boxes hold values, so a caption must not overwrite them.
        if (!TakesCaption(widget)) continue;
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            button->setText(text);
        } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
            group->setTitle(text);
        } else if (auto* label = qobject_cast<QLabel*>(widget)) {
            label->setText(text);
        }
    }
}

void TfrmOptions::ApplyLanguage(const std::string& languageFile) {
    // The message table is loaded first, because FillProxyTypes, SetTrackLabels and
    // UpdateRangeLabels below read from it.
    LoadMessageTable(m_context.messages, m_context.programDirectory, languageFile);
    // Cleared so that texts recorded for an earlier language do not stop twins from being filled.
    m_languageTexts.clear();
    // English is applied first as a base, so any entry missing from the chosen file keeps its
    // English text.
    ApplyCaptions(std::string(kEnglishLanguageFile));
    // The second pass is skipped for an empty name and for English itself, which is already
    // applied.
    if (!languageFile.empty() && languageFile != kEnglishLanguageFile) ApplyCaptions(languageFile);
    for (const tTwin& twin : kTwins) {
        const std::string kind = twin.kind;
        // A target that got a text of the same kind from either file keeps it.
        if (m_languageTexts.count(twin.target + kind) != 0) continue;
        const auto source = m_languageTexts.find(twin.source + kind);
        if (source == m_languageTexts.end()) continue;
        QWidget* widget = Control<QWidget>(twin.target);
        // A twin whose target control does not exist is skipped.
        if (widget == nullptr) continue;
        const QString text = ToQt(source->second);
        // Twin hints go to the tooltip even on colour panels, unlike hints read straight from the
        // files.
        if (kind == ".Hint") {
            widget->setToolTip(text);
        } else if (auto* stack = qobject_cast<QStackedWidget*>(widget->parentWidget())) {
            auto* tabs = qobject_cast<QTabWidget*>(stack->parentWidget());
            if (tabs != nullptr) tabs->setTabText(tabs->indexOf(widget), text);
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            button->setText(text);
        } else if (auto* label = qobject_cast<QLabel*>(widget)) {
            label->setText(text);
        }
    }
    // The application's display name follows the translated window title.
    QGuiApplication::setApplicationDisplayName(windowTitle());
    // These lists and labels are built from message texts, so they are rebuilt in the new
    // language.
    FillProxyTypes();
    SetTrackLabels();
    UpdateRangeLabels();
}

void TfrmOptions::FillProxyTypes() {
    auto* combo = Control<QComboBox>("cmbFTPProxyType");
    // The index is remembered so that the same proxy type stays selected after the items are
    // rebuilt.
    const int index = combo->currentIndex();
    // Blocking the signals keeps clear() and addItem() from running ProxyTypeChanged or Changed.
    const QSignalBlocker blocker(combo);
    combo->clear();
    for (std::string_view key : kProxyTypeMessages) combo->addItem(ToQt(m_context.messages[key]));
    // On the first fill the combo is empty and the index is -1, so the first entry is chosen.
    combo->setCurrentIndex(std::max(index, 0));
}

void TfrmOptions::SetTrackLabels() {
    // The label texts come from the message table, so they follow both the bar positions and the
    // language.
    Control<QLabel>("lblMess")->setText(
        ToQt(MessLabel(Control<QSlider>("trbMess")->value(), m_context.messages)));
    for (const char* bar : {"trbSpanStats", "trbSpanBanner"}) {
        Control<QLabel>(ValueLabelOf(bar))
            ->setText(ToQt(SpanLabel(Control<QSlider>(bar)->value(), m_context.messages)));
    }
}

void TfrmOptions::FillNetMaxChoices() {
    auto* combo = Control<QComboBox>("cmbNetMax");
    // Without blocking, the rebuild would fire currentTextChanged and mark the settings unsaved.
    const QSignalBlocker blocker(combo);
    combo->clear();
    const tValueFormatContext format = FormatContext();
    // Each entry carries its exact rate in KB/s: its text is rounded.
    for (int kbit : kNetMaxChoicesKbit) {
        // The item data holds the rate as an integer in KB/s. An entry of 8000 kbit, for example,
        // carries 1000, while its text is whatever FormatRate rounds it to.
        combo->addItem(ToQt(FormatRate(kbit / 8.0, format)), kbit / 8);
    }
    // The text shown for the stored value. NetMaxOfCombo maps it back to the stored value itself.
    m_netMaxShown = ToQt(FormatRate(m_context.settings.NetMax, format));
    // No entry has been picked since this fill.
    m_netMaxPicked = -1;
    // The stored value is shown as edit text, not as a selected entry.
    combo->setEditText(m_netMaxShown);
}

// The network maximum the combo stands for. Its texts are rounded, so a text
// is read back only when the user typed it: the entry picked last gives its
// exact rate, the text shown for the stored value keeps that value, the text
// of an entry gives the entry's rate, and only other texts are parsed.
std::optional<int32_t> TfrmOptions::NetMaxOfCombo(char decimalSeparator) const {
    const auto* combo = Control<QComboBox>("cmbNetMax");
    const QString text = combo->currentText();
    // Returns nullopt for an item that carries no rate.
    const auto entryRate = [combo](int index) -> std::optional<int32_t> {
        const QVariant rate = combo->itemData(index);
        if (!rate.isValid()) return std::nullopt;
        return rate.toInt();
    };
    // A picked entry only counts while its text is still shown. Typing resets m_netMaxPicked
    // through the textEdited handler.
    if (m_netMaxPicked >= 0 && combo->itemText(m_netMaxPicked) == text) {
        if (const std::optional<int32_t> rate = entryRate(m_netMaxPicked)) return rate;
    }
    if (text == m_netMaxShown) return m_context.settings.NetMax;
    // The match is exact and case-sensitive, so a typed variant such as different spacing falls
    // through to parsing.
    if (const int entry = combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
        entry >= 0) {
        if (const std::optional<int32_t> rate = entryRate(entry)) return rate;
    }
    // May return nullopt, and Apply then keeps the previous NetMax.
    return ParseNetMax(text.toStdString(), m_context.messages, decimalSeparator);
}

// ---------------------------------------------------------------- fill

void TfrmOptions::Fill() {
    // Raised for the whole fill and lowered just before Apply is disabled.
    m_filling = true;
    tSettings& s = m_context.settings;

    // Text fields, check boxes and radio buttons.
    Control<QLineEdit>("edtFTPHost")->setText(ToQt(s.Host));
    for (const tTextControl& text : kTextControls) {
        Control<QLineEdit>(text.name)->setText(ToQt(s.*text.field));
    }
    for (const tPortControl& port : kPortControls) {
        // Ports are shown as decimal numbers. Apply rewrites them after checking.
        Control<QLineEdit>(port.name)->setText(QString::number(s.*port.field));
    }
    Control<QLineEdit>("edtLocalPath")->setText(ToQt(s.LocalPath));
    Control<QLineEdit>("edtLight")->setText(ToQt(s.Light));
    Control<QLineEdit>("edtBanner")->setText(ToQt(s.Banner));
    for (const tBoolControl& box : kBoolControls) {
        Control<QCheckBox>(box.name)->setChecked(s.*box.field);
    }
    // Both radio buttons of each pair are set, so the pair is right whatever was checked before.
    Control<QRadioButton>("rbtCelsius")->setChecked(s.Celsius);
    Control<QRadioButton>("rbtFahrenheit")->setChecked(!s.Celsius);
    Control<QRadioButton>("rbtMemFree")->setChecked(s.MemFree);
    Control<QRadioButton>("rbtMemUsed")->setChecked(!s.MemFree);
    Control<QRadioButton>("rbtDisksFree")->setChecked(s.DisksFree);
    Control<QRadioButton>("rbtDisksUsed")->setChecked(!s.DisksFree);

    auto* language = Control<QComboBox>("cmbLanguage");
    language->clear();
    std::error_code code;
    // Iterating with an error_code means an unreadable folder or entry ends the list instead of
    // throwing.
    for (fs::directory_iterator it(m_context.programDirectory, code), end; !code && it != end;
         it.increment(code)) {
        const std::string name = it->path().filename().string();
        // Only names longer than ".lng" count, so a file named just ".lng" is skipped.
        if (name.size() > 4 && name.ends_with(".lng")) language->addItem(ToQt(name));
    }
    // A current language file that is missing from the folder is still listed, so it stays
    // selected and Apply does not see a change of language.
    if (language->findText(ToQt(s.LangFile)) < 0) language->addItem(ToQt(s.LangFile));
    language->setCurrentText(ToQt(s.LangFile));
    Control<QLabel>("lblVer")->setText(QLatin1String(ProductLine()));

    // ReadTemp is stored in milliseconds and the bar works in seconds. 2000 shows as 2, and 2500
    // also shows as 2, because the integer division truncates.
    Control<QSlider>("trbMess")->setValue(s.ReadTemp / 1000);
    // The span bars work in half units: a span of 1.5 puts the bar at 3, and Apply divides by 2.0
    // again.
    Control<QSlider>("trbSpanStats")->setValue(static_cast<int>(s.SpanStats * 2));
    Control<QSlider>("trbSpanBanner")->setValue(static_cast<int>(s.SpanBanner * 2));

    // The live values, then the adapter and drive lists they found.
    InitReadings(m_context.reading, m_context.sources);
    UpdateLiveValues();
    // The first tick uses the short interval, and UpdateLiveValues then switches to the regular
    // one.
    m_tmrUpdate->start(kLiveFirstMs);
    RefreshLists();
    for (size_t slot = 0; slot < kNetSlots; ++slot) {
        // Set after RefreshLists, which only restores what was shown before (empty on the first
        // fill), so the stored identity wins.
        Control<QComboBox>(SlotKey("cmbNet", "", slot))->setEditText(ToQt(s.macNet[slot]));
    }
    for (size_t slot = 0; slot < kDiskSlots; ++slot) {
        Control<QComboBox>(SlotKey("cmbDisk", "", slot))->setEditText(ToQt(s.driveDisk[slot]));
    }

    // Names, colours and bold flags.
    const std::array<std::array<std::string, 10>*, 3> names = {&s.nameT, &s.nameV, &s.nameF};
    const std::array<std::array<tColor, 10>*, 3> colours = {&s.colT, &s.colV, &s.colF};
    const std::array<std::array<bool, 10>*, 3> bolds = {&s.boldT, &s.boldV, &s.boldF};
    for (size_t g = 0; g < 3; ++g) {
        for (size_t slot = 0; slot < kSensorSlots; ++slot) {
            auto* edit = Control<QLineEdit>(SlotKey("edt", kNamedGroups[g].group, slot));
            edit->setText(ToQt((*names[g])[slot]));
            // The bold flag is shown only as the field's font weight. A double-click toggles it
            // (see eventFilter), and Apply reads font().bold() back.
            QFont font = edit->font();
            font.setBold((*bolds[g])[slot]);
            edit->setFont(font);
            Control<tColorPanel>(SlotKey("pan", kNamedGroups[g].group, slot))
                ->SetColor((*colours[g])[slot]);
        }
    }
    for (size_t slot = 0; slot < kCpuSlots; ++slot) {
        auto* edit = Control<QLineEdit>(SlotKey("edtCPU", "", slot));
        edit->setText(ToQt(s.nameCPU[slot]));
        QFont font = edit->font();
        font.setBold(s.boldCPU[slot]);
        edit->setFont(font);
        Control<tColorPanel>(SlotKey("panCPU", "", slot))->SetColor(s.colCPU[slot]);
        Control<QCheckBox>(SlotKey("cbxCPU", "", slot))->setChecked(s.visCPU[slot]);
    }
    for (size_t slot = 0; slot < kNetSlots; ++slot) {
        Control<QLineEdit>(SlotKey("edtNet", "", slot))->setText(ToQt(s.nameNet[slot]));
        Control<tColorPanel>(SlotKey("panNetR", "", slot))->SetColor(s.colRNet[slot]);
        Control<tColorPanel>(SlotKey("panNetS", "", slot))->SetColor(s.colSNet[slot]);
        Control<QCheckBox>(SlotKey("cbxNet", "", slot))->setChecked(s.visNet[slot]);
    }
    for (size_t slot = 0; slot < kDiskSlots; ++slot) {
        Control<tColorPanel>(SlotKey("panDisk", "", slot))->SetColor(s.colDisk[slot]);
        Control<QCheckBox>(SlotKey("cbxDisk", "", slot))->setChecked(s.visDisk[slot]);
    }
    for (const tColorControl& colour : kColorControls) {
        Control<tColorPanel>(colour.name)->SetColor(s.*colour.field);
    }

    // The alpha choice is loaded and later saved whatever the platform, even while its combo is
    // disabled.
    Control<QComboBox>("cmbLightAlpha")->setCurrentIndex(LightAlphaIndex(s.LightAlpha));
    // The choice is offered only when WindowsPlatform() returns kPlatformPrivileges.
    const bool alphaOffered = WindowsPlatform() == kPlatformPrivileges;
    Control<QComboBox>("cmbLightAlpha")->setEnabled(alphaOffered);
    Control<QLabel>("lblLightAlpha")->setEnabled(alphaOffered);

    // Display states.
    for (size_t slot = 0; slot < kSensorSlots; ++slot) {
        // Temperature and voltage boxes are three-state, while fan boxes are plain on or off.
        Control<QCheckBox>(SlotKey("cbxT", "", slot))->setCheckState(DisplayState(s.visT[slot]));
        Control<QCheckBox>(SlotKey("cbxV", "", slot))->setCheckState(DisplayState(s.visV[slot]));
        Control<QCheckBox>(SlotKey("cbxF", "", slot))->setChecked(s.visF[slot]);
    }
    // The memory boxes are also three-state. MemoryBoxesChanged treats a partial check as on.
    Control<QCheckBox>("cbxMemPage")->setCheckState(DisplayState(s.Page));
    Control<QCheckBox>("cbxMem")->setCheckState(DisplayState(s.visMem));
    Control<QCheckBox>("cbxMemCache")->setCheckState(DisplayState(s.visCache));

    // Upload type; SCP needs the pscp the upload would run: beside the
    // program, else PuTTY's from the system.
    Control<QRadioButton>("rbtFTP")->setChecked(s.UploadType == 1);
    Control<QRadioButton>("rbtSCP")->setChecked(s.UploadType == 3);
    // SCP is disabled when no pscp is found, but it can still be checked from the stored value.
    Control<QRadioButton>("rbtSCP")->setEnabled(!FindPscp(m_context.programDirectory).empty());
    // Sets the proxy controls from the upload type just loaded.
    UploadTypeChanged();

    // Autostart cannot be changed while the program runs as a service.
    Control<QCheckBox>("cbxAutoStart")->setEnabled(!s.RunningAsService);

    // Scale bars.
    // A scale the chart left at its no-value marker shows the readings' range
    // or the default one, so saving the page never stores the marker as a
    // scale nor a range that no reading falls into.
    const tSample& now = m_context.reading.rs.sample;
    std::vector<int> temperatures, fans;
    // Every temperature reading counts, including zero and negative ones.
    for (const int16_t t : now.T) temperatures.push_back(t);
    for (const int16_t f : now.F) {
        // Only positive fan speeds count, so stopped or absent fans do not pull the range down.
        if (f > 0) fans.push_back(f);
    }
    // A default-built tSettings supplies the fallback ranges.
    const tSettings defaults;
    const auto [tMinStats, tMaxStats] = ShownScaleRange(s.TMinStats, s.TMaxStats, temperatures,
                                                        {defaults.TMinStats, defaults.TMaxStats});
    const auto [tMinBanner, tMaxBanner] = ShownScaleRange(
        s.TMinBanner, s.TMaxBanner, temperatures, {defaults.TMinBanner, defaults.TMaxBanner});
    const auto [fMin, fMax] = ShownScaleRange(s.FMin, s.FMax, fans, {defaults.FMin, defaults.FMax});
    // The setValue calls run RangeBarChanged, because the handlers are already connected.
    Control<QSlider>("trbTMinStats")->setValue(TemperatureBarPosition(tMinStats));
    Control<QSlider>("trbTMaxStats")->setValue(TemperatureBarPosition(tMaxStats));
    Control<QSlider>("trbTMinBanner")->setValue(TemperatureBarPosition(tMinBanner));
    Control<QSlider>("trbTMaxBanner")->setValue(TemperatureBarPosition(tMaxBanner));
    Control<QSlider>("trbFMin")->setValue(FanBarPosition(fMin));
    Control<QSlider>("trbFMax")->setValue(FanBarPosition(fMax));
    // Without a measured total the bars reach the stored maximum, so nothing
    // stored is cut short.
    const int64_t total = m_context.reading.rs.memTotal;
    // At least 1, so the sliders never get an empty range.
    m_memoryBarMaximum = std::max(
        total > 0 ? MemoryBarMaximum(total) : static_cast<int>(s.MemMax / kMemoryStepKB), 1);
    for (const char* bar : {"trbMemMin", "trbMemMax"}) {
        Control<QSlider>(bar)->setRange(0, m_memoryBarMaximum);
        // About 16 ticks span the bar, and the interval is at least 1: a maximum of 160 gives a
        // tick every 10 steps.
        Control<QSlider>(bar)->setTickInterval(std::max(1, m_memoryBarMaximum / 16));
    }
    // QSlider clamps values to its range, so a stored maximum above the measured total shows, and
    // is later saved, at the bar's end. Values are cut to whole kMemoryStepKB steps.
    Control<QSlider>("trbMemMax")->setValue(static_cast<int>(s.MemMax / kMemoryStepKB));
    Control<QSlider>("trbMemMin")->setValue(static_cast<int>(s.MemMin / kMemoryStepKB));

    // Shown with two decimals and the locale's separator, which is the form ParseAlpha reads back.
    Control<QLineEdit>("edtAlpha")
        ->setText(ToQt(FormatFloat("0.00", s.Alpha, m_context.locale.decimalSeparator)));
    Control<QLineEdit>("edtTHeight")->setText(QString::number(s.THeight));
    Control<QLineEdit>("edtVHeight")->setText(QString::number(s.VHeight));
    Control<QLineEdit>("edtFHeight")->setText(QString::number(s.FHeight));
    Control<QLineEdit>("edtMemHeight")->setText(QString::number(s.MemHeight));
    Control<QLineEdit>("edtNetHeight")->setText(QString::number(s.NetHeight));
    Control<QLineEdit>("edtBatHeight")->setText(QString::number(s.BatHeight));
    Control<QLineEdit>("edtCPUHeight")->setText(QString::number(s.CPUHeight));
    Control<QLineEdit>("edtStatsWidth")->setText(QString::number(s.StatsWidth));
    Control<QLineEdit>("edtBannerWidth")->setText(QString::number(s.BannerWidth));

    // The range rules and every dependent control, then nothing is unsaved.
    for (const tRangePair& pair : kRangePairs) {
        // Running both directions settles the order of each pair and its labels, even when no
        // setValue above changed a bar.
        RangeBarChanged(pair.lower, pair.upper, tMovedBar::Lower);
        RangeBarChanged(pair.lower, pair.upper, tMovedBar::Upper);
    }
    SetTrackLabels();
    // The slot handlers run explicitly, because setChecked only signals on a real change and the
    // controls may already hold the new state.
    for (const tSlotGroup& group : kNamedGroups) {
        for (size_t slot = 0; slot < group.count; ++slot) SlotBoxChanged(group.group, slot);
    }
    for (size_t slot = 0; slot < kDiskSlots; ++slot) SlotBoxChanged(QStringLiteral("Disk"), slot);
    for (size_t slot = 0; slot < kNetSlots; ++slot) NetBoxChanged(slot);
    MemoryBoxesChanged();
    for (const char* box : {"cbxUserVis", "cbxBatteryStatus", "cbxHTTPServerActive",
                            "cbxHTTPProxyAuth", "cbxSaveLight", "cbxSaveBanner", "cbxAutoAdapt",
                            "cbxTempAutoAdaptBanner", "cbxFAutoAdapt", "cbxNetAutoAdapt"}) {
        // Emitting toggled by hand runs the companion and automatic-scale handlers with the
        // current state, even when setChecked changed nothing.
        emit Control<QCheckBox>(box)->toggled(Control<QCheckBox>(box)->isChecked());
    }
    FillLimits();
    FillBindings();
    m_filling = false;
    // Every setText and setChecked above may have fired Changed, so Apply is disabled last to mark
    // the freshly loaded values as saved.
    Control<QPushButton>("btnApply")->setEnabled(false);
}

void TfrmOptions::RefreshLists() {
    const tReadingSet& rs = m_context.reading.rs;
    for (size_t slot = 0; slot < kNetSlots; ++slot) {
        auto* combo = Control<QComboBox>(SlotKey("cmbNet", "", slot));
        // The text shown is kept across the rebuild, whether it was picked or typed.
        const QString text = combo->currentText();
        // Blocking keeps clear() and addItem() from firing Changed during a refresh.
        const QSignalBlocker blocker(combo);
        combo->clear();
        // The empty first entry lets a slot be set to no adapter.
        combo->addItem(QString());
        for (const tNetMon& adapter : rs.netMon) {
            combo->addItem(
                ToQt(adapter.macText + " " + adapter.description + " " + adapter.ipText));
        }
        // An adapter that is gone keeps its place in the slot.
        const QString stored = ToQt(m_context.settings.macNet[slot]);
        if (!stored.isEmpty() && combo->findText(stored) < 0) combo->addItem(stored);
        // Restores the previous text even when it is no longer an item.
        combo->setEditText(text);
    }
    for (size_t slot = 0; slot < kDiskSlots; ++slot) {
        auto* combo = Control<QComboBox>(SlotKey("cmbDisk", "", slot));
        const QString text = combo->currentText();
        const QSignalBlocker blocker(combo);
        combo->clear();
        // The empty first entry lets a disk slot be cleared.
        combo->addItem(QString());
        for (const tDiskMon& drive : rs.diskMon) {
            combo->addItem(ToQt(drive.name + " " + drive.volumeLabel));
        }
        // Puts back the drive text that was shown before the rebuild.
        combo->setEditText(text);
    }
    // Also rebuilds the rate choices, so that m_netMaxShown matches the stored NetMax after an
    // Apply.
    FillNetMaxChoices();
    RefreshBindingChoices();
}

// ---------------------------------------------------------------- live values

void TfrmOptions::UpdateLiveValues() {
    ReadValues(m_context.reading, m_context.sources, false);
    const tLiveCaptions captions = LiveCaptions(m_context.reading.rs, FormatContext());
    for (size_t slot = 0; slot < kSensorSlots; ++slot) {
        // setText changes only the caption with its live reading, so the check state and the
        // unsaved flag stay as they are.
        Control<QCheckBox>(SlotKey("cbxT", "", slot))->setText(ToQt(captions.t[slot]));
        Control<QCheckBox>(SlotKey("cbxV", "", slot))->setText(ToQt(captions.v[slot]));
        Control<QCheckBox>(SlotKey("cbxF", "", slot))->setText(ToQt(captions.f[slot]));
    }
    for (size_t slot = 0; slot < kCpuSlots; ++slot) {
        Control<QCheckBox>(SlotKey("cbxCPU", "", slot))->setText(ToQt(captions.cpu[slot]));
    }
    for (size_t slot = 0; slot < kDiskSlots; ++slot) {
        Control<QCheckBox>(SlotKey("cbxDisk", "", slot))->setText(ToQt(captions.disk[slot]));
    }
    // Passes the same captions on to the limit display.
    ShowSensorLimits(captions);
    UpdateRangeLabels();
    // From the second tick on, the timer runs at the regular interval. Apply goes back to the
    // short first interval.
    m_tmrUpdate->setInterval(kLiveNextMs);
}

// ---------------------------------------------------------------- handlers

void TfrmOptions::Changed() {
    // Connected to every edit signal in ConnectHandlers, and the only place that marks the
    // settings unsaved.
    Control<QPushButton>("btnApply")->setEnabled(true);
}

void TfrmOptions::SetSlotEnabled(QWidget* field, bool on) {
    // Accepts a missing control, so a group without one of the usual companions still works.
    if (field != nullptr) field->setEnabled(on);
}

void TfrmOptions::SlotBoxChanged(const QString& group, size_t slot) {
    const std::string g = group.toStdString();
    auto* box = Control<QCheckBox>(SlotKey("cbx", g, slot));
    // A partly checked box counts as shown, so its companions stay enabled.
    const bool on = box->checkState() != Qt::Unchecked;
    // Disk slots name their drive with a combo box and the other groups use a line edit. For
    // example, group "V" slot 3 switches edtV4 and panV4.
    SetSlotEnabled(Control<QWidget>(SlotKey(g == "Disk" ? "cmb" : "edt", g, slot)), on);
    SetSlotEnabled(Control<QWidget>(SlotKey("pan", g, slot)), on);
}

void TfrmOptions::NetBoxChanged(size_t slot) {
    const bool on = Control<QCheckBox>(SlotKey("cbxNet", "", slot))->isChecked();
    // Slot 0 switches cmbNet1, edtNet1, panNetR1, panNetS1, lblNetR1 and lblNetS1 together.
    for (const char* prefix : {"cmbNet", "edtNet", "panNetR", "panNetS", "lblNetR", "lblNetS"}) {
        SetSlotEnabled(Control<QWidget>(SlotKey(prefix, "", slot)), on);
    }
}

void TfrmOptions::MemoryBoxesChanged() {
    bool any = false;
    for (auto [box, panel] : {std::pair{"cbxMemPage", "panMemPage"}, std::pair{"cbxMem", "panMem"},
                              std::pair{"cbxMemCache", "panMemCache"}}) {
        // A partly checked memory box counts as shown.
        const bool on = Control<QCheckBox>(box)->checkState() != Qt::Unchecked;
        Control<QWidget>(panel)->setEnabled(on);
        any = any || on;
    }
    for (const char* name : {"rbtMemFree", "rbtMemUsed", "cbxMemAutoAdapt"}) {
        // The free/used choice and the auto switch only matter when at least one memory value is
        // shown.
        Control<QWidget>(name)->setEnabled(any);
    }
    // The bars also follow the automatic scale.
    const bool bars = any && !Control<QCheckBox>("cbxMemAutoAdapt")->isChecked();
    for (const char* name :
         {"trbMemMin", "trbMemMax", "lblMemMin", "lblMemMax", "lblMin7", "lblMax7"}) {
        Control<QWidget>(name)->setEnabled(bars);
    }
}

void TfrmOptions::RangeBarChanged(const char* lowerName, const char* upperName, tMovedBar moved) {
    auto* lower = Control<QSlider>(lowerName);
    auto* upper = Control<QSlider>(upperName);
    // KeepRangeOrder gets both positions, the lower bar's minimum, the upper bar's maximum and
    // which bar moved, and returns the positions to use.
    const auto [low, high] =
        KeepRangeOrder(lower->value(), upper->value(), lower->minimum(), upper->maximum(), moved);
    // Moving one bar runs the other's handler, which finds the order kept.
    if (lower->value() != low) lower->setValue(low);
    // Moving the upper bar re-enters this method through its valueChanged handler, which then
    // finds the order already kept.
    if (upper->value() != high) upper->setValue(high);
    // Refreshes every pair's labels, including ones that did not move.
    UpdateRangeLabels();
}

void TfrmOptions::UpdateRangeLabels() {
    const tValueFormatContext format = FormatContext();
    for (const tRangePair& pair : kRangePairs) {
        for (const char* bar : {pair.lower, pair.upper}) {
            const int position = Control<QSlider>(bar)->value();
            std::string text;
            switch (pair.kind) {
                case tRangeKind::Temperature:
                    // The bar position times kTemperatureStep is the temperature the label shows.
                    text = FormatTemperature(position * kTemperatureStep, format);
                    break;
                case tRangeKind::Fan:
                    // The position is clamped to 0..kFanBarMax before indexing kFanSteps, so the
                    // index stays inside the table.
                    text =
                        std::to_string(
                            kFanSteps[static_cast<size_t>(std::clamp(position, 0, kFanBarMax))]) +
                        " " + m_context.messages.Text("RPM");
                    break;
                case tRangeKind::Memory:
                    // The position in kMemoryStepKB steps gives the kilobytes that are shown.
                    text = FormatKilobytes(static_cast<double>(position) * kMemoryStepKB, format);
                    break;
            }
            Control<QLabel>(ValueLabelOf(bar))->setText(ToQt(text));
        }
    }
}

void TfrmOptions::UploadTypeChanged() {
    // Anything but SCP counts as FTP, including when neither radio is checked.
    const bool ftp = !Control<QRadioButton>("rbtSCP")->isChecked();
    auto* type = Control<QComboBox>("cmbFTPProxyType");
    if (ftp) {
        const int proxyType = m_context.settings.ProxyType;
        // Switching to FTP shows the stored proxy type, not the last one picked. A stored value
        // outside 1..5, such as 7, shows as 0 (no proxy).
        type->setCurrentIndex(proxyType >= 1 && proxyType <= 5 ? proxyType : 0);
    } else {
        // SCP uploads take no FTP proxy, so the type shows none.
        type->setCurrentIndex(0);
    }
    type->setEnabled(ftp);
    Control<QLabel>("lblFTPProxyType")->setEnabled(ftp);
    Control<QCheckBox>("cbxFTPPassive")->setEnabled(ftp);
    // setCurrentIndex does not signal when the index stays the same, so the proxy fields are
    // updated explicitly.
    ProxyTypeChanged();
}

void TfrmOptions::ProxyTypeChanged() {
    // Index 0 is no proxy, and every higher index needs the host, port and credentials.
    const bool proxy = Control<QComboBox>("cmbFTPProxyType")->currentIndex() > 0;
    for (const char* name :
         {"edtFTPProxyHost", "edtFTPProxyPort", "edtFTPProxyUser", "edtFTPProxyPass",
          "lblFTPProxyHost", "lblFTPProxyPort", "lblFTPProxyUser", "lblFTPProxyPass"}) {
        Control<QWidget>(name)->setEnabled(proxy);
    }
}

void TfrmOptions::ChoosePanelColor(tColorPanel* panel) {
    std::optional<tColor> chosen;
    // A chooser supplied in the context takes priority over Qt's colour dialog.
    if (m_context.chooseColor) {
        chosen = m_context.chooseColor(panel->Color());
    } else {
        const QColor colour = QColorDialog::getColor(ToQColor(panel->Color()), this);
        // An invalid colour means the dialog was cancelled.
        if (colour.isValid()) chosen = FromQColor(colour);
    }
    // Cancelling leaves both the colour and the unsaved flag untouched.
    if (!chosen) return;
    panel->SetColor(*chosen);
    // The panel's clicked signal only opens the chooser, so an actual pick has to mark the change
    // here.
    Changed();
}

void TfrmOptions::ConnectHandlers() {
    // Everything else: any change marks the settings unsaved.
    for (const auto& [name, widget] : m_controls) {
        if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
            connect(edit, &QLineEdit::textChanged, this, &TfrmOptions::Changed);
        } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
            // currentTextChanged covers both picking an entry and typing into an editable combo.
            connect(combo, &QComboBox::currentTextChanged, this, &TfrmOptions::Changed);
        } else if (auto* button = qobject_cast<QCheckBox*>(widget)) {
            connect(button, &QCheckBox::stateChanged, this, &TfrmOptions::Changed);
        } else if (auto* radio = qobject_cast<QRadioButton*>(widget)) {
            connect(radio, &QRadioButton::toggled, this, &TfrmOptions::Changed);
        } else if (auto* bar = qobject_cast<QSlider*>(widget)) {
            connect(bar, &QSlider::valueChanged, this, &TfrmOptions::Changed);
        } else if (auto* panel = qobject_cast<tColorPanel*>(widget)) {
            // The panel's own pointer is captured, so each panel opens the chooser for itself.
            connect(panel, &tColorPanel::clicked, this, [this, panel] { ChoosePanelColor(panel); });
        }
    }

    // Slot boxes, network boxes and memory boxes.
    for (const tSlotGroup& group : kNamedGroups) {
        for (size_t slot = 0; slot < group.count; ++slot) {
            // The group name is captured by value, so each connection keeps its own group and
            // slot.
            const QString g = QLatin1String(group.group);
            connect(Control<QCheckBox>(SlotKey("cbx", group.group, slot)), &QCheckBox::stateChanged,
                    this, [this, g, slot] { SlotBoxChanged(g, slot); });
        }
    }
    for (size_t slot = 0; slot < kDiskSlots; ++slot) {
        connect(Control<QCheckBox>(SlotKey("cbxDisk", "", slot)), &QCheckBox::stateChanged, this,
                [this, slot] { SlotBoxChanged(QStringLiteral("Disk"), slot); });
    }
    for (size_t slot = 0; slot < kNetSlots; ++slot) {
        connect(Control<QCheckBox>(SlotKey("cbxNet", "", slot)), &QCheckBox::stateChanged, this,
                [this, slot] { NetBoxChanged(slot); });
    }
    // The auto switch is included because it decides whether the memory bars are enabled.
    for (const char* box : {"cbxMemPage", "cbxMem", "cbxMemCache", "cbxMemAutoAdapt"}) {
        connect(Control<QCheckBox>(box), &QCheckBox::stateChanged, this,
                &TfrmOptions::MemoryBoxesChanged);
    }

    // Single companions: enabled exactly while the box is checked.
    const auto companions = [this](const char* box, std::initializer_list<const char*> names) {
        std::vector<QWidget*> widgets;
        for (const char* name : names) widgets.push_back(Control<QWidget>(name));
        connect(Control<QCheckBox>(box), &QCheckBox::toggled, this, [widgets](bool on) {
            for (QWidget* widget : widgets) widget->setEnabled(on);
        });
    };
    companions("cbxUserVis", {"panUser"});
    companions("cbxBatteryStatus", {"panBat"});
    companions("cbxHTTPServerActive",
               {"edtHTTPServerPort", "lblHTTPServerAddress", "edtHTTPServerAddress",
                "cbxHTTPDoorway", "lblHTTPDoorwayAllow", "edtHTTPDoorwayAllow"});
    companions("cbxHTTPProxyAuth",
               {"edtHTTPProxyUser", "edtHTTPProxyPass", "lblHTTPProxyUser", "lblHTTPProxyPass"});
    companions("cbxSaveLight", {"edtLight", "cbxUploadLight"});
    companions("cbxSaveBanner", {"edtBanner", "cbxUploadBanner"});
    ConnectLimitHandlers();

    // Automatic scales: the fixed range is off while the scale adapts.
    const auto automatic = [this](const char* box, std::initializer_list<const char*> names) {
        std::vector<QWidget*> widgets;
        for (const char* name : names) widgets.push_back(Control<QWidget>(name));
        connect(Control<QCheckBox>(box), &QCheckBox::toggled, this, [widgets](bool on) {
            for (QWidget* widget : widgets) widget->setEnabled(!on);
        });
    };
    automatic("cbxAutoAdapt",
              {"trbTMinStats", "trbTMaxStats", "lblTMinStats", "lblTMaxStats", "lblMin", "lblMax"});
    automatic("cbxTempAutoAdaptBanner", {"trbTMinBanner", "trbTMaxBanner", "lblTMinBanner",
                                         "lblTMaxBanner", "lblMin5", "lblMax5"});
    automatic("cbxFAutoAdapt", {"trbFMin", "trbFMax", "lblFMin", "lblFMax", "lblMin6", "lblMax6"});
    automatic("cbxNetAutoAdapt", {"cmbNetMax", "lblMax8"});

    // Range pairs and the other bars.
    for (const tRangePair& pair : kRangePairs) {
        connect(Control<QSlider>(pair.lower), &QSlider::valueChanged, this,
                [this, pair] { RangeBarChanged(pair.lower, pair.upper, tMovedBar::Lower); });
        connect(Control<QSlider>(pair.upper), &QSlider::valueChanged, this,
                [this, pair] { RangeBarChanged(pair.lower, pair.upper, tMovedBar::Upper); });
    }
    for (const char* bar : {"trbMess", "trbSpanStats", "trbSpanBanner"}) {
        // Any of the three bars refreshes all three labels.
        connect(Control<QSlider>(bar), &QSlider::valueChanged, this, &TfrmOptions::SetTrackLabels);
    }

    // Switching radios toggles both buttons, so UploadTypeChanged runs twice. Each run reads the
    // current check state.
    connect(Control<QRadioButton>("rbtFTP"), &QRadioButton::toggled, this,
            &TfrmOptions::UploadTypeChanged);
    connect(Control<QRadioButton>("rbtSCP"), &QRadioButton::toggled, this,
            &TfrmOptions::UploadTypeChanged);
    connect(Control<QComboBox>("cmbFTPProxyType"), &QComboBox::currentIndexChanged, this,
            &TfrmOptions::ProxyTypeChanged);
    auto* netMax = Control<QComboBox>("cmbNetMax");
    // activated fires only when the user picks an entry, not on programmatic changes, so it
    // records which entry NetMaxOfCombo may trust.
    connect(netMax, &QComboBox::activated, this, [this](int index) { m_netMaxPicked = index; });
    // cmbNetMax must be editable, because lineEdit() is null otherwise. textEdited fires only on
    // typing, and typing drops the picked entry.
    connect(netMax->lineEdit(), &QLineEdit::textEdited, this, [this] { m_netMaxPicked = -1; });

    // Buttons.
    connect(Control<QPushButton>("btnOK"), &QPushButton::clicked, this, &TfrmOptions::OkClicked);
    // Cancel closes without reading the controls, but settings saved by an earlier Apply stay
    // saved.
    connect(Control<QPushButton>("btnCancel"), &QPushButton::clicked, this, &QDialog::reject);
    connect(Control<QPushButton>("btnApply"), &QPushButton::clicked, this, &TfrmOptions::Apply);
    connect(Control<QPushButton>("btnBrowse"), &QPushButton::clicked, this, &TfrmOptions::Browse);
    connect(Control<QPushButton>("btnText"), &QPushButton::clicked, this,
            &TfrmOptions::OpenLightText);
    connect(Control<QPushButton>("btnViewCXEvents"), &QPushButton::clicked, this,
            &TfrmOptions::OpenEventLog);
    connect(Control<QPushButton>("btnOpenSettingsDir"), &QPushButton::clicked, this,
            &TfrmOptions::OpenSettingsDirectory);
    connect(Control<QPushButton>("btnPOTest"), &QPushButton::clicked, this,
            &TfrmOptions::PowerOffTest);
    for (auto [button, page] :
         {std::pair{"btnDebug", "tabDebug"}, std::pair{"btnExpert", "tabExpert"}}) {
        // Shows the hidden page and switches to it. The tab stays visible for the rest of the
        // dialog's life.
        connect(Control<QPushButton>(button), &QPushButton::clicked, this, [this, page] {
            QWidget* tab = Control<QWidget>(page);
            m_pages->setTabVisible(m_pages->indexOf(tab), true);
            m_pages->setCurrentWidget(tab);
        });
    }
}

bool TfrmOptions::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonDblClick) {
        // Bold toggles: a double-click on a slot's name field.
        if (auto* edit = qobject_cast<QLineEdit*>(watched)) {
            QFont font = edit->font();
            font.setBold(!font.bold());
            edit->setFont(font);
            Changed();
            // The event is consumed, so the field does not also run its own double-click handling.
            return true;
        }
    }
    // A release on the language-update label opens the language page.
    if (event->type() == QEvent::MouseButtonRelease &&
        watched == Control<QObject>("lblLangUpdate")) {
        OpenLanguagePage();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// ---------------------------------------------------------------- apply

void TfrmOptions::ShowError(std::string_view messageKey) {
    ShowError(messageKey, std::string());
}

void TfrmOptions::ShowError(std::string_view messageKey, const std::string& detail) {
    // The message table is looked up by key, so every error text follows the current language.
    std::string text = m_context.messages[messageKey];
    // A detail, when given, follows after a blank line.
    if (!detail.empty()) text += "\n\n" + detail;
    const std::string& title = m_context.messages["Error"];
    // A sink supplied in the context takes priority over Qt's modal message box.
    if (m_context.showError) {
        m_context.showError(text, title);
    } else {
        QMessageBox::critical(this, ToQt(title), ToQt(text));
    }
}

void TfrmOptions::Apply() {
    tSettings& s = m_context.settings;
    const char separator = m_context.locale.decimalSeparator;
    // Reads a line edit's text by name.
    const auto text = [this](const char* name) {
        return Control<QLineEdit>(name)->text().toStdString();
    };

    // Adapter and drive identities, colours and bold flags.
    for (size_t slot = 0; slot < kNetSlots; ++slot) {
        // The identity stored is the full text shown, so a picked entry stores MAC, description
        // and IP together.
        s.macNet[slot] =
            Control<QComboBox>(SlotKey("cmbNet", "", slot))->currentText().toStdString();
        s.colRNet[slot] = Control<tColorPanel>(SlotKey("panNetR", "", slot))->Color();
        s.colSNet[slot] = Control<tColorPanel>(SlotKey("panNetS", "", slot))->Color();
    }
    for (size_t slot = 0; slot < kDiskSlots; ++slot) {
        s.driveDisk[slot] =
            Control<QComboBox>(SlotKey("cmbDisk", "", slot))->currentText().toStdString();
        s.colDisk[slot] = Control<tColorPanel>(SlotKey("panDisk", "", slot))->Color();
    }
    const std::array<std::array<std::string, 10>*, 3> names = {&s.nameT, &s.nameV, &s.nameF};
    const std::array<std::array<tColor, 10>*, 3> colours = {&s.colT, &s.colV, &s.colF};
    const std::array<std::array<bool, 10>*, 3> bolds = {&s.boldT, &s.boldV, &s.boldF};
    for (size_t g = 0; g < 3; ++g) {
        for (size_t slot = 0; slot < kSensorSlots; ++slot) {
            // The bold flag comes from the field's font, which Fill and eventFilter set.
            auto* edit = Control<QLineEdit>(SlotKey("edt", kNamedGroups[g].group, slot));
            (*bolds[g])[slot] = edit->font().bold();
            (*colours[g])[slot] =
                Control<tColorPanel>(SlotKey("pan", kNamedGroups[g].group, slot))->Color();
        }
    }
    for (size_t slot = 0; slot < kCpuSlots; ++slot) {
        s.boldCPU[slot] = Control<QLineEdit>(SlotKey("edtCPU", "", slot))->font().bold();
        s.colCPU[slot] = Control<tColorPanel>(SlotKey("panCPU", "", slot))->Color();
    }
    for (const tColorControl& colour : kColorControls) {
        s.*colour.field = Control<tColorPanel>(colour.name)->Color();
    }

    // The alpha choice is read even when its combo is disabled, so the loaded value is saved back
    // unchanged.
    s.LightAlpha = LightAlphaFromIndex(Control<QComboBox>("cmbLightAlpha")->currentIndex());

    // Display states and names.
    for (size_t slot = 0; slot < kSensorSlots; ++slot) {
        // Temperature and voltage states are stored as 0, 1 or 2.
        s.visT[slot] = DisplayStateOf(Control<QCheckBox>(SlotKey("cbxT", "", slot)));
        s.visV[slot] = DisplayStateOf(Control<QCheckBox>(SlotKey("cbxV", "", slot)));
        s.visF[slot] = Control<QCheckBox>(SlotKey("cbxF", "", slot))->isChecked();
        for (size_t g = 0; g < 3; ++g) {
            (*names[g])[slot] = Control<QLineEdit>(SlotKey("edt", kNamedGroups[g].group, slot))
                                    ->text()
                                    .toStdString();
        }
    }
    s.Page = DisplayStateOf(Control<QCheckBox>("cbxMemPage"));
    s.visMem = DisplayStateOf(Control<QCheckBox>("cbxMem"));
    s.visCache = DisplayStateOf(Control<QCheckBox>("cbxMemCache"));
    s.MemFree = Control<QRadioButton>("rbtMemFree")->isChecked();
    s.DisksFree = Control<QRadioButton>("rbtDisksFree")->isChecked();
    for (size_t slot = 0; slot < kCpuSlots; ++slot) {
        s.nameCPU[slot] = Control<QLineEdit>(SlotKey("edtCPU", "", slot))->text().toStdString();
        s.visCPU[slot] = Control<QCheckBox>(SlotKey("cbxCPU", "", slot))->isChecked();
    }
    for (size_t slot = 0; slot < kNetSlots; ++slot) {
        s.nameNet[slot] = Control<QLineEdit>(SlotKey("edtNet", "", slot))->text().toStdString();
        s.visNet[slot] = Control<QCheckBox>(SlotKey("cbxNet", "", slot))->isChecked();
    }
    for (size_t slot = 0; slot < kDiskSlots; ++slot) {
        s.visDisk[slot] = Control<QCheckBox>(SlotKey("cbxDisk", "", slot))->isChecked();
    }

    // Bar seconds to milliseconds: 2 becomes 2000.
    s.ReadTemp = Control<QSlider>("trbMess")->value() * 1000;
    // Half units back to spans: 3 becomes 1.5.
    s.SpanStats = Control<QSlider>("trbSpanStats")->value() / 2.0;
    s.SpanBanner = Control<QSlider>("trbSpanBanner")->value() / 2.0;
    s.Celsius = Control<QRadioButton>("rbtCelsius")->isChecked();

    // The network maximum is read in the units of the texts it was typed
    // with, before a new language changes them.
    const std::optional<int32_t> netMax = NetMaxOfCombo(separator);

    const std::string language = Control<QComboBox>("cmbLanguage")->currentText().toStdString();
    // A new language reloads messages and captions. FillProxyTypes keeps the selected proxy index,
    // so the proxy type read below is unchanged.
    if (language != s.LangFile) {
        s.LangFile = language;
        ApplyLanguage(language);
    }

    // The bar position times kTemperatureStep is the stored temperature, narrowed to int16_t.
    s.TMinStats =
        static_cast<int16_t>(Control<QSlider>("trbTMinStats")->value() * kTemperatureStep);
    s.TMaxStats =
        static_cast<int16_t>(Control<QSlider>("trbTMaxStats")->value() * kTemperatureStep);
    s.TMinBanner =
        static_cast<int16_t>(Control<QSlider>("trbTMinBanner")->value() * kTemperatureStep);
    s.TMaxBanner =
        static_cast<int16_t>(Control<QSlider>("trbTMaxBanner")->value() * kTemperatureStep);
    // The bar index is clamped before kFanSteps is looked up, so the index cannot leave the table.
    s.FMin = static_cast<int16_t>(kFanSteps[static_cast<size_t>(
        std::clamp(Control<QSlider>("trbFMin")->value(), 0, kFanBarMax))]);
    s.FMax = static_cast<int16_t>(kFanSteps[static_cast<size_t>(
        std::clamp(Control<QSlider>("trbFMax")->value(), 0, kFanBarMax))]);
    // Memory bars store whole kMemoryStepKB steps, in KB.
    s.MemMin = Control<QSlider>("trbMemMin")->value() * kMemoryStepKB;
    s.MemMax = Control<QSlider>("trbMemMax")->value() * kMemoryStepKB;
    // An unreadable network maximum keeps the previous value.
    if (netMax) s.NetMax = *netMax;

    // Every remaining check box of the pages, the scale switches and the
    // source switches among them.
    for (const tBoolControl& box : kBoolControls) {
        // cbxDebug is in this table, so the stored Debug follows the box, not the start argument.
        s.*box.field = Control<QCheckBox>(box.name)->isChecked();
    }

    // Upload server and proxies; ports fall back to their defaults.
    s.Host = StripFtpScheme(text("edtFTPHost"));
    Control<QLineEdit>("edtFTPHost")->setText(ToQt(s.Host));
    for (const tTextControl& field : kTextControls) s.*field.field = text(field.name);
    for (const tPortControl& port : kPortControls) {
        // An invalid entry shows its message but still stores the port that ReadPortField returns,
        // so several ports can each show an error in one Apply.
        const tPortField read = ReadPortField(text(port.name), port.defaultPort);
        if (read.invalid) ShowError(port.message);
        s.*port.field = read.port;
        Control<QLineEdit>(port.name)->setText(QString::number(read.port));
    }
    // If neither radio is checked, UploadType keeps its previous value.
    if (Control<QRadioButton>("rbtFTP")->isChecked()) s.UploadType = 1;
    if (Control<QRadioButton>("rbtSCP")->isChecked()) s.UploadType = 3;
    // An index of -1 is stored as 0.
    s.ProxyType =
        static_cast<int16_t>(std::max(Control<QComboBox>("cmbFTPProxyType")->currentIndex(), 0));
    // A proxy type without a proxy host is stored as no proxy.
    if (s.ProxyHost.empty()) s.ProxyType = 0;

    // The image folder must exist; the picture names lose any folder part.
    const std::string localPath = text("edtLocalPath");
    std::error_code code;
    // An empty or missing folder shows an error and keeps the previous LocalPath, which the field
    // then shows again.
    if (!localPath.empty() && fs::is_directory(localPath, code)) {
        // A trailing slash is added when missing: "/srv/img" becomes "/srv/img/".
        s.LocalPath = localPath.ends_with('/') ? localPath : localPath + "/";
    } else {
        ShowError("LocalPathNotFound");
    }
    Control<QLineEdit>("edtLocalPath")->setText(ToQt(s.LocalPath));
    // Only the file name part of the picture name is stored, and the field is rewritten to match.
    s.Light = FileNamePart(text("edtLight"));
    Control<QLineEdit>("edtLight")->setText(ToQt(s.Light));
    s.Banner = FileNamePart(text("edtBanner"));
    Control<QLineEdit>("edtBanner")->setText(ToQt(s.Banner));

    // Dimensions and smoothing: what does not read keeps the previous value.
    const auto dimension = [&](const char* name, auto& field, int low, int high) {
        if (const std::optional<int32_t> value = ClampDimension(text(name), low, high)) {
            field = static_cast<std::remove_reference_t<decltype(field)>>(*value);
        }
        Control<QLineEdit>(name)->setText(QString::number(field));
    };
    dimension("edtTHeight", s.THeight, kHeightMin, kHeightMax);
    dimension("edtVHeight", s.VHeight, kHeightMin, kHeightMax);
    dimension("edtFHeight", s.FHeight, kHeightMin, kHeightMax);
    dimension("edtMemHeight", s.MemHeight, kHeightMin, kHeightMax);
    dimension("edtNetHeight", s.NetHeight, kHeightMin, kHeightMax);
    dimension("edtBatHeight", s.BatHeight, kHeightMin, kHeightMax);
    dimension("edtCPUHeight", s.CPUHeight, kHeightMin, kHeightMax);
    dimension("edtStatsWidth", s.StatsWidth, kWidthMin, kWidthMax);
    dimension("edtBannerWidth", s.BannerWidth, kWidthMin, kWidthMax);
    // An unreadable smoothing value keeps the previous Alpha.
    if (const std::optional<double> alpha = ParseAlpha(text("edtAlpha"), separator)) {
        s.Alpha = *alpha;
    }
    Control<QLineEdit>("edtAlpha")->setText(ToQt(FormatFloat("0.00", s.Alpha, separator)));

    ApplyLimits();
    ApplyBindings();

    // Guard keys of the file that could not be used are said before the
    // values shown in their place are saved over them.
    if (!s.guardKeyProblems.empty()) {
        std::string text =
            "These guard settings in the file could not be used; saving replaces them with the "
            "values shown:\n";
        // Each problem line is passed through PrintableText before it is shown.
        for (const std::string& line : s.guardKeyProblems) text += "\n" + PrintableText(line);
        if (m_context.showError) {
            m_context.showError(text, "Calorix options");
        } else {
            QMessageBox::warning(this, QStringLiteral("Calorix options"), ToQt(text));
        }
        s.guardKeyProblems.clear();
    }

    // Everything above must be read into the settings before this save.
    SaveSettings(s, true, m_context.files);

    // Fresh settings get a quick first reading, and the timer is restarted only if it is still
    // running, so a finished dialog stays stopped.
    m_tmrUpdate->setInterval(kLiveFirstMs);
    if (m_tmrUpdate->isActive()) m_tmrUpdate->start(kLiveFirstMs);
    // Rebuilds the adapter, drive and rate lists from the new settings, so the rate text matches
    // the stored NetMax.
    RefreshLists();
    // The values just saved are now the unchanged state.
    Control<QPushButton>("btnApply")->setEnabled(false);
}

void TfrmOptions::OkClicked() {
    // Apply runs only when something changed. The dialog closes even if Apply reported errors.
    if (HasUnsavedChanges()) Apply();
    accept();
}

// ---------------------------------------------------------------- buttons

void TfrmOptions::Browse() {
    auto* path = Control<QLineEdit>("edtLocalPath");
    const std::string title = m_context.messages["SelectDirectory"];
    std::optional<std::string> chosen;
    // A folder chooser supplied in the context takes priority over Qt's directory dialog.
    if (m_context.chooseFolder) {
        chosen = m_context.chooseFolder(title, path->text().toStdString());
    } else {
        const QString folder = QFileDialog::getExistingDirectory(this, ToQt(title), path->text());
        // An empty result means the dialog was cancelled.
        if (!folder.isEmpty()) chosen = folder.toStdString();
    }
    // setText fires textChanged, so a chosen folder marks the settings unsaved.
    if (chosen) path->setText(ToQt(*chosen));
}

void TfrmOptions::OpenLightText() {
    // Opens the text file from the settings directory through the context's launcher.
    OpenTextFile("CXLight.txt", m_context.files.settingsDirectory, m_context.launcher);
}

void TfrmOptions::OpenEventLog() {
    OpenTextFile("CXEvents.txt", m_context.files.settingsDirectory, m_context.launcher);
}

void TfrmOptions::OpenSettingsDirectory() {
    // Opens the settings folder itself through the launcher.
    ShellOpen(m_context.launcher, m_context.files.settingsDirectory);
}

void TfrmOptions::OpenLanguagePage() {
    // Opens the language page address through the context's registry and launcher.
    OpenURL(kLanguagePageAddress, m_context.registry, m_context.launcher);
}

void TfrmOptions::PowerOffTest() {
    const fs::path programDirectory(m_context.programDirectory);
    // No beep sink or event reporter is set. The tick uses kAlertTickMs.
    tPowerOffTestContext test{.settings = m_context.settings,
                              .programDir = programDirectory,
                              .power = m_context.power,
                              .applyPending = {},
                              .beepSink = nullptr,
                              .tickMs = kAlertTickMs,
                              .reportEvent = {}};
    // Unsaved changes are saved and the monitor told before the countdown.
    if (HasUnsavedChanges()) test.applyPending = [this] { Apply(); };
    // When the test really powered off, the dialog closes as if cancelled. Any pending changes
    // were already applied through applyPending.
    if (RunPowerOffTest(this, test) == tPowerOffTestResult::PoweredOff) reject();
}

int64_t TfrmOptions::HandleWindowMessage(uint32_t message) {
    // The return value is the reply sent for the message.
    switch (message) {
        // A close request closes the dialog as Cancel would.
        case WM_CLOSE:
            reject();
            return 0;
        case WM_QUERYENDSESSION:
            // The session may end; unsaved changes are given up as by Cancel.
            return 1;
        default:
            // Every other message is answered with 0 and otherwise ignored.
            return 0;
    }
}

}  // namespace cx
