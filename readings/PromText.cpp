/*
 * Parses and writes the Prometheus text format as the textfile convention uses it. ParsePromText
 * cuts the text into lines, each of which must end in a line feed, and hands them to tPromParser.
 * The parser reads each line with tPromCursor and groups samples into families in the order their
 * names first appear, keeping an index from name to place. HELP and TYPE lines set a family's text
 * and type, and histogram and summary suffixes route samples to their declared family. The first
 * fault stops parsing, empties the output and reports the line number and reason. PromSeriesText,
 * PromValueText and PromHelpText write the escaped forms back, and PromSeriesText also builds the
 * key that catches duplicate series.
 */
#include "readings/PromText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <unordered_map>
#include <unordered_set>

namespace cx {

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

bool IsNameStart(char c, bool colon) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || (colon && c == ':');
}

bool IsNameChar(char c, bool colon) {
    return IsNameStart(c, colon) || (c >= '0' && c <= '9');
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // Setting bit 0x20 folds 'A'..'Z' onto 'a'..'z'; the words compared here hold only
               // letters.
               return (x | 0x20) == (y | 0x20);
           });
}

// Whether the text is valid UTF-8 (no overlong forms, no surrogates).
bool IsUtf8(std::string_view text) {
    size_t n = 0;
    while (n < text.size()) {
        const auto c = static_cast<unsigned char>(text[n]);
        size_t length = 0;
        uint32_t code = 0;
        if (c < 0x80) {
            ++n;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            length = 2;
            code = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3;
            code = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4;
            code = c & 0x07;
        } else {
            // A stray continuation byte (10xxxxxx) or a byte of 0xF8 or above cannot start a
            // sequence.
            return false;
        }
        if (n + length > text.size()) return false;
        for (size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[n + k]);
            if ((next & 0xC0) != 0x80) return false;
            // Each continuation byte adds six low bits; for example, C3 A9 gives (0x03 << 6) |
            // 0x29 = 0xE9.
            code = (code << 6) | (next & 0x3F);
        }
        // The smallest code point each length may carry. C0 80 decodes to 0, which is below 0x80
        // and so an overlong form. F4 90 80 80 decodes to 0x110000, which is above the Unicode
        // range.
        static constexpr uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < kLeast[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            return false;
        }
        n += length;
    }
    return true;
}

// A cursor over one line; every reader returns false with `why` set.
class tPromCursor {
public:
    explicit tPromCursor(std::string_view line) : m_line(line) {}

    bool AtEnd() const { return m_pos >= m_line.size(); }
    // Returning '\0' at the end lets callers compare the next character without checking AtEnd
    // first.
    char Peek() const { return AtEnd() ? '\0' : m_line[m_pos]; }
    void Skip() { ++m_pos; }
    // The count tells callers whether blanks separated two parts, which the format requires in
    // some places.
    size_t SkipBlanks() {
        const size_t start = m_pos;
        while (!AtEnd() && IsBlank(m_line[m_pos])) ++m_pos;
        return m_pos - start;
    }
    // The position can pass the end after a Skip at the end of the line, so it is clamped.
    std::string_view Rest() const { return m_line.substr(std::min(m_pos, m_line.size())); }
    std::string_view Token() {
        const size_t start = m_pos;
        while (!AtEnd() && !IsBlank(m_line[m_pos])) ++m_pos;
        return m_line.substr(start, m_pos - start);
    }
    // A metric name (colons allowed) or a label name (none).
    bool Name(bool colon, std::string_view& name) {
        const size_t start = m_pos;
        // An empty or badly started name leaves `why` untouched; each caller sets its own reason.
        if (AtEnd() || !IsNameStart(m_line[m_pos], colon)) return false;
        while (!AtEnd() && IsNameChar(m_line[m_pos], colon)) ++m_pos;
        name = m_line.substr(start, m_pos - start);
        return true;
    }
    // A double-quoted label value with \\, \" and \n unescaped.
    bool QuotedValue(std::string& value, std::string& why) {
        if (Peek() != '"') {
            why = "a label value must be in double quotes";
            return false;
        }
        Skip();
        value.clear();
        while (!AtEnd()) {
            const char c = m_line[m_pos++];
            if (c == '"') {
                // The check runs on the unescaped value, so escapes cannot hide invalid bytes.
                if (IsUtf8(value)) return true;
                why = "a label value that is not UTF-8";
                return false;
            }
            if (c != '\\') {
                value += c;
                continue;
            }
            // A backslash at the end of the line peeks '\0' and is reported as an unknown escape.
            const char e = Peek();
            Skip();
            if (e == '\\' || e == '"') {
                value += e;
            } else if (e == 'n') {
                value += '\n';
            } else {
                why = "an unknown escape in a label value";
                return false;
            }
        }
        why = "a label value without its closing quote";
        return false;
    }

private:
    std::string_view m_line;
    size_t m_pos = 0;
};

