// Autostart entries in the XDG form: a desktop entry named calorix.desktop in
// the machine-wide or the user's autostart folder, the user's standing in for
// the machine-wide one.
#include "platform/Autostart.h"

#include <unistd.h>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/AtomicFile.h"
#include "platform/Paths.h"
#include "platform/Processes.h"
#include "platform/SystemInfo.h"

namespace cx {

namespace {

constexpr const char* kEntryName = "calorix.desktop";

// The Exec value for a command line: each word quoted by the desktop entry
// rules where it needs it, then escaped as a string value of the file.
std::string ExecValue(const std::vector<std::string>& words) {
    std::string line;
    for (const std::string& word : words) {
        if (!line.empty()) line += ' ';
        if (IsPlainCommandWord(word)) {
            line += word;
            continue;
        }
        line += '"';
        for (char c : word) {
            if (c == '"' || c == '`' || c == '$' || c == '\\') line += '\\';
            line += c;
        }
        line += '"';
    }
    std::string value;
    for (char c : line) {
        if (c == '\\') {
            value += "\\\\";
        } else if (c == '%') {
            // A lone percent sign would start a field code.
            value += "%%";
        } else {
            value += c;
        }
    }
    return value;
}

// The desktop entry that starts `command`; empty for a command that would
// break the file (a line break would end the Exec line and let the rest pose
// as keys) or has no words.
std::string EntryContent(const std::string& command) {
    if (command.find_first_of("\r\n") != std::string::npos) return {};
    const std::vector<std::string> words = SplitCommandLine(command);
    if (words.empty()) return {};
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Calorix\n"
           "Exec=" +
           ExecValue(words) +
           "\n"
           "X-GNOME-Autostart-enabled=true\n";
}

// A user's entry that hides the machine-wide one from their sessions.
constexpr const char* kHiddenEntry =
    "[Desktop Entry]\n"
    "Type=Application\n"
    "Name=Calorix\n"
    "Hidden=true\n";

enum class tEntryState { Absent, On, Off };

std::string Trimmed(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const size_t last = text.find_last_not_of(" \t\r");
    return std::string(text.substr(first, last - first + 1));
}

std::string Lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// An entry is off when its main group says Hidden=true (the XDG way to
// delete it) or X-GNOME-Autostart-enabled=false (a desktop's own switch).
// An entry that exists but cannot be read counts as on: it still stands in
// for a machine-wide entry of the same name.
tEntryState EntryState(const std::filesystem::path& folder) {
    if (folder.empty()) return tEntryState::Absent;
    std::error_code ec;
    const std::filesystem::path entry = folder / kEntryName;
    if (!std::filesystem::is_regular_file(entry, ec)) return tEntryState::Absent;
    const std::optional<std::string> content = ReadWholeFile(entry);
    if (!content) return tEntryState::On;
    bool mainGroup = false;
    size_t start = 0;
    while (start <= content->size()) {
        size_t end = content->find('\n', start);
        if (end == std::string::npos) end = content->size();
        const std::string line = Trimmed(std::string_view(*content).substr(start, end - start));
        start = end + 1;
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            mainGroup = line == "[Desktop Entry]";
            continue;
        }
        const size_t equals = line.find('=');
        if (!mainGroup || equals == std::string::npos) continue;
        const std::string key = Trimmed(std::string_view(line).substr(0, equals));
        const std::string value = Lower(Trimmed(std::string_view(line).substr(equals + 1)));
        if ((key == "Hidden" && value == "true") ||
            (key == "X-GNOME-Autostart-enabled" && value == "false")) {
            return tEntryState::Off;
        }
    }
    return tEntryState::On;
}

// Whether an entry could be written into `folder`: the folder itself or,
// while it does not exist, the nearest folder above it that does. Asking
// creates nothing; only writing an entry makes the folder.
bool CanWriteFolder(const std::filesystem::path& folder) {
    if (folder.empty()) return false;
    std::error_code ec;
    std::filesystem::path existing = folder;
    while (!std::filesystem::exists(existing, ec)) {
        if (ec || existing == existing.parent_path()) return false;
        existing = existing.parent_path();
    }
    return std::filesystem::is_directory(existing, ec) &&
           ::access(existing.c_str(), W_OK | X_OK) == 0;
}

bool RemoveEntry(const std::filesystem::path& folder) {
    std::error_code ec;
    const std::filesystem::path entry = folder / kEntryName;
    std::filesystem::remove(entry, ec);
    return !std::filesystem::exists(std::filesystem::symlink_status(entry, ec));
}

bool WriteEntry(const std::filesystem::path& folder, const std::string& content,
                std::string& error) {
    const std::filesystem::path entry = folder / kEntryName;
    std::string reason;
    if (folder.empty() || !EnsureDirectory(folder)) {
        error = "cannot create the autostart folder " + folder.string();
        return false;
    }
    if (!WriteFileAtomically(entry, content, 0644, false, &reason)) {
        error = "cannot write " + entry.string() + ": " + reason;
        return false;
    }
    return true;
}

}  // namespace

