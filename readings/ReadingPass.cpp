#include "readings/ReadingPass.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <exception>
#include <iterator>
#include <string>
#include <string_view>
#include <tuple>

#include "readings/BoundedReads.h"
#include "readings/Hwmon.h"
#include "readings/TimeFunctions.h"
#include "settings/ShellHelpers.h"

namespace cx {

namespace {

constexpr double kSecondsPerDay = 86400.0;

// Slot counts of the sample record, taken from the record itself.
constexpr int kSensorCount = sizeof(tSample::T) / sizeof(tSample::T[0]);
constexpr int kCpuCount = sizeof(tSample::CPU) / sizeof(tSample::CPU[0]);
constexpr int kNetCount = sizeof(tSample::NetIn) / sizeof(tSample::NetIn[0]);

// User activity is counted only between passes closer than this, so a pause
// of the program (sleep, a stopped timer) is not taken for activity.
constexpr double kActivityGapSeconds = 120.0;
// The user counts as active when the last input is more recent than this.
constexpr int64_t kIdleLimitSeconds = 60;
// Disks and BOINC are read on every tenth pass.
constexpr int32_t kSlowSourceInterval = 10;
// BOINC is not read twice within this time, even on forced passes.
constexpr double kBOINCGapSeconds = 3.0;

// Logs a failure as its code, a blank and the message. Called inside catch
// handlers, so it must not throw itself.
void LogFailure(const tReadingContext& context, std::string_view code,
                std::string_view message) noexcept {
    try {
        std::string line(code);
        line += ' ';
        line += message;
        context.events.WriteEvent(line);
    } catch (const std::exception&) {
        // No memory for the line: the event is lost, the pass goes on.
        return;
    }
}

// Asks one source, logging a failure under its code; a missing source costs
// nothing. False when it failed.
bool RunSource(tReadingContext& context, const std::unique_ptr<IReadingSource>& source,
               std::string_view code) {
    if (!source) return true;
    try {
        source->Read(context);
        return true;
    } catch (const std::exception& e) {
        LogFailure(context, code, e.what());
    } catch (...) {
        LogFailure(context, code, "unknown error");
    }
    return false;
}

// The names are the literals of this file, so the same name is nearly always
// the same pointer; the text is compared only where it is not.
bool SameSource(const char* a, const char* b) {
    return a == b || (a != nullptr && b != nullptr && std::strcmp(a, b) == 0);
}

// Asks one source of temperature, voltage and fan slots, marks the slots it
// changed as its own and gives each slot of the source (changed or not) the
// source's verdict on its values: a stale block writes its old values again,
// or nothing at all. The verdict is asked only when the source has a slot,
// so a block that feeds none (the value block with no outside program) is
// never judged.
void RunSource(tReadingContext& context, const std::unique_ptr<IReadingSource>& source,
               std::string_view code, const char* name) {
    if (!source) return;
    tReadingSet& rs = context.rs;
    tSample& s = rs.sample;
    int16_t t[kSensorCount], v[kSensorCount], f[kSensorCount];
    std::copy(std::begin(s.T), std::end(s.T), t);
    std::copy(std::begin(s.V), std::end(s.V), v);
    std::copy(std::begin(s.F), std::end(s.F), f);
    RunSource(context, source, code);
    // Each kind of slot with the values it had before the source ran.
    struct tKind {
        std::array<const char*, kSensorCount>& source;
        std::array<bool, kSensorCount>& stale;
        const int16_t* now;
        const int16_t* before;
    };
    const tKind kinds[] = {{rs.sourceT, rs.staleT, s.T, t},
                           {rs.sourceV, rs.staleV, s.V, v},
                           {rs.sourceF, rs.staleF, s.F, f}};
    bool feeds = false;
    for (const tKind& kind : kinds) {
        for (size_t n = 0; n < size_t(kSensorCount); ++n) {
            const bool changed = kind.now[n] != kind.before[n];
            if (changed) kind.source[n] = name;
            feeds = feeds || changed || SameSource(kind.source[n], name);
        }
    }
    if (!feeds) return;
    bool stale = true;  // a verdict that cannot be had vouches for nothing
    try {
        stale = source->ValuesStale(context);
    } catch (const std::exception& e) {
        LogFailure(context, code, e.what());
    } catch (...) {
        LogFailure(context, code, "unknown error");
    }
    for (const tKind& kind : kinds) {
        for (size_t n = 0; n < size_t(kSensorCount); ++n) {
            if (SameSource(kind.source[n], name)) kind.stale[n] = stale;
        }
    }
}

// Seconds since the last input, or -1 when they cannot be known: a failed
// query counts as unknown, so the step adds nothing.
int64_t QueryIdleSeconds(const tReadingContext& context, const tReadingSources& sources) {
    try {
        return sources.idleSeconds ? sources.idleSeconds() : IdleSeconds(context.events);
    } catch (const std::exception&) {
        return -1;
    } catch (...) {
        return -1;
    }
}

// Adds the time since the previous pass to the active seconds while the user
// is at the machine. A clock that went backwards adds nothing: the count is a
// running total and never shrinks.
void AddUserActivity(tReadingContext& context, const tReadingSources& sources, TDateTime now) {
    const double elapsedSeconds = (now - context.rs.sample.time) * kSecondsPerDay;
    if (!(elapsedSeconds >= 0 && elapsedSeconds < kActivityGapSeconds)) return;
    const int64_t idle = QueryIdleSeconds(context, sources);
    if (idle < 0 || idle >= kIdleLimitSeconds) return;
    context.rs.sample2.ActiveSeconds += static_cast<int32_t>(std::nearbyint(elapsedSeconds));
}

void ResetBatteryFields(tReadingSet& rs) {
    rs.sample.BatRemaining = kNoValue32;
    rs.sample.BatFull = 0;
    rs.batDesign = 0;
    rs.batRelative = 0;
}

// Divides each fan reading by its slot's divisor; a negative divisor turns
// rpm into a (negative) percentage. A result that a 16-bit slot cannot hold
// becomes the no-value marker rather than a wrapped number.
void ApplyFanDivisors(tSample& sample, const tSettings& settings) {
    for (int n = 0; n < kSensorCount; ++n) {
        const double divisor = settings.divF[n];
        const int16_t value = sample.F[n];
        if (divisor == 0 || value <= 0 || value >= kNoValue16) continue;
        const double result = std::trunc(divisor < 0 ? value * 100.0 / divisor : value / divisor);
        sample.F[n] = std::isfinite(result) && result >= -32768.0 && result <= 32767.0
                          ? static_cast<int16_t>(result)
                          : kNoValue16;
    }
}

// A fan slot never keeps 0: a stopped or absent fan reads as "no value";
// which fans stopped is kept beside the sample for the reports.
void ZeroFansToMarker(tReadingSet& rs) {
    for (int n = 0; n < kSensorCount; ++n) {
        rs.stoppedF[size_t(n)] = rs.sample.F[n] == 0;
        if (rs.sample.F[n] == 0) rs.sample.F[n] = kNoValue16;
    }
}

}  // namespace

void InitReadings(tReadingContext& context, tReadingSources& sources) {
    tReadingSet& rs = context.rs;
    tSample& s = rs.sample;
    // Index loops, not references: the fields of the packed record may sit at
    // addresses their type's alignment does not allow.
    for (int n = 0; n < kSensorCount; ++n) {
        s.T[n] = kNoValue16;
        s.V[n] = kNoValue16;
        s.F[n] = kNoValue16;
    }
    for (int n = 0; n < kCpuCount; ++n) s.CPU[n] = kNoValue16;
    for (int n = 0; n < kNetCount; ++n) {
        s.NetIn[n] = kNoValue32;
        s.NetOut[n] = kNoValue32;
    }
    s.MemUsed = s.MemFree = kNoValue32;
    s.PageUsed = s.PageFree = kNoValue32;
    s.Cache = kNoValue32;
    s.Clock = kNoValue32;
    // The battery fields get their markers at the first pass.
    s.BatRemaining = 0;
    s.BatFull = 0;
    s.OnMains = 0;
    rs.batDesign = 0;
    rs.batRelative = 0;

    rs.sample2 = tSample2{};
    rs.maxClock = 0;
    rs.processorCount = 0;
    rs.passCounter = 0;

    RunSource(context, sources.batteryList, "ib1");

    rs.refreshSpeedFanNames = true;
    rs.refreshCPUIDNames = true;
    rs.refreshEverestNames = true;
}

void ReadValues(tReadingContext& context, tReadingSources& sources, bool force) {
    tReadingSet& rs = context.rs;
    const tSettings& set = context.settings;

    const auto passStart = std::chrono::steady_clock::now();
    // The sensor files that do not answer share one budget for the pass.
    const tReadPass readPass;
    rs.sample.Clock = kNoValue32;
    const TDateTime now = NowUTC(context.clock);

    rs.sensorMaxT.fill(0);
    rs.sensorCritT.fill(0);
    rs.ignoredMaxT.fill(0);
    rs.ignoredCritT.fill(0);
    rs.unreadableF.fill(false);
    rs.chipSensors.clear();
    rs.extraChips.clear();
    rs.extraSources.clear();
    rs.textfile.reset();
    if (set.ReadHwmon) {
        for (const auto& [source, code, name] :
             {std::tuple{&sources.nvml, "rvnv", "nvml"}, std::tuple{&sources.drm, "rvdrm", "drm"},
              std::tuple{&sources.udisks, "rvud", "udisks2"},
              std::tuple{&sources.textfile, "rvtf", "textfile"}}) {
            if (!*source) continue;
            // The folder of the textfile source is the user's to set; off,
            // it is not read.
            if (source == &sources.textfile && set.textfileFolder.empty()) continue;
            // A source that finds nothing to read on this machine (no NVIDIA
            // driver, no udisksd) is not listed as a source that answered.
            const size_t chipsBefore = rs.extraChips.size();
            const bool read = RunSource(context, *source, code);
            if (!read || rs.extraChips.size() > chipsBefore || source == &sources.textfile)
                rs.extraSources.emplace_back(name, read);
        }
        RunSource(context, sources.hwmon, "rvhw", "hwmon");
        // The slots the chips beyond hwmon fill are theirs, not hwmon's.
        MarkExtraChipSlots(rs);
    }
    if (set.ReadEverest) {
        RunSource(context, sources.aida64, "re3", "aida64");
        RunSource(context, sources.everest, "re3", "everest");
    }
    if (set.ReadCPUID) RunSource(context, sources.cpuid, "rv3", "cpuid");
    if (set.ReadCPUCooL) RunSource(context, sources.cpuCool, "rv6", "cpucool");
    if (set.ReadVCool) RunSource(context, sources.vCool, "rv7", "vcool");
    if (set.ReadHMonitor) RunSource(context, sources.hMonitor, "rv10", "hmonitor");
    if (set.ReadSpeedFan) {
        rs.speedFanBlockRead = false;
        RunSource(context, sources.speedFan, "rv13", "speedfan");
        // The names belong to the block just read: without it, a configuration
        // file left behind would label the slots of sensors nobody reads.
        if (rs.speedFanBlockRead && rs.refreshSpeedFanNames) {
            RunSource(context, sources.speedFanNames, "rv12");
        }
    }
    if (set.ReadAtiTool) RunSource(context, sources.atiTool, "rv31", "atitool");
    if (set.ReadRivaTuner) RunSource(context, sources.rivaTuner, "rv rt 3", "rivatuner");
    if (set.ReadATITrayTools) RunSource(context, sources.atiTrayTools, "rv att 3", "atitraytools");
    if (set.ReadFreq) RunSource(context, sources.freq, "gf");
    if (set.ReadCoreTemp) RunSource(context, sources.coreTemp, "rv ct 3", "coretemp");
    if (set.ReadCPU) RunSource(context, sources.cpu, "rv15");

    AddUserActivity(context, sources, now);

    if (set.ThermalZones) {
        if (set.ForceACPI) RunSource(context, sources.powerSchemes, "tws");
        RunSource(context, sources.thermalZones, "rv16", "acpi");
    }
    if (set.ReadMobileMeter) RunSource(context, sources.mobileMeter, "rmm1", "mobilemeter");
    if (set.ReadMBM5190) RunSource(context, sources.mbm5190, "rv17", "mbm");
    if (set.ReadMBM5107) RunSource(context, sources.mbm5107, "rv18", "mbm");
    if (set.ReadMBM509x) RunSource(context, sources.mbm509x, "rv19", "mbm");
    if (set.ReadAquaero) RunSource(context, sources.aquaero, "rv aq", "aquaero");
    if (set.ReadNet) RunSource(context, sources.net, "rv20");

    ResetBatteryFields(rs);
    if (set.ReadBat) RunSource(context, sources.batteries, "gbd1");

    if (force || rs.passCounter % kSlowSourceInterval == 0) {
        if (set.ReadDisk) RunSource(context, sources.disk, "rv22");
        const double sinceLastPass = (now - rs.sample.time) * kSecondsPerDay;
        if (set.ReadSETI && sinceLastPass > kBOINCGapSeconds) {
            RunSource(context, sources.boinc, "rv23");
        }
    }
    ++rs.passCounter;

    RunSource(context, sources.valueBlock, "rv24", "valueblock");

    ApplyFanDivisors(rs.sample, set);
    ZeroFansToMarker(rs);

    if (set.ReadMem) RunSource(context, sources.mem, "rv32");
    if (set.ReadUpTime) RunSource(context, sources.upTime, "rv27");

    rs.sample.time = now;
    rs.sample2.time = now;
    rs.passSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - passStart).count();
}

}  // namespace cx
