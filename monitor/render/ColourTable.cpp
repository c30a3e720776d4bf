/*
 * Turns the drawn canvas into an indexed picture with at most `maxColours` entries (1 to 256). The
 * exact pass goes first. It indexes the rows top to bottom, and each row reuses the indices of the
 * row above wherever the pixel is unchanged. Changed pixels go to `tColourLookup`, which takes new
 * colours until it is full. When a colour no longer fits, `ReduceColours` falls back to a median
 * cut over the pixel-weighted colour histogram, and each distinct colour then maps to its nearest
 * palette entry.
 */
#include "monitor/render/ColourTable.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <unordered_map>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace cx {

namespace {

struct tColourCount {
    tColour colour;
    uint64_t count;
};

// Channel 0 is the lowest byte, so `Channel(0x00ABCDEF, 1)` is 0xCD.
int Channel(tColour colour, int channel) {
    return int((colour >> (8 * channel)) & 0xFF);
}

// A box of the median cut: a range of the colour list.
struct tBox {
    size_t begin;
    size_t end;
    int widestChannel = 0;
    int width = 0;
};

// The width is the largest spread of any channel, and on a tie the first channel keeps it, e.g.
// spreads 10, 40 and 40 pick channel 1.
void Measure(const std::vector<tColourCount>& colours, tBox& box) {
    std::array<int, 3> low{255, 255, 255};
    std::array<int, 3> high{0, 0, 0};
    for (size_t i = box.begin; i < box.end; ++i) {
        for (int c = 0; c < 3; ++c) {
            low[size_t(c)] = std::min(low[size_t(c)], Channel(colours[i].colour, c));
            high[size_t(c)] = std::max(high[size_t(c)], Channel(colours[i].colour, c));
        }
    }
    box.width = -1;
    for (int c = 0; c < 3; ++c) {
        if (high[size_t(c)] - low[size_t(c)] > box.width) {
            box.width = high[size_t(c)] - low[size_t(c)];
            box.widestChannel = c;
        }
    }
}

std::vector<tColour> MedianCut(std::vector<tColourCount> colours, size_t maxColours) {
    std::vector<tBox> boxes{{0, colours.size()}};
    Measure(colours, boxes[0]);
    while (boxes.size() < maxColours) {
        // Split the box with the widest spread that still holds two colours.
        auto widest = boxes.end();
        for (auto box = boxes.begin(); box != boxes.end(); ++box) {
            if (box->end - box->begin >= 2 && (widest == boxes.end() || box->width > widest->width))
                widest = box;
        }
        if (widest == boxes.end()) break;
        // Copied because the box in the list is replaced below by its lower half. Only this box's
        // range is sorted, along its widest channel.
        tBox box = *widest;
        int channel = box.widestChannel;
        std::sort(colours.begin() + ptrdiff_t(box.begin), colours.begin() + ptrdiff_t(box.end),
                  [channel](const tColourCount& a, const tColourCount& b) {
                      return Channel(a.colour, channel) < Channel(b.colour, channel);
                  });
        uint64_t total = 0;
        for (size_t i = box.begin; i < box.end; ++i) total += colours[i].count;
        // Cut at the pixel-weighted median, leaving at least one colour each side.
        uint64_t running = 0;
        // With counts 5, 1, 1, 1 (total 8) the first step reaches 10 ≥ 8, so the cut is 1. The
        // loop stops before the last colour, so both halves keep at least one.
        size_t cut = box.begin + 1;
        for (size_t i = box.begin; i + 1 < box.end; ++i) {
            running += colours[i].count;
            cut = i + 1;
            if (running * 2 >= total) break;
        }
        tBox lower{box.begin, cut};
        tBox upper{cut, box.end};
        Measure(colours, lower);
        Measure(colours, upper);
        *widest = lower;
        boxes.push_back(upper);
    }
    std::vector<tColour> palette;
    for (const tBox& box : boxes) {
        std::array<uint64_t, 3> sum{};
        uint64_t total = 0;
        for (size_t i = box.begin; i < box.end; ++i) {
            for (int c = 0; c < 3; ++c)
                sum[size_t(c)] += uint64_t(Channel(colours[i].colour, c)) * colours[i].count;
            total += colours[i].count;
        }
        // Each entry is the pixel-weighted mean of each channel, rounded to nearest. For example,
        // 10 on 3 pixels and 20 on 1 pixel give (50 + 2) / 4 = 13.
        palette.push_back(MakeColour(uint8_t((sum[0] + total / 2) / total),
                                     uint8_t((sum[1] + total / 2) / total),
                                     uint8_t((sum[2] + total / 2) / total)));
    }
    return palette;
}

// Squared RGB distance. On a tie the earlier entry stays, and with at most 256 entries the index
// fits a byte.
uint8_t Nearest(const std::vector<tColour>& palette, tColour colour) {
    int best = 0;
    int bestDistance = std::numeric_limits<int>::max();
    for (size_t i = 0; i < palette.size(); ++i) {
        int distance = 0;
        for (int c = 0; c < 3; ++c) {
            int d = Channel(palette[i], c) - Channel(colour, c);
            distance += d * d;
        }
        if (distance < bestDistance) {
            bestDistance = distance;
            best = int(i);
        }
    }
    return uint8_t(best);
}

// The first x from `from` on whose pixel is not `colour`, or width. Chart
// rows are mostly long runs of the ground colour: four pixels a step.
int RunEnd(const tColour* row, int from, int width, tColour colour) {
    int x = from;
#ifdef __SSE2__
    const __m128i wanted = _mm_set1_epi32(int(colour));
    for (; x + 4 <= width; x += 4) {
        const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
        const int same = _mm_movemask_epi8(_mm_cmpeq_epi32(four, wanted));
        // The movemask has four bits per pixel, so the trailing zeros of its inverse divided by 4
        // give the first differing pixel. For example, if pixel 2 differs, the mask is 0x00FF, and
        // its inverse has 8 trailing zeros, which gives 2.
        if (same != 0xFFFF) return x + __builtin_ctz(unsigned(~same)) / 4;
    }
#endif
    while (x < width && row[x] == colour) ++x;
    return x;
}

// Writes `count` copies of `value`; a short run takes one 16-byte store
// (the caller leaves room past the row), a long one memset.
void FillRun(uint8_t* to, int count, uint8_t value) {
    // A short run is written with a full-width store, so bytes past the run are overwritten. Runs
    // and rows are written left to right and top to bottom, so later writes replace those bytes.
    if (count > int(kIndexRowSlack)) {
        std::memset(to, value, size_t(count));
        return;
    }
#ifdef __SSE2__
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_set1_epi8(char(value)));
#else
    uint8_t sixteen[kIndexRowSlack];
    std::memset(sixteen, value, sizeof sixteen);
    std::memcpy(to, sixteen, sizeof sixteen);
#endif
}

