// The menu bar, the tray menu and their captions.
#include "monitor/shell/MenuSet.h"

#include <QActionGroup>
#include <QMenu>
#include <QMenuBar>
#include <QStringList>
#include <filesystem>

namespace cx {
namespace {

// A string_view need not end in a zero byte, so its length goes along with the data.
QString ToQString(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// The options-editor pages by entry, in menu order; the debug and expert pages
// come last, shown only in runs with those switches.
struct tOptionPage {
    const char* name;
    const char* caption;
    // The number handed to OpenOptions; it does not follow the array order, so General (14) sits
    // before Debug (12) and Expert (13).
    int page;
};
constexpr tOptionPage kOptionPages[] = {
    {"mnuServerData", "Upload server...", 1},
    {"mnuImgs", "Images...", 2},
    {"mnuColors", "Colors...", 3},
    {"mnuTemperatures", "Temperatures...", 4},
    {"mnuVoltages", "Voltages...", 5},
    {"mnuFans", "Fans...", 6},
    {"mnuMemCPU", "Memory and CPU...", 7},
    {"mnuNet", "Network...", 8},
    {"mnuDisk", "Drives...", 9},
    {"mnuPowerOff", "Alarms and power off...", 10},
    {"mnuMailing", "Mail...", 11},
    {"mnuMisc", "General...", 14},
    {"mnuDebug", "Debug...", 12},
    {"mnuExpert", "Expert...", 13},
};

}  // namespace

// Tray twins carry the same names with "1" appended, so each entry keeps its own key in m_items;
// the tray menu gets no File menu, day arrows, view choices, Reset statistics or Upload now.
tMenuSet::tMenuSet(QMenuBar& mainMenu, QMenu& trayMenu, const tCommandsRef& commands)
    : m_commands(commands) {
    mainMenu.setObjectName(QStringLiteral("mnuMain"));
    trayMenu.setObjectName(QStringLiteral("mnuContext"));
    // The null check runs each time an entry is triggered, not when the menu is built, so entries
    // made before the commands are wired work once `m_commands.commands` is set and do nothing
    // while it is null.
    auto call = [this](auto&& action) {
        return [this, action]() {
            if (m_commands.commands != nullptr) action(*m_commands.commands);
        };
    };

    QMenu* file = AddMenu(mainMenu, "mnuFile", "File");
    AddCommand(*file, "mnuSaveLightAs", "Save light image as...",
               call([](IMonitorCommands& c) { c.SaveFloatingAsChosen(tFloating::Light); }));
    AddCommand(*file, "mnuSaveBannerAs", "Save banner image as...",
               call([](IMonitorCommands& c) { c.SaveFloatingAsChosen(tFloating::Banner); }));
    file->addSeparator();
    AddCommand(*file, "mnuExit", "Exit", call([](IMonitorCommands& c) { c.ExitChosen(); }));

    // The "<" and ">" entries are plain actions on the bar itself, placed on either side of View.
    AddCommand(mainMenu, "mnuBack1Day", "<", call([](IMonitorCommands& c) { c.BackOneDay(); }));

    QMenu* display = AddMenu(mainMenu, "mnuDisplay", "View");
    m_views = new QActionGroup(display);
    // ExclusiveOptional lets all three views be unchecked, which RefreshStates produces when
    // CheckedView reports none of them.
    m_views->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    const std::pair<const char*, tStatsItem> views[] = {{"mnuStats", tStatsItem::Live},
                                                        {"mnuStats24", tStatsItem::Stats24},
                                                        {"mnuStats7", tStatsItem::Stats7}};
    const char* viewCaptions[] = {"Live view", "Last 24 hours", "Last 7 days"};
    for (size_t i = 0; i < std::size(views); ++i) {
        const tStatsItem item = views[i].second;
        QAction* action = AddCommand(*display, views[i].first, viewCaptions[i],
                                     call([item](IMonitorCommands& c) { c.ViewChosen(item); }));
        action->setCheckable(true);
        m_views->addAction(action);
    }
    // Live stays checked only until the first RefreshStates sets all three marks from the
    // commands.
    Item("mnuStats")->setChecked(true);

    // The display entries of the menu bar and their twins in the tray menu.
    auto addDisplayEntries = [&](QMenu& menu, const std::string& suffix) {
        AddCommand(menu, ("mnuSystemInfo" + suffix).c_str(), "System information...",
                   call([](IMonitorCommands& c) { c.OpenSystemInfo(); }));
        menu.addSeparator();
        // A checkable entry flips its own mark when clicked; the next RefreshStates sets it back
        // to what the commands report.
        AddCommand(menu, ("mnuLight" + suffix).c_str(), "Light display",
                   call([](IMonitorCommands& c) { c.ToggleFloating(tFloating::Light); }))
            ->setCheckable(true);
        AddCommand(menu, ("mnuBanner" + suffix).c_str(), "Banner display",
                   call([](IMonitorCommands& c) { c.ToggleFloating(tFloating::Banner); }))
            ->setCheckable(true);
        AddCommand(menu, ("mnuClickThrough" + suffix).c_str(), "Let mouse clicks pass through",
                   call([](IMonitorCommands& c) { c.ToggleClickThrough(); }))
            ->setCheckable(true);
    };
    display->addSeparator();
    addDisplayEntries(*display, "");

    AddCommand(mainMenu, "mnuForward1Day", ">",
               call([](IMonitorCommands& c) { c.ForwardOneDay(); }));

    auto addOptionEntries = [&](QMenu& menu, bool tray) {
        const std::string suffix = tray ? "1" : "";
        AddCommand(menu, ("mnuAutoUpload" + suffix).c_str(), "Automatic upload",
                   call([](IMonitorCommands& c) { c.ToggleAutoUpload(); }))
            ->setCheckable(true);
        AddCommand(menu, ("mnuCheckForUpdate" + suffix).c_str(), "Check for a new version now",
                   call([](IMonitorCommands& c) { c.CheckForUpdateNow(); }));
        // Reset statistics exists only in the menu bar, so there is no "mnuResetStatistics1".
        if (!tray) {
            AddCommand(menu, "mnuResetStatistics", "Reset statistics...",
                       call([](IMonitorCommands& c) { c.ResetStatisticsChosen(); }));
        }
        menu.addSeparator();
        AddOptionPages(menu, tray);
    };
    QMenu* options = AddMenu(mainMenu, "mnuOptions", "Options");
    addOptionEntries(*options, false);

    AddCommand(mainMenu, "mnuUpload", "Upload now",
               call([](IMonitorCommands& c) { c.UploadNow(); }));

    auto addHelpEntries = [&](QMenu& menu, const std::string& suffix) {
        for (const char* page : {"mnuCalorix", "mnuCalorixForum", "mnuCalorixChat"}) {
            const std::string item = page;
            const char* caption = item == "mnuCalorix"        ? "Calorix on the web"
                                  : item == "mnuCalorixForum" ? "Forum"
                                                              : "Chat";
            // The lambda captures the name without the suffix, so the tray's "mnuCalorix1" still
            // asks OpenWebPage for "mnuCalorix".
            AddCommand(menu, (item + suffix).c_str(), caption,
                       call([item](IMonitorCommands& c) { c.OpenWebPage(item); }));
        }
        menu.addSeparator();
        AddCommand(menu, ("mnuInfo" + suffix).c_str(), "About Calorix",
                   call([](IMonitorCommands& c) { c.ShowInfo(); }));
    };
    QMenu* help = AddMenu(mainMenu, "mnuHelp", "Help");
    addHelpEntries(*help, "");

    // The tray menu.
    QMenu* display1 = AddMenu(trayMenu, "mnuDisplay1", "View");
    addDisplayEntries(*display1, "1");
    QMenu* options1 = AddMenu(trayMenu, "mnuOptions1", "Options");
    addOptionEntries(*options1, true);
    trayMenu.addSeparator();
    addHelpEntries(trayMenu, "1");
    trayMenu.addSeparator();
    AddCommand(trayMenu, "mnuExit1", "Exit", call([](IMonitorCommands& c) { c.ExitChosen(); }));

    // Only menus holding marks or hidden pages are refreshed; File and Help have neither. The tray
    // menu itself is listed too, so its submenus are up to date before they open.
    for (QMenu* menu : {display, options, display1, options1, &trayMenu}) {
        QObject::connect(menu, &QMenu::aboutToShow, [this] { RefreshStates(); });
    }
    // The default until the language file sets another; it becomes "PNG images (*.png);;GIF images
    // (*.gif)".
    SetSaveDialogFilter("PNG images (*.png)|*.png|GIF images (*.gif)|*.gif");
}

// The submenu's own entry, not the QMenu, is stored, so Item finds the action that captions and
// visibility act on; emplace keeps the first entry if a name is used twice.
QMenu* tMenuSet::AddMenu(QWidget& parent, const char* name, const char* caption) {
    auto* menu = new QMenu(QString::fromUtf8(caption), &parent);
    menu->setObjectName(QString::fromUtf8(name));
    menu->menuAction()->setObjectName(QString::fromUtf8(name));
    parent.addAction(menu->menuAction());
    m_items.emplace(name, menu->menuAction());
    return menu;
}

// The parent widget owns the action through Qt's parent chain, and addAction places it at the end
// of that menu or bar.
QAction* tMenuSet::AddItem(QWidget& parent, const char* name, const char* caption) {
    auto* action = new QAction(QString::fromUtf8(caption), &parent);
    action->setObjectName(QString::fromUtf8(name));
    parent.addAction(action);
    m_items.emplace(name, action);
    return action;
}

template <typename tAction>
QAction* tMenuSet::AddCommand(QWidget& parent, const char* name, const char* caption,
                              tAction action) {
    QAction* item = AddItem(parent, name, caption);
    // With `item` as the context object, the connection ends when the action is destroyed.
    QObject::connect(item, &QAction::triggered, item, action);
    return item;
}

void tMenuSet::AddOptionPages(QMenu& menu, bool tray) {
    for (const tOptionPage& page : kOptionPages) {
        // The separator goes before the Debug page in both menus, so the debug and expert pages
        // form their own group.
        if (std::string_view(page.name) == "mnuDebug") menu.addSeparator();
        const std::string name = std::string(page.name) + (tray ? "1" : "");
        const int number = page.page;
        AddCommand(menu, name.c_str(), page.caption, [this, number] {
            if (m_commands.commands != nullptr) m_commands.commands->OpenOptions(number);
        });
    }
}

// The map's transparent comparator finds a string_view key without building a std::string.
QAction* tMenuSet::Item(std::string_view name) const {
    const auto found = m_items.find(name);
    return found == m_items.end() ? nullptr : found->second;
}

// Every name looked up here is created by the constructor, so the results are used unchecked; the
// debug and expert pages are shown or hidden anew each time a menu opens.
void tMenuSet::RefreshStates() {
    IMonitorCommands* commands = m_commands.commands;
    if (commands == nullptr) return;
    const tStatsItem checked = commands->CheckedView();
    Item("mnuStats")->setChecked(checked == tStatsItem::Live);
    Item("mnuStats24")->setChecked(checked == tStatsItem::Stats24);
    Item("mnuStats7")->setChecked(checked == tStatsItem::Stats7);
    // The view entries exist only in the menu bar and are set once above; the loop covers the
    // entries that have tray twins.
    for (const char* suffix : {"", "1"}) {
        const std::string s = suffix;
        Item("mnuLight" + s)->setChecked(commands->FloatingShown(tFloating::Light));
        Item("mnuBanner" + s)->setChecked(commands->FloatingShown(tFloating::Banner));
        Item("mnuClickThrough" + s)->setChecked(commands->ClickThroughOn());
        Item("mnuAutoUpload" + s)->setChecked(commands->AutoUploadOn());
        Item("mnuDebug" + s)->setVisible(commands->DebugOn());
        Item("mnuExpert" + s)->setVisible(commands->ExpertOn());
    }
}

bool tMenuSet::IsMenuItem(std::string_view name) const {
    return Item(name) != nullptr;
}

// An unknown name gives an empty string, as does an entry with empty text.
std::string tMenuSet::Caption(std::string_view name) const {
    const QAction* item = Item(name);
    return item == nullptr ? std::string() : item->text().toStdString();
}

// SetCaption and HideItem ignore names that are not menu entries.
void tMenuSet::SetCaption(std::string_view name, std::string_view caption) {
    if (QAction* item = Item(name)) item->setText(ToQString(caption));
}

void tMenuSet::HideItem(std::string_view name) {
    if (QAction* item = Item(name)) item->setVisible(false);
}

void tMenuSet::SetSaveDialogFilter(std::string_view filter) {
    m_saveFilter = QtFileFilter(filter);
}

// Parts are read in pairs and a trailing description without a pattern is dropped;
// "Images|*.png;*.gif" gives "Images (*.png *.gif)", while "PNG images (*.png)|*.png" keeps its
// description because it already contains "(*.png)". An empty filter gives an empty string.
QString QtFileFilter(std::string_view filter) {
    const QStringList parts = ToQString(filter).split(QLatin1Char('|'));
    QStringList entries;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString& description = parts[i];
        QString patterns = parts[i + 1];
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        if (description.contains(QLatin1Char('(') + patterns + QLatin1Char(')'))) {
            entries << description;
        } else {
            entries << description + QStringLiteral(" (") + patterns + QLatin1Char(')');
        }
    }
    return entries.join(QStringLiteral(";;"));
}

// "report" with index 1 becomes "report.gif" and with any other index "report.png"; "report.png"
// stays as it is whatever the index.
std::string WithFilterExtension(const std::string& fileName, int filterIndex) {
    if (std::filesystem::path(fileName).has_extension()) return fileName;
    return fileName + (filterIndex == 1 ? ".gif" : ".png");
}

}  // namespace cx
