/*
 * Tests the icon decoder, its choice among directory entries, picture scaling, loading icons from
 * a folder and drawing a section icon onto a chart. The helpers build icon files in memory.
 * IconFile writes the directory, Dib and Png write the image bodies, and Picture builds the
 * expected result from the same pixel rule that fed the builder, so each case compares the
 * decoder's output with that rule. Decode wraps DecodeIconFile and checks that it returns either a
 * picture or an error text. The hostile cases take one valid DIB and change a single header field
 * or a single directory entry, so only that one fault is present.
 */
#include "monitor/render/IconFile.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ChartFixture.h"
#include "support/TempDir.h"

namespace cx::test {
namespace {

// The alpha goes into the top byte, above the colour that MakeColour gives. Rgba(255, 0, 0, 128)
// therefore carries 128 in bits 24 to 31.
uint32_t Rgba(int red, int green, int blue, int alpha) {
    return MakeColour(uint8_t(red), uint8_t(green), uint8_t(blue)) | (uint32_t(alpha) << 24);
}

// Writes the value little-endian, low byte first, as icon and bitmap headers store it. Only the
// low 16 bits are kept.
void Put16(std::string& out, uint32_t value) {
    out += char(value & 0xFF);
    out += char((value >> 8) & 0xFF);
}
// Writes the low half and then the high half, so 0x00010002 becomes the bytes 02 00 01 00.
void Put32(std::string& out, uint32_t value) {
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

// One image of an icon file: the sizes its directory entry gives, and its bytes.
struct tImage {
    // These sizes go only into the directory entry, one byte each, so 256 must be given as 0. The
    // image bytes carry their own size.
    int width = 16;
    int height = 16;
    int bitCount = 32;
    std::string bytes;
};

// The directory header is six bytes: reserved 0, the type (1 for icons, 2 for cursors) and the
// count. Each entry is 16 bytes. Images follow in order, so the first offset is 6 + 16 * n. With
// one image it is 22.
std::string IconFile(const std::vector<tImage>& images, int type = 1) {
    std::string file;
    Put16(file, 0);
    Put16(file, uint32_t(type));
    Put16(file, uint32_t(images.size()));
    // This computes the offset of the first image, just past the directory. Each entry then adds
    // its own byte count, so the images sit back to back.
    uint32_t offset = uint32_t(6 + 16 * images.size());
    for (const tImage& image : images) {
        file += char(image.width & 0xFF);
        file += char(image.height & 0xFF);
        // The colour count is written as 0 and is followed by a reserved byte. One plane and the
        // bit count come after.
        file += char(0);  // colour count
        file += char(0);
        Put16(file, 1);
        Put16(file, uint32_t(image.bitCount));
        Put32(file, uint32_t(image.bytes.size()));
        Put32(file, offset);
        offset += uint32_t(image.bytes.size());
    }
    for (const tImage& image : images) file += image.bytes;
    return file;
}

// A picture made by a rule: top row first, as the decoder returns it.
using tPixelRule = std::function<uint32_t(int x, int y)>;
using tMaskRule = std::function<bool(int x, int y)>;

// Rows are pushed from y = 0 upward, so the first pixel is the top-left one. This matches the
// order that DecodeIconFile and ScalePicture are expected to return.
tAlphaPicture Picture(int width, int height, const tPixelRule& rule) {
    tAlphaPicture picture{width, height, {}};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) picture.pixels.push_back(rule(x, y));
    }
    return picture;
}

// A DIB as icons store it: the info header with the doubled height, the
// palette, colour rows and mask rows bottom row first, each padded to four
// bytes. For up to 8 bits `pixel` gives palette indices, above it 0xAABBGGRR.
std::string Dib(int width, int height, int bitCount, const std::vector<uint32_t>& palette,
                const tPixelRule& pixel, const tMaskRule& mask) {
    // Each field sits at a fixed offset: header size at 0, width at 4, doubled height at 8, planes
    // at 12, bit count at 14, compression at 16 and palette count at 32. The hostile cases patch
    // exactly these offsets.
    std::string dib;
    Put32(dib, 40);
    Put32(dib, uint32_t(width));
    // In an icon the height counts both the colour rows and the mask rows, so a 16-high image
    // stores 32.
    Put32(dib, uint32_t(height * 2));
    Put16(dib, 1);
    Put16(dib, uint32_t(bitCount));
    Put32(dib, 0);  // uncompressed
    Put32(dib, 0);
    Put32(dib, 0);
    Put32(dib, 0);
    // The palette count says how many 4-byte entries follow. A shorter palette brings the pixel
    // data forward, which the 8-bit case relies on.
    Put32(dib, uint32_t(palette.size()));
    Put32(dib, 0);
    for (uint32_t colour : palette) {
        dib += char(BlueOf(colour));
        dib += char(GreenOf(colour));
        dib += char(RedOf(colour));
        dib += char(0);
    }
    // Rows are written from the bottom row up, as bitmaps store them.
    for (int y = height - 1; y >= 0; --y) {
        std::string row;
        if (bitCount <= 8) {
            // Indices are packed from the high bits down. At 4 bits, x = 0 shifts by 8 - 4 - 0 = 4
            // into the high nibble, and x = 1 has bit 4 and shifts by 0 into the low nibble. A
            // width of 13 takes (52 + 7) / 8 = 7 bytes before padding.
            std::vector<uint8_t> bits((size_t(width) * size_t(bitCount) + 7) / 8);
            for (int x = 0; x < width; ++x) {
                const size_t bit = size_t(x) * size_t(bitCount);
                bits[bit / 8] |= uint8_t(pixel(x, y) << (8 - bitCount - bit % 8));
            }
            row.assign(bits.begin(), bits.end());
        } else {
            for (int x = 0; x < width; ++x) {
                const uint32_t colour = pixel(x, y);
                row += char(BlueOf(colour));
                row += char(GreenOf(colour));
                row += char(RedOf(colour));
                // Only 32-bit rows get an alpha byte, so a 24-bit row of width 3 is 9 bytes.
                if (bitCount == 32) row += char(AlphaOf(colour));
            }
        }
        // This rounds up to a multiple of four, so 9 bytes become 12 and 7 bytes become 8.
        row.resize((row.size() + 3) / 4 * 4, '\0');
        dib += row;
    }
    for (int y = height - 1; y >= 0; --y) {
        // Mask rows are one bit a pixel, padded to whole 32-bit words. A width of 13 still takes 4
        // bytes, and a width of 16 takes 4 as well.
        std::string row((size_t(width) + 31) / 32 * 4, '\0');
        for (int x = 0; x < width; ++x) {
            // A set bit, high bit first, marks a pixel as transparent.
            if (mask(x, y)) row[size_t(x) / 8] = char(row[size_t(x) / 8] | (0x80 >> (x % 8)));
        }
        dib += row;
    }
    return dib;
}

// This uses libpng's simplified API. The first call passes no buffer and only reports the needed
// size, and the second writes into a buffer of that size. The row stride of 0 means packed rows of
// width * 4 bytes.
std::string Png(const tAlphaPicture& picture) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(picture.width);
    image.height = png_uint_32(picture.height);
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> rgba;
    for (uint32_t pixel : picture.pixels) {
        rgba.insert(rgba.end(), {RedOf(pixel), GreenOf(pixel), BlueOf(pixel), AlphaOf(pixel)});
    }
    png_alloc_size_t size = 0;
    EXPECT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr));
    std::string bytes(size, '\0');
    EXPECT_TRUE(png_image_write_to_memory(&image, bytes.data(), &size, 0, rgba.data(), 0, nullptr));
    // The second call may report fewer bytes than the first call estimated, so the string is cut
    // to the final size.
    bytes.resize(size);
    return bytes;
}