// A row with none above: one table look-up per run of a colour.
bool IndexFirstRow(const tColour* row, int width, tColourLookup& lookup, uint8_t* indices) {
    int x = 0;
    while (x < width) {
        const tColour colour = row[x];
        const int index = lookup.Find(colour);
        // A negative index means the colour is absent and the table is full, so the exact table
        // fails.
        if (index < 0) return false;
        const int end = RunEnd(row, x + 1, width, colour);
        FillRun(indices + x, end - x, uint8_t(index));
        x = end;
    }
    return true;
}

}  // namespace

bool IndexRow(const tColour* row, const tColour* rowAbove, const uint8_t* indicesAbove, int width,
              tColourLookup& lookup, uint8_t* indices) {
    if (rowAbove == nullptr) return IndexFirstRow(row, width, lookup, indices);
    // Changed pixels alternate between colours (a letter and its ground), so
    // each goes to the table, whose first probe almost always hits.
    auto lookUp = [&](int x) {
        const int index = lookup.Find(row[x]);
        // Stored even when negative, but the caller then returns false and the indices are
        // discarded.
        indices[x] = uint8_t(index);
        return index >= 0;
    };
    int x = 0;
#ifdef __SSE2__
    for (; x + 16 <= width; x += 16) {
        const auto* here = reinterpret_cast<const __m128i*>(row + x);
        const auto* there = reinterpret_cast<const __m128i*>(rowAbove + x);
        auto same = [&](int i) {
            return _mm_cmpeq_epi32(_mm_loadu_si128(here + i), _mm_loadu_si128(there + i));
        };
        // Four masks of all-ones words narrowed to one mask byte per pixel.
        const __m128i bytes =
            _mm_packs_epi16(_mm_packs_epi32(same(0), same(1)), _mm_packs_epi32(same(2), same(3)));
        // All 16 indices are copied from the row above first; only the changed pixels are then
        // looked up and overwritten.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(indices + x),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(indicesAbove + x)));
        // The mask has one bit per pixel set where the pixel equals the one above; inverting it
        // marks the changed pixels. `changed &= changed - 1` clears the lowest set bit.
        unsigned changed = ~unsigned(_mm_movemask_epi8(bytes)) & 0xFFFFu;
        while (changed != 0) {
            if (!lookUp(x + __builtin_ctz(changed))) return false;
            changed &= changed - 1;
        }
    }
#endif
    for (; x < width; ++x) {
        if (row[x] == rowAbove[x]) {
            indices[x] = indicesAbove[x];
        } else if (!lookUp(x)) {
            return false;
        }
    }
    return true;
}

