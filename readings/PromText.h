#pragma once
// Prometheus's text exposition format, as the textfile convention's scripts
// write it: "# HELP" and "# TYPE" lines, other comments, and samples
// "name{label="value",...} value" with one sample per line. A text is taken
// whole or not at all: the first fault rejects it with its line number.
// Client-side time stamps are such a fault, as the textfile convention does
// not take them, and so is a last line without its line feed, the mark of a
// file cut off while it was written.
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cx {

using tPromLabels = std::vector<std::pair<std::string, std::string>>;

struct tPromSample {
    std::string name;    // the sample's own name ("x_bucket" in the histogram "x")
    tPromLabels labels;  // sorted by label name, values unescaped
    double value = 0;
};

struct tPromFamily {
    std::string name;
    std::string help;  // unescaped; empty when the text gave no HELP line
    bool hasHelp = false;
    // "counter", "gauge", "histogram", "summary" or "untyped" (no TYPE line).
    std::string type = "untyped";
    std::vector<tPromSample> samples;
};

struct tPromText {
    std::vector<tPromFamily> families;  // in the order of their first line
};

struct tPromError {
    size_t line = 0;  // 1-based
    std::string what;
};

// Parses a whole text; false with the first fault in `error`, and `out` then
// holds nothing.
bool ParsePromText(std::string_view text, tPromText& out, tPromError& error);

// A series as the text format writes it, its labels in name order and their
// values escaped: ipmi_temperature_celsius{sensor="CPU1"}.
std::string PromSeriesText(std::string_view name, const tPromLabels& labels);

// A value as the text format writes it: NaN, +Inf, -Inf, or the shortest
// digits that read back as the value.
std::string PromValueText(double value);

// HELP text with backslash and line feed escaped.
std::string PromHelpText(std::string_view help);

}  // namespace cx