// A DIB of one colour, opaque: for the choice between entries.
std::string SolidDib(int width, int height, uint32_t colour) {
    return Dib(
        width, height, 24, {}, [colour](int, int) { return colour; },
        [](int, int) { return false; });
}

// The EXPECT enforces the decoder's contract: a picture comes back exactly when no error is set.
std::optional<tAlphaPicture> Decode(const std::string& bytes, std::string* errorOut = nullptr) {
    std::string error;
    std::optional<tAlphaPicture> picture = DecodeIconFile(bytes, error);
    EXPECT_EQ(picture.has_value(), error.empty()) << error;
    if (errorOut) *errorOut = error;
    return picture;
}

TEST(IconFile, EveryStorageDecodesToThePictureItHolds) {
    const std::vector<uint32_t> palette = {Rgba(10, 20, 30, 255), Rgba(200, 0, 0, 255),
                                           Rgba(0, 180, 0, 255)};
    // These are sixteen distinct opaque colours, enough to fill a 4-bit palette.
    const std::vector<uint32_t> sixteen = [] {
        std::vector<uint32_t> colours;
        for (int i = 0; i < 16; ++i) colours.push_back(Rgba(i * 16, 255 - i * 16, i, 255));
        return colours;
    }();
    // Cycling x + 2y through count indices makes neighbouring rows differ. This catches rows that
    // are read in the wrong order or with the wrong stride.
    auto index = [](int count) {
        return [count](int x, int y) { return uint32_t((x + 2 * y) % count); };
    };
    // Marks every fifth diagonal as transparent, so mask bits land at varied places in each mask
    // byte.
    auto holes = [](int x, int y) { return (x + y) % 5 == 0; };
    auto none = [](int, int) { return false; };
    auto all = [](int, int) { return true; };
    auto rgb = [](int x, int y) { return Rgba(x * 9, y * 13, 255 - x - y, 255); };
    auto rgba = [](int x, int y) { return Rgba(x * 9, y * 13, 77, (x * 37 + y * 11) % 256); };
    // What a palette and mask DIB shows: the palette colour, or nothing under the mask.
    auto masked = [&](const std::vector<uint32_t>& colours, int count) {
        // Pixels under the mask are expected as 0, which means all channels and alpha are zero.
        return [colours, count, holes](int x, int y) {
            return holes(x, y) ? 0 : colours[size_t((x + 2 * y) % count)];
        };
    };
    auto maskedRgb = [&](int x, int y) { return holes(x, y) ? 0 : rgb(x, y); };

    struct tCase {
        const char* name;
        std::string file;
        tAlphaPicture expected;
    };
    const tCase cases[] = {
        // PNG keeps its alpha as it is.
        {"png with alpha", IconFile({{16, 16, 32, Png(Picture(16, 16, rgba))}}),
         Picture(16, 16, rgba)},
        // The alpha rules even where the mask says transparent.
        {"32-bit alpha", IconFile({{16, 16, 32, Dib(16, 16, 32, {}, rgba, all)}}),
         Picture(16, 16, rgba)},
        // Every alpha 0: an older icon, whose mask decides.
        {"32-bit without alpha",
         IconFile(
             {{16, 16, 32,
               Dib(
                   16, 16, 32, {}, [&](int x, int y) { return rgb(x, y) & 0xFFFFFF; }, holes)}}),
         Picture(16, 16, maskedRgb)},
        // Three colours in the palette (not 256) move the pixels forward.
        {"8-bit palette", IconFile({{16, 16, 8, Dib(16, 16, 8, palette, index(3), holes)}}),
         Picture(16, 16, masked(palette, 3))},
        // An odd width pads the colour rows and the mask rows.
        {"4-bit odd width", IconFile({{13, 7, 4, Dib(13, 7, 4, sixteen, index(16), holes)}}),
         Picture(13, 7, masked(sixteen, 16))},
        {"1-bit",
         IconFile({{16, 16, 1, Dib(16, 16, 1, {palette[0], palette[1]}, index(2), holes)}}),
         Picture(16, 16, masked({palette[0], palette[1]}, 2))},
        {"24-bit width 3", IconFile({{3, 5, 24, Dib(3, 5, 24, {}, rgb, holes)}}),
         Picture(3, 5, maskedRgb)},
        {"24-bit opaque", IconFile({{16, 16, 24, Dib(16, 16, 24, {}, rgb, none)}}),
         Picture(16, 16, rgb)},
    };
    // The expected size and pixels come from the same rule as the encoded image. Any mismatch
    // therefore points at the decoder.
    for (const tCase& test : cases) {
        SCOPED_TRACE(test.name);
        const std::optional<tAlphaPicture> picture = Decode(test.file);
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->width, test.expected.width);
        EXPECT_EQ(picture->height, test.expected.height);
        EXPECT_EQ(picture->pixels, test.expected.pixels);
    }
}