// HELP text with \\ and \n unescaped; any other escape is a fault.
bool UnescapeHelp(std::string_view text, std::string& out) {
    out.clear();
    for (size_t n = 0; n < text.size(); ++n) {
        if (text[n] != '\\') {
            out += text[n];
            continue;
        }
        // A backslash as the last character has nothing to escape and is a fault.
        if (++n == text.size()) return false;
        if (text[n] == '\\') {
            out += '\\';
        } else if (text[n] == 'n') {
            out += '\n';
        } else {
            return false;
        }
    }
    return IsUtf8(out);
}

// A sample value as the format writes it: a decimal number, or NaN, Inf,
// +Inf, -Inf in any case. A number beyond a double's range is a fault.
bool ParseValue(std::string_view text, double& value) {
    std::string_view body = text;
    bool negative = false;
    if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
        negative = body[0] == '-';
        body.remove_prefix(1);
    }
    // With or without a sign and in any case, "inf" and "infinity" both give infinity.
    if (EqualsNoCase(body, "inf") || EqualsNoCase(body, "infinity")) {
        value = negative ? -std::numeric_limits<double>::infinity()
                         : std::numeric_limits<double>::infinity();
        return true;
    }
    if (EqualsNoCase(body, "nan")) {
        // NaN takes no sign, so "-NaN" or "+nan" is rejected.
        if (body.size() != text.size()) return false;
        value = std::numeric_limits<double>::quiet_NaN();
        return true;
    }
    // from_chars would accept a leading '-', so a second sign such as "--1" or "+-1" is rejected
    // here.
    if (body.empty() || body[0] == '+' || body[0] == '-') return false;
    double parsed = 0;
    const auto [end, code] = std::from_chars(body.data(), body.data() + body.size(), parsed);
    // The whole token must be consumed, and an out-of-range number such as "1e400" makes
    // from_chars fail.
    if (code != std::errc() || end != body.data() + body.size()) return false;
    value = negative ? -parsed : parsed;
    return true;
}

bool IsKnownType(std::string_view type) {
    return type == "counter" || type == "gauge" || type == "histogram" || type == "summary" ||
           type == "untyped";
}

class tPromParser {
public:
    explicit tPromParser(tPromText& out) : m_out(out) {}

    // One line without its line feed; false with `why` set.
    bool Line(std::string_view line, std::string& why) {
        tPromCursor r(line);
        r.SkipBlanks();
        // Empty and blank-only lines are accepted.
        if (r.AtEnd()) return true;
        if (r.Peek() == '#') {
            r.Skip();
            r.SkipBlanks();
            const std::string_view keyword = r.Token();
            // Any other line starting with '#' is a comment; "#HELP" without a blank still counts
            // as HELP, because the blanks after '#' are optional.
            if (keyword != "HELP" && keyword != "TYPE") return true;  // a comment
            return keyword == "HELP" ? Help(r, why) : Type(r, why);
        }
        return Sample(r, why);
    }

private:
    bool MetaName(tPromCursor& r, std::string_view& name, std::string& why) {
        // At least one blank must separate the keyword from the metric name.
        if (r.SkipBlanks() == 0 || !r.Name(true, name)) {
            why = "a HELP or TYPE line without a metric name";
            return false;
        }
        // The name must end at a blank or at the end of the line; for example, "foo-bar" stops at
        // '-' and is rejected.
        if (!r.AtEnd() && !IsBlank(r.Peek())) {
            why = "a metric name with a character it may not hold";
            return false;
        }
        return true;
    }

    bool Help(tPromCursor& r, std::string& why) {
        std::string_view name;
        if (!MetaName(r, name, why)) return false;
        r.SkipBlanks();
        tPromFamily& family = Family(name);
        if (family.hasHelp) {
            why = "a second HELP line for " + std::string(name);
            return false;
        }
        // The rest of the line, trailing blanks included, becomes the text after unescaping.
        if (!UnescapeHelp(r.Rest(), family.help)) {
            why = "HELP text with an unknown escape or not UTF-8";
            return false;
        }
        family.hasHelp = true;
        return true;
    }

