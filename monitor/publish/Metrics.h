#pragma once
// The current sample in the text format Prometheus scrapes: every slot with
// a value as one sample, labelled by its slot and the user's name for it, in
// base units (degrees Celsius, volts, bytes, hertz, seconds, ratios).
#include <string>

#include "readings/ReadingSet.h"
#include "settings/Settings.h"

namespace cx {

// The content type of the text format.
inline constexpr const char* kMetricsContentType = "text/plain; version=0.0.4; charset=utf-8";

// The metric families of one sample. Slots without a value are left out, and
// so is a family without any sample. The network counters are counters in
// bytes; everything else is a gauge.
std::string FormatMetrics(const tReadingSet& rs, const tSettings& settings);

}  // namespace cx
