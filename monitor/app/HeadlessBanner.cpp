#include "monitor/app/HeadlessBanner.h"

#include <filesystem>

#include "settings/IniFile.h"
#include "settings/SettingsFiles.h"

namespace cx {

namespace {

// The folder the light picture is saved in, by the settings' folder rule.
std::string PicturesFolder(const std::string& settingsDirectory) {
    bool readError = false;
    const tIniFile ini =
        tIniFile::Load(std::filesystem::path(settingsDirectory) / kClientIni, &readError);
    std::string path = readError ? std::string() : ini.ReadString("Misc", "LocalPath", ".");
    while (!path.empty() && (path.back() == '\r' || path.back() == ' ')) path.pop_back();
    if (path.empty() || path == "." || path == "./") return settingsDirectory;
    if (path.back() != '/') path += '/';
    return path.front() == '/' ? path : settingsDirectory + path;
}

}  // namespace

std::string HeadlessBannerText(const std::string& settingsDirectory, const std::string& program) {
    const std::string& s = settingsDirectory;
    return "calorix: running headless: a reading every 20 seconds.\n"
           "  Settings: " + s + "CXClient.ini, CXDisplay.ini, CXServer.ini (event log CXEvents.txt with -debug)\n"
           "  History:  " + s + "Calorix8h.log6/7, Calorix7d.log6/7, Calorix1a.log6/7 (saved every 30 minutes and at exit)\n"
           "  Pictures: " + PicturesFolder(s) + "cxlight.png (first after 45 s, then every 10 minutes)\n"
           "  Stop it:  Ctrl+C, SIGTERM, or " + program + " -close from another terminal\n";
}

std::string HeadlessEndText(int exitCode) {
    if (exitCode == 0) return "calorix: the monitor has ended\n";
    return "calorix: the monitor has ended with exit code " + std::to_string(exitCode) + "\n";
}

}  // namespace cx
