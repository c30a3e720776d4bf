#pragma once
// The metric families of the GPU sources. NVIDIA, AMD and Intel GPUs share a
// family wherever they measure the same thing, with one help text, so that
// /metrics gives each family once whichever sources fill it.
#include <string>
#include <utility>
#include <vector>

#include "readings/ExtraChips.h"

namespace cx {

struct tGpuFamily {
    const char* family;
    const char* help;
};

inline constexpr tGpuFamily kGpuInfo{"calorix_gpu_info", "The GPU's model; always 1."};
inline constexpr tGpuFamily kGpuBusy{"calorix_gpu_busy_ratio",
                                     "Share of the time the GPU was busy."};
inline constexpr tGpuFamily kGpuMemoryBusy{
    "calorix_gpu_memory_busy_ratio", "Share of the time the GPU's memory was read or written."};
inline constexpr tGpuFamily kGpuMemoryUsed{"calorix_gpu_memory_used_bytes", "Video memory in use."};
inline constexpr tGpuFamily kGpuMemoryTotal{"calorix_gpu_memory_total_bytes",
                                            "Video memory of the GPU."};
inline constexpr tGpuFamily kGpuGttUsed{"calorix_gpu_gtt_used_bytes",
                                        "System memory the GPU has mapped for its own use."};
inline constexpr tGpuFamily kGpuPower{
    "calorix_gpu_power_watts",
    "Power the GPU draws (from an energy counter: the average since the last pass)."};
inline constexpr tGpuFamily kGpuPowerLimit{"calorix_gpu_power_limit_watts",
                                           "Power the GPU is held to."};
inline constexpr tGpuFamily kGpuFanSpeed{
    "calorix_gpu_fan_speed_ratio",
    "Speed the GPU drives its fan at, as a share of the fan's highest."};
inline constexpr tGpuFamily kGpuClock{"calorix_gpu_clock_hertz", "Clock of the GPU."};

// Appends one metric of `family` to `chip`.
void AddGpuMetric(tExtraChip& chip, const tGpuFamily& family, double value,
                  std::vector<std::pair<std::string, std::string>> labels = {});

}  // namespace cx
