#pragma once
// The peaks of the coarse logs in the temperature section. Where the rows of
// the drawn log carry the lowest and highest reading of their steps, the
// legend's minimum and maximum take them in, and a light band in the slot's
// colour runs from each step's lowest to its highest reading behind the
// slot's line. A log without peaks draws exactly as it would without them.
#include <array>

#include "monitor/render/ChartPass.h"

namespace cx {

// Widens the minimum and maximum of every slot shown (visT not 0) by the
// peaks of the rows within the span (none after its end), walked as the
// statistics walk them.
void WidenByStepPeaks(const tChartPass& pass, std::array<tSeriesStats, kTempSlots>& stats);

// The colour of a slot's band: one part of its line colour to three of the
// plot background, so the band stays light and the line stands out on it.
tColour PeakBandColour(tColour line, tColour background);

// Draws the band of `slot` over a plot on `scale`: in every column where
// rows of the span fall, from the highest to the lowest reading of their
// steps (held inside the scale), joined column to column into one filled
// piece until a row without peaks, a break or the span's edge ends it.
void DrawPeakBand(tChartPass& pass, int plotTop, int height, const tScale& scale, int slot,
                  tColour colour);

}  // namespace cx