    bool Type(tPromCursor& r, std::string& why) {
        std::string_view name;
        if (!MetaName(r, name, why)) return false;
        r.SkipBlanks();
        const std::string_view type = r.Token();
        r.SkipBlanks();
        if (!IsKnownType(type) || !r.AtEnd()) {
            why = "an unknown type in the TYPE line for " + std::string(name);
            return false;
        }
        tPromFamily& family = Family(name);
        // Types are tracked apart from the family, because a family has a type field whether or
        // not a TYPE line set it.
        if (m_typed.contains(family.name)) {
            why = "a second TYPE line for " + std::string(name);
            return false;
        }
        // A TYPE line must come before any sample of its family. Otherwise samples already routed
        // by the old type, such as histogram suffixes, would not match the new one.
        if (!family.samples.empty()) {
            why = "a TYPE line for " + std::string(name) + " after its samples";
            return false;
        }
        m_typed.insert(family.name);
        family.type = std::string(type);
        return true;
    }

    bool Labels(tPromCursor& r, tPromLabels& labels, std::string& why) {
        // Called with the cursor on '{'.
        r.Skip();  // '{'
        for (;;) {
            r.SkipBlanks();
            // This accepts both "{}" and a trailing comma as in {a="1",}.
            if (r.Peek() == '}') {
                r.Skip();
                return true;
            }
            std::string_view name;
            if (!r.Name(false, name)) {
                why = "a label without a valid name";
                return false;
            }
            if (name == "__name__") {
                why = "the reserved label __name__";
                return false;
            }
            r.SkipBlanks();
            if (r.Peek() != '=') {
                why = "a label without '='";
                return false;
            }
            r.Skip();
            r.SkipBlanks();
            std::string value;
            if (!r.QuotedValue(value, why)) return false;
            // A duplicate label makes the sample fail; for example, {a="1",a="2"} is rejected.
            for (const auto& label : labels) {
                if (label.first == name) {
                    why = "the label " + std::string(name) + " twice in one sample";
                    return false;
                }
            }
            labels.emplace_back(std::string(name), std::move(value));
            r.SkipBlanks();
            if (r.Peek() == ',') {
                r.Skip();
            } else if (r.Peek() != '}') {
                why = "labels not separated by ',' or closed by '}'";
                return false;
            }
        }
    }

    // The family a sample belongs to: x_bucket, x_sum and x_count go to a
    // histogram x declared before them, x_sum and x_count to a summary x.
    tPromFamily* FamilyOf(std::string_view name) {
        // For example, "req_bucket" goes to family "req" only when "req" is already known as a
        // histogram. Otherwise it becomes a family of its own. A summary takes "_sum" and "_count"
        // but not "_bucket".
        for (const std::string_view suffix : {"_bucket", "_sum", "_count"}) {
            if (!name.ends_with(suffix)) continue;
            const std::string_view base = name.substr(0, name.size() - suffix.size());
            const auto found = m_index.find(std::string(base));
            if (found == m_index.end()) continue;
            tPromFamily& family = m_out.families[found->second];
            if (family.type == "histogram" || (family.type == "summary" && suffix != "_bucket")) {
                return &family;
            }
        }
        return &Family(name);
    }

    bool Sample(tPromCursor& r, std::string& why) {
        tPromSample sample;
        std::string_view name;
        if (!r.Name(true, name)) {
            why = "a sample without a valid metric name";
            return false;
        }
        sample.name = std::string(name);
        size_t blanks = r.SkipBlanks();
        if (r.Peek() == '{') {
            if (!Labels(r, sample.labels, why)) return false;
            // The +1 counts the closing brace as a separator, so x{a="1"}5 is accepted with no
            // blank before the value.
            blanks = r.SkipBlanks() + 1;  // the closing brace ends the labels
        }
        // A name followed directly by a character it may not hold, such as "x-5", has no blanks
        // and falls here.
        if (blanks == 0 || r.AtEnd()) {
            why = "a sample without a value";
            return false;
        }
        const std::string_view valueText = r.Token();
        if (!ParseValue(valueText, sample.value)) {
            // The echoed text is cut to 40 characters to keep the message short.
            why = "a value that is no number: " + std::string(valueText.substr(0, 40));
            return false;
        }
        r.SkipBlanks();
        if (!r.AtEnd()) {
            // The trailing text is checked only to choose the message: a lone integer is named as
            // a time stamp. Either way the line is rejected.
            const std::string_view rest = r.Token();
            r.SkipBlanks();
            int64_t stamp = 0;
            const auto [end, code] = std::from_chars(rest.data(), rest.data() + rest.size(), stamp);
            why = code == std::errc() && end == rest.data() + rest.size() && r.AtEnd()
                      ? "a sample with a time stamp, which the textfile convention does not take"
                      : "text after the value";
            return false;
        }
        // Sorting makes the series key independent of label order, so a{y="1",x="2"} and
        // a{x="2",y="1"} count as the same series.
        std::sort(sample.labels.begin(), sample.labels.end());
        tPromFamily& family = *FamilyOf(sample.name);
        const bool base = sample.name == family.name;
        auto hasLabel = [&](std::string_view label) {
            return std::any_of(sample.labels.begin(), sample.labels.end(),
                               [&](const auto& l) { return l.first == label; });
        };
        // A histogram takes only _bucket with an le label, _sum and _count, so a sample under the
        // bare family name is rejected.
        if (family.type == "histogram" &&
            (base || (sample.name.ends_with("_bucket") && !hasLabel("le")))) {
            why = "a histogram sample that is no bucket with le, sum or count";
            return false;
        }
        // Under a summary, a sample with the bare family name needs a quantile label, while _sum
        // and _count need none.
        if (family.type == "summary" && base && !hasLabel("quantile")) {
            why = "a summary sample without a quantile label";
            return false;
        }
        std::string key = PromSeriesText(sample.name, sample.labels);
        if (!m_series.insert(std::move(key)).second) {
            // The key was moved into the set, so the text is built again for the message.
            why = "the series " + PromSeriesText(sample.name, sample.labels) + " twice";
            return false;
        }
        family.samples.push_back(std::move(sample));
        return true;
    }

