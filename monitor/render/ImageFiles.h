#pragma once
// Picture files: PNG at zlib level 9 and GIF through giflib. Palette PNGs of
// one row filter are written chunk by chunk straight through zlib, so that
// indexing, filtering and compressing share one pass over the pixels; the
// others (RGB, adaptive filters) go through libpng. Both are standard files.
// Files are written to a temporary file and renamed into place, so a browser
// or an uploader never reads half a picture.
#include <filesystem>
#include <string>
#include <string_view>

#include "monitor/render/Canvas.h"

namespace cx {

enum class tImageFormat { Png, Gif };

// GIF when the name ends in ".gif" in any case, otherwise PNG.
tImageFormat ImageFormatForName(std::string_view fileName);

// How a PNG is compressed, level 9 throughout. The palette defaults were
// measured on real banner, light and chart pictures (bench_render): the
// run-length strategy encodes a 550 x 759 chart in about 2 ms against 39 ms
// for zlib's default strategy, whose file is half the size; the filtered
// strategy is as slow as the default, and the adaptive filters cost another
// 1.2 ms for a file a fifth smaller. With run lengths, unfiltered rows and
// "up" take the same time and give files within a few percent of each other
// (unfiltered smaller for the chart and the banner, "up" for the light), and
// "sub" is larger. memLevel changes the time little, but blocks of 2048
// symbols (memLevel 5) follow the picture's sections closely enough to make
// the chart 14 % and the banner 30 % smaller than zlib's default blocks; at
// memLevel 4 the block headers start to cost more than they save. A picture
// of more than 256 colours is written as RGB with the default strategy and
// the adaptive filters, which suit continuous-tone content, where run lengths
// gain little.
struct tPngOptions {
    int level = 9;
    int paletteStrategy = 3;    // Z_RLE
    int rgbStrategy = 0;        // Z_DEFAULT_STRATEGY
    int paletteFilters = 0x08;  // PNG_FILTER_NONE
    int paletteMemLevel = 5;    // zlib's memLevel: 2^(n+6) symbols a block
    int rgbFilters = 0xF8;      // PNG_ALL_FILTERS
    bool allowPalette = true;   // false writes RGB whatever the colour count
};

// The encoded file. Throws std::runtime_error on an empty picture or when
// the encoder fails.
std::string EncodePng(const tCanvas& canvas, const tPngOptions& options = {});
// An 8-bit GIF89a: a 256-entry colour table (the picture's own colours, or a
// nearest-colour reduction without dithering when it has more, padded with
// black), one frame with a graphic control extension. Throws like EncodePng.
std::string EncodeGif(const tCanvas& canvas);

// Writes the picture in the format its name asks for. On failure the old file
// stays as it was, false is returned and `error` says why.
bool WriteImageFile(const tCanvas& canvas, const std::filesystem::path& file,
                    std::string* error = nullptr);

}  // namespace cx
