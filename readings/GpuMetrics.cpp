/*
 * Copies a shared GPU family's name and help text into a new metric with its value and labels,
 * then appends it to the chip.
 */
#include "readings/GpuMetrics.h"

namespace cx {

void AddGpuMetric(tExtraChip& chip, const tGpuFamily& family, double value,
                  std::vector<std::pair<std::string, std::string>> labels) {
    tExtraMetric metric;
    metric.family = family.family;
    metric.help = family.help;
    // Labels came by value, so moving them costs no copy.
    metric.labels = std::move(labels);
    metric.value = value;
    chip.metrics.push_back(std::move(metric));
}

}  // namespace cx