TEST(IconFile, TheEntryNearestTheSectionIconSizeIsRead) {
    const uint32_t red = Rgba(255, 0, 0, 255);
    const uint32_t green = Rgba(0, 255, 0, 255);
    const uint32_t blue = Rgba(0, 0, 255, 255);
    struct tCase {
        const char* name;
        std::vector<tImage> images;
        uint32_t expected;
    };
    // The expected colour is green in every case. Each image is a single solid colour, so pixel 0
    // is enough to tell which entry was read.
    const tCase cases[] = {
        {"exact size among others",
         {{32, 32, 24, SolidDib(32, 32, red)},
          {16, 16, 24, SolidDib(16, 16, green)},
          {48, 48, 24, SolidDib(48, 48, blue)}},
         green},
        {"larger at the same distance",
         {{12, 12, 24, SolidDib(12, 12, red)}, {20, 20, 24, SolidDib(20, 20, green)}},
         green},
        {"deeper at the same size",
         {{16, 16, 1,
           Dib(
               16, 16, 1, {red, red}, [](int, int) { return 0u; }, [](int, int) { return false; })},
          {16, 16, 24, SolidDib(16, 16, green)},
          {16, 16, 4,
           Dib(
               16, 16, 4, {blue}, [](int, int) { return 0u; }, [](int, int) { return false; })}},
         green},
        // A directory width of 0 stands for 256, far from 16.
        {"zero is 256",
         {{0, 0, 24, SolidDib(256, 256, red)}, {48, 48, 24, SolidDib(48, 48, green)}},
         green},
    };
    for (const tCase& test : cases) {
        SCOPED_TRACE(test.name);
        const std::optional<tAlphaPicture> picture = Decode(IconFile(test.images));
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->pixels.at(0), test.expected);
    }
}

