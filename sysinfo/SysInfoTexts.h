#pragma once
// The texts of the viewer's panels, worked out from the reading set without a
// window: sizes, the clock, the loads, memory shares, network rates and disk
// space. The window only puts them on screen.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/Locale.h"
#include "readings/ReadingSet.h"
#include "settings/Messages.h"
#include "settings/Settings.h"
#include "settings/ValueFormats.h"

namespace cx {

// The viewer shows the first four of the eight disk slots.
inline constexpr size_t kViewerDiskSlots = 4;

// A size in KB split into its units, largest first: each step takes the value
// mod 1024 with its unit text (messages KB, MB, GB, TB), a blank before and
// after: 3670016 gives "3 GB 512 MB 0 KB " (with the trailing blank). The TB
// step takes all that is left, so 1024 TB and more are not shown as 0 TB. A
// negative value counts as 0.
std::string SizeText(int64_t kilobytes, const tMessages& messages);

// The clock slot (kHz) as MHz with three decimals and " MHz"; "??? MHz" when
// no clock source answered in the pass (the slot holds the marker, or 0, which
// the clock reader writes when it found no clock).
std::string ClockText(int32_t clockKHz, char decimalSeparator);

// The loads of the first processors, at most four, each "0.0" and " %",
// joined by " / ". Nothing when the processor count is unknown (0).
std::optional<std::string> LoadText(const tSample& sample, int processorCount,
                                    char decimalSeparator);

// The label of a disk slot: its identity after the drive and its blank, at
// most 68 characters.
std::string DiskLabelText(const std::string& identity);

// What one refresh changes. A panel without a value keeps its text.
struct tSysInfoPanels {
    std::string freq;
    std::optional<std::string> load;
    std::array<std::optional<std::string>, kNetSlots> net;
    std::array<std::optional<std::string>, kViewerDiskSlots> disk;
    std::optional<std::string> memPageTotal, memPage, memTotal, mem, memCache;
};

// The texts of one refresh from the reading set after its pass and the main
// record of the previous refresh. Network rates are the counters' growth over
// the seconds between the two records' time stamps; a slot whose counter went
// down (its adapter was reset) or holds the marker shows SensNotConn.
tSysInfoPanels RefreshTexts(const tSample& previous, const tReadingSet& rs,
                            const tValueFormatContext& context);

}  // namespace cx
