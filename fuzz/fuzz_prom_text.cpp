// The text exposition format of the textfile folder's *.prom files. A text
// that parses is written out again as /metrics gives it, and that must parse
// to the same series.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "readings/PromText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    cx::tPromText parsed;
    cx::tPromError error;
    if (!cx::ParsePromText(std::string_view(reinterpret_cast<const char*>(data), size), parsed,
                           error)) {
        if (error.line == 0 || error.what.empty()) std::abort();
        return 0;
    }
    std::string again;
    size_t series = 0;
    for (const cx::tPromFamily& family : parsed.families) {
        if (family.hasHelp)
            again += "# HELP " + family.name + ' ' + cx::PromHelpText(family.help) + '\n';
        again += "# TYPE " + family.name + ' ' + family.type + '\n';
        for (const cx::tPromSample& sample : family.samples) {
            again += cx::PromSeriesText(sample.name, sample.labels) + ' ' +
                     cx::PromValueText(sample.value) + '\n';
            ++series;
        }
    }
    cx::tPromText reparsed;
    if (!cx::ParsePromText(again, reparsed, error)) std::abort();
    size_t seriesAgain = 0;
    for (const cx::tPromFamily& family : reparsed.families) seriesAgain += family.samples.size();
    if (seriesAgain != series) std::abort();
    return 0;
}
