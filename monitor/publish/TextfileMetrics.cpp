/*
 * Builds the textfile folder's part of /metrics in two stages: the folder's own per-file gauges go
 * through tMetricsText, then each merged family is copied in the text format, with its HELP and
 * TYPE lines before its samples.
 */
#include "monitor/publish/TextfileMetrics.h"

#include "monitor/publish/MetricsText.h"
#include "readings/PromText.h"

namespace cx {

std::string FormatTextfileMetrics(const tTextfileSnapshot* snapshot) {
    // A null snapshot gives an empty string, with not even the per-file gauges.
    if (snapshot == nullptr) return {};
    // The folder's own series, as node_exporter gives them under node_.
    tMetricsText own;
    for (const tTextfileFile& file : snapshot->files) {
        // A failed file gets only its error gauge, at 1; a file that was read gets both its
        // modification time and an error gauge of 0.
        if (!file.failed) {
            own.Add("calorix_textfile_mtime_seconds", "gauge",
                    "Modification time of each textfile read, Unix seconds.", file.mtime,
                    {{"file", file.name}});
        }
        own.Add("calorix_textfile_scrape_error", "gauge",
                "1 while a textfile cannot be read or parsed (none of its series are given), "
                "else 0.",
                file.failed ? 1 : 0, {{"file", file.name}});
    }
    std::string out = own.Text();
    for (const tTextfileFamily& family : snapshot->families) {
        // A family with no samples left gets no HELP or TYPE lines either.
        if (family.samples.empty()) continue;
        out += "# HELP " + family.name + ' ' + PromHelpText(family.help) + '\n';
        out += "# TYPE " + family.name + ' ' + family.type + '\n';
        for (const tPromSample& sample : family.samples) {
            out += PromSeriesText(sample.name, sample.labels);
            out += ' ';
            out += PromValueText(sample.value);
            out += '\n';
        }
    }
    return out;
}

}  // namespace cx
