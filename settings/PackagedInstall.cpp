/*
 * Looks for the empty marker file in the program directory; an empty directory name or any
 * filesystem error counts as not packaged.
 */
#include "settings/PackagedInstall.h"

#include <filesystem>
#include <system_error>

namespace cx {

bool IsPackagedInstall(const std::string& programDirectory) {
    if (programDirectory.empty()) return false;
    std::error_code code;
    return std::filesystem::is_regular_file(
        std::filesystem::path(programDirectory) / kPackagedMarker, code);
}

}  // namespace cx
