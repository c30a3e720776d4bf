/*
 * Builds the text a headless monitor prints once, and its closing line. The banner reads
 * CXClient.ini from the settings folder itself, so the interval, picture name and folder it shows
 * are the ones the monitor loads. An unreadable file is swapped for an empty ini, so every value
 * shown is then the default.
 */
#include "monitor/app/HeadlessBanner.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>

#include "settings/IniFile.h"
#include "settings/SettingsFiles.h"

namespace cx {

namespace {

// The folder the light picture is saved in, by the settings' folder rule.
std::string PicturesFolder(const tIniFile& ini, const std::string& settingsDirectory) {
    // LocalPath defaults to "." and loses trailing carriage returns and spaces. Empty, "." or "./"
    // give the settings folder. A final '/' is added when missing. An absolute path stands alone,
    // and a relative one is joined to the settings folder: "img" with "/home/u/cx/" gives
    // "/home/u/cx/img/".
    std::string path = ini.ReadString("Misc", "LocalPath", ".");
    while (!path.empty() && (path.back() == '\r' || path.back() == ' ')) path.pop_back();
    if (path.empty() || path == "." || path == "./") return settingsDirectory;
    if (path.back() != '/') path += '/';
    return path.front() == '/' ? path : settingsDirectory + path;
}

// "20 seconds", "1 second", "2.5 seconds": the reading interval as set.
std::string IntervalText(int64_t milliseconds) {
    // Zero or less falls back to 20000 ms. Whole seconds print as integers, and other values print
    // with one decimal: 2500 gives "2.5 seconds".
    if (milliseconds <= 0) milliseconds = 20000;
    if (milliseconds == 1000) return "1 second";
    if (milliseconds % 1000 == 0) return std::to_string(milliseconds / 1000) + " seconds";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f seconds", milliseconds / 1000.0);
    return text;
}

}  // namespace

std::string HeadlessBannerText(const std::string& settingsDirectory, const std::string& program,
                               bool systemService) {
    const std::string& s = settingsDirectory;
    // What the monitor will do comes from the settings it has just loaded;
    // an unreadable file reads as the defaults, as the monitor takes it.
    bool readError = false;
    tIniFile ini = tIniFile::Load(std::filesystem::path(s) / kClientIni, &readError);
    if (readError) ini = tIniFile();
    std::string pictures;
    if (ini.ReadBool("Light", "SaveLight", true)) {
        std::string light = ini.ReadString("Light", "Light", "cxlight.png");
        // An empty name, or one holding '/', becomes the default, so the name cannot point outside
        // the pictures folder.
        if (light.empty() || light.find('/') != std::string::npos) light = "cxlight.png";
        pictures = PicturesFolder(ini, s) + light + " (first after 45 s, then every 10 minutes)";
    } else {
        pictures = "none saved ([Light] SaveLight is off)";
    }
    return "calorix: running headless: a reading every " +
           IntervalText(ini.ReadInteger("Misc", "ReadTemp", 20000)) + ".\n"
           "  Settings: " + s + "CXClient.ini, CXDisplay.ini, CXServer.ini (event log CXEvents.txt with -debug)\n"
           "  History:  " + s + "Calorix8h.log6/7, Calorix7d.log6/7, Calorix1a.log6/7 (saved every 30 minutes and at exit)\n"
           "  Pictures: " + pictures + "\n" +
           (systemService
                ? "  Stop it:  sudo systemctl stop calorix, or sudo " + program +
                      " -service -close (which ends a power-off countdown too)\n"
                : "  Stop it:  Ctrl+C, SIGTERM, or " + program + " -close from another terminal\n");
}

std::string HeadlessEndText(int exitCode) {
    if (exitCode == 0) return "calorix: the monitor has ended\n";
    return "calorix: the monitor has ended with exit code " + std::to_string(exitCode) + "\n";
}

}  // namespace cx
