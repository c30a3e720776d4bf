#pragma once
// Windows icon files (.ico) for the chart's section icons. A file is outside
// input: every count, size and offset in it is checked against the bytes that
// are there before it is used, and a picture is at most 256 x 256 pixels, the
// largest the format describes.
//
// Of the entries in the file's directory one is read: the one whose size is
// nearest the size the chart draws icons at (kSectionIconSize, by the sum of
// the width's and the height's distance), at the same distance the larger one
// (shrinking keeps more detail than enlarging), then the one of more bits a
// pixel, then the first. Its image is either a PNG file or a DIB: a
// BITMAPINFOHEADER whose height counts the colour rows and the mask rows
// together, 1, 4, 8, 24 or 32 bits a pixel without compression, a palette
// for up to 8 bits, the colour rows and then the AND mask (a set bit is a
// transparent pixel), both bottom row first. A 32-bit DIB carries its own
// alpha; its mask counts only when every alpha is 0, as in older icons, and
// may then be missing when the alpha is there.
#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "monitor/render/Canvas.h"
#include "monitor/render/ChartPass.h"
#include "settings/EventLog.h"

namespace cx {

// The chart draws section icons this many pixels wide and high.
inline constexpr int kSectionIconSize = 16;
// Larger files are not read: a file of 256 x 256 pictures in every depth
// stays well below it.
inline constexpr size_t kMaxIconFileSize = size_t(1) << 20;

// The picture of the chosen entry at its own size, or nothing with `error`
// saying what is wrong with the file.
std::optional<tAlphaPicture> DecodeIconFile(std::string_view bytes, std::string& error);

// The picture at size x size: each new pixel the mean of the pixels it
// covers, weighted by their alpha, so transparent pixels lend no colour.
tAlphaPicture ScalePicture(const tAlphaPicture& picture, int size);

// Reads an icon file and brings its picture to the section icon's size; on
// failure nothing, with `error` saying why.
std::optional<tAlphaPicture> ReadIconFile(const std::filesystem::path& file, std::string& error);

// The section icons a chart drawing lays over its plots.
struct tChartIcons {
    std::array<std::optional<tAlphaPicture>, kIconCount> pictures;
    // For tChartContext::icons: the loaded pictures, null for the others.
    // They point into this object, which must outlive the drawings.
    std::array<const tAlphaPicture*, kIconCount> Pointers() const;
};

// Loads "temperatures.ico", "fans.ico", "voltages.ico", "memory.ico",
// "cpu.ico", "network.ico" and "battery.ico" from the program directory. A
// missing file is simply not loaded; a file that cannot be read or is no
// usable icon is written to the event log ("ico1 <name>: <reason>") and not
// loaded.
tChartIcons LoadChartIcons(const std::filesystem::path& programDir, const tEventLog& events);

}  // namespace cx
