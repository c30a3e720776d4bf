#pragma once
// The monitor's two menus: the main window's menu bar `mnuMain` and the tray
// menu `mnuContext`, every entry a QAction whose object name is its component
// name, so the language file's captions find it. Entries call the monitor's
// commands; the check marks and the entries that only some runs show are set
// from the commands each time a menu opens.
#include <QString>
#include <map>
#include <string>
#include <string_view>

#include "monitor/app/MonitorView.h"

class QAction;
class QActionGroup;
class QMenu;
class QMenuBar;
class QWidget;

namespace cx {

// The commands the windows call; null before the windows are wired and after
// they are destroyed, when the user's input goes nowhere.
struct tCommandsRef {
    IMonitorCommands* commands = nullptr;
};

class tMenuSet final : public ICaptionTarget {
public:
    // Fills `mainMenu` and `trayMenu`, which outlive this object.
    tMenuSet(QMenuBar& mainMenu, QMenu& trayMenu, const tCommandsRef& commands);

    // The entry of a component name (a submenu's entry for a submenu); null
    // for a name that is not a menu entry.
    QAction* Item(std::string_view name) const;
    // The save dialog's filter in Qt's form ("PNG images (*.png);;...").
    const QString& SaveFilter() const { return m_saveFilter; }
    // Check marks and visibility as the commands report them.
    void RefreshStates();

    bool IsMenuItem(std::string_view name) const override;
    std::string Caption(std::string_view name) const override;
    void SetCaption(std::string_view name, std::string_view caption) override;
    void HideItem(std::string_view name) override;
    void SetSaveDialogFilter(std::string_view filter) override;

private:
    QMenu* AddMenu(QWidget& parent, const char* name, const char* caption);
    QAction* AddItem(QWidget& parent, const char* name, const char* caption);
    template <typename tAction>
    QAction* AddCommand(QWidget& parent, const char* name, const char* caption, tAction action);
    void AddOptionPages(QMenu& menu, bool tray);

    const tCommandsRef& m_commands;
    std::map<std::string, QAction*, std::less<>> m_items;
    QActionGroup* m_views = nullptr;
    QString m_saveFilter;
};

// A filter in the save dialog's "description|pattern|description|pattern"
// form in Qt's "description (pattern);;..." form; a description that already
// names its pattern in brackets keeps its text.
QString QtFileFilter(std::string_view filter);

// The chosen file name with the extension of the chosen filter entry when it
// has none: ".png" for the first entry and ".gif" for the second.
std::string WithFilterExtension(const std::string& fileName, int filterIndex);

}  // namespace cx
