#pragma once
// A Prometheus text-format page built family by family: samples are added in
// any order and come out grouped under their family's HELP and TYPE lines, as
// the format demands.
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cx {

struct tMetricLabel {
    std::string_view name;
    std::string_view value;
};

class tMetricsText {
public:
    // Adds one sample to the family `name` (the whole metric name); a value
    // that is not finite is left out. `type` is "gauge" or "counter".
    void Add(std::string_view name, const char* type, const char* help, double value,
             std::initializer_list<tMetricLabel> labels = {});
    // The same with labels made at run time (the series of other sources).
    void Add(std::string_view name, const char* type, const char* help, double value,
             std::span<const tMetricLabel> labels);
    // The same for a whole count, written exactly however large.
    void AddCount(std::string_view name, const char* type, const char* help, uint64_t value,
                  std::initializer_list<tMetricLabel> labels = {});

    std::string Text() const;

private:
    struct tFamily {
        std::string name;
        const char* type;
        const char* help;
        std::string samples;
    };
    std::string& SampleLine(std::string_view name, const char* type, const char* help,
                            std::span<const tMetricLabel> labels);

    // In the order of their first sample.
    std::vector<tFamily> m_families;
    size_t m_last = 0;
};

// A label value: valid UTF-8 with backslash, double quote and line feed escaped.
std::string MetricLabelValue(std::string_view text);

// Whole numbers as digits (byte counts and hertz read better so), others as
// the shortest text that reads back as the value.
std::string MetricNumber(double value);

}  // namespace cx
