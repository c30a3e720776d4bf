#pragma once
// NVIDIA's management library (NVML), opened at run time: the monitor has no
// build or package dependency on the driver. The few types and functions the
// NVML source calls are declared here from the library's documented ABI.
#include <cstdint>
#include <string>

namespace cx {

// The library's return codes that the source tells apart.
using nvmlReturn_t = int;
constexpr nvmlReturn_t kNvmlSuccess = 0;
constexpr nvmlReturn_t kNvmlNotSupported = 3;
constexpr nvmlReturn_t kNvmlGpuIsLost = 15;

using nvmlDevice_t = struct nvmlDevice_st*;

struct nvmlPciInfo_t {
    char busIdLegacy[16];
    unsigned int domain;
    unsigned int bus;
    unsigned int device;
    unsigned int pciDeviceId;
    unsigned int pciSubSystemId;
    char busId[32];  // "00000000:01:00.0"
};

struct nvmlUtilization_t {
    unsigned int gpu;     // percent of the time a kernel ran
    unsigned int memory;  // percent of the time memory was read or written
};

struct nvmlMemory_t {
    unsigned long long total, free, used;  // bytes
};

// nvmlTemperatureSensors_t, nvmlTemperatureThresholds_t, nvmlClockType_t.
constexpr int kNvmlTemperatureGpu = 0;
constexpr int kNvmlThresholdShutdown = 0;
constexpr int kNvmlThresholdSlowdown = 1;
constexpr int kNvmlClockGraphics = 0;
constexpr int kNvmlClockSm = 1;
constexpr int kNvmlClockMemory = 2;
// The buffer nvmlDeviceGetName fills (NVML_DEVICE_NAME_V2_BUFFER_SIZE).
constexpr unsigned int kNvmlNameSize = 96;

// The functions the source calls, resolved from the library.
struct tNvmlFunctions {
    nvmlReturn_t (*Init)();
    nvmlReturn_t (*Shutdown)();
    const char* (*ErrorString)(nvmlReturn_t);
    nvmlReturn_t (*DeviceGetCount)(unsigned int*);
    nvmlReturn_t (*DeviceGetHandleByIndex)(unsigned int, nvmlDevice_t*);
    nvmlReturn_t (*DeviceGetPciInfo)(nvmlDevice_t, nvmlPciInfo_t*);
    nvmlReturn_t (*DeviceGetName)(nvmlDevice_t, char*, unsigned int);
    nvmlReturn_t (*DeviceGetTemperature)(nvmlDevice_t, int, unsigned int*);
    nvmlReturn_t (*DeviceGetTemperatureThreshold)(nvmlDevice_t, int, unsigned int*);
    nvmlReturn_t (*DeviceGetFanSpeed)(nvmlDevice_t, unsigned int*);
    nvmlReturn_t (*DeviceGetPowerUsage)(nvmlDevice_t, unsigned int*);
    nvmlReturn_t (*DeviceGetEnforcedPowerLimit)(nvmlDevice_t, unsigned int*);
    nvmlReturn_t (*DeviceGetUtilizationRates)(nvmlDevice_t, nvmlUtilization_t*);
    nvmlReturn_t (*DeviceGetMemoryInfo)(nvmlDevice_t, nvmlMemory_t*);
    nvmlReturn_t (*DeviceGetClockInfo)(nvmlDevice_t, int, unsigned int*);
};

// The library of this process, opened by the dynamic loader's own search for
// "libnvidia-ml.so.1" on the first call and never closed: a call stuck in
// the driver may still run on a worker after its caller gave up. Null when
// the library or one of its functions is missing, with the reason in
// `error`. Later calls give the same answer without trying again.
const tNvmlFunctions* NvmlLibrary(std::string* error = nullptr);

// The text of a return code, from the library when it has one.
std::string NvmlErrorText(const tNvmlFunctions& nvml, nvmlReturn_t code);

}  // namespace cx
