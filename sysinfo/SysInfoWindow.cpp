/*
 * Builds and runs the viewer window. The constructor lays out four groups of caption labels and
 * panels, a version line and a close button, makes the refresh timer without starting it and opens
 * a window-message listener watched by a socket notifier. SetUp must be called once before
 * showing: it applies the captions, takes the first reading pass, fills the fixed processor
 * panels, aligns the label columns and starts the refresh. Each Refresh turns one pass into texts
 * against the previous sample and writes only the panels that got a value. Captions are matched by
 * object name.
 */
#include "sysinfo/SysInfoWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>

#include "platform/MessageBus.h"
#include "platform/ProgramInfo.h"
#include "settings/Captions.h"
#include "settings/IniFile.h"

namespace cx {

namespace {

// The section of the language files that holds this window's texts.
constexpr std::string_view kSysInfoSection = "SysInfo";
// An entry for this name sets the window title; its hint is ignored.
constexpr std::string_view kFormName = "frmSysInfo";
// Wide enough for a long processor name and two rates with their units, so
// the window keeps its size while the figures change.
constexpr int kPanelMinimumWidth = 330;

// Qt reads the std::string as UTF-8.
QString ToQt(const std::string& text) {
    return QString::fromStdString(text);
}

// A caption label of the form; language texts are shown as plain text.
QLabel* MakeLabel(const char* name, QWidget* parent) {
    // The object name is the key ApplyCaptions finds the label by.
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setTextFormat(Qt::PlainText);
    return label;
}

QGroupBox* MakeGroup(const char* name, QWidget* parent) {
    auto* group = new QGroupBox(parent);
    group->setObjectName(QLatin1String(name));
    return group;
}

// One row of a group: the label on the left, its panel filling the rest.
void AddRow(QGridLayout* grid, QLabel* label, tPanel* panel) {
    const int row = grid->rowCount();
    grid->addWidget(label, row, 0);
    grid->addWidget(panel, row, 1);
}

QGridLayout* MakeGrid(QGroupBox* group) {
    auto* grid = new QGridLayout(group);
    // Only the panel column stretches, so the labels keep their width and the panels take the
    // rest.
    grid->setColumnStretch(1, 1);
    grid->setHorizontalSpacing(8);
    return grid;
}

// Widgets of any other kind are left unchanged.
void SetCaption(QWidget* widget, const QString& text) {
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        button->setText(text);
    } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
        group->setTitle(text);
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
        label->setText(text);
    }
}

// The kinds of component whose caption and hint the language file sets:
// buttons, group boxes and labels; the panels are the program's.
bool TakesCaption(const QWidget* widget) {
    // tPanel derives from QLabel, so it is ruled out first; otherwise a language entry could
    // overwrite a figure.
    if (qobject_cast<const tPanel*>(widget) != nullptr) return false;
    return qobject_cast<const QAbstractButton*>(widget) != nullptr ||
           qobject_cast<const QGroupBox*>(widget) != nullptr ||
           qobject_cast<const QLabel*>(widget) != nullptr;
}

}  // namespace

// Plain text keeps a reading from being taken as markup; mouse selection lets the user copy a
// figure but not edit it.
tPanel::tPanel(const char* name, QWidget* parent) : QLabel(parent) {
    setObjectName(QLatin1String(name));
    setTextFormat(Qt::PlainText);
    setFrameShape(QFrame::Panel);
    setFrameShadow(QFrame::Sunken);
    setMinimumWidth(kPanelMinimumWidth);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
}

