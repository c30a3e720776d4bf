/*
 * Builds the list of every temperature, fan and voltage sensor, with the slot each shows in, and
 * renders that list as an aligned text table or as JSON. LayOutSensors puts the extra chips after
 * the hwmon chips and has AssignHwmonSlots number the inputs. ReadSensorCatalogue walks that
 * layout and takes each value either from the matching tExtraChip or from the input's file.
 * ReadSensorCatalogue must get the same `extraChips` the layout was made from, because chip
 * `hwmonCount + k` is matched to `extraChips[k]` by position alone.
 */
#include "readings/SensorCatalogue.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

#include "readings/ReadingsReport.h"
#include "readings/SystemFiles.h"

namespace cx {

tSensorLayout LayOutSensors(std::vector<tHwmonChip> hwmonChips,
                            const std::vector<tExtraChip>& extraChips,
                            const tHwmonBindings& bindings, tHwmonSlotOwners* owners) {
    tSensorLayout layout;
    // The hwmon count is taken before the move empties `hwmonChips`; it is the boundary that
    // ReadSensorCatalogue later uses to tell extra chips from hwmon chips.
    layout.hwmonCount = hwmonChips.size();
    layout.chips = std::move(hwmonChips);
    layout.chips.reserve(layout.hwmonCount + extraChips.size());
    for (const tExtraChip& extra : extraChips) layout.chips.push_back(ChipOfExtra(extra));
    // `owners` may be null, in which case no slots are carried over from an earlier pass.
    layout.inputSlots = AssignHwmonSlots(layout.chips, bindings, owners);
    return layout;
}

std::string SlotName(tHwmonKind kind, int slot) {
    // A slot of -1 means the input has no slot, and it maps to the empty string.
    if (slot < 0) return {};
    // Every kind other than Temperature and Fan gets 'V'.
    const char letter = kind == tHwmonKind::Temperature ? 'T' : kind == tHwmonKind::Fan ? 'F' : 'V';
    // Slots are 0-based but names are 1-based: a fan in slot 2 becomes "F3".
    return letter + std::to_string(slot + 1);
}

std::vector<tCatalogueChip> ReadSensorCatalogue(const tSensorLayout& layout,
                                                const std::vector<tExtraChip>& extraChips) {
    std::vector<tCatalogueChip> catalogue;
    catalogue.reserve(layout.chips.size());
    std::string buffer;
    for (size_t c = 0; c < layout.chips.size(); ++c) {
        const tHwmonChip& chip = layout.chips[c];
        // This points at the matching extra chip only for chips past the hwmon ones and within
        // `extraChips`; for every other chip it stays null and the value is read from the input's
        // file.
        const tExtraChip* extra =
            c >= layout.hwmonCount && c - layout.hwmonCount < extraChips.size()
                ? &extraChips[c - layout.hwmonCount]
                : nullptr;
        tCatalogueChip& out = catalogue.emplace_back();
        out.source = chip.source;
        out.id = chip.id;
        out.name = chip.name;
        for (size_t i = 0; i < chip.inputs.size(); ++i) {
            const tHwmonInput& input = chip.inputs[i];
            tCatalogueSensor& sensor = out.sensors.emplace_back();
            sensor.kind = input.kind;
            sensor.sensor = HwmonSensorName(input);
            sensor.label = input.label;
            // Limits are stored in thousandths: a maxRaw of 80000 becomes 80.
            sensor.max = double(input.maxRaw) / 1000.0;
            sensor.crit = double(input.critRaw) / 1000.0;
            // `min` is not scaled, because it holds a fan's minimum in rpm.
            sensor.min = double(input.minRaw);
            sensor.verdicts = input.verdicts;
            // `layout.inputSlots` has the same shape as `chips[c].inputs`, so `[c][i]` names this
            // input's slot.
            sensor.slot = SlotName(input.kind, layout.inputSlots[c][i]);
            if (extra != nullptr) {
                // If the input's index has no entry in the extra chip, the sensor stays absent
                // with value 0, but it keeps its slot.
                if (size_t(input.index) >= extra->sensors.size()) continue;
                const tExtraSensor& given = extra->sensors[size_t(input.index)];
                // A NaN or infinite value counts as absent and is stored as 0.
                sensor.present = given.present && std::isfinite(given.value);
                sensor.value = sensor.present ? given.value : 0;
                sensor.failing = given.failing;
                continue;
            }
            int64_t raw = 0;
            // The same buffer is reused for every file read. If the read fails, the sensor stays
            // absent and `value` keeps its 0.
            sensor.present = ReadIntegerFile(input.path, raw, buffer);
            // Millidegrees and millivolts; fans in rpm.
            if (sensor.present)
                sensor.value = input.kind == tHwmonKind::Fan ? double(raw) : double(raw) / 1000.0;
        }
    }
    return catalogue;
}

std::vector<tCatalogueChip> SensorCatalogue(const std::string& root,
                                            const std::vector<tExtraChip>& extraChips,
                                            const tHwmonBindings& bindings) {
    // No owners are passed here, so the slots are laid out afresh rather than kept from a running
    // pass.
    return ReadSensorCatalogue(LayOutSensors(ScanHwmonChips(root), extraChips, bindings),
                               extraChips);
}

namespace {

std::string_view UnitOf(tHwmonKind kind) {
    // Any kind that is not Temperature or Fan reads as volts.
    return kind == tHwmonKind::Temperature ? "°C" : kind == tHwmonKind::Fan ? "rpm" : "V";
}

std::string_view KindName(tHwmonKind kind) {
    return kind == tHwmonKind::Temperature ? "temperature"
           : kind == tHwmonKind::Fan       ? "fan"
                                           : "voltage";
}

// The shortest text that reads back as the value, at most three decimals
// ("45.5", "1.352", "1200").
std::string Number(double value) {
    // The value is rounded to thousandths before the shortest round-trip formatting. For example,
    // 1.35249 becomes "1.352" and 1200.0 becomes "1200". If the formatting fails, "0" is returned.
    value = std::round(value * 1000.0) / 1000.0;
    char text[32];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value);
    return error == std::errc() ? std::string(text, end) : std::string("0");
}

// The characters of UTF-8 text (its bytes but the continuation bytes).
size_t Columns(std::string_view text) {
    return size_t(std::count_if(text.begin(), text.end(), [](char c) {
        // Only UTF-8 continuation bytes (10xxxxxx) are skipped, so "°C" is 3 bytes but 2 columns.
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

std::string PaddedTo(std::string text, size_t columns) {
    const size_t have = Columns(text);
    // Text already wider than `columns` is returned unchanged, not cut.
    if (have < columns) text.append(columns - have, ' ');
    return text;
}

// The limits of a sensor for the table: "max 80 °C, crit 255 °C (ignored:
// above 150 °C)".
std::string LimitsText(const tCatalogueSensor& sensor) {
    std::string text;
    const auto add = [&](std::string_view name, double value, tChipLimitVerdict verdict) {
        // A limit of zero or below means the chip gives none, and it is left out of the text.
        if (value <= 0) return;
        if (!text.empty()) text += ", ";
        text += std::string(name) + " " + Number(value) + " " + std::string(UnitOf(sensor.kind));
        const std::string_view why = ChipLimitWhy(verdict);
        if (!why.empty()) text += " (ignored: " + std::string(why) + ")";
    };
    add("max", sensor.max, sensor.verdicts.max);
    add("crit", sensor.crit, sensor.verdicts.crit);
    // `min` is passed as Plausible instead of taking a verdict from the chip.
    add("min", sensor.min, tChipLimitVerdict::Plausible);
    return text;
}

}  // namespace

std::string FormatSensorCatalogue(const std::vector<tCatalogueChip>& catalogue) {
    std::string out;
    for (const tCatalogueChip& chip : catalogue) {
        out += chip.name + " (" + chip.source + " " + chip.id + ")\n";
        // Labels aligned within the chip, counted in characters, not bytes.
        std::vector<std::string> names;
        size_t width = 0;
        for (const tCatalogueSensor& sensor : chip.sensors) {
            // When a sensor has no label of its own, its label equals its name and is shown once;
            // otherwise both appear, as "Tctl (temp1)".
            names.push_back(sensor.label == sensor.sensor
                                ? sensor.sensor
                                : sensor.label + " (" + sensor.sensor + ")");
            // The width is the widest name within this chip only, so each chip block is aligned on
            // its own.
            width = std::max(width, Columns(names.back()));
        }
        for (size_t i = 0; i < chip.sensors.size(); ++i) {
            const tCatalogueSensor& sensor = chip.sensors[i];
            std::string line = "  " + PaddedTo(names[i], width) + "  ";
            // The value column is padded to 10 characters so the limits line up, for example "45.5
            // °C" plus 3 spaces.
            line += PaddedTo(sensor.present
                                 ? Number(sensor.value) + " " + std::string(UnitOf(sensor.kind))
                                 : std::string("-"),
                             10);
            const std::string limits = LimitsText(sensor);
            if (!limits.empty()) line += "  " + limits;
            if (!sensor.slot.empty()) line += "  slot " + sensor.slot;
            if (sensor.failing) line += "  FAILING";
            while (line.back() == ' ') line.pop_back();
            out += line + "\n";
        }
    }
    return out;
}

std::string SensorCatalogueJson(const std::vector<tCatalogueChip>& catalogue) {
    std::string out = "[";
    // A missing value, or a limit of 0 or below, is written as JSON null, which matches the `> 0`
    // tests in the table text.
    const auto number = [](bool has, double value) { return has ? Number(value) : "null"; };
    const auto why = [](tChipLimitVerdict verdict) {
        const std::string_view text = ChipLimitWhy(verdict);
        return text.empty() ? std::string("null") : JsonString(text);
    };
    for (size_t c = 0; c < catalogue.size(); ++c) {
        const tCatalogueChip& chip = catalogue[c];
        // The first chip is preceded only by a newline and indent, and each later one by a comma
        // as well, so no comma is left trailing.
        out += c == 0 ? "\n    " : ",\n    ";
        out += "{\"source\": " + JsonString(chip.source) + ", \"id\": " + JsonString(chip.id) +
               ", \"name\": " + JsonString(chip.name) + ", \"sensors\": [";
        for (size_t i = 0; i < chip.sensors.size(); ++i) {
            const tCatalogueSensor& sensor = chip.sensors[i];
            out += i == 0 ? "\n      " : ",\n      ";
            out += "{\"sensor\": " + JsonString(sensor.sensor) +
                   ", \"label\": " + JsonString(sensor.label) +
                   ", \"kind\": " + JsonString(KindName(sensor.kind)) +
                   ", \"unit\": " + JsonString(UnitOf(sensor.kind)) +
                   ", \"value\": " + number(sensor.present, sensor.value) +
                   ", \"max\": " + number(sensor.max > 0, sensor.max) +
                   ", \"crit\": " + number(sensor.crit > 0, sensor.crit) +
                   ", \"min\": " + number(sensor.min > 0, sensor.min) +
                   ", \"maxIgnored\": " + why(sensor.verdicts.max) +
                   ", \"critIgnored\": " + why(sensor.verdicts.crit) + ", \"slot\": " +
                   (sensor.slot.empty() ? std::string("null") : JsonString(sensor.slot)) +
                   ", \"binding\": " + JsonString(SlotBinding(chip, sensor)) +
                   ", \"failing\": " + (sensor.failing ? "true" : "false") + "}";
        }
        // An empty sensor list closes on its own line as "[]}", and an empty catalogue below gives
        // just "[]".
        out += chip.sensors.empty() ? "]}" : "\n    ]}";
    }
    out += catalogue.empty() ? "]" : "\n  ]";
    return out;
}

std::string SlotBinding(const tCatalogueChip& chip, const tCatalogueSensor& sensor) {
    // The binding uses the chip's driver name, not its id, so two chips with the same name and
    // label produce the same binding.
    return chip.name + ":" + sensor.label;
}

std::vector<std::string> SlotBindingChoices(const std::vector<tCatalogueChip>& catalogue,
                                            tHwmonKind kind) {
    std::vector<std::string> choices;
    for (const tCatalogueChip& chip : catalogue) {
        for (const tCatalogueSensor& sensor : chip.sensors) {
            if (sensor.kind != kind) continue;
            std::string binding = SlotBinding(chip, sensor);
            // A linear search keeps the first-seen order of the catalogue and drops repeats.
            if (std::find(choices.begin(), choices.end(), binding) == choices.end())
                choices.push_back(std::move(binding));
        }
    }
    return choices;
}

}  // namespace cx
