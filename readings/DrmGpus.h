#pragma once
// AMD and Intel GPUs beyond their hwmon sensors: what their drivers publish
// beside the display devices of /sys/class/drm. amdgpu gives its busy
// percentages and video memory in use; i915 and xe count the card's energy in
// their hwmon chip, from which the source gives the average power between
// two passes. Metrics only: the temperatures come from hwmon, and each chip
// has the id of its hwmon chip (the device path), so both sit on one chip.
#include <cstdint>
#include <string>
#include <vector>

#include "readings/ReadingContext.h"

namespace cx {

class tDrmGpuSource : public IReadingSource {
public:
    // Finds the GPUs again whenever the cards of /sys/class/drm change.
    void Read(tReadingContext& context) override;

private:
    enum class tDriver { Amdgpu, Intel };
    // An energy counter of an Intel card and its reading of the last pass.
    struct tEnergy {
        std::string path;    // energyN_input, in microjoules
        std::string sensor;  // "energy1"
        uint64_t microjoules = 0;
        uint64_t atMs = 0;
        bool read = false;
    };
    struct tCard {
        std::string id;
        tDriver driver = tDriver::Amdgpu;
        // The driver's name, as its hwmon chip's "name" file gives it.
        std::string driverName;
        std::string device;  // the card's device folder, with a trailing '/'
        std::vector<tEnergy> energies;
        // amdgpu: its power state and the files it publishes, in a fixed order.
        std::string runtimeStatus;
        std::vector<std::string> files;
    };

    void Scan(const std::string& root);
    void ReadAmdgpu(const tCard& card, tExtraChip& chip);
    void ReadIntel(tReadingContext& context, tCard& card, tExtraChip& chip);

    std::vector<tCard> m_cards;
    std::vector<std::string> m_entries, m_listing;
    std::string m_root, m_folder;
    bool m_scanned = false;
    std::string m_buffer;
};

}  // namespace cx
