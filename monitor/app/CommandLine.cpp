#include "monitor/app/CommandLine.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <string_view>

namespace cx {

namespace {

// The argument lower-cased with its switch character taken off; empty for an
// argument that is no switch.
std::string SwitchName(const std::string& argument) {
    if (argument.size() < 2 || (argument[0] != '-' && argument[0] != '/')) return {};
    // The double-dash form a Linux user types ("--headless") names the same switch.
    std::string name = argument.substr(argument.starts_with("--") ? 2 : 1);
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    return name;
}

// A whole number of seconds; text that is not one, and a negative count, read
// as 0 (a "-1" must not become 65535 seconds of sleep). A number beyond the
// counter's range keeps its low 16 bits as the counter would.
uint16_t WaitSeconds(const std::string& text) {
    int64_t value = 0;
    const char* begin = text.data();
    const char* end = begin + text.size();
    if (begin != end && *begin == '+') ++begin;
    const auto [stop, code] = std::from_chars(begin, end, value);
    if (code != std::errc() || stop != end || value < 0) return 0;
    return static_cast<uint16_t>(value);
}

}  // namespace

tCommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
    tCommandLine line;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string name = SwitchName(arguments[i]);
        if (name == "close") {
            line.oneShot = tOneShot::Close;
        } else if (name == "suspend") {
            line.oneShot = tOneShot::Suspend;
        } else if (name == "poweroff") {
            line.oneShot = tOneShot::PowerOff;
        } else if (name == "debug") {
            line.debug = true;
        } else if (name == "zerovalue") {
            line.zeroValue = true;
        } else if (name == "dontforcepo") {
            line.dontForcePO = true;
        } else if (name == "expert") {
            line.expert = true;
        } else if (name == "wait") {
            line.waitSeconds = i + 1 < arguments.size() ? WaitSeconds(arguments[i + 1]) : 0;
        } else if (name == "exit") {
            line.exitOnly = true;
        } else if (name == "checkforupdate") {
            line.checkForUpdate = true;
        } else if (name == "headless") {
            line.headless = true;
        }
        if (line.oneShot != tOneShot::None) break;
    }
    line.service = std::any_of(arguments.begin(), arguments.end(), [](const std::string& argument) {
        return SwitchName(argument) == "service";
    });
    return line;
}

std::vector<std::string> WithoutWait(const std::vector<std::string>& arguments) {
    std::vector<std::string> kept;
    for (const std::string& argument : arguments) {
        if (SwitchName(argument) != "wait") kept.push_back(argument);
    }
    return kept;
}

}  // namespace cx