TEST(IconFile, HostileFilesGiveAnErrorAndNoPicture) {
    // A 16 x 16 8-bit DIB with a one-colour palette. It is 40 header bytes, 4 palette bytes, 256
    // colour bytes and 64 mask bytes, 364 in all.
    const std::string good = Dib(
        16, 16, 8, {Rgba(1, 2, 3, 255)}, [](int, int) { return 0u; },
        [](int, int) { return false; });
    // The good DIB with one double word of its header replaced.
    auto patched = [&](size_t at, uint32_t value) {
        std::string dib = good;
        std::string word;
        Put32(word, value);
        dib.replace(at, 4, word);
        return IconFile({{16, 16, 8, dib}});
    };
    // Patches a 16-bit field. This is needed for the bit count at offset 14, which is only two
    // bytes wide.
    auto patchedWord = [&](size_t at, uint16_t value) {
        std::string dib = good;
        std::string word;
        Put16(word, value);
        dib.replace(at, 2, word);
        return IconFile({{16, 16, 8, dib}});
    };
    // The good file with its one entry's size and offset replaced.
    auto placed = [&](uint32_t size, uint32_t offset) {
        std::string file = IconFile({{16, 16, 8, good}});
        std::string words;
        Put32(words, size);
        Put32(words, offset);
        file.replace(6 + 8, 8, words);
        return file;
    };
    const std::string wholeFile = IconFile({{16, 16, 8, good}});
    // A width of 300 does not fit a one-byte directory field. The entry gives 0, and the decoder
    // must reject the PNG's own width.
    const std::string bigPng = Png(Picture(300, 2, [](int, int) { return Rgba(1, 2, 3, 255); }));
    const std::string png = Png(Picture(16, 16, [](int, int) { return Rgba(1, 2, 3, 255); }));

    struct tCase {
        const char* name;
        std::string file;
        const char* reason;
    };
    const tCase cases[] = {
        {"empty", "", "too short"},
        {"cursor", IconFile({{16, 16, 8, good}}, 2), "cursor"},
        {"no entries", IconFile({}), "no images"},
        {"directory cut off", wholeFile.substr(0, 6 + 8), "directory of 1 images is cut off"},
        {"offset past the end", placed(uint32_t(good.size()), 1000000), "past the end"},
        {"size past the end", placed(0xFFFFFFF0u, 22), "past the end"},
        {"offset and size wrap around", placed(0x20, 0xFFFFFFF0u), "past the end"},
        {"image inside the directory", placed(16, 0), "overlaps the directory"},
        {"file cut short", wholeFile.substr(0, wholeFile.size() - 1), "past the end"},
        {"image cut in the colours", IconFile({{16, 16, 8, good.substr(0, 40 + 4 + 100)}}),
         "colours are cut off"},
        {"image cut in the mask", IconFile({{16, 16, 8, good.substr(0, good.size() - 10)}}),
         "mask is cut off"},
        {"image cut in the header", IconFile({{16, 16, 8, good.substr(0, 30)}}),
         "header is cut off"},
        {"huge width", patched(4, 100000), "1 to 256"},
        {"zero height", patched(8, 1), "1 to 256"},
        {"top row first", patched(8, uint32_t(-32)), "top row first"},
        {"palette too large", patched(32, 300), "palette"},
        {"huge palette count", patched(32, 0xFFFFFFFFu), "palette"},
        {"16 bits a pixel", patchedWord(14, 16), "bits a pixel"},
        {"compressed", patched(16, 1), "compressed"},
        {"core header", patched(0, 12), "neither PNG nor a bitmap"},
        {"huge header size", patched(0, 0x7FFFFFFF), "neither PNG nor a bitmap"},
        {"png cut off", IconFile({{16, 16, 32, png.substr(0, png.size() / 2)}}),
         "PNG image cannot be read"},
        {"png too wide", IconFile({{0, 2, 32, bigPng}}), "1 to 256"},
    };
    for (const tCase& test : cases) {
        SCOPED_TRACE(test.name);
        std::string error;
        EXPECT_FALSE(Decode(test.file, &error));
        EXPECT_NE(error.find(test.reason), std::string::npos) << error;
    }
}

