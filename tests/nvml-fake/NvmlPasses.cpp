// Runs passes of the NVML source for the tests, in a process of its own so
// that the library is found by the dynamic loader's own search, with the
// test's LD_LIBRARY_PATH. Arguments: the root folder and the event log.
// Each line "pass <seconds>" on standard input moves the clock on by that
// many seconds and runs one pass; the chips it appended go to standard
// output, one line each for a chip, sensor and metric, then "end".
#include <cstdio>
#include <iostream>
#include <string>

#include "platform/Clock.h"
#include "readings/BoundedReads.h"
#include "readings/Nvml.h"
#include "readings/ReadingSet.h"
#include "settings/EventLog.h"
#include "settings/Settings.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: nvml_passes ROOT EVENT-LOG\n");
        return 2;
    }
    bool debug = true;
    cx::tFakeClock clock;
    const cx::tEventLog events(argv[2], debug, clock);
    cx::tReadingSet rs;
    cx::tSettings settings;
    cx::tReadingContext context{rs, settings, events, clock, argv[1]};
    cx::tNvmlSource source;
    std::string command;
    double seconds = 0;
    while (std::cin >> command >> seconds) {
        if (command != "pass") {
            std::fprintf(stderr, "nvml_passes: unknown command %s\n", command.c_str());
            return 2;
        }
        clock.Advance(seconds);
        rs.extraChips.clear();
        {
            const cx::tReadPass pass;
            source.Read(context);
        }
        for (const cx::tExtraChip& chip : rs.extraChips) {
            std::printf("chip %s %s %s\n", chip.id.c_str(), chip.name.c_str(), chip.source.c_str());
            for (const cx::tExtraSensor& s : chip.sensors) {
                std::printf("sensor %s %s %d %g %g %g\n", s.sensor.c_str(), s.label.c_str(),
                            s.present ? 1 : 0, s.value, s.max, s.crit);
            }
            for (const cx::tExtraMetric& m : chip.metrics) {
                std::string labels;
                for (const auto& [key, value] : m.labels) {
                    labels += (labels.empty() ? "" : ",") + key + "=" + value;
                }
                std::printf("metric %s {%s} %.17g\n", m.family.c_str(), labels.c_str(), m.value);
            }
        }
        std::printf("end\n");
        std::fflush(stdout);
    }
    return 0;
}
