// The layout of the options dialog: the page control with its fourteen
// pages, the OK, Cancel and Apply row. Every control carries its component
// name, so the language files find it and Fill and Apply reach it by name.
// Fallback texts are English; the language files replace them.
#include <QHBoxLayout>
#include <QTabBar>
#include <QVBoxLayout>

#include <array>
#include <tuple>
#include <utility>

#include "options/OptionsBuild.h"
#include "options/OptionsLiveValues.h"
#include "platform/ProgramInfo.h"

namespace cx {

namespace {

// The source switches of the debug page, in the order a user looks for them:
// this system's own sources first, then the outside programs.
constexpr std::array<const char*, 24> kSourceSwitches = {
    "cbxReadHwmon",    "cbxReadFreq",      "cbxReadCPU",          "cbxReadMem",
    "cbxReadNet",      "cbxReadDisk",      "cbxReadBat",          "cbxReadUpTime",
    "cbxReadSETI",     "cbxReadSpeedFan",  "cbxReadEverest",      "cbxReadCPUID",
    "cbxReadCoreTemp", "cbxReadCPUCooL",   "cbxReadVCool",        "cbxReadHMonitor",
    "cbxReadAtiTool",  "cbxReadRivaTuner", "cbxReadATITrayTools", "cbxReadMobileMeter",
    "cbxReadMBM5190",  "cbxReadMBM5107",   "cbxReadMBM509x",      "cbxReadAquaero"};

// Fallback captions of the source switches the language files may not name.
QString SourceFallback(const char* name) {
    // mid(7) drops the seven characters of "cbxRead", so "cbxReadCPU" gives "Read CPU". Only Hwmon
    // gets a caption of its own.
    const QString key = QLatin1String(name).mid(7);  // after "cbxRead"
    if (key == QLatin1String("Hwmon")) return QStringLiteral("Read hardware sensors (hwmon)");
    return QStringLiteral("Read ") + key;
}

// The caller gets the page's layout back through the reference and fills it. The layout is
// installed on the new page when it is created.
QWidget* PageWidget(QVBoxLayout*& layout) {
    auto* page = new QWidget;
    layout = new QVBoxLayout(page);
    return page;
}

}  // namespace

// Column 1 stretches, so fields widen with the dialog while the labels in column 0 keep their
// width.
QGridLayout* FormGrid(QWidget* parent) {
    auto* grid = new QGridLayout(parent);
    grid->setColumnStretch(1, 1);
    grid->setHorizontalSpacing(10);
    return grid;
}

QString SlotName(const char* prefix, size_t slot) {
    // Names count slots from 1: SlotName("edtWarnT", 0) is "edtWarnT1". Every Fill and Apply
    // lookup relies on this scheme.
    return QLatin1String(prefix) + QString::number(slot + 1);
}

// PlainText keeps a caption from a language file from being taken as rich text. The buddy lets the
// label's mnemonic focus the field.
QLabel* TfrmOptions::MakeLabel(const QString& name, const QString& fallback, QWidget* buddy) {
    auto* label = Make<QLabel>(name);
    label->setText(fallback);
    label->setTextFormat(Qt::PlainText);
    if (buddy != nullptr) label->setBuddy(buddy);
    return label;
}

QCheckBox* TfrmOptions::MakeCheck(const QString& name, const QString& fallback) {
    auto* box = Make<QCheckBox>(name);
    box->setText(fallback);
    return box;
}

// A page step of 1 makes a click beside the handle move a single value.
QSlider* TfrmOptions::MakeBar(const QString& name, int minimum, int maximum) {
    auto* bar = Make<QSlider>(name);
    bar->setOrientation(Qt::Horizontal);
    bar->setRange(minimum, maximum);
    bar->setPageStep(1);
    bar->setTickPosition(QSlider::TicksBelow);
    // Long ranges (the memory bars) get a tick every sixteenth of the way.
    bar->setTickInterval(std::max(1, (maximum - minimum) / 16));
    bar->setMinimumWidth(160);
    return bar;
}

tColorPanel* TfrmOptions::MakePanel(const QString& name) {
    // Colour panels are built directly rather than through Make, and are entered in m_controls by
    // hand so they can be found by name.
    auto* panel = new tColorPanel(name, nullptr);
    m_controls[name.toStdString()] = panel;
    return panel;
}

// The dialog's one layout: the tab widget on top, the OK, Cancel and Apply row below it.
void TfrmOptions::BuildControls() {
    auto* layout = new QVBoxLayout(this);
    m_pages = Make<QTabWidget>(QStringLiteral("PageControl1"));
    // The fourteen tabs take more than a small screen's width in some
    // languages: the tab bar scrolls rather than widen the dialog beyond the
    // screen, and its texts stay whole. Where the screen has room the dialog
    // opens wide enough for every tab (FitToScreen).
    m_pages->setUsesScrollButtons(true);
    // ElideNone keeps tab texts whole; together with the scroll buttons, the tab bar scrolls
    // instead of shortening or stretching the tabs.
    m_pages->setElideMode(Qt::ElideNone);
    m_pages->tabBar()->setExpanding(false);
    // One entry per tab: its object name, its English fallback and the member function that builds
    // it.
    struct tPage {
        const char* name;
        const char* fallback;
        // Null for the three sensor pages because their builder takes arguments. Any entry with a
        // null builder must be matched by name in the loop below.
        QWidget* (TfrmOptions::*build)();
    };
    // The general page first, the special pages last.
    const std::array<tPage, 14> pages = {{
        {"tabMisc", "General", &TfrmOptions::BuildMiscPage},
        {"tabServerData", "Server", &TfrmOptions::BuildServerPage},
        {"tabImgs", "Images", &TfrmOptions::BuildImagesPage},
        {"tabColors", "Colors", &TfrmOptions::BuildColorsPage},
        {"tabTemperatures", "Temperatures", nullptr},
        {"tabVoltages", "Voltages", nullptr},
        {"tabFans", "Fans", nullptr},
        {"tabMemCPU", "Memory and CPU", &TfrmOptions::BuildMemCPUPage},
        {"tabNet", "Network", &TfrmOptions::BuildNetPage},
        {"tabDisk", "Drives", &TfrmOptions::BuildDiskPage},
        {"tabPowerOff", "Alarms", &TfrmOptions::BuildPowerOffPage},
        {"tabMailing", "Mail", &TfrmOptions::BuildMailingPage},
        {"tabDebug", "Debug", &TfrmOptions::BuildDebugPage},
        {"tabExpert", "Expert", &TfrmOptions::BuildExpertPage},
    }};
    for (const tPage& page : pages) {
        const std::string_view name = page.name;
        QWidget* widget = nullptr;
        // Temperatures and voltages get three-state slot boxes and fans two-state ones.
        // Temperatures and fans get a scale panel beside their slots; voltages get none.
        if (name == "tabTemperatures") {
            widget = BuildSensorPage("T", true, BuildTemperatureScales());
        } else if (name == "tabVoltages") {
            widget = BuildSensorPage("V", true, nullptr);
        } else if (name == "tabFans") {
            widget = BuildSensorPage("F", false, BuildFanScale());
        } else {
            widget = (this->*page.build)();
        }
        // The page is named and entered in m_controls under its tab name, so the language files
        // and name lookups reach the page itself.
        widget->setObjectName(QLatin1String(page.name));
        m_controls[page.name] = widget;
        m_pages->addTab(widget, QLatin1String(page.fallback));
    }
    layout->addWidget(m_pages);

    auto* foot = new QHBoxLayout;
    foot->addStretch(1);
    auto* ok = Make<QPushButton>(QStringLiteral("btnOK"));
    ok->setText(QStringLiteral("OK"));
    ok->setDefault(true);
    auto* cancel = Make<QPushButton>(QStringLiteral("btnCancel"));
    cancel->setText(QStringLiteral("Cancel"));
    auto* apply = Make<QPushButton>(QStringLiteral("btnApply"));
    apply->setText(QStringLiteral("Apply"));
    // autoDefault is off on all three, so Enter in a field never goes to whichever button has
    // focus.
    for (QPushButton* button : {ok, cancel, apply}) {
        button->setAutoDefault(false);
        button->setMinimumWidth(90);
        foot->addWidget(button);
    }
    // OK is made the default once more after the loop has changed the buttons.
    ok->setDefault(true);
    layout->addLayout(foot);
}

// A language row on top, then a two-by-two grid of groups (start, updates, display, web server),
// then the version line with the Debug and Expert buttons.
QWidget* TfrmOptions::BuildMiscPage() {
    QVBoxLayout* page = nullptr;
    QWidget* widget = PageWidget(page);

    auto* top = new QGridLayout;
    top->setColumnStretch(1, 1);
    auto* language = Make<QComboBox>(QStringLiteral("cmbLanguage"));
    language->setMinimumWidth(220);
    top->addWidget(MakeLabel(QStringLiteral("lblLanguage"), QStringLiteral("Language:"), language),
                   0, 0);
    auto* languageRow = new QHBoxLayout;
    languageRow->addWidget(language);
    auto* update =
        MakeLabel(QStringLiteral("lblLangUpdate"), QStringLiteral("More languages on the web"));
    // A link: the link colour, underlined, a click opens the page.
    update->setStyleSheet(QStringLiteral("color: palette(link); text-decoration: underline;"));
    update->setCursor(Qt::PointingHandCursor);
    // A QLabel has no click signal, so the dialog's event filter, installed here, receives the
    // label's mouse events; the stylesheet and cursor only make it look like a link.
    update->installEventFilter(this);
    languageRow->addWidget(update);
    languageRow->addStretch(1);
    top->addLayout(languageRow, 0, 1);
    page->addLayout(top);

    auto* start = Make<QGroupBox>(QStringLiteral("gbxStart"));
    start->setTitle(QStringLiteral("Start and windows"));
    auto* startBox = new QVBoxLayout(start);
    // Five switches stacked in order, each named for its settings key.
    for (auto [name, text] : {std::pair{"cbxAutoStart", "Start Calorix at log-on"},
                              std::pair{"cbxStartMinimized", "Start in the system tray"},
                              std::pair{"cbxExitWarning", "Ask before exiting"},
                              std::pair{"cbxAlwaysOnTop", "Keep the main window on top"},
                              std::pair{"cbxMiniLight", "Small light display"}}) {
        startBox->addWidget(MakeCheck(QLatin1String(name), QLatin1String(text)));
    }
    auto* updates = Make<QGroupBox>(QStringLiteral("gbxUpdates"));
    updates->setTitle(QStringLiteral("Updates and SpeedFan"));
    auto* updatesBox = new QVBoxLayout(updates);
    for (auto [name, text] :
         {std::pair{"cbxCheckForUpdate", "Check daily for a new version"},
          std::pair{"cbxCheckForUpdateSpeedFan", "Also check for a new version of SpeedFan"},
          std::pair{"cbxAutostartSpeedFan", "Start SpeedFan when it is not running"}}) {
        updatesBox->addWidget(MakeCheck(QLatin1String(name), QLatin1String(text)));
    }
    updatesBox->addStretch(1);

    auto* display = Make<QGroupBox>(QStringLiteral("gbxDisplay"));
    display->setTitle(QStringLiteral("Display"));
    auto* displayGrid = new QGridLayout(display);
    // Both radio buttons sit in the same group box, and Qt's auto-exclusivity among siblings makes
    // them one choice.
    auto* celsius = Make<QRadioButton>(QStringLiteral("rbtCelsius"));
    celsius->setText(QStringLiteral("Celsius"));
    auto* fahrenheit = Make<QRadioButton>(QStringLiteral("rbtFahrenheit"));
    fahrenheit->setText(QStringLiteral("Fahrenheit"));
    displayGrid->addWidget(celsius, 0, 0);
    displayGrid->addWidget(fahrenheit, 0, 1);
    auto* battery = MakeCheck(QStringLiteral("cbxBatteryStatus"), QStringLiteral("Show battery"));
    displayGrid->addWidget(battery, 1, 0);
    displayGrid->addWidget(MakePanel(QStringLiteral("panBat")), 1, 1, Qt::AlignLeft);
    // Row 2 of this grid holds the battery warning field that AddBatteryLimit builds.
    AddBatteryLimit(displayGrid, 2);
    // The empty column 2 takes the spare width, so the check box, panel and field keep their
    // natural size.
    displayGrid->setColumnStretch(2, 1);

    auto* server = Make<QGroupBox>(QStringLiteral("gbxHTTPServer"));
    server->setTitle(QStringLiteral("Web server"));
    // Two rows: where the server listens, then the doorway for fleets and who may use it.
    auto* serverGrid = new QGridLayout(server);
    // Four columns: a check box or label, its field, a second label and its field; only column 3
    // stretches.
    serverGrid->addWidget(MakeCheck(QStringLiteral("cbxHTTPServerActive"),
                                    QStringLiteral("Built-in web server, port:")),
                          0, 0);
    auto* port = Make<QLineEdit>(QStringLiteral("edtHTTPServerPort"));
    port->setMaximumWidth(80);
    serverGrid->addWidget(port, 0, 1);
    serverGrid->addWidget(MakeLabel(QStringLiteral("lblHTTPServerAddress"), QStringLiteral("Address:")),
                          0, 2);
    serverGrid->addWidget(Make<QLineEdit>(QStringLiteral("edtHTTPServerAddress")), 0, 3);
    serverGrid->addWidget(MakeCheck(QStringLiteral("cbxHTTPDoorway"),
                                    QStringLiteral("Metrics, JSON, chart")),
                          1, 0, 1, 2);
    serverGrid->addWidget(MakeLabel(QStringLiteral("lblHTTPDoorwayAllow"), QStringLiteral("Allowed:")),
                          1, 2);
    serverGrid->addWidget(Make<QLineEdit>(QStringLiteral("edtHTTPDoorwayAllow")), 1, 3);
    // The folder of *.prom files whose series the monitor reads and serves.
    auto* textfileLabel =
        MakeLabel(QStringLiteral("lblTextfileDir"), QStringLiteral("Textfile folder:"));
    // The label spans columns 0 and 1, and the folder field spans 2 and 3, so the long path gets
    // the widest space.
    serverGrid->addWidget(textfileLabel, 2, 0, 1, 2);
    serverGrid->addWidget(Make<QLineEdit>(QStringLiteral("edtTextfileDir")), 2, 2, 1, 2);
    serverGrid->setColumnStretch(3, 1);

    // The four groups sit in two equal columns, start and updates above, display and server below.
    auto* grid = new QGridLayout;
    grid->addWidget(start, 0, 0);
    grid->addWidget(updates, 0, 1);
    grid->addWidget(display, 1, 0);
    grid->addWidget(server, 1, 1);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    page->addLayout(grid);
    page->addStretch(1);

    auto* foot = new QHBoxLayout;
    // The version line is the product line itself, with no language-file fallback text.
    auto* version = MakeLabel(QStringLiteral("lblVer"), QLatin1String(ProductLine()));
    foot->addWidget(version);
    foot->addStretch(1);
    auto* debug = Make<QPushButton>(QStringLiteral("btnDebug"));
    debug->setText(QStringLiteral("Debug..."));
    auto* expert = Make<QPushButton>(QStringLiteral("btnExpert"));
    expert->setText(QStringLiteral("Expert..."));
    foot->addWidget(debug);
    foot->addWidget(expert);
    page->addLayout(foot);
    return widget;
}

// A nested tab widget with three tabs: the upload server, its FTP proxy and the HTTP proxy.
QWidget* TfrmOptions::BuildServerPage() {
    QVBoxLayout* page = nullptr;
    QWidget* widget = PageWidget(page);
    auto* pages = Make<QTabWidget>(QStringLiteral("PageControl2"));
    page->addWidget(pages);

    // The upload server.
    auto* ftp = Make<QWidget>(QStringLiteral("tabFTP"));
    auto* ftpBox = new QVBoxLayout(ftp);
    auto* kind = Make<QGroupBox>(QStringLiteral("gbxUploadType"));
    kind->setTitle(QStringLiteral("Upload by"));
    auto* kindRow = new QHBoxLayout(kind);
    // Siblings in one group box, so the two upload kinds are exclusive.
    auto* rbtFTP = Make<QRadioButton>(QStringLiteral("rbtFTP"));
    rbtFTP->setText(QStringLiteral("FTP"));
    auto* rbtSCP = Make<QRadioButton>(QStringLiteral("rbtSCP"));
    rbtSCP->setText(QStringLiteral("SCP (pscp)"));
    kindRow->addWidget(rbtFTP);
    kindRow->addWidget(rbtSCP);
    kindRow->addStretch(1);
    ftpBox->addWidget(kind);
    auto* ftpForm = new QWidget;
    QGridLayout* grid = FormGrid(ftpForm);
    struct tRow {
        const char* label;
        const char* fallback;
        const char* field;
    };
    // Each row is placed at the grid's rowCount, so rows stack after whatever the grid already
    // holds, and each label is its field's buddy.
    const auto addRows = [this](QGridLayout* rows, std::initializer_list<tRow> list) {
        for (const tRow& row : list) {
            auto* field = Make<QLineEdit>(QLatin1String(row.field));
            const int at = rows->rowCount();
            rows->addWidget(MakeLabel(QLatin1String(row.label), QLatin1String(row.fallback), field),
                            at, 0);
            rows->addWidget(field, at, 1);
        }
    };
    addRows(grid, {{"lblHostname", "Server:", "edtFTPHost"},
                   {"lblUsername", "User name:", "edtFTPUser"},
                   {"lblPassword", "Password:", "edtFTPPass"},
                   {"lblPort", "Port:", "edtFTPPort"},
                   {"lblPath", "Folder:", "edtPath"}});
    grid->addWidget(MakeCheck(QStringLiteral("cbxFTPPassive"), QStringLiteral("Passive mode")),
                    grid->rowCount(), 1);
    ftpBox->addWidget(ftpForm);
    ftpBox->addStretch(1);
    pages->addTab(ftp, QStringLiteral("FTP / SCP"));

    // The FTP proxy.
    auto* ftpProxy = Make<QWidget>(QStringLiteral("tabFTPProxy"));
    QGridLayout* proxyGrid = FormGrid(ftpProxy);
    auto* type = Make<QComboBox>(QStringLiteral("cmbFTPProxyType"));
    proxyGrid->addWidget(
        MakeLabel(QStringLiteral("lblFTPProxyType"), QStringLiteral("Proxy type:"), type), 0, 0);
    proxyGrid->addWidget(type, 0, 1);
    addRows(proxyGrid, {{"lblFTPProxyHost", "Server:", "edtFTPProxyHost"},
                        {"lblFTPProxyUser", "User name:", "edtFTPProxyUser"},
                        {"lblFTPProxyPass", "Password:", "edtFTPProxyPass"},
                        {"lblFTPProxyPort", "Port:", "edtFTPProxyPort"}});
    // An empty stretching row under the last field keeps the form at the top of the tab.
    proxyGrid->setRowStretch(proxyGrid->rowCount(), 1);
    pages->addTab(ftpProxy, QStringLiteral("FTP proxy"));

    // The HTTP proxy of the update check.
    auto* httpProxy = Make<QWidget>(QStringLiteral("tabHTTPProxy"));
    QGridLayout* httpGrid = FormGrid(httpProxy);
    addRows(httpGrid, {{"lblHTTPProxyHost", "Server:", "edtHTTPProxyHost"},
                       {"lblHTTPProxyPort", "Port:", "edtHTTPProxyPort"}});
    httpGrid->addWidget(MakeCheck(QStringLiteral("cbxHTTPProxyAuth"),
                                  QStringLiteral("The server requires a login")),
                        httpGrid->rowCount(), 1);
    // The login fields come after the login check box, in the same grid.
    addRows(httpGrid, {{"lblHTTPProxyUser", "User name:", "edtHTTPProxyUser"},
                       {"lblHTTPProxyPass", "Password:", "edtHTTPProxyPass"}});
    httpGrid->setRowStretch(httpGrid->rowCount(), 1);
    pages->addTab(httpProxy, QStringLiteral("HTTP proxy"));

    // Settings that depend on the field kind are applied after the tabs are built, reaching the
    // fields by name.
    for (const char* name : {"edtFTPPass", "edtFTPProxyPass", "edtHTTPProxyPass"}) {
        Control<QLineEdit>(name)->setEchoMode(QLineEdit::Password);
    }
    for (const char* name : {"edtFTPPort", "edtFTPProxyPort", "edtHTTPProxyPort"}) {
        Control<QLineEdit>(name)->setMaximumWidth(80);
    }
    // Names and passwords are short: fields of a readable width, not the page's.
    for (const char* name : {"edtFTPHost", "edtFTPUser", "edtFTPPass", "edtPath", "edtFTPProxyHost",
                             "edtFTPProxyUser", "edtFTPProxyPass", "edtHTTPProxyHost",
                             "edtHTTPProxyUser", "edtHTTPProxyPass", "cmbFTPProxyType"}) {
        // The proxy type combo box gets the same width cap as the text fields beside it.
        Control<QWidget>(name)->setMaximumWidth(460);
    }
    return widget;
}

// The image folder with a browse button, one group for each picture, the two time-span sliders,
// then the light-text button.
QWidget* TfrmOptions::BuildImagesPage() {
    QVBoxLayout* page = nullptr;
    QWidget* widget = PageWidget(page);

    auto* folder = new QHBoxLayout;
    auto* path = Make<QLineEdit>(QStringLiteral("edtLocalPath"));
    folder->addWidget(
        MakeLabel(QStringLiteral("lblLocalPath"), QStringLiteral("Image folder:"), path));
    folder->addWidget(path, 1);
    auto* browse = Make<QPushButton>(QStringLiteral("btnBrowse"));
    browse->setText(QStringLiteral("Browse..."));
    folder->addWidget(browse);
    page->addLayout(folder);

    // One group per picture: save it under a name, upload it, its span.
    struct tPicture {
        const char* group;
        const char* title;
        const char* save;
        const char* saveText;
        const char* name;
        const char* upload;
    };
    // Light and banner are built by the same body; only the names and texts differ.
    for (const tPicture& picture :
         {tPicture{"gbxLight", "Light", "cbxSaveLight", "Save light image", "edtLight",
                   "cbxUploadLight"},
          tPicture{"gbxBanner", "Banner", "cbxSaveBanner", "Save banner image", "edtBanner",
                   "cbxUploadBanner"}}) {
        auto* group = Make<QGroupBox>(QLatin1String(picture.group));
        group->setTitle(QLatin1String(picture.title));
        auto* grid = new QGridLayout(group);
        grid->addWidget(MakeCheck(QLatin1String(picture.save), QLatin1String(picture.saveText)), 0,
                        0);
        auto* name = Make<QLineEdit>(QLatin1String(picture.name));
        name->setMinimumWidth(kNameFieldWidth);
        grid->addWidget(name, 0, 1);
        grid->addWidget(MakeCheck(QLatin1String(picture.upload), QStringLiteral("Upload")), 0, 2);
        grid->setColumnStretch(1, 1);
        page->addWidget(group);
    }

    auto* spans = Make<QGroupBox>(QStringLiteral("gbxSpans"));
    spans->setTitle(QStringLiteral("Time spans"));
    QGridLayout* spanGrid = FormGrid(spans);
    for (auto [bar, title, fallback, label] :
         {std::tuple{"trbSpanStats", "lblSpanStatsTitle", "Live view:", "lblSpanStats"},
          std::tuple{"trbSpanBanner", "lblSpanBannerTitle", "Banner:", "lblSpanBanner"}}) {
        // Both span sliders share kSpanMin to kSpanMax.
        QSlider* slider = MakeBar(QLatin1String(bar), kSpanMin, kSpanMax);
        const int row = spanGrid->rowCount();
        spanGrid->addWidget(MakeLabel(QLatin1String(title), QLatin1String(fallback), slider), row,
                            0);
        spanGrid->addWidget(slider, row, 1);
        // The value label to the right is created empty.
        QLabel* value = MakeLabel(QLatin1String(label), QString());
        value->setMinimumWidth(110);
        spanGrid->addWidget(value, row, 2);
    }
    page->addWidget(spans);

    auto* textRow = new QHBoxLayout;
    auto* text = Make<QPushButton>(QStringLiteral("btnText"));
    text->setText(QStringLiteral("Edit light text..."));
    textRow->addWidget(text);
    textRow->addStretch(1);
    page->addLayout(textRow);
    page->addStretch(1);
    return widget;
}

// Two groups of colour swatches side by side at equal stretch, then the opacity choice below them.
QWidget* TfrmOptions::BuildColorsPage() {
    QVBoxLayout* page = nullptr;
    QWidget* widget = PageWidget(page);
    struct tSwatch {
        const char* panel;
        const char* label;
        const char* fallback;
    };
    const auto addSwatches = [this](QGroupBox* group, std::initializer_list<tSwatch> list) {
        // Each group gets its own form grid: the label in column 0 and the panel, left-aligned, in
        // column 1.
        QGridLayout* grid = FormGrid(group);
        for (const tSwatch& swatch : list) {
            tColorPanel* panel = MakePanel(QLatin1String(swatch.panel));
            const int row = grid->rowCount();
            grid->addWidget(MakeLabel(QLatin1String(swatch.label), QLatin1String(swatch.fallback)),
                            row, 0);
            grid->addWidget(panel, row, 1, Qt::AlignLeft);
        }
    };
    auto* pictures = Make<QGroupBox>(QStringLiteral("gbxPictures"));
    pictures->setTitle(QStringLiteral("Chart and images"));
    addSwatches(pictures, {{"panBack", "lblBack", "Background:"},
                           {"panBorder", "lblBorder", "Frame:"},
                           {"panBorder2", "lblBorder2", "Frame highlight:"},
                           {"panInfo", "lblInfo", "Text:"},
                           {"panFreq", "lblFreq", "Processor clock:"}});
    auto* scales = Make<QGroupBox>(QStringLiteral("gbxScales"));
    scales->setTitle(QStringLiteral("Chart areas"));
    addSwatches(scales, {{"panScBack", "lblScBack", "Background:"},
                         {"panScBorder", "lblScBorder", "Frame:"},
                         {"panScBorder2", "lblScBorder2", "Frame shadow:"},
                         {"panScGrid", "lblScGrid", "Grid:"},
                         {"panScDesc", "lblScDesc", "Scale text:"}});
    auto* row = new QHBoxLayout;
    row->addWidget(pictures, 1);
    row->addWidget(scales, 1);
    page->addLayout(row);

    auto* alphaRow = new QHBoxLayout;
    auto* alpha = Make<QComboBox>(QStringLiteral("cmbLightAlpha"));
    // Five fixed items in ascending order; the combo box is not editable.
    for (const char* choice : {"20 %", "40 %", "60 %", "80 %", "100 %"}) {
        alpha->addItem(QLatin1String(choice));
    }
    alphaRow->addWidget(MakeLabel(QStringLiteral("lblLightAlpha"),
                                  QStringLiteral("Opacity of light and banner:"), alpha));
    alphaRow->addWidget(alpha);
    alphaRow->addStretch(1);
    page->addLayout(alphaRow);
    page->addStretch(1);
    return widget;
}

// Each slot row: check box in column 0, name field in 1, colour panel in 2. Limit columns follow
// for T and F, then the binding column, all starting from the same first row.
QWidget* TfrmOptions::BuildSensorPage(const char* group, bool threeState, QWidget* scales) {
    auto* widget = new QWidget;
    auto* row = new QHBoxLayout(widget);
    auto* slotBox = new QGroupBox;
    // The group box is named directly, "gbxSlots" plus the group, for example gbxSlotsT, rather
    // than through Make.
    slotBox->setObjectName(QLatin1String("gbxSlots") + QLatin1String(group));
    QGridLayout* grid = new QGridLayout(slotBox);
    grid->setVerticalSpacing(4);
    // Temperatures and fans have limits: their column heads take the first row.
    const bool limits = std::string_view(group) == "T" || std::string_view(group) == "F";
    // Row 0 stays free for the limit heads only when there are limits; voltages start their slots
    // at row 0.
    const int first = limits ? 1 : 0;
    for (size_t slot = 0; slot < kSensorSlots; ++slot) {
        const int at = first + static_cast<int>(slot);
        // Names follow the scheme cbxT1, edtT1, panT1. The caption starts as kNoValueText until
        // live values are written into it.
        QCheckBox* box =
            MakeCheck(QLatin1String("cbx") + QLatin1String(group) + QString::number(slot + 1),
                      QLatin1String(kNoValueText));
        box->setTristate(threeState);
        box->setMinimumWidth(kSlotBoxWidth);
        auto* name = Make<QLineEdit>(QLatin1String("edt") + QLatin1String(group) +
                                     QString::number(slot + 1));
        name->setMinimumWidth(kSensorNameFieldWidth);
        // The dialog's event filter also watches each slot name field.
        name->installEventFilter(this);
        grid->addWidget(box, at, 0);
        grid->addWidget(name, at, 1);
        grid->addWidget(
            MakePanel(QLatin1String("pan") + QLatin1String(group) + QString::number(slot + 1)), at,
            2);
    }
    if (limits) AddSlotLimitColumns(group, grid, first);
    AddSlotBindingColumn(group, grid, first);
    // The slots take three parts of the width and the scale panel two.
    row->addWidget(slotBox, 3);
    if (scales != nullptr) {
        auto* side = new QVBoxLayout;
        side->addWidget(scales);
        side->addStretch(1);
        row->addLayout(side, 2);
    }
    return widget;
}

QWidget* TfrmOptions::BuildTemperatureScales() {
    auto* pages = Make<QTabWidget>(QStringLiteral("pgcScaleStats"));
    struct tScale {
        const char* tab;
        const char* fallback;
        const char* autoBox;
        const char* minLabel;
        const char* maxLabel;
        const char* minBar;
        const char* maxBar;
        int maximum;
    };
    // Chart and banner tabs share one body; only the names and the upper bound of the bars differ.
    for (const tScale& scale : {tScale{"tabStats", "Chart", "cbxAutoAdapt", "lblMin", "lblMax",
                                       "trbTMinStats", "trbTMaxStats", kTStatsMax},
                                tScale{"tabBanner", "Banner", "cbxTempAutoAdaptBanner", "lblMin5",
                                       "lblMax5", "trbTMinBanner", "trbTMaxBanner", kTBannerMax}}) {
        auto* tab = Make<QWidget>(QLatin1String(scale.tab));
        QGridLayout* grid = FormGrid(tab);
        grid->addWidget(
            MakeCheck(QLatin1String(scale.autoBox), QStringLiteral("Adapt scale automatically")), 0,
            0, 1, 3);
        for (auto [label, fallback, bar] : {std::tuple{scale.minLabel, "Minimum:", scale.minBar},
                                            std::tuple{scale.maxLabel, "Maximum:", scale.maxBar}}) {
            // Both bars start at kTStatsMin, and each tab's maximum comes from its row.
            QSlider* slider = MakeBar(QLatin1String(bar), kTStatsMin, scale.maximum);
            const int row = grid->rowCount();
            grid->addWidget(MakeLabel(QLatin1String(label), QLatin1String(fallback), slider), row,
                            0);
            grid->addWidget(slider, row, 1);
            // mid(3) swaps "trb" for "lbl", so trbTMinStats gets the value label lblTMinStats.
            QLabel* value = MakeLabel(QLatin1String("lbl") + QLatin1String(bar).mid(3), QString());
            value->setMinimumWidth(70);
            grid->addWidget(value, row, 2);
        }
        // A stretching row under the bars keeps them at the top of the tab.
        grid->setRowStretch(grid->rowCount(), 1);
        pages->addTab(tab, QLatin1String(scale.fallback));
    }
    return pages;
}

QWidget* TfrmOptions::BuildFanScale() {
    auto* group = Make<QGroupBox>(QStringLiteral("gbxFanScale"));
    group->setTitle(QStringLiteral("Scale"));
    QGridLayout* grid = FormGrid(group);
    grid->addWidget(
        MakeCheck(QStringLiteral("cbxFAutoAdapt"), QStringLiteral("Adapt scale automatically")), 0,
        0, 1, 3);
    for (auto [label, fallback, bar, value] :
         {std::tuple{"lblMin6", "Minimum:", "trbFMin", "lblFMin"},
          std::tuple{"lblMax6", "Maximum:", "trbFMax", "lblFMax"}}) {
        // Both fan bars run from 0 to kFanBarMax.
        QSlider* slider = MakeBar(QLatin1String(bar), 0, kFanBarMax);
        const int row = grid->rowCount();
        grid->addWidget(MakeLabel(QLatin1String(label), QLatin1String(fallback), slider), row, 0);
        grid->addWidget(slider, row, 1);
        QLabel* text = MakeLabel(QLatin1String(value), QString());
        text->setMinimumWidth(80);
        grid->addWidget(text, row, 2);
    }
    return group;
}

// Three memory check boxes with their colours, the free or used choice, and a scale beside them;
// below that, the processor slots with their extra switches.
QWidget* TfrmOptions::BuildMemCPUPage() {
    QVBoxLayout* page = nullptr;
    QWidget* widget = PageWidget(page);

    auto* memory = Make<QGroupBox>(QStringLiteral("gbxMemory"));
    memory->setTitle(QStringLiteral("Memory"));
    auto* memoryGrid = new QGridLayout(memory);
    int row = 0;
    for (auto [box, text, panel] : {std::tuple{"cbxMemPage", "Virtual memory", "panMemPage"},
                                    std::tuple{"cbxMem", "Physical memory", "panMem"},
                                    std::tuple{"cbxMemCache", "Cache", "panMemCache"}}) {
        QCheckBox* check = MakeCheck(QLatin1String(box), QLatin1String(text));
        // All three memory boxes are three-state, like the temperature and voltage slots.
        check->setTristate(true);
        memoryGrid->addWidget(check, row, 0);
        memoryGrid->addWidget(MakePanel(QLatin1String(panel)), row, 1, Qt::AlignLeft);
        ++row;
    }
    auto* free = Make<QRadioButton>(QStringLiteral("rbtMemFree"));
    free->setText(QStringLiteral("Show free"));
    auto* used = Make<QRadioButton>(QStringLiteral("rbtMemUsed"));
    used->setText(QStringLiteral("Show used"));
    // row++ moves past each radio button, so row ends up as the number of rows the scale has to
    // span.
    memoryGrid->addWidget(free, row++, 0);
    memoryGrid->addWidget(used, row++, 0);
    // The scale beside the boxes.
    auto* scale = new QGridLayout;
    scale->addWidget(
        MakeCheck(QStringLiteral("cbxMemAutoAdapt"), QStringLiteral("Adapt scale automatically")),
        0, 0, 1, 3);
    for (auto [label, fallback, bar, value] :
         {std::tuple{"lblMin7", "Minimum:", "trbMemMin", "lblMemMin"},
          std::tuple{"lblMax7", "Maximum:", "trbMemMax", "lblMemMax"}}) {
        // Both memory bars are built with a range of 0 to 1.
        QSlider* slider = MakeBar(QLatin1String(bar), 0, 1);
        const int at = scale->rowCount();
        scale->addWidget(MakeLabel(QLatin1String(label), QLatin1String(fallback), slider), at, 0);
        scale->addWidget(slider, at, 1);
        QLabel* text = MakeLabel(QLatin1String(value), QString());
        text->setMinimumWidth(80);
        scale->addWidget(text, at, 2);
    }
    scale->setColumnStretch(1, 1);
    scale->setRowStretch(scale->rowCount(), 1);
    // The scale sits in column 2 and spans every row used on the left, from 0 to row.
    memoryGrid->addLayout(scale, 0, 2, row, 1);
    memoryGrid->setColumnStretch(2, 1);
    // Column 1 is kept at least a swatch plus 20 pixels wide, so the panels line up.
    memoryGrid->setColumnMinimumWidth(1, kSwatchWidth + 20);
    page->addWidget(memory);

    auto* cpu = Make<QGroupBox>(QStringLiteral("gbxCPU"));
    cpu->setTitle(QStringLiteral("Processors"));
    auto* cpuGrid = new QGridLayout(cpu);
    for (size_t slot = 0; slot < kCpuSlots; ++slot) {
        QCheckBox* box = MakeCheck(SlotName("cbxCPU", slot), QLatin1String(kNoValueText));
        box->setMinimumWidth(kSlotBoxWidth);
        auto* name = Make<QLineEdit>(SlotName("edtCPU", slot));
        name->setMinimumWidth(kNameFieldWidth);
        name->installEventFilter(this);
        cpuGrid->addWidget(box, static_cast<int>(slot), 0);
        cpuGrid->addWidget(name, static_cast<int>(slot), 1);
        cpuGrid->addWidget(MakePanel(SlotName("panCPU", slot)), static_cast<int>(slot), 2);
    }
    auto* extras = new QVBoxLayout;
    extras->addWidget(
        MakeCheck(QStringLiteral("cbxCPUVisFreq"), QStringLiteral("Show processor clock")));
    auto* user = new QHBoxLayout;
    user->addWidget(MakeCheck(QStringLiteral("cbxUserVis"), QStringLiteral("Show user activity")));
    user->addWidget(MakePanel(QStringLiteral("panUser")));
    user->addStretch(1);
    extras->addLayout(user);
    extras->addStretch(1);
    // The extra switches take column 3 and span all kCpuSlots processor rows.
    cpuGrid->addLayout(extras, 0, 3, static_cast<int>(kCpuSlots), 1);
    cpuGrid->setColumnStretch(3, 1);
    cpuGrid->setColumnMinimumWidth(3, 240);
    page->addWidget(cpu);
    page->addStretch(1);
    return widget;
}

QWidget* TfrmOptions::BuildNetPage() {
    QVBoxLayout* page = nullptr;
    QWidget* widget = PageWidget(page);
    auto* adapters = Make<QGroupBox>(QStringLiteral("gbxAdapters"));
    adapters->setTitle(QStringLiteral("Adapters"));
    auto* grid = new QGridLayout(adapters);
    grid->setColumnStretch(1, 1);
    for (size_t slot = 0; slot < kNetSlots; ++slot) {
        // Two grid rows per adapter: the check box and combo at row 2·slot, the name and in and
        // out colours at row 2·slot + 1. Slot 1 uses rows 2 and 3.
        const int row = static_cast<int>(slot) * 2;
        grid->addWidget(
            MakeCheck(SlotName("cbxNet", slot), QStringLiteral("Adapter %1").arg(slot + 1)), row,
            0);
        auto* adapter = Make<QComboBox>(SlotName("cmbNet", slot));
        adapter->setEditable(true);
        adapter->setMinimumWidth(300);
        adapter->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        // The combo box spans columns 1 to 3, over both the name field and the colour row below
        // it.
        grid->addWidget(adapter, row, 1, 1, 3);
        auto* name = Make<QLineEdit>(SlotName("edtNet", slot));
        name->setMinimumWidth(kNameFieldWidth);
        grid->addWidget(name, row + 1, 1);
        auto* colours = new QHBoxLayout;
        colours->addWidget(MakeLabel(SlotName("lblNetR", slot), QStringLiteral("In:")));
        colours->addWidget(MakePanel(SlotName("panNetR", slot)));
        colours->addSpacing(8);
        colours->addWidget(MakeLabel(SlotName("lblNetS", slot), QStringLiteral("Out:")));
        colours->addWidget(MakePanel(SlotName("panNetS", slot)));
        colours->addStretch(1);
        grid->addLayout(colours, row + 1, 2, 1, 2);
    }
    page->addWidget(adapters);

    auto* scale = Make<QGroupBox>(QStringLiteral("gbxNetScale"));
    scale->setTitle(QStringLiteral("Scale"));
    auto* scaleGrid = new QGridLayout(scale);
    scaleGrid->addWidget(
        MakeCheck(QStringLiteral("cbxNetAutoAdapt"), QStringLiteral("Adapt scale automatically")),
        0, 0, 1, 2);
    // An editable combo box, so a maximum can be typed as well as picked.
    auto* maximum = Make<QComboBox>(QStringLiteral("cmbNetMax"));
    maximum->setEditable(true);
    maximum->setMinimumWidth(140);
    scaleGrid->addWidget(MakeLabel(QStringLiteral("lblMax8"), QStringLiteral("Maximum:"), maximum),
                         1, 0);
    scaleGrid->addWidget(maximum, 1, 1, Qt::AlignLeft);
    scaleGrid->addWidget(
        MakeCheck(QStringLiteral("cbxNetLog"), QStringLiteral("Logarithmic scale")), 0, 2);
    scaleGrid->addWidget(
        MakeCheck(QStringLiteral("cbxNetSep"), QStringLiteral("One chart per adapter")), 1, 2);
    scaleGrid->setColumnStretch(2, 1);
    page->addWidget(scale);
    page->addStretch(1);
    return widget;
}

// Drive rows start at 1 because row 0 holds the free-space head that AddDiskLimitColumns places.
QWidget* TfrmOptions::BuildDiskPage() {
    QVBoxLayout* page = nullptr;
    QWidget* widget = PageWidget(page);
    auto* drives = Make<QGroupBox>(QStringLiteral("gbxDrives"));
    drives->setTitle(QStringLiteral("Drives"));
    auto* grid = new QGridLayout(drives);
    grid->setVerticalSpacing(4);
    for (size_t slot = 0; slot < kDiskSlots; ++slot) {
        QCheckBox* box = MakeCheck(SlotName("cbxDisk", slot), QLatin1String(kNoValueText));
        box->setMinimumWidth(kSlotBoxWidth);
        auto* drive = Make<QComboBox>(SlotName("cmbDisk", slot));
        drive->setEditable(true);
        drive->setMinimumWidth(320);
        drive->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        const int row = 1 + static_cast<int>(slot);
        grid->addWidget(box, row, 0);
        grid->addWidget(drive, row, 1);
        grid->addWidget(MakePanel(SlotName("panDisk", slot)), row, 2);
    }
    // The free-space check box and field go in columns 3 and 4 of the same rows.
    AddDiskLimitColumns(grid, 1);
    grid->setColumnStretch(1, 1);
    page->addWidget(drives);
    auto* shown = new QHBoxLayout;
    auto* free = Make<QRadioButton>(QStringLiteral("rbtDisksFree"));
    free->setText(QStringLiteral("Show free"));
    auto* used = Make<QRadioButton>(QStringLiteral("rbtDisksUsed"));
    used->setText(QStringLiteral("Show used"));
    shown->addWidget(free);
    shown->addWidget(used);
    shown->addStretch(1);
    page->addLayout(shown);
    page->addStretch(1);
    return widget;
}

// Holds only the alarms group and the emergency group, both built by their own builders.
QWidget* TfrmOptions::BuildPowerOffPage() {
    QVBoxLayout* page = nullptr;
    QWidget* widget = PageWidget(page);
    // How alarms rise and where they go, then the power-off a critical one
    // may lead to, with its test.
    page->addWidget(BuildAlarmsGroup());
    page->addWidget(BuildEmergencyGroup());
    page->addStretch(1);
    return widget;
}

QWidget* TfrmOptions::BuildMailingPage() {
    QVBoxLayout* page = nullptr;
    QWidget* widget = PageWidget(page);
    // The page holds only a wrapped note and has no fields to fill or apply.
    QLabel* note = MakeLabel(QStringLiteral("lblMailing"),
                             QStringLiteral("The mail settings are kept in CXServer.ini as they "
                                            "are; they are not edited here."));
    note->setWordWrap(true);
    page->addWidget(note);
    page->addStretch(1);
    return widget;
}

QWidget* TfrmOptions::BuildDebugPage() {
    QVBoxLayout* page = nullptr;
    QWidget* widget = PageWidget(page);
    auto* diagnostics = new QGridLayout;
    int at = 0;
    for (auto [name, text] : {std::pair{"cbxDebug", "Write the event log (CXEvents.txt)"},
                              std::pair{"cbxSaveLog", "Save the statistics to disk regularly"},
                              std::pair{"cbxKeepMemoryLow", "Keep memory use low"},
                              std::pair{"cbxThermalZones", "Read ACPI thermal zones"}}) {
        // at / 2 and at % 2 place four switches in two rows of two, left to right.
        diagnostics->addWidget(MakeCheck(QLatin1String(name), QLatin1String(text)), at / 2, at % 2);
        ++at;
    }
    page->addLayout(diagnostics);
    auto* sources = Make<QGroupBox>(QStringLiteral("gbxSources"));
    sources->setTitle(QStringLiteral("Sources"));
    auto* grid = new QGridLayout(sources);
    grid->setVerticalSpacing(2);
    // Three columns, filled down each column, so the eye reads them in order.
    constexpr int kRows = 8;
    // Index i goes to row i % 8 and column i / 8, so the 24 switches fill three columns of eight,
    // top to bottom; index 9 lands in row 1 of column 1.
    for (size_t i = 0; i < kSourceSwitches.size(); ++i) {
        const char* name = kSourceSwitches[i];
        grid->addWidget(MakeCheck(QLatin1String(name), SourceFallback(name)),
                        static_cast<int>(i) % kRows, static_cast<int>(i) / kRows);
    }
    page->addWidget(sources);
    auto* row = new QHBoxLayout;
    auto* events = Make<QPushButton>(QStringLiteral("btnViewCXEvents"));
    events->setText(QStringLiteral("Show event log"));
    row->addWidget(events);
    row->addStretch(1);
    page->addLayout(row);
    page->addStretch(1);
    return widget;
}

// The reading-interval slider with its value label, a column of switches next to a group of pixel
// sizes, then a button to open the settings folder.
QWidget* TfrmOptions::BuildExpertPage() {
    QVBoxLayout* page = nullptr;
    QWidget* widget = PageWidget(page);

    auto* interval = new QHBoxLayout;
    // The slider runs from kMessMin to kMessMax; the label beside it is created empty.
    QSlider* mess = MakeBar(QStringLiteral("trbMess"), kMessMin, kMessMax);
    interval->addWidget(
        MakeLabel(QStringLiteral("lblMessTitle"), QStringLiteral("Reading interval:"), mess));
    interval->addWidget(mess, 1);
    QLabel* value = MakeLabel(QStringLiteral("lblMess"), QString());
    value->setMinimumWidth(110);
    interval->addWidget(value);
    page->addLayout(interval);

    auto* middle = new QHBoxLayout;
    auto* boxes = new QVBoxLayout;
    boxes->setSpacing(2);
    for (auto [name, text] :
         {std::pair{"cbxAcceptZeroValue", "Accept zero and out-of-range readings"},
          std::pair{"cbxIgnoreNonsense", "Ignore implausible readings"},
          std::pair{"cbxBitsPerSecond", "Network rates in bits per second"},
          std::pair{"cbxShowOfflineTime", "Blank out times without network readings"},
          std::pair{"cbxTimeInUTC", "Show times in UTC"},
          std::pair{"cbxDisplayDateTime", "Show date and time in the images"},
          std::pair{"cbxIncludeStaticData", "Show clock and uptime in long-term charts too"},
          std::pair{"cbxDisplayHint", "Show values when the mouse rests on the chart"},
          std::pair{"cbxOnTopLBT", "Keep light and banner displays on top"},
          std::pair{"cbxHideOnClose", "Closing the main window only hides it"},
          std::pair{"cbxTrayTemperature", "Hottest temperature in the tray icon"},
          std::pair{"cbxPOBeep", "Beep during the power-off countdown"},
          std::pair{"cbxQPCFix", "Alternative uptime counter"},
          std::pair{"cbxForceACPI", "Force thermal zone updates"},
          std::pair{"cbxBeta", "Offer beta versions"}}) {
        boxes->addWidget(MakeCheck(QLatin1String(name), QLatin1String(text)));
    }
    boxes->addStretch(1);
    // The switches take three parts of the width and the sizes group two.
    middle->addLayout(boxes, 3);

    auto* dimensions = Make<QGroupBox>(QStringLiteral("gbxDimensions"));
    dimensions->setTitle(QStringLiteral("Sizes in pixels"));
    QGridLayout* grid = FormGrid(dimensions);
    for (auto [field, label, fallback] :
         {std::tuple{"edtTHeight", "lblTHeight", "Temperatures:"},
          std::tuple{"edtVHeight", "lblVHeight", "Voltages:"},
          std::tuple{"edtFHeight", "lblFHeight", "Fans:"},
          std::tuple{"edtMemHeight", "lblMemHeight", "Memory:"},
          std::tuple{"edtNetHeight", "lblNetHeight", "Network:"},
          std::tuple{"edtBatHeight", "lblBatHeight", "Battery:"},
          std::tuple{"edtCPUHeight", "lblCPUHeight", "Processors:"},
          std::tuple{"edtStatsWidth", "lblStatsWidth", "Chart width:"},
          std::tuple{"edtBannerWidth", "lblBannerWidth", "Banner width:"}}) {
        auto* edit = Make<QLineEdit>(QLatin1String(field));
        // Short numeric fields, capped at 70 pixels, with the labels as their buddies.
        edit->setMaximumWidth(70);
        const int row = grid->rowCount();
        grid->addWidget(MakeLabel(QLatin1String(label), QLatin1String(fallback), edit), row, 0);
        grid->addWidget(edit, row, 1);
    }
    // The smoothing field joins the same form, on the row after the last size.
    auto* alpha = Make<QLineEdit>(QStringLiteral("edtAlpha"));
    alpha->setMaximumWidth(70);
    const int alphaRow = grid->rowCount();
    grid->addWidget(MakeLabel(QStringLiteral("lblAlpha"), QStringLiteral("Line smoothing:"), alpha),
                    alphaRow, 0);
    grid->addWidget(alpha, alphaRow, 1);
    auto* side = new QVBoxLayout;
    side->addWidget(dimensions);
    side->addStretch(1);
    middle->addLayout(side, 2);
    page->addLayout(middle);

    auto* foot = new QHBoxLayout;
    auto* open = Make<QPushButton>(QStringLiteral("btnOpenSettingsDir"));
    open->setText(QStringLiteral("Open settings folder"));
    foot->addWidget(open);
    foot->addStretch(1);
    page->addLayout(foot);
    return widget;
}

}  // namespace cx
