#pragma once
// Chips of the sensor sources beyond hwmon as the tests build them, and a
// reading source that appends them to every pass as the real sources do.
#include <string>
#include <utility>
#include <vector>

#include "readings/ExtraChips.h"
#include "readings/ReadingContext.h"
#include "readings/ReadingSet.h"

namespace cx::test {

// A sensor read in this pass, with the device's limits (0: none).
inline tExtraSensor ExtraSensor(std::string sensor, std::string label, double value, double max = 0,
                                double crit = 0, tExtraKind kind = tExtraKind::Temperature) {
    tExtraSensor s;
    s.kind = kind;
    s.sensor = std::move(sensor);
    s.label = std::move(label);
    s.present = true;
    s.value = value;
    s.max = max;
    s.crit = crit;
    return s;
}

// An NVIDIA GPU with its temperature "gpu" (label "GPU") and its
// slowdown and shutdown thresholds, 90 and 95 °C.
inline tExtraChip Gpu(std::string id, double celsius) {
    tExtraChip chip{"nvml", std::move(id), "nvidia", {}, {}};
    chip.sensors.push_back(ExtraSensor("gpu", "GPU", celsius, 90, 95));
    return chip;
}

// Appends the chips it points to to every pass.
class tFakeExtraSource : public IReadingSource {
public:
    explicit tFakeExtraSource(const std::vector<tExtraChip>* chips) : m_chips(chips) {}
    void Read(tReadingContext& context) override {
        context.rs.extraChips.insert(context.rs.extraChips.end(), m_chips->begin(), m_chips->end());
    }

private:
    const std::vector<tExtraChip>* m_chips;
};

}  // namespace cx::test