    tPromFamily& Family(std::string_view name) {
        // A new name is mapped to the current size, which is exactly where emplace_back puts it.
        // The index holds positions, not references, because the vector may move when it grows.
        const auto [found, added] = m_index.try_emplace(std::string(name), m_out.families.size());
        if (added) {
            m_out.families.emplace_back();
            m_out.families.back().name = std::string(name);
        }
        return m_out.families[found->second];
    }

    tPromText& m_out;
    std::unordered_map<std::string, size_t> m_index;  // family name to its place
    std::unordered_set<std::string> m_typed;          // families with a TYPE line
    // Keys are PromSeriesText strings with labels already sorted.
    std::unordered_set<std::string> m_series;         // every series seen
};

// Backslash and line feed escaped, and the double quote where `quote` (a
// label value; HELP text keeps it as it is).
void AppendEscaped(std::string& out, std::string_view text, bool quote) {
    for (const char c : text) {
        if (c == '\\' || (quote && c == '"')) {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else {
            out += c;
        }
    }
}

}  // namespace

bool ParsePromText(std::string_view text, tPromText& out, tPromError& error) {
    // The output is reset first so that families from an earlier call never mix in; empty text
    // succeeds with no families.
    out = {};
    tPromParser parser(out);
    size_t lineNumber = 0;
    size_t start = 0;
    while (start < text.size()) {
        ++lineNumber;
        const size_t end = text.find('\n', start);
        // Text that does not end in a line feed is treated as possibly cut off, and the whole
        // parse fails.
        if (end == std::string_view::npos) {
            out = {};
            error = {lineNumber, "the last line has no line feed (a file cut off?)"};
            return false;
        }
        std::string why;
        if (!parser.Line(text.substr(start, end - start), why)) {
            out = {};
            error = {lineNumber, std::move(why)};
            return false;
        }
        start = end + 1;
    }
    return true;
}

std::string PromSeriesText(std::string_view name, const tPromLabels& labels) {
    std::string out(name);
    // With no labels, only the name is written, with no braces; for example, "up" with job a"b
    // gives up{job="a\"b"}.
    if (labels.empty()) return out;
    char separator = '{';
    for (const auto& [label, value] : labels) {
        out += separator;
        out += label;
        out += "=\"";
        AppendEscaped(out, value, true);
        out += '"';
        separator = ',';
    }
    out += '}';
    return out;
}

std::string PromValueText(double value) {
    if (std::isnan(value)) return "NaN";
    // Infinities are written with an explicit sign, matching the spellings ParseValue accepts.
    if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
    char text[32];
    // to_chars without a format writes the shortest text that reads back as the same double, which
    // fits in 32 characters.
    const auto [end, code] = std::to_chars(text, text + sizeof text, value);
    return code == std::errc() ? std::string(text, end) : "NaN";
}

std::string PromHelpText(std::string_view help) {
    std::string out;
    // Help text keeps double quotes as they are and escapes only backslash and line feed, matching
    // what UnescapeHelp undoes.
    AppendEscaped(out, help, false);
    return out;
}

}  // namespace cx
