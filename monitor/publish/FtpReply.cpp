#include "monitor/publish/FtpReply.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace cx {

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The reply code at the start of a line, or 0 when the line does not start
// with one (three digits, the first 1..5).
int LeadingCode(std::string_view line) {
    if (line.size() < 3 || !IsDigit(line[0]) || !IsDigit(line[1]) || !IsDigit(line[2])) return 0;
    if (line[0] < '1' || line[0] > '5') return 0;
    return (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
}

char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Reads a decimal number of at most five digits at `pos`; advances `pos`.
std::optional<unsigned> ReadNumber(std::string_view text, size_t& pos) {
    size_t end = pos;
    while (end < text.size() && end - pos < 6 && IsDigit(text[end])) ++end;
    if (end == pos || end - pos > 5) return std::nullopt;
    unsigned value = 0;
    std::from_chars(text.data() + pos, text.data() + end, value);
    pos = end;
    return value;
}

}  // namespace

std::string tFtpReply::Text() const {
    std::string text;
    for (const std::string& line : lines) {
        if (!text.empty()) text += ' ';
        for (char c : line) {
            const auto byte = static_cast<unsigned char>(c);
            text += (byte < 0x20 || byte == 0x7F) ? ' ' : c;
        }
    }
    return text;
}

void tFtpReplyReader::Feed(std::string_view bytes) {
    // Read lines are dropped from the front once they make up most of the
    // buffer, so a long session does not grow it.
    if (m_start > 0 && m_start * 2 >= m_buffer.size()) {
        m_buffer.erase(0, m_start);
        m_start = 0;
    }
    m_buffer.append(bytes);
}

void tFtpReplyReader::Discard() {
    m_buffer.clear();
    m_start = 0;
    m_partial = {};
    m_inReply = false;
}

std::optional<std::string> tFtpReplyReader::NextLine() {
    const size_t end = m_buffer.find('\n', m_start);
    const size_t length = (end == std::string::npos ? m_buffer.size() : end) - m_start;
    if (length > kFtpMaxReplyLine) throw tFtpError("The server sent an overlong reply line");
    if (end == std::string::npos) return std::nullopt;
    std::string line = m_buffer.substr(m_start, length);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    m_start = end + 1;
    return line;
}

std::optional<tFtpReply> tFtpReplyReader::Next() {
    while (std::optional<std::string> line = NextLine()) {
        const int code = LeadingCode(*line);
        if (!m_inReply) {
            if (code == 0 || (line->size() > 3 && (*line)[3] != ' ' && (*line)[3] != '-')) {
                throw tFtpError("The server sent a line that is not a reply");
            }
            tFtpReply reply;
            reply.code = code;
            const bool more = line->size() > 3 && (*line)[3] == '-';
            reply.lines.push_back(std::move(*line));
            if (!more) return reply;
            m_partial = std::move(reply);
            m_inReply = true;
            continue;
        }
        // Inside a multi-line reply any text may appear; the reply ends with
        // the line that starts with its own code and a blank (or the code alone).
        const bool last = code == m_partial.code && (line->size() == 3 || (*line)[3] == ' ');
        m_partial.lines.push_back(std::move(*line));
        if (m_partial.lines.size() > kFtpMaxReplyLines) {
            throw tFtpError("The server sent a reply of too many lines");
        }
        if (last) {
            m_inReply = false;
            tFtpReply reply = std::move(m_partial);
            m_partial = {};
            return reply;
        }
    }
    return std::nullopt;
}

tFtpDataAddress ParsePasvReply(std::string_view text) {
    // The six numbers stand after the code, mostly in parentheses, though some
    // servers leave those out: take the first run of six comma-separated numbers.
    const size_t from = std::min<size_t>(text.size(), 4);
    for (size_t start = from; start < text.size(); ++start) {
        if (!IsDigit(text[start]) || (start > from && IsDigit(text[start - 1]))) continue;
        size_t pos = start;
        unsigned parts[6];
        int count = 0;
        for (; count < 6; ++count) {
            const std::optional<unsigned> value = ReadNumber(text, pos);
            if (!value || *value > 255) break;
            parts[count] = *value;
            if (count < 5) {
                if (pos >= text.size() || text[pos] != ',') break;
                ++pos;
            }
        }
        if (count < 6) continue;
        tFtpDataAddress address;
        address.host = std::to_string(parts[0]) + "." + std::to_string(parts[1]) + "." +
                       std::to_string(parts[2]) + "." + std::to_string(parts[3]);
        address.port = static_cast<uint16_t>(parts[4] * 256 + parts[5]);
        if (address.port == 0) break;
        return address;
    }
    throw tFtpError("The server sent no usable passive address");
}

tFtpDataAddress ParseEpsvReply(std::string_view text) {
    const size_t open = text.find('(');
    // "(" d d d port d ")" with the same printable delimiter four times.
    if (open != std::string_view::npos && open + 5 < text.size()) {
        const char d = text[open + 1];
        if (d > 0x20 && d < 0x7F && !IsDigit(d) && text[open + 2] == d && text[open + 3] == d) {
            size_t pos = open + 4;
            const std::optional<unsigned> port = ReadNumber(text, pos);
            if (port && *port > 0 && *port <= 65535 && pos + 1 < text.size() && text[pos] == d &&
                text[pos + 1] == ')') {
                return tFtpDataAddress{"", static_cast<uint16_t>(*port)};
            }
        }
    }
    throw tFtpError("The server sent no usable extended passive address");
}

void CheckCommandText(std::string_view what, std::string_view text) {
    if (text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
        throw tFtpError("The " + std::string(what) + " holds a line break or NUL character");
    }
}

std::string MaskSecrets(std::string_view text, std::span<const std::string> secrets) {
    std::string masked;
    masked.reserve(text.size());
    size_t pos = 0;
    while (pos < text.size()) {
        // The longest secret that matches here wins, so a secret that holds
        // another is masked whole.
        size_t matched = 0;
        for (const std::string& secret : secrets) {
            if (secret.empty() || secret.size() <= matched || secret.size() > text.size() - pos) {
                continue;
            }
            bool equal = true;
            for (size_t i = 0; i < secret.size() && equal; ++i) {
                equal = LowerAscii(text[pos + i]) == LowerAscii(secret[i]);
            }
            if (equal) matched = secret.size();
        }
        if (matched > 0) {
            masked += "*****";
            pos += matched;
        } else {
            masked += text[pos++];
        }
    }
    return masked;
}

}  // namespace cx
