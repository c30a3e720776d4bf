/*
 * Builds a Prometheus text page: Add and AddCount go through SampleLine, which finds or creates
 * the family by name and writes the metric name and escaped labels into that family's buffer, and
 * the caller appends the value. Text then writes each family's HELP and TYPE lines followed by its
 * samples, in the order families first appeared. A family keeps the type and help of its first
 * sample; later ones are ignored, and both are kept as pointers that must outlive the object.
 */
#include "monitor/publish/MetricsText.h"

#include <charconv>
#include <cmath>

#include "platform/TextEncoding.h"

namespace cx {

std::string MetricLabelValue(std::string_view text) {
    // The text is made UTF-8 first and then escaped, so a"b becomes a\"b.
    const std::string utf8 = ToUtf8(text);
    std::string out;
    out.reserve(utf8.size());
    for (const char c : utf8) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '"') {
            out += "\\\"";
        } else if (c == '\n') {
            out += "\\n";
        } else {
            out += c;
        }
    }
    return out;
}

std::string MetricNumber(double value) {
    // Within ±2^53 every whole double converts to int64_t exactly, so 3.6e9 prints as 3600000000
    // rather than in exponent form.
    if (value == std::trunc(value) && std::fabs(value) < 9007199254740992.0) {
        return std::to_string(static_cast<int64_t>(value));
    }
    char text[32];
    const auto [end, code] = std::to_chars(text, text + sizeof text, value);
    // A failed conversion writes the text NaN.
    if (code != std::errc()) return "NaN";
    return std::string(text, end);
}

std::string& tMetricsText::SampleLine(std::string_view name, const char* type, const char* help,
                                      std::span<const tMetricLabel> labels) {
    // Samples of one family mostly come in a row, so the last one is tried first.
    if (m_last >= m_families.size() || m_families[m_last].name != name) {
        m_last = m_families.size();
        for (size_t n = 0; n < m_families.size(); ++n) {
            if (m_families[n].name == name) {
                m_last = n;
                break;
            }
        }
        // A new family takes this call's type and help.
        if (m_last == m_families.size()) m_families.push_back({std::string(name), type, help, {}});
    }
    std::string& out = m_families[m_last].samples;
    out += name;
    if (labels.size() != 0) {
        char separator = '{';
        for (const tMetricLabel& label : labels) {
            out += separator;
            out += label.name;
            out += "=\"";
            out += MetricLabelValue(label.value);
            out += '"';
            separator = ',';
        }
        out += '}';
    }
    // The caller appends the value and the line feed after this space.
    out += ' ';
    return out;
}

void tMetricsText::Add(std::string_view name, const char* type, const char* help, double value,
                       std::initializer_list<tMetricLabel> labels) {
    Add(name, type, help, value, std::span<const tMetricLabel>(labels.begin(), labels.size()));
}

void tMetricsText::Add(std::string_view name, const char* type, const char* help, double value,
                       std::span<const tMetricLabel> labels) {
    // The check comes before SampleLine, so a value that is not finite does not even create its
    // family.
    if (!std::isfinite(value)) return;
    std::string& out = SampleLine(name, type, help, labels);
    out += MetricNumber(value);
    out += '\n';
}

void tMetricsText::AddCount(std::string_view name, const char* type, const char* help,
                            uint64_t value, std::initializer_list<tMetricLabel> labels) {
    std::string& out =
        SampleLine(name, type, help, std::span<const tMetricLabel>(labels.begin(), labels.size()));
    // A uint64_t is written with all its digits, even beyond 2^53, where a double would round.
    out += std::to_string(value);
    out += '\n';
}

std::string tMetricsText::Text() const {
    std::string out;
    for (const tFamily& f : m_families) {
        out += "# HELP ";
        out += f.name;
        out += ' ';
        // Other sources' help texts may carry what the format escapes.
        for (const char* c = f.help; *c != '\0'; ++c) {
            if (*c == '\\')
                out += "\\\\";
            else if (*c == '\n')
                out += "\\n";
            else
                out += *c;
        }
        out += "\n# TYPE ";
        out += f.name;
        out += ' ';
        out += f.type;
        out += '\n';
        out += f.samples;
    }
    return out;
}

}  // namespace cx
