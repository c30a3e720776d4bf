#pragma once
// The text `calorix --help` (and `calorix-desktop --help`) prints.
#include <string_view>

namespace cx {

extern const std::string_view kMonitorHelp;

}  // namespace cx