// The limit is 256 because palette positions are stored as single bytes.
tColourLookup::tColourLookup(size_t maxColours) : m_maxColours(maxColours) {
    if (maxColours == 0 || maxColours > 256) throw std::invalid_argument("colour table size");
    m_colours.reserve(maxColours);
}

// Returns -1 once the table is full; otherwise the new colour's position is its order of first
// appearance. The caller chooses the slot.
int tColourLookup::Add(size_t slot, tColour colour) {
    if (m_colours.size() == m_maxColours) return -1;
    const auto position = uint8_t(m_colours.size());
    m_used[slot] = true;
    m_keys[slot] = colour;
    m_positions[slot] = position;
    m_colours.push_back(colour);
    return position;
}

// `result` is reset first, so a failure leaves an empty palette and cleared indices.
bool ExactColourTable(const tCanvas& canvas, size_t maxColours, tIndexedPicture& result) {
    if (maxColours == 0 || maxColours > 256) throw std::invalid_argument("colour table size");
    result = {};
    const std::vector<tColour>& pixels = canvas.Pixels();
    const int width = canvas.Width();
    // The slack past the last row goes again once every row is indexed.
    result.indices.resize(pixels.size() + kIndexRowSlack);
    tColourLookup lookup(maxColours);
    for (int y = 0; y < canvas.Height(); ++y) {
        const size_t start = size_t(y) * size_t(width);
        const tColour* row = pixels.data() + start;
        uint8_t* indices = result.indices.data() + start;
        const bool above = y > 0;
        if (!IndexRow(row, above ? row - width : nullptr, above ? indices - width : nullptr, width,
                      lookup, indices)) {
            result.indices.clear();
            return false;
        }
    }
    // Drops the slack that let the short-run stores go past the last row.
    result.indices.resize(pixels.size());
    result.palette = lookup.Colours();
    result.exact = true;
    return true;
}

tIndexedPicture ReduceColours(const tCanvas& canvas, size_t maxColours) {
    tIndexedPicture result;
    if (ExactColourTable(canvas, maxColours, result)) return result;

    std::unordered_map<tColour, uint64_t> histogram;
    for (tColour colour : canvas.Pixels()) ++histogram[colour];
    std::vector<tColourCount> colours;
    colours.reserve(histogram.size());
    for (const auto& [colour, count] : histogram) colours.push_back({colour, count});
    // Sorting by colour value makes the boxes, and so the palette, independent of the hash map's
    // iteration order.
    std::sort(colours.begin(), colours.end(),
              [](const tColourCount& a, const tColourCount& b) { return a.colour < b.colour; });

    result.palette = MedianCut(std::move(colours), maxColours);
    result.exact = false;
    result.indices.resize(canvas.Pixels().size());
    // Caches the nearest entry for each distinct colour, so `Nearest` runs once per colour rather
    // than once per pixel.
    std::unordered_map<tColour, uint8_t> mapped;
    size_t i = 0;
    for (tColour colour : canvas.Pixels()) {
        auto [entry, added] = mapped.try_emplace(colour, uint8_t(0));
        if (added) entry->second = Nearest(result.palette, colour);
        result.indices[i++] = entry->second;
    }
    return result;
}

}  // namespace cx
