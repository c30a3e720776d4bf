// The reading pass: one full pass with every source of this machine, the
// fake hwmon and power trees where the machine has no such device, and every
// outside program's block present under a block prefix of the benchmark's
// own. Reports the time per pass, the allocations per pass, the growth of
// memory over 100,000 passes, and each source alone to find the hot spots.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "monitor/core/Guard.h"
#include "readings/BlockRivaTuner.h"
#include "readings/BlockSources.h"
#include "readings/DrmGpus.h"
#include "readings/FileSources.h"
#include "readings/Nvml.h"
#include "readings/NvmlLibrary.h"
#include "readings/ReadingPass.h"
#include "readings/SharedBlock.h"
#include "readings/SharedBlockStale.h"
#include "readings/SystemSources.h"
#include "readings/TextfileFolder.h"
#include "readings/UdisksDrives.h"
#include "readings/ValueBlock.h"
#include "settings/EventLog.h"

// Allocation counters for the whole program. A replaced global operator new
// is the only way to see every allocation of the readers, so these two are
// the benchmark's one piece of program-wide state.
namespace {
std::atomic<uint64_t> g_news{0};
std::atomic<uint64_t> g_deletes{0};
}  // namespace

void* operator new(std::size_t size) {
    g_news.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void operator delete(void* p) noexcept {
    if (p == nullptr) return;
    g_deletes.fetch_add(1, std::memory_order_relaxed);
    std::free(p);
}
void operator delete[](void* p) noexcept {
    operator delete(p);
}
void operator delete(void* p, std::size_t) noexcept {
    operator delete(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    operator delete(p);
}

namespace {

using namespace cx;
namespace fs = std::filesystem;

constexpr size_t kBlockSize = 64 * 1024;

// Resident memory of this process in KB.
int64_t ResidentKilobytes() {
    std::ifstream statm("/proc/self/statm");
    int64_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

bool HasEntries(const fs::path& folder) {
    std::error_code ec;
    return fs::is_directory(folder, ec) && !fs::is_empty(folder, ec);
}

// A root folder that is this machine's /proc, /sys and /dev, except that the
// hwmon and power-supply classes come from the fixture trees when the machine
// has none.
class tMixedRoot {
public:
    tMixedRoot() {
        std::string pattern = (fs::temp_directory_path() / "cx-bench-root-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        m_path = pattern;
        fs::create_symlink("/proc", m_path / "proc");
        fs::create_symlink("/dev", m_path / "dev");
        fs::create_directories(m_path / "sys/class");
        for (const fs::directory_entry& entry : fs::directory_iterator("/sys")) {
            if (entry.path().filename() != "class")
                fs::create_symlink(entry.path(), m_path / "sys" / entry.path().filename());
        }
        for (const fs::directory_entry& entry : fs::directory_iterator("/sys/class")) {
            const fs::path name = entry.path().filename();
            if (name == "hwmon" || name == "power_supply") continue;
            fs::create_symlink(entry.path(), m_path / "sys/class" / name);
        }
        const fs::path fixtures = CALORIX_FIXTURES;
        Link("hwmon", fixtures / "sysfs/hwmon/sys/class/hwmon");
        Link("power_supply", fixtures / "sysfs/power/sys/class/power_supply");
    }
    ~tMixedRoot() {
        std::error_code ec;
        fs::remove_all(m_path, ec);  // removes the links, never what they point to
    }
    tMixedRoot(const tMixedRoot&) = delete;
    tMixedRoot& operator=(const tMixedRoot&) = delete;

    std::string Path() const { return m_path.string(); }

private:
    void Link(const char* className, const fs::path& fake) {
        const fs::path real = fs::path("/sys/class") / className;
        fs::create_symlink(HasEntries(real) ? real : fake, m_path / "sys/class" / className);
    }

    fs::path m_path;
};

// Every block of the outside programs and the published value block, present
// for the life of the object under the benchmark's own block prefix.
class tBenchBlocks {
public:
    tBenchBlocks() {
        const std::string prefix = "cx-bench-" + std::to_string(getpid()) + "-";
        setenv(kSharedBlockPrefixVariable, prefix.c_str(), 1);
        const tSharedBlockInfo* blocks[] = {
            &kAIDA64Block,   &kEverestBlock,  &kCPUIDBlock,   &kCPUCooLBlock,   &kVCoolBlock,
            &kHmonitorBlock, &kSpeedFanBlock, &kATIToolBlock, &kRivaTunerBlock, &kATITrayToolsBlock,
            &kCoreTempBlock, &kMBM5190Block,  &kMBM510xBlock, &kValueBlock};
        for (const tSharedBlockInfo* block : blocks) {
            std::vector<uint8_t> bytes(kBlockSize, 0);
            if (block == &kValueBlock) FillValueBlockMarkers(bytes.data());
            if (block == &kRivaTunerBlock) {
                std::memcpy(bytes.data(), &kRivaTunerSignature, sizeof kRivaTunerSignature);
            }
            Create(SharedBlockObjectName(block->name), bytes);
        }
    }
    ~tBenchBlocks() {
        for (const std::string& name : m_names) shm_unlink(name.c_str());
        unsetenv(kSharedBlockPrefixVariable);
    }
    tBenchBlocks(const tBenchBlocks&) = delete;
    tBenchBlocks& operator=(const tBenchBlocks&) = delete;

private:
    void Create(const std::string& name, const std::vector<uint8_t>& bytes) {
        const int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        if (fd < 0) std::abort();
        if (ftruncate(fd, static_cast<off_t>(bytes.size())) != 0 ||
            write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
            std::abort();
        }
        close(fd);
        m_names.push_back(name);
    }

    std::vector<std::string> m_names;
};

// The MobileMeter step looks for its program among the real machine's
// processes, which a mixed root cannot stand in for: this source runs it over
// the real /proc, so the pass pays for the search as the monitor does.
class tRealProcessSource : public IReadingSource {
public:
    explicit tRealProcessSource(std::unique_ptr<IReadingSource> inner)
        : m_inner(std::move(inner)) {}
    void Read(tReadingContext& context) override {
        tReadingContext real{context.rs, context.settings, context.events, context.clock, "/"};
        m_inner->Read(real);
    }

private:
    std::unique_ptr<IReadingSource> m_inner;
};

// One program's reading state over the mixed root, with every source.
struct tBenchMachine {
    tMixedRoot root;
    tBenchBlocks blocks;
    bool debug = false;
    tEventLog events{"/dev/null", debug};
    tReadingSet rs;
    tSettings settings;
    tReadingSources sources;
    tReadingContext context{rs, settings, events, SystemClock(), root.Path()};

    tBenchMachine() {
        // Thermal zones are off by default; on here so that step is measured too.
        settings.ThermalZones = true;
        AddSystemSources(sources);
        AddBlockSources(sources);
        AddFileSources(sources, tFileSourcePlaces{root.Path() + "/", root.Path() + "/", {}});
        sources.mobileMeter = std::make_unique<tRealProcessSource>(std::move(sources.mobileMeter));
        // The user's activity is asked of the display; a fixed answer keeps
        // the benchmark to the readers.
        sources.idleSeconds = [] { return int64_t{0}; };
        InitReadings(context, sources);
        // The first passes fill the reader's caches and buffers.
        for (int i = 0; i < 20; ++i) ReadValues(context, sources, false);
    }
};

void ReadingPass(benchmark::State& state) {
    tBenchMachine machine;
    uint64_t allocations = 0;
    for (auto _ : state) {
        const uint64_t before = g_news.load(std::memory_order_relaxed);
        ReadValues(machine.context, machine.sources, false);
        allocations += g_news.load(std::memory_order_relaxed) - before;
        benchmark::DoNotOptimize(machine.rs.sample);
    }
    state.counters["allocs/pass"] =
        benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
}
BENCHMARK(ReadingPass)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The same pass with the guard judging it, every limit it knows set: beside
// ReadingPass this shows what the guard adds to a pass.
// Every limit of the guard set: each slot, fan, the battery and every disk is watched.
void SetEveryLimit(tSettings& settings) {
    for (size_t n = 0; n < kSensorSlots; ++n) {
        settings.warnT[n] = 70;
        settings.critT[n] = 90;
        settings.minF[n] = 300;
    }
    settings.warnBat = 10;
    for (size_t n = 0; n < kDiskSlots; ++n) settings.enalDisk[n] = true;
}

void ReadingPassWithGuard(benchmark::State& state) {
    tBenchMachine machine;
    SetEveryLimit(machine.settings);
    tGuard guard;
    for (auto _ : state) {
        ReadValues(machine.context, machine.sources, false);
        benchmark::DoNotOptimize(
            guard.Feed(GuardWatches(machine.rs, machine.settings), machine.settings.AlarmReadings));
    }
}
BENCHMARK(ReadingPassWithGuard)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The guard alone on the readings of one pass: what it adds to each pass.
void GuardOnly(benchmark::State& state) {
    tBenchMachine machine;
    SetEveryLimit(machine.settings);
    ReadValues(machine.context, machine.sources, false);
    tGuard guard;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            guard.Feed(GuardWatches(machine.rs, machine.settings), machine.settings.AlarmReadings));
    }
}
BENCHMARK(GuardOnly)->Unit(benchmark::kMicrosecond);

// The look for a block's writer among the processes of its owner, made once
// per writer: on the first pass its bytes stand still while no running
// writer is known.
void BlockWriterSearch(benchmark::State& state) {
    tBenchBlocks blocks;
    struct stat info {};
    const std::string path = kSharedMemoryFolder + SharedBlockObjectName(kValueBlock.name);
    if (stat(path.c_str(), &info) != 0) std::abort();
    const tBlockIdentity block{info.st_uid, info.st_dev, info.st_ino};
    for (auto _ : state) benchmark::DoNotOptimize(FindBlockWriters("/proc", block));
}
BENCHMARK(BlockWriterSearch)->Unit(benchmark::kMillisecond);

// What judging a quiet block costs on every pass once its writer is known:
// asking the writer (here the benchmark's parent) whether it has ended.
void QuietBlockWithKnownWriter(benchmark::State& state) {
    tStaleBlock judge;
    uint64_t now = 0;
    judge.Look({true, true, 0}, now);
    judge.Stale([] {
        std::vector<tProcessWatch> writers;
        if (std::optional<tProcessWatch> parent = tProcessWatch::Of("/proc", getppid()))
            writers.push_back(std::move(*parent));
        return writers;
    });
    if (judge.KnownWriters() != 1) std::abort();
    for (auto _ : state) {
        judge.Look({true, false, 0}, now += 1000);
        benchmark::DoNotOptimize(judge.Stale({}));
    }
}
BENCHMARK(QuietBlockWithKnownWriter)->Unit(benchmark::kMicrosecond);

// 100,000 passes: the memory still held afterwards, and the resident size.
void ReadingPassMemory(benchmark::State& state) {
    tBenchMachine machine;
    for (auto _ : state) {
        const int64_t liveBefore = static_cast<int64_t>(g_news.load() - g_deletes.load());
        const int64_t residentBefore = ResidentKilobytes();
        for (int i = 0; i < 100000; ++i) ReadValues(machine.context, machine.sources, false);
        state.counters["liveAllocsGrowth"] = static_cast<double>(
            static_cast<int64_t>(g_news.load() - g_deletes.load()) - liveBefore);
        state.counters["residentGrowthKB"] =
            static_cast<double>(ResidentKilobytes() - residentBefore);
    }
}
BENCHMARK(ReadingPassMemory)->Unit(benchmark::kSecond)->Iterations(1);

// The hwmon step with the chips of the sources beyond hwmon in the reading
// set (two GPUs and a drive, as those sources leave them before the step):
// beside Source/hwmon, what giving their sensors slots and watching their
// layout costs per pass.
void HwmonWithChipsBeyondHwmon(benchmark::State& state) {
    tBenchMachine machine;
    for (const char* id :
         {"pci0000:00_0000:00:01.0_0000:01:00.0", "pci0000:00_0000:00:02.0_0000:02:00.0"}) {
        tExtraChip gpu{"nvml", id, "nvidia", {}, {}};
        gpu.sensors.push_back({tExtraKind::Temperature, "gpu", "GPU", true, 61, 90, 95, false});
        gpu.sensors.push_back({tExtraKind::Fan, "fan1", "fan1", true, 1500, 0, 0, false});
        machine.rs.extraChips.push_back(gpu);
    }
    tExtraChip drive{"udisks2", "ata-WDC_WD40_WX12", "drive", {}, {}};
    drive.sensors.push_back({tExtraKind::Temperature, "temp1", "", true, 38, 60, 70, false});
    machine.rs.extraChips.push_back(drive);
    uint64_t allocations = 0;
    for (auto _ : state) {
        const uint64_t before = g_news.load(std::memory_order_relaxed);
        machine.sources.hwmon->Read(machine.context);
        allocations += g_news.load(std::memory_order_relaxed) - before;
    }
    state.counters["allocs/pass"] =
        benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
}
BENCHMARK(HwmonWithChipsBeyondHwmon)->Unit(benchmark::kMicrosecond);

// udisksd played by the drive tests' mock on a bus of the benchmark's own,
// with four ATA drives; the bus daemon and the mock end with the object.
class tMockUdisksBus {
public:
    tMockUdisksBus() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        m_daemon = Spawn({"dbus-daemon", "--session", "--nofork", "--print-address=3"}, fds[1]);
        ::close(fds[1]);
        char c;
        while (m_daemon > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') address += c;
        ::close(fds[0]);
        if (address.empty()) return;
        m_mock = Spawn(
            {"/usr/bin/python3", CALORIX_FIXTURES "/../readings/UdisksDrivesMock.py", address}, -1);
        if (::sd_bus_new(&m_bus) < 0 || ::sd_bus_set_address(m_bus, address.c_str()) < 0 ||
            ::sd_bus_set_bus_client(m_bus, 1) < 0 || ::sd_bus_start(m_bus) < 0 || !MockReady()) {
            address.clear();
            return;
        }
        const char* blocks[] = {"sdw", "sdx", "sdy", "sdz"};
        const uint64_t now = static_cast<uint64_t>(::time(nullptr));
        for (int n = 0; n < 4; ++n) {
            const std::string name = "Drive" + std::to_string(n);
            const std::string serial = "SERIAL" + std::to_string(n);
            if (!Order("AddDrive", "sa{sv}a{sv}s", name.c_str(), 4, "Id", "s", name.c_str(),
                       "Model", "s", "WDC WD40EFRX-68N32N0", "Serial", "s", serial.c_str(), "WWN",
                       "s", "", 5, "SmartSupported", "b", 1, "SmartEnabled", "b", 1, "SmartFailing",
                       "b", 0, "SmartUpdated", "t", now, "SmartTemperature", "d", 311.15,
                       blocks[n])) {
                address.clear();
                return;
            }
        }
        if (!Order("Claim", "")) address.clear();
    }
    ~tMockUdisksBus() {
        if (m_bus) ::sd_bus_flush_close_unref(m_bus);
        for (const pid_t pid : {m_mock, m_daemon}) {
            if (pid <= 0) continue;
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }

    std::string address;  // empty: the mock could not be started

private:
    // Starts a program that ends with the benchmark, however it ends;
    // `addressFd` becomes its descriptor 3.
    static pid_t Spawn(std::vector<std::string> words, int addressFd) {
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        const pid_t pid = ::fork();
        if (pid != 0) return pid;
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        if (addressFd >= 0) ::dup2(addressFd, 3);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    bool MockReady() {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < end) {
            sd_bus_message* reply = nullptr;
            int has = 0;
            const bool asked =
                ::sd_bus_call_method(m_bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                     "org.freedesktop.DBus", "NameHasOwner", nullptr, &reply, "s",
                                     "org.calorix.Test.UdisksMock") >= 0 &&
                ::sd_bus_message_read(reply, "b", &has) >= 0;
            if (reply) ::sd_bus_message_unref(reply);
            if (asked && has) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    template <typename... A>
    bool Order(const char* method, const char* types, A... arguments) {
        return ::sd_bus_call_method(m_bus, "org.calorix.Test.UdisksMock",
                                    "/org/freedesktop/UDisks2", "org.calorix.Test.UdisksMock",
                                    method, nullptr, nullptr, types, arguments...) >= 0;
    }

    pid_t m_daemon = -1, m_mock = -1;
    sd_bus* m_bus = nullptr;
};

// The udisks2 source's pass with udisksd's answer cached between passes, as
// on a machine with four ATA drives that drivetemp does not show: what the
// pass pays is a copy of the cached drives and their chips.
void UdisksDrivesWithMock(benchmark::State& state) {
    tMockUdisksBus bus;
    if (bus.address.empty()) {
        state.SkipWithError("dbus-daemon or the mock udisksd (python3-dbus) did not start");
        return;
    }
    const char* old = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    const std::optional<std::string> oldAddress =
        old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.address.c_str(), 1);
    {
        tMixedRoot root;
        bool debug = false;
        tEventLog events{"/dev/null", debug};
        tReadingSet rs;
        tSettings settings;
        tReadingContext context{rs, settings, events, SystemClock(), root.Path()};
        tUdisksDrivesSource source;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        do {
            rs.extraChips.clear();
            source.Read(context);
        } while (rs.extraChips.size() < 4 && std::chrono::steady_clock::now() < end);
        if (rs.extraChips.size() != 4) {
            state.SkipWithError("the mock's drives did not arrive");
        } else {
            uint64_t allocations = 0;
            for (auto _ : state) {
                const uint64_t before = g_news.load(std::memory_order_relaxed);
                rs.extraChips.clear();
                source.Read(context);
                allocations += g_news.load(std::memory_order_relaxed) - before;
                benchmark::DoNotOptimize(rs.extraChips);
            }
            state.counters["allocs/pass"] = benchmark::Counter(static_cast<double>(allocations),
                                                               benchmark::Counter::kAvgIterations);
        }
    }
    if (oldAddress) {
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", oldAddress->c_str(), 1);
    } else {
        ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }
}
BENCHMARK(UdisksDrivesWithMock)->Unit(benchmark::kMicrosecond);

// Each source alone, to name the ones that take the time or allocate.
struct tSourceStep {
    const char* name;
    std::unique_ptr<IReadingSource> tReadingSources::*source;
};
const tSourceStep kSteps[] = {
    {"nvml", &tReadingSources::nvml},
    {"drm", &tReadingSources::drm},
    {"textfile", &tReadingSources::textfile},  // the folder off, as by default
    {"udisks", &tReadingSources::udisks},
    {"hwmon", &tReadingSources::hwmon},
    {"aida64", &tReadingSources::aida64},
    {"everest", &tReadingSources::everest},
    {"cpuid", &tReadingSources::cpuid},
    {"cpuCool", &tReadingSources::cpuCool},
    {"vCool", &tReadingSources::vCool},
    {"hMonitor", &tReadingSources::hMonitor},
    {"speedFan", &tReadingSources::speedFan},
    {"atiTool", &tReadingSources::atiTool},
    {"rivaTuner", &tReadingSources::rivaTuner},
    {"atiTrayTools", &tReadingSources::atiTrayTools},
    {"freq", &tReadingSources::freq},
    {"coreTemp", &tReadingSources::coreTemp},
    {"cpu", &tReadingSources::cpu},
    {"thermalZones", &tReadingSources::thermalZones},
    {"mobileMeter", &tReadingSources::mobileMeter},
    {"mbm5190", &tReadingSources::mbm5190},
    {"mbm5107", &tReadingSources::mbm5107},
    {"mbm509x", &tReadingSources::mbm509x},
    {"net", &tReadingSources::net},
    {"batteries", &tReadingSources::batteries},
    {"disk", &tReadingSources::disk},
    {"valueBlock", &tReadingSources::valueBlock},
    {"mem", &tReadingSources::mem},
    {"upTime", &tReadingSources::upTime},
};

void OneSource(benchmark::State& state, const tSourceStep& step) {
    tBenchMachine machine;
    const std::unique_ptr<IReadingSource>& source = machine.sources.*step.source;
    if (!source) {
        state.SkipWithError("not built");
        return;
    }
    uint64_t allocations = 0;
    for (auto _ : state) {
        const uint64_t before = g_news.load(std::memory_order_relaxed);
        try {
            source->Read(machine.context);
        } catch (const std::exception& e) {
            // A block of zeros may be one its reader rejects; that is still
            // the work a pass does with it.
            benchmark::DoNotOptimize(e.what());
        }
        allocations += g_news.load(std::memory_order_relaxed) - before;
    }
    state.counters["allocs/pass"] =
        benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
}

// The GPU sources on a machine that has the GPUs: the fixture machine with
// an amdgpu card and an Intel card, and two NVIDIA GPUs of the fake library
// the tests build (run with LD_LIBRARY_PATH=build/tests/nvml-fake; the time
// includes the fake's look at its answer file on every call).
struct tGpuMachine {
    bool debug = false;
    tEventLog events{"/dev/null", debug};
    tReadingSet rs;
    tSettings settings;
    tReadingContext context{rs, settings, events, SystemClock(),
                            std::string(CALORIX_FIXTURES) + "/sysfs/gpus"};
};

void GpuPass(benchmark::State& state, IReadingSource& source, tGpuMachine& machine) {
    uint64_t allocations = 0;
    for (auto _ : state) {
        machine.rs.extraChips.clear();
        const uint64_t before = g_news.load(std::memory_order_relaxed);
        source.Read(machine.context);
        allocations += g_news.load(std::memory_order_relaxed) - before;
    }
    state.counters["chips"] = static_cast<double>(machine.rs.extraChips.size());
    state.counters["allocs/pass"] =
        benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
}

void NvmlTwoFakeGpus(benchmark::State& state) {
    std::string pattern = (fs::temp_directory_path() / "cx-bench-nvml-XXXXXX").string();
    const int fd = mkstemp(pattern.data());
    if (fd < 0) std::abort();
    close(fd);
    std::ofstream values(pattern);
    values << "init=0\ncount=2\n0.busid=00000000:0A:00.0\n1.busid=00000000:0B:00.0\n";
    for (const char* gpu : {"0.", "1."}) {
        for (const char* entry :
             {"name=Fake GPU", "temp=64", "slowdown=90", "shutdown=95", "fan=40", "power=120500",
              "limit=320000", "util=55", "memutil=20", "memtotal=10737418240", "memused=2147483648",
              "graphics=1800", "sm=1800", "mem=9501"})
            values << gpu << entry << "\n";
    }
    values.close();
    setenv("CALORIX_FAKE_NVML", pattern.c_str(), 1);
    std::string error;
    if (NvmlLibrary(&error) == nullptr) {
        state.SkipWithError(
            ("no NVML library (LD_LIBRARY_PATH=build/tests/nvml-fake): " + error).c_str());
    } else {
        tGpuMachine machine;
        tNvmlSource source;
        GpuPass(state, source, machine);
    }
    unsetenv("CALORIX_FAKE_NVML");
    fs::remove(pattern);
}
BENCHMARK(NvmlTwoFakeGpus)->Unit(benchmark::kMicrosecond);

void DrmFixtureGpus(benchmark::State& state) {
    tGpuMachine machine;
    tDrmGpuSource source;
    GpuPass(state, source, machine);
}
BENCHMARK(DrmFixtureGpus)->Unit(benchmark::kMicrosecond);

// The textfile folder with 200 series in four files (an IPMI script's
// temperatures, fans and voltages among them), read by the source alone:
// range 0 leaves the files as they are (a stat each per pass), range 1 gives
// every file a new time stamp before each pass, so each is read and parsed.
void TextfileFolder(benchmark::State& state) {
    const bool changed = state.range(0) != 0;
    char pattern[] = "/tmp/calorix-bench-textfile-XXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    const std::string folder = std::string(pattern) + "/";
    const char* const kFamilies[] = {"ipmi_temperature_celsius", "ipmi_fan_speed_rpm",
                                     "ipmi_voltage_volts", "smart_attribute_raw_value"};
    for (int file = 0; file < 4; ++file) {
        std::ofstream out(folder + "f" + std::to_string(file) + ".prom");
        out << "# HELP " << kFamilies[file] << " A reading of the script.\n"
            << "# TYPE " << kFamilies[file] << " gauge\n";
        for (int n = 0; n < 50; ++n) {
            out << kFamilies[file] << "{sensor=\"S" << n << "\",unit=\"" << file << "\"} "
                << 20 + n * 0.5 << "\n";
        }
    }
    bool debug = false;
    tEventLog events{"/dev/null", debug};
    tReadingSet rs;
    tSettings settings;
    settings.textfileFolder = folder;
    tReadingContext context{rs, settings, events, SystemClock(), "/"};
    tTextfileFolderSource source{[](const std::string&) {}};
    source.Read(context);
    uint64_t allocations = 0;
    time_t stamp = 1700000000;
    for (auto _ : state) {
        if (changed) {
            state.PauseTiming();
            ++stamp;
            const timespec times[2] = {{stamp, 0}, {stamp, 0}};
            for (int file = 0; file < 4; ++file) {
                const std::string path = folder + "f" + std::to_string(file) + ".prom";
                if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) std::abort();
            }
            state.ResumeTiming();
        }
        const uint64_t before = g_news.load(std::memory_order_relaxed);
        rs.extraChips.clear();
        source.Read(context);
        allocations += g_news.load(std::memory_order_relaxed) - before;
        benchmark::DoNotOptimize(rs.textfile);
    }
    state.counters["allocs/pass"] =
        benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}
BENCHMARK(TextfileFolder)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    for (const tSourceStep& step : kSteps) {
        benchmark::RegisterBenchmark((std::string("Source/") + step.name).c_str(), OneSource, step)
            ->Unit(benchmark::kMicrosecond);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
