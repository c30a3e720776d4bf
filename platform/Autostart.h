#pragma once
// Start with the session: the monitor as an XDG autostart entry named
// calorix.desktop. Root's switch is the machine-wide entry in
// /etc/xdg/autostart; a user's switch is their own entry in
// ~/.config/autostart, which by the XDG rules stands in for a machine-wide
// entry of the same name: a user entry with Hidden=true turns a machine-wide
// entry off for that user alone.
#include <filesystem>
#include <string>

namespace cx {

struct tAutostartFolders {
    std::filesystem::path machine;  // default /etc/xdg/autostart
    std::filesystem::path user;     // default $XDG_CONFIG_HOME/autostart or ~/.config/autostart
    // Whose switch this is: the machine-wide entry (root) or the user's own.
    bool machineWide = false;
};

// The real folders of this machine and user; machine-wide for root.
tAutostartFolders DefaultAutostartFolders();

class tAutostart {
public:
    explicit tAutostart(tAutostartFolders folders = DefaultAutostartFolders());

    // Whether the program starts with this account's sessions: for root the
    // machine-wide entry; for a user their own entry when they have one,
    // else the machine-wide one. An entry marked Hidden=true (or switched off
    // with X-GNOME-Autostart-enabled=false) counts as off.
    bool Enabled() const;
    // Whether the folder of this account's entry can be "opened for full
    // access": it exists (or can be created) and this process may write to it.
    bool CanChange() const;
    // Turns this account's autostart on or off with `command` (the quoted
    // program path). Nothing is written when the state is already `on`, so a
    // user's own entry or Hidden=true override stays as it is. Off for a user
    // while a machine-wide entry is active writes a Hidden=true entry of the
    // user (the machine-wide one is not theirs to remove); otherwise off
    // removes the entry. False with `error` set on failure.
    bool Set(bool on, const std::string& command, std::string& error) const;

    // The machine-wide entry itself.
    bool CanOpenMachineEntry() const;
    bool MachineEntryExists() const;
    // Writes the entry that starts `command` (the quoted program path); false on failure.
    bool WriteMachineEntry(const std::string& command) const;
    // Removes the entry; true when it is gone afterwards.
    bool DeleteMachineEntry() const;

    const tAutostartFolders& Folders() const { return m_folders; }

private:
    tAutostartFolders m_folders;
};

// The options editor's switch, for this process's account and the monitor
// of this program directory.
bool AutostartEnabled();
bool SetAutostart(bool on, std::string& error);

}  // namespace cx