// With CustomizeWindowHint only the title hint is kept, so the title bar has no system buttons;
// the window closes through btnClose or a WM_CLOSE message, and it stays above other windows.
TfrmSysInfo::TfrmSysInfo(tSysInfoContext context, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint),
      m_context(std::move(context)) {
    setObjectName(QLatin1String(kFormName.data(), static_cast<int>(kFormName.size())));
    // Closing the window then ends the event loop RunSysInfo waits in.
    setAttribute(Qt::WA_QuitOnClose, true);
    BuildControls();

    // Made here but started only in SetUp, after the first pass has given a baseline.
    m_tmrRefresh = new QTimer(this);
    m_tmrRefresh->setObjectName(QStringLiteral("tmrRefresh"));
    m_tmrRefresh->setInterval(kSysInfoRefreshMs);
    connect(m_tmrRefresh, &QTimer::timeout, this, &TfrmSysInfo::Refresh);

    // The callback runs inside ProcessPending, which the notifier calls on the GUI thread whenever
    // the listener's descriptor has data, so a message is never handled in the middle of a
    // Refresh.
    m_listener = std::make_unique<tWindowListener>(
        kSysInfoWindowClass,
        [this](const tWindowMessage& message) { return HandleWindowMessage(message.msg); },
        m_context.runtimeFolder);
    // A listener that could not open leaves the window without remote messages; everything else
    // works.
    if (m_listener->IsListening()) {
        m_listenerNotifier =
            std::make_unique<QSocketNotifier>(m_listener->Fd(), QSocketNotifier::Read);
        connect(m_listenerNotifier.get(), &QSocketNotifier::activated, this,
                [this] { m_listener->ProcessPending(); });
    }
}

TfrmSysInfo::~TfrmSysInfo() {
    // The descriptor's watcher goes before the descriptor.
    m_listenerNotifier.reset();
    // Both go in the body, while the window is still whole, because the callback calls into this
    // window.
    m_listener.reset();
}

bool TfrmSysInfo::IsListening() const {
    // False too when there is no listener object.
    return m_listener && m_listener->IsListening();
}

void TfrmSysInfo::BuildControls() {
    // Every widget below gets a group or the window as parent, so Qt deletes them with the window.
    auto* layout = new QVBoxLayout(this);
    // The window takes the size its texts need and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    m_gbxCPUInfo = MakeGroup("gbxCPUInfo", this);
    QGridLayout* cpu = MakeGrid(m_gbxCPUInfo);
    // m_grids collects the four grids for AlignLabelColumns.
    m_grids.push_back(cpu);
    AddRow(cpu, MakeLabel("lblMan", m_gbxCPUInfo), m_panMan = new tPanel("panMan", m_gbxCPUInfo));
    AddRow(cpu, MakeLabel("lblName", m_gbxCPUInfo),
           m_panName = new tPanel("panName", m_gbxCPUInfo));
    AddRow(cpu, MakeLabel("lblIDs", m_gbxCPUInfo), m_panIDs = new tPanel("panIDs", m_gbxCPUInfo));
    AddRow(cpu, MakeLabel("lblFreq", m_gbxCPUInfo),
           m_panFreq = new tPanel("panFreq", m_gbxCPUInfo));
    AddRow(cpu, MakeLabel("lblLoad", m_gbxCPUInfo),
           m_panLoad = new tPanel("panLoad", m_gbxCPUInfo));
    layout->addWidget(m_gbxCPUInfo);

    m_gbxNetInfo = MakeGroup("gbxNetInfo", this);
    QGridLayout* net = MakeGrid(m_gbxNetInfo);
    m_grids.push_back(net);
    for (size_t slot = 0; slot < kNetSlots; ++slot) {
        // Names count from 1: slot 0 is lblNet1 and panNet1.
        const std::string number = std::to_string(slot + 1);
        m_lblNet[slot] = MakeLabel(("lblNet" + number).c_str(), m_gbxNetInfo);
        m_panNet[slot] = new tPanel(("panNet" + number).c_str(), m_gbxNetInfo);
        AddRow(net, m_lblNet[slot], m_panNet[slot]);
    }
    layout->addWidget(m_gbxNetInfo);

    m_gbxDiskInfo = MakeGroup("gbxDiskInfo", this);
    QGridLayout* disk = MakeGrid(m_gbxDiskInfo);
    m_grids.push_back(disk);
    for (size_t slot = 0; slot < kViewerDiskSlots; ++slot) {
        const std::string number = std::to_string(slot + 1);
        m_lblDisk[slot] = MakeLabel(("lblDisk" + number).c_str(), m_gbxDiskInfo);
        m_panDisk[slot] = new tPanel(("panDisk" + number).c_str(), m_gbxDiskInfo);
        AddRow(disk, m_lblDisk[slot], m_panDisk[slot]);
    }
    layout->addWidget(m_gbxDiskInfo);

    m_gbxMemInfo = MakeGroup("gbxMemInfo", this);
    QGridLayout* mem = MakeGrid(m_gbxMemInfo);
    m_grids.push_back(mem);
    AddRow(mem, MakeLabel("lblMemPageTotal", m_gbxMemInfo),
           m_panMemPageTotal = new tPanel("panMemPageTotal", m_gbxMemInfo));
    AddRow(mem, MakeLabel("lblMemPage", m_gbxMemInfo),
           m_panMemPage = new tPanel("panMemPage", m_gbxMemInfo));
    AddRow(mem, MakeLabel("lblMemTotal", m_gbxMemInfo),
           m_panMemTotal = new tPanel("panMemTotal", m_gbxMemInfo));
    AddRow(mem, MakeLabel("lblMem", m_gbxMemInfo), m_panMem = new tPanel("panMem", m_gbxMemInfo));
    AddRow(mem, MakeLabel("lblMemCache", m_gbxMemInfo),
           m_panMemCache = new tPanel("panMemCache", m_gbxMemInfo));
    layout->addWidget(m_gbxMemInfo);

    auto* foot = new QHBoxLayout;
    m_lblVer = MakeLabel("lblVer", this);
    // Disabled, so the version line shows greyed out.
    m_lblVer->setEnabled(false);
    foot->addWidget(m_lblVer);
    foot->addStretch(1);
    m_btnClose = new QPushButton(this);
    m_btnClose->setObjectName(QStringLiteral("btnClose"));
    m_btnClose->setDefault(true);
    // Closing by the button goes through closeEvent like any other close.
    connect(m_btnClose, &QPushButton::clicked, this, &QWidget::close);
    foot->addWidget(m_btnClose);
    layout->addLayout(foot);
}