TEST(IconFile, PicturesAreBroughtToTheSectionIconSize) {
    // 32 x 32: each 2 x 2 block becomes one pixel, weighted by alpha, so the
    // transparent half of a block lends it no colour.
    auto blocks = [](int x, int y) {
        if (x < 2 && y < 2) return x == 0 ? Rgba(200, 100, 0, 255) : Rgba(0, 0, 0, 0);
        return Rgba(0, 0, 250, 255);
    };
    const tAlphaPicture down = ScalePicture(Picture(32, 32, blocks), 16);
    ASSERT_EQ(down.pixels.size(), 256u);
    EXPECT_EQ(down.pixels[0], Rgba(200, 100, 0, 128));
    EXPECT_EQ(down.pixels[1], Rgba(0, 0, 250, 255));
    // 8 x 8: each pixel becomes a 2 x 2 block.
    const tAlphaPicture up =
        ScalePicture(Picture(8, 8, [](int x, int y) { return Rgba(x, y, 0, 255); }), 16);
    // Destination (15, 15) maps back to source (7, 7), and destination row 2, column 3 maps to
    // source (1, 1).
    EXPECT_EQ(up.pixels[size_t(15 * 16 + 15)], Rgba(7, 7, 0, 255));
    EXPECT_EQ(up.pixels[size_t(2 * 16 + 3)], Rgba(1, 1, 0, 255));
}

