#include "readings/NvmlLibrary.h"

#include <dlfcn.h>

#include <mutex>

namespace cx {

namespace {

struct tLoaded {
    tNvmlFunctions functions{};
    bool ok = false;
    std::string error;
};

// Resolves `name` into `function`; false, with the reason, when it is missing.
template <typename tFunction>
bool Resolve(void* handle, const char* name, tFunction& function, std::string& error) {
    function = reinterpret_cast<tFunction>(dlsym(handle, name));
    if (function == nullptr) error = std::string("libnvidia-ml.so.1 has no ") + name;
    return function != nullptr;
}

tLoaded Load() {
    tLoaded loaded;
    // Local binding: the library's names never stand in for the program's.
    void* handle = dlopen("libnvidia-ml.so.1", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* reason = dlerror();
        loaded.error = reason != nullptr ? reason : "cannot open libnvidia-ml.so.1";
        return loaded;
    }
    tNvmlFunctions& f = loaded.functions;
    std::string& e = loaded.error;
    // The PCI information's third version has the same record as the second,
    // which drivers before it have.
    const bool pci = Resolve(handle, "nvmlDeviceGetPciInfo_v3", f.DeviceGetPciInfo, e) ||
                     Resolve(handle, "nvmlDeviceGetPciInfo_v2", f.DeviceGetPciInfo, e);
    loaded.ok =
        pci && Resolve(handle, "nvmlInit_v2", f.Init, e) &&
        Resolve(handle, "nvmlShutdown", f.Shutdown, e) &&
        Resolve(handle, "nvmlErrorString", f.ErrorString, e) &&
        Resolve(handle, "nvmlDeviceGetCount_v2", f.DeviceGetCount, e) &&
        Resolve(handle, "nvmlDeviceGetHandleByIndex_v2", f.DeviceGetHandleByIndex, e) &&
        Resolve(handle, "nvmlDeviceGetName", f.DeviceGetName, e) &&
        Resolve(handle, "nvmlDeviceGetTemperature", f.DeviceGetTemperature, e) &&
        Resolve(handle, "nvmlDeviceGetTemperatureThreshold", f.DeviceGetTemperatureThreshold, e) &&
        Resolve(handle, "nvmlDeviceGetFanSpeed", f.DeviceGetFanSpeed, e) &&
        Resolve(handle, "nvmlDeviceGetPowerUsage", f.DeviceGetPowerUsage, e) &&
        Resolve(handle, "nvmlDeviceGetEnforcedPowerLimit", f.DeviceGetEnforcedPowerLimit, e) &&
        Resolve(handle, "nvmlDeviceGetUtilizationRates", f.DeviceGetUtilizationRates, e) &&
        Resolve(handle, "nvmlDeviceGetMemoryInfo", f.DeviceGetMemoryInfo, e) &&
        Resolve(handle, "nvmlDeviceGetClockInfo", f.DeviceGetClockInfo, e);
    if (loaded.ok) loaded.error.clear();
    // A library without the functions stays open: closing a driver library
    // can run its destructors in a state nobody tested.
    return loaded;
}

}  // namespace

const tNvmlFunctions* NvmlLibrary(std::string* error) {
    static std::once_flag once;
    static tLoaded* loaded = nullptr;  // lives to the end of the process
    std::call_once(once, [] { loaded = new tLoaded(Load()); });
    if (error != nullptr) *error = loaded->error;
    return loaded->ok ? &loaded->functions : nullptr;
}

std::string NvmlErrorText(const tNvmlFunctions& nvml, nvmlReturn_t code) {
    const char* text = nvml.ErrorString(code);
    return text != nullptr ? std::string(text) : "NVML error " + std::to_string(code);
}

}  // namespace cx