void TfrmSysInfo::ApplyCaptions(const std::string& languageFile) {
    bool readError = false;
    // The language file lies in the program directory.
    const tIniFile ini = tIniFile::Load(
        std::filesystem::path(m_context.programDirectory) / languageFile, &readError);
    // An unreadable file changes nothing, so the captions already applied stay.
    if (readError) return;
    for (const tCaptionEntry& entry : ReadCaptions(ini, kSysInfoSection)) {
        const QString text = ToQt(entry.text);
        if (entry.component == kFormName) {
            if (entry.kind == tCaptionKind::Caption) setWindowTitle(text);
            continue;
        }
        // findChild searches the whole widget tree by object name; unknown names and panels are
        // skipped.
        auto* widget = findChild<QWidget*>(ToQt(entry.component));
        if (widget == nullptr || !TakesCaption(widget)) continue;
        if (entry.kind == tCaptionKind::Caption) {
            SetCaption(widget, text);
        } else {
            // The other kind of entry sets the tooltip.
            widget->setToolTip(text);
        }
    }
}

void TfrmSysInfo::ApplyLanguage() {
    // English underneath, so a language file may lack keys.
    ApplyCaptions(std::string(kEnglishLanguageFile));
    const std::string& chosen = m_context.reading.settings.LangFile;
    // The chosen file then overrides only the keys it has; English is not read twice.
    if (!chosen.empty() && chosen != kEnglishLanguageFile) ApplyCaptions(chosen);
    // The title just set also becomes the application's display name.
    QGuiApplication::setApplicationDisplayName(windowTitle());
}

void TfrmSysInfo::ShowSlotLabels() {
    const tSettings& settings = m_context.reading.settings;
    for (size_t slot = 0; slot < kNetSlots; ++slot) {
        m_lblNet[slot]->setText(ToQt(settings.nameNet[slot]));
        // A hidden slot keeps its name but is shown greyed out.
        m_lblNet[slot]->setEnabled(settings.visNet[slot]);
    }
    for (size_t slot = 0; slot < kViewerDiskSlots; ++slot) {
        // The label is the slot's drive identity shortened by DiskLabelText.
        m_lblDisk[slot]->setText(ToQt(DiskLabelText(settings.driveDisk[slot])));
        m_lblDisk[slot]->setEnabled(settings.visDisk[slot]);
    }
}