TEST(IconFile, LoadChartIconsTakesTheFilesBesideTheProgram) {
    tTempDir dir;
    const bool debug = true;
    const tEventLog events(dir / "CXEvents.txt", debug);
    // A 32 x 32 icon is given, so the width check shows that it was scaled to the section size.
    // Pixel 255 is the last one of a 16 x 16 picture.
    dir.Write("temperatures.ico", IconFile({{32, 32, 24, SolidDib(32, 32, Rgba(9, 8, 7, 255))}}));
    // fans.ico holds a directory with no images. cpu.ico is a directory instead of a file. The
    // other icon names are absent.
    dir.Write("fans.ico", IconFile({}));
    std::filesystem::create_directory(dir / "cpu.ico");

    const tChartIcons icons = LoadChartIcons(dir.Path(), events);
    ASSERT_TRUE(icons.pictures[kIconTemperatures]);
    EXPECT_EQ(icons.pictures[kIconTemperatures]->width, kSectionIconSize);
    EXPECT_EQ(icons.pictures[kIconTemperatures]->pixels.at(255), Rgba(9, 8, 7, 255));
    const auto pointers = icons.Pointers();
    for (int slot = 0; slot < kIconCount; ++slot) {
        EXPECT_EQ(pointers[size_t(slot)] != nullptr, slot == kIconTemperatures) << slot;
    }
    // The bad files are logged with their reasons, the missing ones not at all.
    const std::string log = dir.Read("CXEvents.txt");
    EXPECT_NE(log.find("ico1 fans.ico: the icon file holds no images"), std::string::npos) << log;
    EXPECT_NE(log.find("ico1 cpu.ico: not a regular file"), std::string::npos) << log;
    // Exactly two lines are expected, one for each bad file. This confirms that absent files write
    // nothing.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;
}

class ChartIcon : public ChartTest {};

TEST_F(ChartIcon, SectionIconLiesInTheLowerLeftCornerOverThePlot) {
    AddTemperature(2, 4000);
    AddTemperature(0, 5000);
    Draw();
    const tCanvas plain = canvas;
    // Opaque magenta on a chequer board, one pixel half covered, the rest clear.
    const uint32_t magenta = Rgba(255, 0, 255, 255);
    // A fully clear green leaves the chart untouched in the odd squares, while the even squares
    // replace it with magenta.
    const tAlphaPicture icon = Picture(16, 16, [&](int x, int y) {
        if (x == 5 && y == 6) return Rgba(255, 255, 255, 128);
        return (x + y) % 2 == 0 ? magenta : Rgba(0, 255, 0, 0);
    });
    tChartContext context{rs, settings, messages, locale, rules, events};
    context.icons[kIconTemperatures] = &icon;
    DrawStats(canvas, log, kChartEnd, 2, context, &hover);

    const int left = 8;
    // This puts the icon's 16 rows from 17 rows above the plot's bottom edge, at
    // TemperaturePlotTop() + THeight, down to one row above it.
    const int top = TemperaturePlotTop() + settings.THeight - 17;
    ASSERT_EQ(canvas.Width(), plain.Width());
    ASSERT_EQ(canvas.Height(), plain.Height());
    for (int y = 0; y < canvas.Height(); ++y) {
        for (int x = 0; x < canvas.Width(); ++x) {
            const bool inside = x >= left && x < left + 16 && y >= top && y < top + 16;
            const tColour under = plain.Pixel(x, y);
            tColour expected = under;
            if (inside && x - left == 5 && y - top == 6) {
                auto half = [](int channel) {
                    // White at alpha 128 over the chart, with the result rounded. A channel of 0
                    // gives (32640 + 127) / 255 = 128, and a channel of 255 gives 65152 / 255 =
                    // 255.
                    return uint8_t((255 * 128 + channel * 127 + 127) / 255);
                };
                expected =
                    MakeColour(half(RedOf(under)), half(GreenOf(under)), half(BlueOf(under)));
            } else if (inside && (x - left + y - top) % 2 == 0) {
                // Canvas pixels hold no alpha, so the alpha byte is masked off before the
                // comparison.
                expected = magenta & 0xFFFFFF;
            }
            ASSERT_EQ(canvas.Pixel(x, y), expected) << x << "," << y;
        }
    }
}

}  // namespace
}  // namespace cx::test
