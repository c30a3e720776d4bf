#include "monitor/render/NameFit.h"

#include <vector>

namespace cx {

namespace {

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";

// Where each UTF-8 character of `text` starts, and its end.
std::vector<size_t> CharacterStarts(std::string_view text) {
    std::vector<size_t> starts;
    for (size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
    }
    starts.push_back(text.size());
    return starts;
}

}  // namespace

std::string FitNameKeepingItsEnd(tCanvas& canvas, std::string_view name, int width) {
    if (canvas.TextWidth(name) <= width) return std::string(name);
    const std::vector<size_t> starts = CharacterStarts(name);
    const size_t lastSpace = name.find_last_of(' ');
    const std::string_view lastWord =
        lastSpace == std::string_view::npos ? name : name.substr(lastSpace + 1);
    const std::string end = std::string(kEllipsis) + std::string(lastWord);
    if (!lastWord.empty() && canvas.TextWidth(end) <= width) {
        // As many characters of the start as fit before the ellipsis.
        std::string best = end;
        for (size_t n = 1; n + 1 < starts.size() && starts[n] <= lastSpace; ++n) {
            std::string candidate = std::string(name.substr(0, starts[n])) + end;
            if (canvas.TextWidth(candidate) > width) break;
            best = std::move(candidate);
        }
        return best;
    }
    // The longest end of the name that fits behind the ellipsis.
    std::string best(kEllipsis);
    for (size_t n = starts.size() - 1; n-- > 0;) {
        std::string candidate = std::string(kEllipsis) + std::string(name.substr(starts[n]));
        if (canvas.TextWidth(candidate) > width) break;
        best = std::move(candidate);
    }
    return best;
}

}  // namespace cx
