#pragma once
// What a headless monitor tells the terminal (or the journal) once it runs:
// where its settings, histories and pictures are and how to stop it, and the
// line it ends with. Nothing is printed per reading.
#include <string>

namespace cx {

// The lines printed once the monitor runs. `settingsDirectory` ends in '/';
// the pictures' folder is the [Misc] LocalPath of its CXClient.ini (relative
// to the settings folder, "." or empty for the settings folder itself).
// `program` is the path a user runs to close it; the system service (the
// monitor whose runtime folder is the service's) is stopped through systemd,
// and its countdown reached with -service.
std::string HeadlessBannerText(const std::string& settingsDirectory, const std::string& program,
                               bool systemService = false);

// The line printed when the monitor has ended with `exitCode`.
std::string HeadlessEndText(int exitCode);

}  // namespace cx
