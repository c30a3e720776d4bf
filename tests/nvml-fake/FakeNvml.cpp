// A stand-in for NVIDIA's management library, built as libnvidia-ml.so.1 for
// the tests and the benchmark. Its answers come from the text file that
// CALORIX_FAKE_NVML names, read again whenever the file is replaced, one
// "key=value" a line:
//
//   init=0                       what nvmlInit_v2 returns
//   count=2                      the GPUs
//   0.busid=00000000:0A:00.0     per GPU by index: busid, name, temp,
//   0.temp=64                    slowdown, shutdown, fan, power (mW),
//   1.temp=!15                   limit (mW), util, memutil, memtotal,
//   1.fan=hang                   memused, graphics, sm, mem (MHz)
//
// A value "!N" makes the call return error N; "hang" makes it wait until the
// file says otherwise. A missing key answers "not supported" (3).
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace {

using tReturn = int;
constexpr tReturn kSuccess = 0;
constexpr tReturn kUninitialized = 1;
constexpr tReturn kInvalidArgument = 2;
constexpr tReturn kNotSupported = 3;

std::mutex g_lock;
std::map<std::string, std::string> g_values;
ino_t g_inode = 0;
timespec g_changed{};
std::atomic<int> g_initCount{0};

// The file's values, read again when it was replaced or written.
void Refresh() {
    const char* path = std::getenv("CALORIX_FAKE_NVML");
    struct stat status {};
    if (path == nullptr || ::stat(path, &status) != 0) {
        g_values.clear();
        return;
    }
    if (status.st_ino == g_inode && status.st_mtim.tv_sec == g_changed.tv_sec &&
        status.st_mtim.tv_nsec == g_changed.tv_nsec)
        return;
    g_inode = status.st_ino;
    g_changed = status.st_mtim;
    g_values.clear();
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line)) {
        const size_t equals = line.find('=');
        if (equals != std::string::npos) g_values[line.substr(0, equals)] = line.substr(equals + 1);
    }
}

// The value of `key`, after waiting out a "hang"; the call's return code.
tReturn Lookup(const std::string& key, std::string& value) {
    for (;;) {
        {
            std::lock_guard guard(g_lock);
            Refresh();
            const auto found = g_values.find(key);
            if (found == g_values.end()) return kNotSupported;
            if (found->second != "hang") {
                value = found->second;
                if (!value.empty() && value[0] == '!') return std::atoi(value.c_str() + 1);
                return kSuccess;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

tReturn Number(const std::string& key, unsigned long long& number) {
    std::string value;
    const tReturn result = Lookup(key, value);
    if (result == kSuccess) number = std::strtoull(value.c_str(), nullptr, 10);
    return result;
}

template <typename tValue>
tReturn Device(void* device, const char* what, tValue* into) {
    if (into == nullptr) return kInvalidArgument;
    if (g_initCount == 0) return kUninitialized;
    unsigned long long number = 0;
    const tReturn result =
        Number(std::to_string(reinterpret_cast<uintptr_t>(device) - 1) + "." + what, number);
    if (result == kSuccess) *into = static_cast<tValue>(number);
    return result;
}

struct tPciInfo {
    char busIdLegacy[16];
    unsigned int domain, bus, device, pciDeviceId, pciSubSystemId;
    char busId[32];
};
struct tUtilization {
    unsigned int gpu, memory;
};
struct tMemory {
    unsigned long long total, free, used;
};

}  // namespace

extern "C" {

tReturn nvmlInit_v2() {
    std::string value;
    const tReturn result = Lookup("init", value);
    if (result == kSuccess) ++g_initCount;
    return result;
}

tReturn nvmlShutdown() {
    if (g_initCount == 0) return kUninitialized;
    --g_initCount;
    return kSuccess;
}

const char* nvmlErrorString(tReturn result) {
    switch (result) {
        case 0:
            return "Success";
        case 3:
            return "Not Supported";
        case 9:
            return "Driver Not Loaded";
        case 15:
            return "GPU is lost";
        default:
            return "Unknown Error";
    }
}

tReturn nvmlDeviceGetCount_v2(unsigned int* count) {
    if (count == nullptr) return kInvalidArgument;
    unsigned long long number = 0;
    const tReturn result = Number("count", number);
    if (result == kSuccess) *count = static_cast<unsigned int>(number);
    return result;
}

// Handles are the index plus one, so no handle is null.
tReturn nvmlDeviceGetHandleByIndex_v2(unsigned int index, void** device) {
    if (device == nullptr) return kInvalidArgument;
    *device = reinterpret_cast<void*>(uintptr_t(index) + 1);
    return kSuccess;
}

tReturn nvmlDeviceGetPciInfo_v3(void* device, tPciInfo* pci) {
    if (pci == nullptr) return kInvalidArgument;
    std::string value;
    const tReturn result =
        Lookup(std::to_string(reinterpret_cast<uintptr_t>(device) - 1) + ".busid", value);
    if (result != kSuccess) return result;
    std::memset(pci, 0, sizeof *pci);
    std::strncpy(pci->busId, value.c_str(), sizeof pci->busId - 1);
    return kSuccess;
}

tReturn nvmlDeviceGetName(void* device, char* name, unsigned int length) {
    std::string value;
    const tReturn result =
        Lookup(std::to_string(reinterpret_cast<uintptr_t>(device) - 1) + ".name", value);
    if (result != kSuccess) return result;
    if (name == nullptr || length <= value.size()) return 7;  // insufficient size
    std::memcpy(name, value.c_str(), value.size() + 1);
    return kSuccess;
}

tReturn nvmlDeviceGetTemperature(void* device, int sensor, unsigned int* temperature) {
    return sensor == 0 ? Device(device, "temp", temperature) : kInvalidArgument;
}

tReturn nvmlDeviceGetTemperatureThreshold(void* device, int type, unsigned int* temperature) {
    if (type == 0) return Device(device, "shutdown", temperature);
    if (type == 1) return Device(device, "slowdown", temperature);
    return kNotSupported;
}

tReturn nvmlDeviceGetFanSpeed(void* device, unsigned int* speed) {
    return Device(device, "fan", speed);
}

tReturn nvmlDeviceGetPowerUsage(void* device, unsigned int* power) {
    return Device(device, "power", power);
}

tReturn nvmlDeviceGetEnforcedPowerLimit(void* device, unsigned int* limit) {
    return Device(device, "limit", limit);
}

tReturn nvmlDeviceGetUtilizationRates(void* device, tUtilization* utilization) {
    if (utilization == nullptr) return kInvalidArgument;
    tReturn result = Device(device, "util", &utilization->gpu);
    if (result == kSuccess) result = Device(device, "memutil", &utilization->memory);
    return result;
}

tReturn nvmlDeviceGetMemoryInfo(void* device, tMemory* memory) {
    if (memory == nullptr) return kInvalidArgument;
    tReturn result = Device(device, "memtotal", &memory->total);
    if (result == kSuccess) result = Device(device, "memused", &memory->used);
    if (result == kSuccess) memory->free = memory->total - memory->used;
    return result;
}

tReturn nvmlDeviceGetClockInfo(void* device, int type, unsigned int* clock) {
    static const char* const kNames[] = {"graphics", "sm", "mem"};
    if (type < 0 || type > 2) return kInvalidArgument;
    return Device(device, kNames[type], clock);
}

}  // extern "C"
