#include "readings/DrmGpus.h"

#include <array>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "readings/BoundedReads.h"
#include "readings/GpuMetrics.h"
#include "readings/Hwmon.h"
#include "readings/SystemFiles.h"

namespace cx {

namespace {

// "card0", not a connector ("card0-DP-1") nor a render node.
bool IsCard(const std::string& name) {
    if (!name.starts_with("card") || name.size() == 4) return false;
    for (size_t n = 4; n < name.size(); ++n) {
        if (!std::isdigit(static_cast<unsigned char>(name[n]))) return false;
    }
    return true;
}

// An attribute that holds one whole number not below zero.
bool ReadCount(const std::string& path, uint64_t& value, std::string& buffer) {
    int64_t number = 0;
    if (!BoundedReadFile(path, buffer) || !ParseInteger(TrimText(buffer), number) || number < 0)
        return false;
    value = static_cast<uint64_t>(number);
    return true;
}

// What amdgpu publishes in its device's folder.
struct tAmdgpuFile {
    const char* name;
    const tGpuFamily& family;
    double scale;  // to the family's unit
    bool wakes;    // reading it wakes a sleeping card
};
const std::array<tAmdgpuFile, 5> kAmdgpuFiles{{
    {"gpu_busy_percent", kGpuBusy, 0.01, true},
    {"mem_busy_percent", kGpuMemoryBusy, 0.01, true},
    {"mem_info_vram_used", kGpuMemoryUsed, 1, false},
    {"mem_info_vram_total", kGpuMemoryTotal, 1, false},
    {"mem_info_gtt_used", kGpuGttUsed, 1, false},
}};

}  // namespace

void tDrmGpuSource::Scan(const std::string& root) {
    m_cards.clear();
    const std::string base = RootedPath(root, "/sys/class/drm/");
    for (const std::string& entry : m_entries) {
        if (!IsCard(entry)) continue;
        std::error_code ec;
        const std::filesystem::path device =
            std::filesystem::canonical(base + entry + "/device", ec);
        if (ec) continue;
        const std::filesystem::path driver =
            std::filesystem::read_symlink(device / "driver", ec).filename();
        if (ec) continue;
        tCard card;
        if (driver == "amdgpu") {
            card.driver = tDriver::Amdgpu;
        } else if (driver == "i915" || driver == "xe") {
            card.driver = tDriver::Intel;
        } else {
            continue;
        }
        card.driverName = driver.string();
        card.id = DeviceChipId(root, device.string());
        card.device = device.string() + "/";
        if (card.driver == tDriver::Amdgpu) {
            card.runtimeStatus = card.device + "power/runtime_status";
            for (const tAmdgpuFile& file : kAmdgpuFiles)
                card.files.push_back(card.device + file.name);
        }
        // Two cards of one device (a driver may register several) are one GPU.
        bool known = false;
        for (const tCard& other : m_cards) known = known || other.id == card.id;
        if (known) continue;
        if (card.driver == tDriver::Intel) {
            std::vector<std::string> chips, files;
            ListFolder(card.device + "hwmon", chips);
            for (const std::string& hwmon : chips) {
                const std::string folder = card.device + "hwmon/" + hwmon + "/";
                ListFolder(folder, files);
                for (const std::string& file : files) {
                    if (!file.starts_with("energy") || !file.ends_with("_input")) continue;
                    tEnergy energy;
                    energy.path = folder + file;
                    energy.sensor = file.substr(0, file.size() - 6);
                    card.energies.push_back(std::move(energy));
                }
            }
            // A card without an energy counter (a processor's own graphics)
            // has nothing to add to what hwmon and the processor give.
            if (card.energies.empty()) continue;
        }
        m_cards.push_back(std::move(card));
    }
}

void tDrmGpuSource::ReadAmdgpu(const tCard& card, tExtraChip& chip) {
    // The busy counters ask the GPU itself, which wakes one that sleeps to
    // save power; while it sleeps it is not busy and is left to sleep.
    const bool asleep =
        BoundedReadFile(card.runtimeStatus, m_buffer) && TrimText(m_buffer) == "suspended";
    for (size_t n = 0; n < kAmdgpuFiles.size(); ++n) {
        const tAmdgpuFile& file = kAmdgpuFiles[n];
        uint64_t value = 0;
        if (asleep && file.wakes) continue;
        if (ReadCount(card.files[n], value, m_buffer)) {
            AddGpuMetric(chip, file.family, static_cast<double>(value) * file.scale);
        }
    }
}

void tDrmGpuSource::ReadIntel(tReadingContext& context, tCard& card, tExtraChip& chip) {
    for (tEnergy& energy : card.energies) {
        uint64_t microjoules = 0;
        const uint64_t now = context.clock.MonotonicMilliseconds();
        if (!ReadCount(energy.path, microjoules, m_buffer)) {
            // The next average starts from the next reading.
            energy.read = false;
            continue;
        }
        // A counter that went back was reset (the driver was loaded again):
        // no average across it.
        if (energy.read && now > energy.atMs && microjoules >= energy.microjoules) {
            const double joules = static_cast<double>(microjoules - energy.microjoules) / 1e6;
            const double seconds = static_cast<double>(now - energy.atMs) / 1000.0;
            AddGpuMetric(chip, kGpuPower, joules / seconds, {{"sensor", energy.sensor}});
        }
        if (!energy.read || now > energy.atMs) {
            energy.microjoules = microjoules;
            energy.atMs = now;
            energy.read = true;
        }
    }
}

void tDrmGpuSource::Read(tReadingContext& context) {
    // The folder's path is kept, so a machine without it costs a pass no
    // allocation.
    if (!m_scanned || context.root != m_root) m_folder = RootedPath(context.root, "/sys/class/drm");
    ListFolder(m_folder, m_listing);
    if (!m_scanned || m_listing != m_entries || context.root != m_root) {
        m_entries.swap(m_listing);
        m_root = context.root;
        m_scanned = true;
        Scan(context.root);
    }
    for (tCard& card : m_cards) {
        tExtraChip chip;
        chip.source = "drm";
        chip.id = card.id;
        chip.name = card.driverName;
        if (card.driver == tDriver::Amdgpu) {
            ReadAmdgpu(card, chip);
        } else {
            ReadIntel(context, card, chip);
        }
        context.rs.extraChips.push_back(std::move(chip));
    }
}

}  // namespace cx
