#pragma once
// The service as a systemd unit: "cxservice.service" in /etc/systemd/system
// below a root folder (the real root, or a test's folder), enabled, started,
// stopped and disabled through the systemctl found in PATH.
#include <string>
#include <vector>

namespace cx {

inline constexpr const char* kServiceUnitName = "cxservice.service";
inline constexpr const char* kServiceDisplayName = "Calorix controller service";
// The service's start parameters ("-L" for the log) travel in this variable
// of the unit's environment: systemd passes the program no arguments.
inline constexpr const char* kServiceParametersVariable = "CXSERVICE_PARAMETERS";
// Seconds systemd gives a stop: the close requests may take 5 s each and the
// grace 2.5 s, and the monitor writes its history logs meanwhile.
inline constexpr int kServiceStopTimeoutSeconds = 30;

// The root the unit folder lies below: CALORIX_SYSTEMD_ROOT when set, else "/".
std::string SystemdRoot();

// The unit file's path below `root`.
std::string ServiceUnitPath(const std::string& root);

// The system unit the calorix package installs. Where it is installed the
// monitor runs as that hardened service, and a cxservice unit beside it
// would run a second, unhardened monitor as root.
inline constexpr const char* kPackagedUnitName = "calorix.service";

// The packaged unit's path below `root` (in /lib or /usr/lib/systemd/system),
// or empty when the package's unit is not installed there.
std::string InstalledPackagedUnit(const std::string& root);

// Why a unit cannot name the program at `programPath` (absolute): systemd
// refuses quotes, backslashes, control characters and text that is not UTF-8
// in a program's path, and drops blanks at the end of a setting's value (the
// working folder). Empty when it can.
std::string UnitPathProblem(const std::string& programPath);

// The unit's text for the program at `programPath` (absolute, one that
// UnitPathProblem accepts).
std::string ServiceUnitText(const std::string& programPath);

// Runs "systemctl <arguments>" and waits for it; its exit code (-1 when it
// did not start or did not end normally, with errno-like `startError` set).
int RunSystemctl(const std::vector<std::string>& arguments, int* startError = nullptr);

// Writes the unit for `programPath`, reloads systemd, enables the unit and
// starts it (the start is not checked: systemctl reports its own failure).
// Throws tServiceError when a step fails, and before anything is written
// when the packaged unit is installed, when a unit cannot name the program
// or when someone other than root (or the installing user) could change the
// program, a folder above it or the list file beside it.
void InstallService(const std::string& root, const std::string& programPath);

// Stops the unit (not checked), disables it, removes its file and reloads
// systemd. Throws tServiceError when the unit is not installed or a step fails.
void UninstallService(const std::string& root);

}  // namespace cx
