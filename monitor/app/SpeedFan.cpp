/*
 * Finds SpeedFan's folder and makes one attempt to start it. The folder is looked up first; the
 * attempt goes on only where the program file is there. It then logs, writes a default parameters
 * file when none exists, and hands the launcher the program path followed by the user's parameter
 * words.
 */
#include "monitor/app/SpeedFan.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "readings/SpeedFanNames.h"

namespace cx {

namespace fs = std::filesystem;

std::string SpeedFanDirectory(const tRegistryValues& registry,
                              const std::string& programDirectory) {
    // The key's default value ("@"); a missing value reads as empty and takes the fallback below.
    std::string folder = registry.Read(kSpeedFanRegistryKey, "@").value_or("");
    std::replace(folder.begin(), folder.end(), '\\', '/');
    if (folder.empty()) {
        // For example, "/opt/cx/bin" gives "/opt/cx/SpeedFan", so the folder is never empty when
        // its last character is read.
        folder = (fs::absolute(fs::path(programDirectory) / ".." / "SpeedFan")).lexically_normal();
    }
    // The trailing slash lets file names be joined by plain concatenation.
    if (folder.back() != '/') folder += '/';
    return folder;
}

bool TryStartSpeedFan(const tSettings& settings, const tRegistryValues& registry,
                      const std::string& programDirectory, IProcessLauncher& launcher,
                      const tEventLog& events) {
    try {
        const std::string folder = SpeedFanDirectory(registry, programDirectory);
        // Where there is no SpeedFan nothing is attempted and nothing logged:
        // the monitor asks again every minute, and on most machines it never
        // comes. The start logs once that it is not installed.
        std::error_code code;
        if (!fs::is_regular_file(folder + kSpeedFanProgram, code)) return false;
        events.WriteEvent("Attempting to start SpeedFan");
        events.WriteEvent("SpeedFan path: " + folder);
        const std::string paramsFile = folder + kSpeedFanParamsFile;
        // Written only when absent, so a parameters file already in the folder is kept.
        if (!fs::exists(paramsFile, code)) std::ofstream(paramsFile) << "StartupHide=true\r\n";
        std::vector<std::string> command{folder + kSpeedFanProgram};
        // Each word of [Misc] SpeedFanParams becomes its own argument after the program path.
        for (std::string& word : SplitCommandLine(settings.SpeedFanParams)) {
            command.push_back(std::move(word));
        }
        return launcher.Start(command, folder);
    } catch (const std::exception& e) {
        // A filesystem exception, such as one from fs::absolute, ends the attempt with a logged
        // reason instead of propagating.
        events.WriteEvent(std::string("Attempt to start SpeedFan failed: ") + e.what());
        return false;
    }
}

}  // namespace cx