tAutostartFolders DefaultAutostartFolders() {
    tAutostartFolders folders;
    folders.machine = "/etc/xdg/autostart";
    folders.machineWide = ::geteuid() == 0;
    const std::string configHome = EnvironmentValue("XDG_CONFIG_HOME");
    const std::string home = EnvironmentValue("HOME");
    // Relative values of the XDG variables are invalid and ignored.
    if (!configHome.empty() && configHome.front() == '/') {
        folders.user = std::filesystem::path(configHome) / "autostart";
    } else if (!home.empty()) {
        folders.user = std::filesystem::path(home) / ".config" / "autostart";
    }
    return folders;
}

tAutostart::tAutostart(tAutostartFolders folders) : m_folders(std::move(folders)) {}

bool tAutostart::Enabled() const {
    const tEntryState machine = EntryState(m_folders.machine);
    if (m_folders.machineWide) return machine == tEntryState::On;
    const tEntryState user = EntryState(m_folders.user);
    return user != tEntryState::Absent ? user == tEntryState::On : machine == tEntryState::On;
}

bool tAutostart::CanChange() const {
    return CanWriteFolder(m_folders.machineWide ? m_folders.machine : m_folders.user);
}

bool tAutostart::Set(bool on, const std::string& command, std::string& error) const {
    if (Enabled() == on) return true;
    const std::filesystem::path& folder = m_folders.machineWide ? m_folders.machine : m_folders.user;
    if (on) {
        const std::string content = EntryContent(command);
        if (content.empty()) {
            error = "not a command for an autostart entry: " + command;
            return false;
        }
        return WriteEntry(folder, content, error);
    }
    // A user cannot take the machine-wide entry away, only hide it from
    // their own sessions.
    if (!m_folders.machineWide && EntryState(m_folders.machine) == tEntryState::On) {
        return WriteEntry(folder, kHiddenEntry, error);
    }
    if (!RemoveEntry(folder)) {
        error = "cannot remove " + (folder / kEntryName).string();
        return false;
    }
    return true;
}

bool tAutostart::CanOpenMachineEntry() const {
    return CanWriteFolder(m_folders.machine);
}

bool tAutostart::MachineEntryExists() const {
    std::error_code ec;
    return !m_folders.machine.empty() &&
           std::filesystem::is_regular_file(m_folders.machine / kEntryName, ec);
}

bool tAutostart::WriteMachineEntry(const std::string& command) const {
    const std::string content = EntryContent(command);
    std::string error;
    return !content.empty() && WriteEntry(m_folders.machine, content, error);
}

bool tAutostart::DeleteMachineEntry() const {
    return m_folders.machine.empty() || RemoveEntry(m_folders.machine);
}

bool AutostartEnabled() {
    return tAutostart().Enabled();
}

bool SetAutostart(bool on, std::string& error) {
    return tAutostart().Set(on, "\"" + ProgramDirectory() + "calorix\"", error);
}

}  // namespace cx