void TfrmSysInfo::AlignLabelColumns() {
    // The panels of all four groups start at one line, whatever the captions'
    // lengths in the chosen language.
    int width = 0;
    // Must run after the captions and slot labels are set, since each label's size hint depends on
    // its text; SetUp keeps that order.
    for (QGridLayout* grid : m_grids) {
        for (int row = 0; row < grid->rowCount(); ++row) {
            if (QLayoutItem* item = grid->itemAtPosition(row, 0)) {
                width = std::max(width, item->sizeHint().width());
            }
        }
    }
    // Every grid gets the widest label's width as the minimum of its first column.
    for (QGridLayout* grid : m_grids) grid->setColumnMinimumWidth(0, width);
}

void TfrmSysInfo::SetUp() {
    ApplyLanguage();

    // The first pass gives the baseline that the first refresh's network rates are measured
    // against.
    InitReadings(m_context.reading, m_context.sources);
    ReadValues(m_context.reading, m_context.sources, true);
    m_previous = m_context.reading.rs.sample;

    m_lblVer->setText(QLatin1String(ProductLine()));
    const tProcessorIdentity& processor = m_context.processor;
    // The processor panels are set once; Refresh never changes them.
    m_panMan->setText(ToQt(processor.vendor));
    m_panName->setText(ToQt(processor.name));
    m_panIDs->setText(ToQt(ProcessorIdsText(processor.ids)));
    ShowSlotLabels();
    AlignLabelColumns();

    // Started before Refresh, which stops and restarts it, so the figures appear at once rather
    // than after the first period.
    m_tmrRefresh->start();
    Refresh();

    // Centred on the screen the window opens on.
    adjustSize();
    // adjustSize has just given the window its final size, so the centring uses the real frame.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

void TfrmSysInfo::Refresh() {
    // Stopped while the pass runs, so a pass that takes longer than the
    // period is never overtaken by the next.
    m_tmrRefresh->stop();
    // false here; only SetUp's first pass passes true.
    ReadValues(m_context.reading, m_context.sources, false);

    const tValueFormatContext formats{m_context.reading.settings, m_context.messages,
                                      m_context.locale};
    const tSysInfoPanels panels = RefreshTexts(m_previous, m_context.reading.rs, formats);
    // An empty optional leaves the panel as it was.
    const auto show = [](tPanel* panel, const std::optional<std::string>& text) {
        if (text) panel->setText(ToQt(*text));
    };
    m_panFreq->setText(ToQt(panels.freq));
    show(m_panMemPageTotal, panels.memPageTotal);
    show(m_panMemPage, panels.memPage);
    show(m_panMemTotal, panels.memTotal);
    show(m_panMem, panels.mem);
    show(m_panMemCache, panels.memCache);
    for (size_t slot = 0; slot < kNetSlots; ++slot) show(m_panNet[slot], panels.net[slot]);
    for (size_t slot = 0; slot < kViewerDiskSlots; ++slot) show(m_panDisk[slot], panels.disk[slot]);
    show(m_panLoad, panels.load);

    // Taken after the texts, so the next refresh measures rates against this pass.
    m_previous = m_context.reading.rs.sample;
    m_tmrRefresh->start();
}

void TfrmSysInfo::closeEvent(QCloseEvent* event) {
    // No pass starts while the window closes.
    m_tmrRefresh->stop();
    // Accepting lets the window close; with WA_QuitOnClose the application then quits.
    event->accept();
}

int64_t TfrmSysInfo::HandleWindowMessage(uint32_t message) {
    switch (message) {
        // The same path as the close button, through closeEvent.
        case WM_CLOSE:
            close();
            return 0;
        case WM_QUERYENDSESSION:
            // The session may end: the viewer keeps nothing to save.
            return 1;
        default:
            // Unknown messages are answered with 0.
            return 0;
    }
}

}  // namespace cx
