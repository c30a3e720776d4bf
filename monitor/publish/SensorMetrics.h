#pragma once
// Every sensor of the machine's hwmon chips as metrics, read at the scrape:
// temperatures, voltages, fans, power and current, each keyed by a chip name
// that stays from boot to boot (the device path, never hwmonN) and the
// kernel's sensor name ("temp1"), with the chip's limits as series of their
// own. The kernel's label, and the slot and name the user sees, go on one
// info series per sensor, so renaming a slot changes no reading's series;
// the chip's driver name goes on one info series per chip. Besides the
// readings: fan duties and their control mode, energy counters, power caps,
// the chips' alarm flags and chassis intrusion. The chips beyond hwmon of the
// last reading pass (readings/ExtraChips.h) join them under the same families
// and labels, with the series of their own their sources give.
#include <string>
#include <vector>

#include "monitor/publish/MetricsText.h"
#include "readings/HeldFiles.h"
#include "readings/Hwmon.h"
#include "readings/SensorCatalogue.h"
#include "settings/Settings.h"

namespace cx {

class tSensorMetrics {
public:
    // Adds the sensors under <root>/sys/class/hwmon. The chips are scanned
    // again when the hwmon folder or the slot bindings change; the values
    // are read on every call; each sensor says whether its reading could be
    // read (calorix_sensor_up). False when the hwmon folder cannot be listed.
    // `extraChips` are the last pass's chips beyond hwmon: their sensors take
    // slots after the hwmon chips', as in the pass. Not for two threads at once.
    bool Append(tMetricsText& out, const std::string& root, const tSettings& settings,
                const std::vector<tExtraChip>& extraChips = {});

private:
    struct tValue {
        std::string path;
        const char* family;
        const char* help;
        const char* type;  // "gauge" or "counter"
        double divisor;    // sysfs unit to base unit; a division keeps 81850 as 81.85
        size_t order;      // the attribute's place in the sensor's series
    };
    struct tSensor {
        std::string chip, sensor, label;
        char slotLetter = 0;  // 'T', 'V', 'F' when the sensor fills a slot
        int slot = -1;        // 0-based
        std::vector<tValue> values;
    };

    void Scan(const std::string& root, const tSettings& settings,
              const std::vector<tExtraChip>& extraChips);
    // The sensors and series of the chips beyond hwmon, from the pass.
    void AppendExtraChips(tMetricsText& out, const tSettings& settings,
                          const std::vector<tExtraChip>& extraChips) const;

    std::vector<tSensor> m_sensors;
    // Each chip's id and its driver's name ("k10temp").
    std::vector<std::pair<std::string, std::string>> m_chipNames;
    std::string m_root;
    tHwmonBindings m_bindings;
    tHwmonSlotOwners m_owners;
    // The chips beyond hwmon the slots were laid out with (as the pass gave
    // them and as hwmon chips), and their slots.
    std::vector<tExtraChip> m_extraSeen;
    std::vector<tHwmonChip> m_extraLayout;
    std::vector<std::vector<int>> m_extraSlots;
    std::vector<std::string> m_entries, m_listing;
    bool m_scanned = false;
    tHeldFolder m_folder;
    tHeldFiles m_files;
    std::string m_buffer;
};

}  // namespace cx
