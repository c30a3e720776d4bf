/*
 * Reads NVIDIA GPUs each pass through the resolved library functions, making every library call on
 * a bounded read's worker that writes plain records into a byte buffer, which this thread then
 * copies back out. Read opens the library once and drives a restart schedule. Start runs
 * StartLibrary, which writes one tStartResult and then up to 64 tFoundGpu records, and matches the
 * GPUs found to m_gpus by sysfs bus id. ReadGpu asks each GPU once per pass through ReadGpuCalls
 * and turns its tGpuReading into a chip; a lost GPU drops its handle and schedules a restart. Both
 * reads share m_buffer, so each record is taken out before the next read.
 */
#include "readings/Nvml.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "readings/BoundedReads.h"
#include "readings/GpuMetrics.h"
#include "readings/Hwmon.h"
#include "readings/SystemFiles.h"

namespace cx {

namespace {

// The delay of successive scheduled restarts runs 30, 60, 120, 240, 480 and 960 s; the next
// doubling, 1920 s, is capped at this 1800 s.
constexpr uint64_t kFirstRestartDelayMs = 30'000;
constexpr uint64_t kLastRestartDelayMs = 30 * 60'000;
// The GPUs one start of the library reports at most.
constexpr unsigned kMostGpus = 64;
// The bounded reads' key of starting the library.
const std::string kStartKey = "nvml start";

// What starting the library found of one GPU.
struct tFoundGpu {
    // Value-initialisation leaves every result after a failed handleResult at zero, which equals
    // kNvmlSuccess, so readers must check handleResult first, as Start does.
    nvmlReturn_t handleResult, pciResult, nameResult, slowdownResult, shutdownResult;
    nvmlDevice_t handle;
    nvmlPciInfo_t pci;
    char name[kNvmlNameSize];
    unsigned int slowdown, shutdown;
};

// The header record ahead of the GPU records; gpus is zero unless both init and count succeeded.
struct tStartResult {
    nvmlReturn_t init, count;
    unsigned int gpus;  // records of tFoundGpu that follow
};

// One pass's answers of a GPU: each call's return code and value.
struct tGpuReading {
    // Plain data, copied byte for byte through the buffer; after a lost temperature answer the
    // other results stay zero, which reads as success, so the lost check must come before any use
    // of them.
    nvmlReturn_t temperatureResult, fanResult, powerResult, limitResult, utilizationResult,
        memoryResult, clockResult[3];
    unsigned int temperature, fan, power, limit, clock[3];
    nvmlUtilization_t utilization;
    nvmlMemory_t memory;
};

// Indexed in step with kClockNames: clock n is read with kClocks[n] and labelled kClockNames[n].
constexpr int kClocks[3] = {kNvmlClockGraphics, kNvmlClockSm, kNvmlClockMemory};
constexpr const char* kClockNames[3] = {"graphics", "sm", "memory"};

template <typename tRecord>
void Append(std::string& buffer, const tRecord& record) {
    // Copies the record's bytes as they lie in memory, so only plain records that Take reads back
    // in this same process belong here.
    buffer.append(reinterpret_cast<const char*>(&record), sizeof record);
}

template <typename tRecord>
tRecord Take(const std::string& buffer, size_t offset) {
    tRecord record;
    // The caller must have checked that offset plus the record's size fits in the buffer; Start
    // and ReadGpu do so before each call.
    std::memcpy(&record, buffer.data() + offset, sizeof record);
    return record;
}

// Runs on a bounded read's worker: starts the library and asks it for its
// GPUs. Owns nothing but what it is given, as it may outlive its caller.
bool StartLibrary(const tNvmlFunctions* nvml, bool restart, std::string& buffer) {
    // Cleared so that the header always lies at offset 0, where Start takes it.
    buffer.clear();
    if (restart) nvml->Shutdown();
    tStartResult start{};
    start.init = nvml->Init();
    unsigned int count = 0;
    // A failed init is carried into count as well, so Start can test count alone for whether GPUs
    // follow.
    start.count = start.init == kNvmlSuccess ? nvml->DeviceGetCount(&count) : start.init;
    // With 70 GPUs counted, 64 records are written.
    start.gpus = start.count == kNvmlSuccess ? std::min(count, kMostGpus) : 0;
    Append(buffer, start);
    for (unsigned int index = 0; index < start.gpus; ++index) {
        tFoundGpu gpu{};
        gpu.handleResult = nvml->DeviceGetHandleByIndex(index, &gpu.handle);
        if (gpu.handleResult == kNvmlSuccess) {
            gpu.pciResult = nvml->DeviceGetPciInfo(gpu.handle, &gpu.pci);
            gpu.nameResult = nvml->DeviceGetName(gpu.handle, gpu.name, kNvmlNameSize);
            gpu.slowdownResult = nvml->DeviceGetTemperatureThreshold(
                gpu.handle, kNvmlThresholdSlowdown, &gpu.slowdown);
            gpu.shutdownResult = nvml->DeviceGetTemperatureThreshold(
                gpu.handle, kNvmlThresholdShutdown, &gpu.shutdown);
        }
        // Terminated even when the library filled the arrays to the end, so that SysfsBusId and
        // the copy into model stop inside them.
        gpu.pci.busId[sizeof gpu.pci.busId - 1] = 0;
        gpu.name[sizeof gpu.name - 1] = 0;
        Append(buffer, gpu);
    }
    return true;
}

// Runs on a bounded read's worker: one pass's calls of one GPU.
bool ReadGpuCalls(const tNvmlFunctions* nvml, nvmlDevice_t device, std::string& buffer) {
    tGpuReading r{};
    r.temperatureResult = nvml->DeviceGetTemperature(device, kNvmlTemperatureGpu, &r.temperature);
    // A lost GPU answers every call so; one answer is enough.
    if (r.temperatureResult != kNvmlGpuIsLost) {
        r.fanResult = nvml->DeviceGetFanSpeed(device, &r.fan);
        r.powerResult = nvml->DeviceGetPowerUsage(device, &r.power);
        r.limitResult = nvml->DeviceGetEnforcedPowerLimit(device, &r.limit);
        r.utilizationResult = nvml->DeviceGetUtilizationRates(device, &r.utilization);
        r.memoryResult = nvml->DeviceGetMemoryInfo(device, &r.memory);
        for (int n = 0; n < 3; ++n) {
            r.clockResult[n] = nvml->DeviceGetClockInfo(device, kClocks[n], &r.clock[n]);
        }
    }
    // The buffer ends up holding exactly one record, which ReadGpu checks by its size.
    buffer.clear();
    Append(buffer, r);
    return true;
}

// The chip id of the PCI device `busId` (sysfs form) under `root`: its
// device path as hwmon ids give it, else the bus id alone.
std::string GpuChipId(const std::string& root, const std::string& busId) {
    std::error_code ec;
    const std::filesystem::path device =
        std::filesystem::canonical(RootedPath(root, "/sys/bus/pci/devices/" + busId), ec);
    // When the PCI path does not exist under root, the bus id itself serves as the chip id.
    if (ec) return busId;
    const std::string id = DeviceChipId(root, device.string());
    return id.empty() ? busId : id;
}

bool AnyLost(const tGpuReading& r) {
    const nvmlReturn_t results[] = {r.temperatureResult, r.fanResult,         r.powerResult,
                                    r.limitResult,       r.utilizationResult, r.memoryResult,
                                    r.clockResult[0],    r.clockResult[1],    r.clockResult[2]};
    // Checks all nine results; after a lost temperature the calls that were skipped hold zero, so
    // that first answer decides it.
    return std::find(std::begin(results), std::end(results), kNvmlGpuIsLost) != std::end(results);
}

}  // namespace

// "00000000:0A:00.0" gives domain 0 and rest ":0A:00.0", which is lowercased to ":0a:00.0", so the
// result is "0000:0a:00.0".
std::string SysfsBusId(const std::string& nvmlBusId) {
    const size_t colon = nvmlBusId.find(':');
    if (colon == std::string::npos || colon == 0) return {};
    char* end = nullptr;
    const std::string domainText = nvmlBusId.substr(0, colon);
    const unsigned long domain = std::strtoul(domainText.c_str(), &end, 16);
    // This rejects any character in the domain that is not a hex digit, and a domain beyond four
    // hex digits, so the later "%04lx" always fits in text.
    if (*end != 0 || domain > 0xffff) return {};
    // Rest keeps its leading colon: index 0 is ':', 1 and 2 are the bus, 3 is ':', 4 and 5 the
    // device, 6 is '.' and 7 the function.
    std::string rest = nvmlBusId.substr(colon);
    // "bb:dd.f" after the domain, in hexadecimal digits.
    if (rest.size() != 8 || rest[3] != ':' || rest[6] != '.') return {};
    for (char& c : rest) {
        if (c == ':' || c == '.') continue;
        if (!std::isxdigit(static_cast<unsigned char>(c))) return {};
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    char text[8];
    std::snprintf(text, sizeof text, "%04lx", domain);
    return text + rest;
}

void tNvmlSource::Note(tReadingContext& context, const std::string& text) const {
    context.events.WriteEvent("NVML " + text);
}

bool tNvmlSource::AnyStuck() const {
    // The start's key and each GPU's read key are checked, since a call on either one may still be
    // in the driver.
    if (SensorReads().Stuck(kStartKey)) return true;
    return std::any_of(m_gpus.begin(), m_gpus.end(),
                       [](const tGpu& gpu) { return SensorReads().Stuck(gpu.readKey); });
}

void tNvmlSource::ScheduleRestart(uint64_t now) {
    // A delay of zero means the backoff was reset, so it starts over at 30 s.
    if (m_restartDelay == 0) m_restartDelay = kFirstRestartDelayMs;
    m_restartAt = now + m_restartDelay;
    m_restartDelay = std::min(m_restartDelay * 2, kLastRestartDelayMs);
}

bool tNvmlSource::Start(tReadingContext& context, bool restart) {
    // The lambda captures only the function table and the flag, not this, because the worker may
    // still run after the source is gone.
    const tNvmlFunctions* nvml = m_nvml;
    const bool answered = SensorReads().Read(
        kStartKey,
        [nvml, restart](std::string& buffer) { return StartLibrary(nvml, restart, buffer); },
        m_buffer);
    // After a shutdown every handle of the earlier start is void, whether or
    // not the library started again; the GPUs found get theirs back by bus
    // id, the others stay lost.
    if (restart) {
        for (tGpu& gpu : m_gpus) gpu.handle = nullptr;
    }
    if (!answered || m_buffer.size() < sizeof(tStartResult)) {
        // A failure is logged only once until a start succeeds, however often the restarts fail.
        if (!m_startFailedLogged) Note(context, "did not answer when started");
        m_startFailedLogged = true;
        return false;
    }
    const tStartResult start = Take<tStartResult>(m_buffer, 0);
    if (start.init != kNvmlSuccess || start.count != kNvmlSuccess) {
        if (!m_startFailedLogged) {
            Note(context,
                 "did not start: " +
                     NvmlErrorText(*m_nvml, start.init != kNvmlSuccess ? start.init : start.count));
        }
        m_startFailedLogged = true;
        return false;
    }
    // "started" is written only after a failure was logged, which pairs the two lines in the event
    // log.
    if (m_startFailedLogged) Note(context, "started");
    m_startFailedLogged = false;
    for (unsigned int n = 0; n < start.gpus; ++n) {
        // GPU n's record lies at the header's size plus n record sizes; a buffer too short for it
        // ends the walk.
        const size_t offset = sizeof(tStartResult) + n * sizeof(tFoundGpu);
        if (m_buffer.size() < offset + sizeof(tFoundGpu)) break;
        const tFoundGpu found = Take<tFoundGpu>(m_buffer, offset);
        // Without a handle or PCI information a GPU cannot be matched by bus id, so it is skipped.
        if (found.handleResult != kNvmlSuccess || found.pciResult != kNvmlSuccess) continue;
        const std::string busId = SysfsBusId(found.pci.busId);
        if (busId.empty()) continue;
        // Matching by bus id lets a GPU keep its chip id, read key and answering state across
        // restarts.
        auto known = std::find_if(m_gpus.begin(), m_gpus.end(),
                                  [&](const tGpu& gpu) { return gpu.busId == busId; });
        if (known == m_gpus.end()) {
            tGpu gpu;
            gpu.busId = busId;
            gpu.chipId = GpuChipId(context.root, busId);
            gpu.readKey = "nvml " + busId;
            m_gpus.push_back(std::move(gpu));
            known = m_gpus.end() - 1;
        }
        known->handle = found.handle;
        if (found.nameResult == kNvmlSuccess) known->model = found.name;
        // A threshold that could not be read becomes 0.
        known->slowdown = found.slowdownResult == kNvmlSuccess ? found.slowdown : 0;
        known->shutdown = found.shutdownResult == kNvmlSuccess ? found.shutdown : 0;
    }
    return true;
}

void tNvmlSource::ReadGpu(tReadingContext& context, tGpu& gpu) {
    // One chip with its temperature sensor is always appended, answered or not; metrics are added
    // only when the GPU answered and is not lost.
    tExtraChip chip;
    chip.source = "nvml";
    chip.id = gpu.chipId;
    chip.name = "nvidia";
    tExtraSensor temperature;
    temperature.kind = tExtraKind::Temperature;
    temperature.sensor = "gpu";
    temperature.label = "GPU";
    temperature.max = gpu.slowdown;
    temperature.crit = gpu.shutdown;

    tGpuReading r{};
    bool answered = false;
    if (gpu.handle != nullptr) {
        const tNvmlFunctions* nvml = m_nvml;
        const nvmlDevice_t device = gpu.handle;
        answered =
            SensorReads().Read(
                gpu.readKey,
                [nvml, device](std::string& buffer) { return ReadGpuCalls(nvml, device, buffer); },
                m_buffer) &&
            m_buffer.size() == sizeof r;
        if (answered) r = Take<tGpuReading>(m_buffer, 0);
    }
    const bool lost = answered && AnyLost(r);
    if (lost) {
        // Its handle is of no use any more; a restart of the library may
        // find the GPU again once it is back on the bus.
        gpu.handle = nullptr;
        // Scheduled only when no restart is pending, so a lost GPU never pushes back a restart
        // that is already due.
        if (m_restartAt == 0) ScheduleRestart(context.clock.MonotonicMilliseconds());
    }
    const bool good = answered && !lost && r.temperatureResult == kNvmlSuccess;
    // Logged only on a change of state; a GPU that did not answer and has no handle is reported as
    // "is lost".
    if (good != gpu.answering) {
        std::string why = good        ? "answers again"
                          : lost      ? "is lost: " + NvmlErrorText(*m_nvml, kNvmlGpuIsLost)
                          : !answered ? (gpu.handle ? "did not answer" : "is lost")
                                      : "answers " + NvmlErrorText(*m_nvml, r.temperatureResult);
        Note(context, "GPU " + gpu.busId + " " + why);
        gpu.answering = good;
    }
    if (answered && !lost) {
        temperature.present = r.temperatureResult == kNvmlSuccess;
        temperature.value = r.temperature;
        if (!gpu.model.empty()) AddGpuMetric(chip, kGpuInfo, 1, {{"model", gpu.model}});
        // The fan percent becomes a fraction (45 to 0.45), milliwatts become watts (125000 to
        // 125), and below, megahertz become hertz (1500 to 1.5e9).
        if (r.fanResult == kNvmlSuccess) AddGpuMetric(chip, kGpuFanSpeed, r.fan / 100.0);
        if (r.powerResult == kNvmlSuccess) AddGpuMetric(chip, kGpuPower, r.power / 1000.0);
        if (r.limitResult == kNvmlSuccess) AddGpuMetric(chip, kGpuPowerLimit, r.limit / 1000.0);
        if (r.utilizationResult == kNvmlSuccess) {
            AddGpuMetric(chip, kGpuBusy, r.utilization.gpu / 100.0);
            AddGpuMetric(chip, kGpuMemoryBusy, r.utilization.memory / 100.0);
        }
        if (r.memoryResult == kNvmlSuccess) {
            AddGpuMetric(chip, kGpuMemoryUsed, static_cast<double>(r.memory.used));
            AddGpuMetric(chip, kGpuMemoryTotal, static_cast<double>(r.memory.total));
        }
        for (int n = 0; n < 3; ++n) {
            if (r.clockResult[n] != kNvmlSuccess) continue;
            AddGpuMetric(chip, kGpuClock, r.clock[n] * 1e6, {{"clock", kClockNames[n]}});
        }
    }
    chip.sensors.push_back(std::move(temperature));
    context.rs.extraChips.push_back(std::move(chip));
}

void tNvmlSource::Read(tReadingContext& context) {
    if (m_state == tState::NoLibrary) return;
    if (m_state == tState::Unopened) {
        std::string error;
        m_nvml = NvmlLibrary(&error);
        if (m_nvml == nullptr) {
            m_state = tState::NoLibrary;
            Note(context, "not found, no NVIDIA GPUs read: " + error);
            return;
        }
        m_state = tState::Down;
        // A restart time of now makes the first start due on this same pass.
        m_restartAt = context.clock.MonotonicMilliseconds();
    }
    const uint64_t now = context.clock.MonotonicMilliseconds();
    // A restart waits for every call still stuck in the driver: shutting the
    // library down under it is asking for worse.
    if (m_restartAt != 0 && now >= m_restartAt && !AnyStuck()) {
        // Only a library that is already up is shut down first; from Down it is simply started.
        const bool restart = m_state == tState::Up;
        if (Start(context, restart)) {
            m_state = tState::Up;
            const bool anyLost = std::any_of(m_gpus.begin(), m_gpus.end(),
                                             [](const tGpu& gpu) { return !gpu.handle; });
            m_restartAt = 0;
            // A GPU still without a handle keeps the backoff stepping; when every GPU has a
            // handle, the delay resets so the next failure waits 30 s again.
            if (anyLost) {
                ScheduleRestart(now);
            } else {
                m_restartDelay = 0;
            }
        } else {
            m_state = tState::Down;
            ScheduleRestart(now);
        }
    }
    // Every known GPU is read each pass, including lost ones, so that each still shows up as a
    // chip.
    for (tGpu& gpu : m_gpus) ReadGpu(context, gpu);
}

}  // namespace cx
