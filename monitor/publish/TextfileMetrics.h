#pragma once
// The series of the textfile folder on /metrics: every family its *.prom
// files give, once and as written (merged over the files), with the
// modification time of each file read and whether each file could be used.
#include <string>

#include "readings/TextfileFolder.h"

namespace cx {

// The text-format lines for the folder as the last pass found it; empty
// while the folder is off (`snapshot` null).
std::string FormatTextfileMetrics(const tTextfileSnapshot* snapshot);

}  // namespace cx
