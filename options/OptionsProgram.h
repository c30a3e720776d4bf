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
inline constexpr const char* kOptionsLockName = "CXOptions";

// The instance rule: while another editor holds the lock the start ends with
// kOptionsRefusedCode; otherwise `lock` holds it for the life of the process
// and the result is empty. An empty folder means this user's runtime folder.
std::optional<int> TakeOptionsInstance(std::unique_ptr<tInstanceLock>& lock,
                                       const std::string& runtimeFolder = {});

// The whole program; the exit code. Without an argument it ends at once.
int RunOptions(int& argc, char** argv);

}  // namespace cx
