#pragma once
// A copy installed by the system's package manager carries an empty marker
// file beside its programs. The package manager then keeps it up to date, so
// the monitor asks no web site for a newer version until the user turns the
// check on.
#include <string>
#include <string_view>

namespace cx {

inline constexpr std::string_view kPackagedMarker = "packaged";

// Whether the marker lies in `programDirectory` (with a trailing '/').
bool IsPackagedInstall(const std::string& programDirectory);

}  // namespace cx
