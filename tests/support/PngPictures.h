#pragma once
// Pictures written as PNG read back with libpng's own reader, so tests
// compare what a standard reader sees with what was drawn.
#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

#include "monitor/render/Colour.h"

namespace cx::test {

struct tDecoded {
    int width = 0;
    int height = 0;
    std::vector<tColour> pixels;  // row by row
};

// The pixels of a PNG; an empty picture when it cannot be read.
inline tDecoded DecodePng(const std::string& bytes) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    tDecoded decoded;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return decoded;
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return decoded;
    decoded.width = int(image.width);
    decoded.height = int(image.height);
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
        decoded.pixels.push_back(MakeColour(rgb[i], rgb[i + 1], rgb[i + 2]));
    }
    return decoded;
}

}  // namespace cx::test
