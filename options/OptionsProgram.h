#pragma once
// The editor's start: the command line, the one-instance rule, the settings
// and the language, then the dialog until it closes.
#include <memory>
#include <optional>
#include <string>

#include "platform/InstanceLock.h"

namespace cx {

// The exit code of a start while another editor runs.
inline constexpr int kOptionsRefusedCode = 255;
// The exit code of a start that can have no lock at all (a refused runtime
// folder): an error, never taken for a second editor.
inline constexpr int kOptionsFailedCode = 1;
inline constexpr const char* kOptionsLockName = "CXOptions";

// The instance rule: while another editor holds the lock the start ends with
// kOptionsRefusedCode; a lock that cannot be had is said on stderr and ends
// it with kOptionsFailedCode; otherwise `lock` holds it for the life of the process
// and the result is empty. An empty folder means this user's runtime folder.
std::optional<int> TakeOptionsInstance(std::unique_ptr<tInstanceLock>& lock,
                                       const std::string& runtimeFolder = {});

// The whole program; the exit code. Without an argument it ends at once.
int RunOptions(int& argc, char** argv);

}  // namespace cx
