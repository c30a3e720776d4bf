/*
 * Turns the options editor's arguments into a tOptionsStart: the first page, the debug and expert
 * flags and whether their pages are offered. The page number goes through ParseTypedInteger and
 * must match its own text exactly.
 */
#include "options/OptionsCommandLine.h"

#include "options/OptionValues.h"

namespace cx {

std::optional<tOptionsStart> ParseOptionsArguments(const std::vector<std::string>& arguments,
                                                   bool loadedDebug) {
    if (arguments.empty()) return std::nullopt;
    tOptionsStart start;
    start.debug = loadedDebug;
    if (arguments.size() >= 3) {
        start.debug = arguments[1] == "D";
        start.expert = arguments[2] == "E";
        start.showDebug = start.debug;
        start.showExpert = start.expert;
    }
    // Only the exact texts "1" ... "13" name a page.
    const std::optional<int32_t> number = ParseTypedInteger(arguments[0]);
    // "+7" or "07" parse as 7 but differ from "7", so the page stays Misc.
    if (number && *number >= 1 && *number <= 13 && std::to_string(*number) == arguments[0]) {
        start.page = static_cast<tOptionsPage>(*number);
    }
    // Page 12 or 13 with its flag off falls back to Misc, even when fewer than three arguments
    // leave that page offered.
    if (start.page == tOptionsPage::Debug && !start.debug) start.page = tOptionsPage::Misc;
    if (start.page == tOptionsPage::Expert && !start.expert) start.page = tOptionsPage::Misc;
    return start;
}

}  // namespace cx
