// Icon files beside the program are outside input. Any bytes are read as an
// icon file: nothing may crash or read outside the input, a picture that
// comes out fills its size within the format's bounds, and it can be scaled
// to the section icon's size and laid over a canvas near its edges.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "monitor/render/IconFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > cx::kMaxIconFileSize) return 0;  // such files are not read
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    std::string error;
    const std::optional<cx::tAlphaPicture> picture = cx::DecodeIconFile(bytes, error);
    if (picture.has_value() == !error.empty()) __builtin_trap();
    if (!picture) return 0;
    if (picture->width < 1 || picture->width > 256 || picture->height < 1 ||
        picture->height > 256) {
        __builtin_trap();
    }
    if (picture->pixels.size() != size_t(picture->width) * size_t(picture->height)) {
        __builtin_trap();
    }

    const cx::tAlphaPicture icon = cx::ScalePicture(*picture, cx::kSectionIconSize);
    if (icon.pixels.size() != size_t(cx::kSectionIconSize) * cx::kSectionIconSize) {
        __builtin_trap();
    }
    cx::tCanvas canvas(20, 20);
    canvas.DrawBlended(-3, 10, icon);
    canvas.DrawBlended(10, -7, *picture);
    return 0;
}
