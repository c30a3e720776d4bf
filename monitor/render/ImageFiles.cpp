/*
 * Turns a canvas into PNG or GIF bytes and writes them to a file. EncodePng first tries
 * EncodePalettePng, which indexes, filters and deflates the rows in one pass and assembles the
 * chunks itself; it does so only when the palette filter mask names a single filter. Otherwise, or
 * when that pass meets too many colours, EncodePng fills a tPngJob completely and hands it to
 * RunPng, so that libpng writes either a palette picture from ExactColourTable or RGB. EncodeGif
 * reduces the picture to 256 colours and feeds its rows to giflib, which writes into a string
 * through GifWrite. WriteImageFile chooses the encoder by the file name and passes the finished
 * bytes to WriteFileAtomically.
 */
#include "monitor/render/ImageFiles.h"

#include <gif_lib.h>
#include <png.h>
#include <zlib.h>

#include <strings.h>
#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <vector>

#include "monitor/render/ColourTable.h"
#include "platform/AtomicFile.h"

namespace cx {

namespace {

// These asserts tie the plain numbers used as defaults in tPngOptions to the zlib and libpng
// constants, so a library with other values fails to compile instead of quietly choosing another
// strategy or filter.
static_assert(Z_DEFAULT_STRATEGY == 0, "tPngOptions defaults name zlib strategies");
static_assert(PNG_FILTER_NONE == 0x08 && PNG_ALL_FILTERS == 0xF8, "filter defaults");

// Everything one PNG encoding needs, made before libpng starts, so that a
// libpng error (which jumps back) leaves no C++ object half-built.
struct tPngJob {
    int width = 0;
    int height = 0;
    int colourType = PNG_COLOR_TYPE_RGB;
    int level = 9;
    int strategy = Z_DEFAULT_STRATEGY;
    int filters = PNG_ALL_FILTERS;
    std::vector<png_color> palette;
    std::vector<png_bytep> rows;
    std::string* output = nullptr;
    // PngError fills this before it jumps. It copies at most one byte less than the size into an
    // array that starts zeroed, so the text always ends in a zero byte. An empty message after a
    // failure means libpng never reported an error.
    char message[200] = {};
};

// This is libpng's output callback: each block libpng produces is appended to the string that
// EncodePng points the job at.
void PngWrite(png_structp png, png_bytep data, png_size_t length) {
    auto* job = static_cast<tPngJob*>(png_get_io_ptr(png));
    job->output->append(reinterpret_cast<const char*>(data), length);
}

// Output only grows in memory, so there is nothing to flush.
void PngFlush(png_structp) {}

// A libpng error handler must not return, so this one records the text and jumps back to the
// setjmp in RunPng.
void PngError(png_structp png, png_const_charp message) {
    auto* job = static_cast<tPngJob*>(png_get_error_ptr(png));
    std::strncpy(job->message, message, sizeof job->message - 1);
    png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

// Returns false on any failure. The rows in the job must stay valid until png_write_image has read
// them, which is why EncodePng owns their bytes.
bool RunPng(tPngJob& job) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &job, PngError, PngWarning);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // setjmp returns nonzero when PngError jumps back here. It is set before the first call that
    // can fail, and after a jump both structs are freed.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &job, PngWrite, PngFlush);
    png_set_compression_level(png, job.level);
    png_set_compression_strategy(png, job.strategy);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, job.filters);
    // 8 bits per sample: for a palette picture each index is one byte, and for RGB each channel is
    // one byte.
    png_set_IHDR(png, info, png_uint_32(job.width), png_uint_32(job.height), 8, job.colourType,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    if (job.colourType == PNG_COLOR_TYPE_PALETTE) {
        png_set_PLTE(png, info, job.palette.data(), int(job.palette.size()));
    }
    png_write_info(png, info);
    png_write_image(png, job.rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

// --- Palette pictures written straight through zlib: the colour table and
// the filtered index rows are built in one pass over the pixels, row by row,
// without libpng's copies of every row. The file is the one libpng writes
// (signature, IHDR, PLTE, IDAT, IEND) with the same zlib stream, in one IDAT.

void AppendBigEndian(std::string& out, uint32_t value) {
    // PNG stores integers most significant byte first; for example, 550 becomes 00 00 02 26.
    const char bytes[4] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
    out.append(bytes, 4);
}

// A chunk is its length, its type, its data and then a CRC32 over the type and the data. The CRC
// reads those size + 4 bytes back from `out` at typeAt, so for IEND it covers only the four
// letters.
void AppendChunk(std::string& out, const char* type, const void* data, size_t size) {
    AppendBigEndian(out, uint32_t(size));
    const size_t typeAt = out.size();
    out.append(type, 4);
    if (size > 0) out.append(static_cast<const char*>(data), size);
    const auto* bytes = reinterpret_cast<const Bytef*>(out.data() + typeAt);
    AppendBigEndian(out, uint32_t(crc32(0, bytes, uInt(size + 4))));
}

// The filter every row gets, as libpng chooses it from a single-filter mask:
// "up" has no row above in a picture one row high and "sub" no pixel to the
// left in one a pixel wide; both then write the rows unfiltered.
std::optional<int> SingleFilter(int filters, int width, int height) {
    if (filters == PNG_FILTER_NONE) return PNG_FILTER_VALUE_NONE;
    if (filters == PNG_FILTER_UP) return height == 1 ? PNG_FILTER_VALUE_NONE : PNG_FILTER_VALUE_UP;
    if (filters == PNG_FILTER_SUB) return width == 1 ? PNG_FILTER_VALUE_NONE : PNG_FILTER_VALUE_SUB;
    // For a mask of several filters, EncodePng leaves the choice of filter row by row to libpng.
    return std::nullopt;
}

class tDeflater {
public:
    // 15 window bits give a zlib-wrapped stream, the form PNG's IDAT requires. A failure to start
    // throws, and the destructor releases the stream in every case.
    tDeflater(int level, int strategy, int memLevel) {
        if (deflateInit2(&m_stream, level, Z_DEFLATED, 15, memLevel, strategy) != Z_OK) {
            throw std::runtime_error("PNG encoding failed: zlib does not start");
        }
    }
    ~tDeflater() { deflateEnd(&m_stream); }
    tDeflater(const tDeflater&) = delete;
    tDeflater& operator=(const tDeflater&) = delete;

    // Compresses `size` bytes onto the end of `out`; `finish` ends the stream.
    void Add(const uint8_t* data, size_t size, bool finish, std::string& out) {
        m_stream.next_in = const_cast<Bytef*>(data);
        m_stream.avail_in = uInt(size);
        for (;;) {
            Bytef buffer[16384];
            m_stream.next_out = buffer;
            m_stream.avail_out = sizeof buffer;
            const int result = deflate(&m_stream, finish ? Z_FINISH : Z_NO_FLUSH);
            if (result == Z_STREAM_ERROR) throw std::runtime_error("PNG encoding failed: zlib");
            out.append(reinterpret_cast<const char*>(buffer), sizeof buffer - m_stream.avail_out);
            // Without `finish`, room left in the buffer means deflate took all of the input; a
            // full buffer may hide more output, so the loop runs again. With `finish`, the loop
            // repeats until zlib reports the end of the stream.
            if (finish ? result == Z_STREAM_END : m_stream.avail_out != 0) return;
        }
    }

private:
    z_stream m_stream{};
};

// The "up" filter: each byte less the one above it, sixteen at a time.
void UpFilter(const uint8_t* __restrict current, const uint8_t* __restrict above, int width,
              uint8_t* __restrict to) {
    // This uses GCC's vector extension: the sixteen lanes subtract modulo 256 (3 − 5 gives 254),
    // and memcpy frees the loads and stores from any alignment requirement.
    typedef uint8_t tSixteen __attribute__((vector_size(16)));
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        tSixteen a;
        tSixteen b;
        std::memcpy(&a, current + x, sizeof a);
        std::memcpy(&b, above + x, sizeof b);
        const tSixteen difference = a - b;
        std::memcpy(to + x, &difference, sizeof difference);
    }
    // This handles the bytes left after whole blocks of sixteen; for a width of 550, 34 blocks
    // cover 544 bytes and these six go here.
    for (; x < width; ++x) to[x] = uint8_t(current[x] - above[x]);
}

// False when the picture has more than 256 colours; `output` is then undefined.
bool EncodePalettePng(const tCanvas& canvas, const tPngOptions& options, int filter,
                      std::string& output) {
    const int width = canvas.Width();
    const int height = canvas.Height();
    static constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    output.assign(reinterpret_cast<const char*>(kSignature), sizeof kSignature);
    // Width and height go in big-endian. The last three bytes stay zero: deflate compression, base
    // filtering, no interlace.
    unsigned char header[13] = {};
    for (int i = 0; i < 4; ++i) {
        header[i] = uint8_t(uint32_t(width) >> (24 - 8 * i));
        header[4 + i] = uint8_t(uint32_t(height) >> (24 - 8 * i));
    }
    header[8] = 8;  // bits per index
    header[9] = PNG_COLOR_TYPE_PALETTE;
    AppendChunk(output, "IHDR", header, sizeof header);

    // The table is complete only after the last row, but PLTE comes before
    // IDAT: the compressed rows wait in their own string.
    std::string compressed;
    tDeflater deflater(options.level, options.paletteStrategy, options.paletteMemLevel);
    tColourLookup lookup;
    // Each of the two index rows gets kIndexRowSlack extra bytes. Swapping `above` and `current`
    // after each row reuses both buffers without copying.
    const size_t stride = size_t(width) + kIndexRowSlack;
    std::vector<uint8_t> rows(2 * stride);
    uint8_t* above = rows.data();       // the indices of the row above
    uint8_t* current = above + stride;  // this row's indices
    // Filtered rows, each after its filter byte, go to zlib some 32 KB at a
    // time: a call for every row costs a fifth more.
    const size_t rowBytes = size_t(width) + 1;
    // For example, width 550 gives 551-byte rows and 59 rows per call. A row of 32768 bytes or
    // more still makes a chunk of one row through the max.
    const size_t rowsPerChunk = std::max<size_t>(1, 32768 / rowBytes);
    std::vector<uint8_t> chunk(rowsPerChunk * rowBytes);
    size_t chunkRows = 0;
    const tColour* pixels = canvas.Pixels().data();
    for (int y = 0; y < height; ++y) {
        const tColour* row = pixels + ptrdiff_t(y) * width;
        // IndexRow gets this pixel row, the row above (none for the first row) and the indices of
        // the row above, and fills `current`. A false from it ends the encoding.
        if (!IndexRow(row, y > 0 ? row - width : nullptr, above, width, lookup, current)) {
            return false;
        }
        uint8_t* const filtered = chunk.data() + chunkRows * rowBytes;
        filtered[0] = uint8_t(filter);
        uint8_t* to = filtered + 1;
        // The first row has no row above. "Up" against zero bytes is the row itself, so copying it
        // unchanged is what a decoder expects.
        if (filter == PNG_FILTER_VALUE_UP && y > 0) {
            UpFilter(current, above, width, to);
        } else if (filter == PNG_FILTER_VALUE_UP || filter == PNG_FILTER_VALUE_NONE) {
            std::memcpy(to, current, size_t(width));
        } else {
            to[0] = current[0];
            for (int x = 1; x < width; ++x) to[x] = uint8_t(current[x] - current[x - 1]);
        }
        const bool last = y + 1 == height;
        // The last row forces `finish`, so the zlib stream is ended even when the final chunk is
        // only partly full.
        if (++chunkRows == rowsPerChunk || last) {
            deflater.Add(chunk.data(), chunkRows * rowBytes, last, compressed);
            chunkRows = 0;
        }
        std::swap(above, current);
    }

    // The colours are read only after every row, because the lookup collects them in the order it
    // meets them.
    unsigned char palette[3 * 256];
    size_t size = 0;
    for (tColour colour : lookup.Colours()) {
        palette[size++] = RedOf(colour);
        palette[size++] = GreenOf(colour);
        palette[size++] = BlueOf(colour);
    }
    AppendChunk(output, "PLTE", palette, size);
    AppendChunk(output, "IDAT", compressed.data(), compressed.size());
    AppendChunk(output, "IEND", nullptr, 0);
    return true;
}

// Both encoders reject a zero or negative width or height before doing any work.
void CheckSize(const tCanvas& canvas) {
    if (canvas.Width() <= 0 || canvas.Height() <= 0) {
        throw std::runtime_error("the picture is empty");
    }
}

// giflib hands the encoded bytes here.
std::string GifError(int code) {
    const char* text = GifErrorString(code);
    return std::string("GIF: ") + (text != nullptr ? text : "error " + std::to_string(code));
}

// This is giflib's output callback: UserData is the string given to EGifOpen, and returning
// `length` tells giflib that everything was taken.
int GifWrite(GifFileType* gif, const GifByteType* data, int length) {
    static_cast<std::string*>(gif->UserData)
        ->append(reinterpret_cast<const char*>(data), size_t(length));
    return length;
}

}  // namespace

// The suffix is compared without regard to case, so "chart.GIF" gives GIF. A name shorter than
// four characters is always PNG.
tImageFormat ImageFormatForName(std::string_view fileName) {
    constexpr std::string_view kGif = ".gif";
    if (fileName.size() >= kGif.size() &&
        strncasecmp(fileName.data() + fileName.size() - kGif.size(), kGif.data(), kGif.size()) ==
            0) {
        return tImageFormat::Gif;
    }
    return tImageFormat::Png;
}

std::string EncodePng(const tCanvas& canvas, const tPngOptions& options) {
    CheckSize(canvas);
    std::string output;
    tPngJob job;
    job.width = canvas.Width();
    job.height = canvas.Height();
    job.level = options.level;
    job.output = &output;

    const std::optional<int> filter = SingleFilter(options.paletteFilters, job.width, job.height);
    if (options.allowPalette && filter && EncodePalettePng(canvas, options, *filter, output)) {
        return output;
    }
    output.clear();  // what a picture of too many colours left there
    tIndexedPicture indexed;
    std::vector<png_byte> bytes;
    // With a single-filter mask, reaching this line means EncodePalettePng found too many colours.
    // The exact table is then not tried again, and the picture becomes RGB.
    if (options.allowPalette && !filter && ExactColourTable(canvas, 256, indexed)) {
        job.colourType = PNG_COLOR_TYPE_PALETTE;
        job.strategy = options.paletteStrategy;
        job.filters = options.paletteFilters;
        for (tColour colour : indexed.palette) {
            job.palette.push_back({RedOf(colour), GreenOf(colour), BlueOf(colour)});
        }
        // The indices are moved, not copied. The row pointers point into `bytes`, which lives
        // until RunPng has finished.
        bytes = std::move(indexed.indices);
        for (int y = 0; y < job.height; ++y) {
            job.rows.push_back(bytes.data() + size_t(y) * size_t(job.width));
        }
    } else {
        job.colourType = PNG_COLOR_TYPE_RGB;
        job.strategy = options.rgbStrategy;
        job.filters = options.rgbFilters;
        bytes.reserve(canvas.Pixels().size() * 3);
        for (tColour colour : canvas.Pixels()) {
            bytes.push_back(RedOf(colour));
            bytes.push_back(GreenOf(colour));
            bytes.push_back(BlueOf(colour));
        }
        for (int y = 0; y < job.height; ++y) {
            job.rows.push_back(bytes.data() + size_t(y) * size_t(job.width) * 3);
        }
    }
    if (!RunPng(job)) {
        throw std::runtime_error(std::string("PNG encoding failed: ") +
                                 (job.message[0] != 0 ? job.message : "out of memory"));
    }
    return output;
}

std::string EncodeGif(const tCanvas& canvas) {
    CheckSize(canvas);
    // GIF keeps the width and height in 16 bits.
    if (canvas.Width() > 65535 || canvas.Height() > 65535) {
        throw std::runtime_error("the picture is too large for GIF");
    }
    tIndexedPicture indexed = ReduceColours(canvas, 256);
    // The colour table always has 256 entries; the unused ones are black.
    std::vector<GifColorType> colours(256, GifColorType{0, 0, 0});
    for (size_t i = 0; i < indexed.palette.size(); ++i) {
        colours[i] = {RedOf(indexed.palette[i]), GreenOf(indexed.palette[i]),
                      BlueOf(indexed.palette[i])};
    }

    std::string output;
    int error = 0;
    GifFileType* gif = EGifOpen(&output, GifWrite, &error);
    if (gif == nullptr) throw std::runtime_error(GifError(error));
    ColorMapObject* map = GifMakeMapObject(256, colours.data());
    // Once a step fails, the later steps are skipped, but the file is still closed and the map
    // still freed below.
    bool ok = map != nullptr;
    EGifSetGifVersion(gif, true);
    ok = ok && EGifPutScreenDesc(gif, canvas.Width(), canvas.Height(), 8, 0, map) == GIF_OK;
    // No transparent colour, no delay, no disposal method.
    GraphicsControlBlock control{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
    GifByteType extension[4];
    EGifGCBToExtension(&control, extension);
    ok = ok && EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, sizeof extension, extension) == GIF_OK;
    ok = ok &&
         EGifPutImageDesc(gif, 0, 0, canvas.Width(), canvas.Height(), false, nullptr) == GIF_OK;
    for (int y = 0; ok && y < canvas.Height(); ++y) {
        ok = EGifPutLine(gif, indexed.indices.data() + size_t(y) * size_t(canvas.Width()),
                         canvas.Width()) == GIF_OK;
    }
    // The error code is read here because closing the file releases `gif`.
    if (!ok) error = gif->Error;
    int closeError = 0;
    // A close error is reported only when nothing failed before it, so `error` keeps the first
    // failure.
    if (EGifCloseFile(gif, &closeError) != GIF_OK && ok) {
        ok = false;
        error = closeError;
    }
    if (map != nullptr) GifFreeMapObject(map);
    if (!ok) throw std::runtime_error(GifError(error));
    return output;
}

bool WriteImageFile(const tCanvas& canvas, const std::filesystem::path& file, std::string* error) {
    std::string content;
    try {
        // PNG files always use the default tPngOptions.
        content = ImageFormatForName(file.filename().string()) == tImageFormat::Gif
                      ? EncodeGif(canvas)
                      : EncodePng(canvas);
    } catch (const std::exception& failure) {
        if (error != nullptr) *error = failure.what();
        return false;
    }
    // The whole file is encoded in memory before anything is written, so a failed encoding never
    // touches the file on disk.
    return WriteFileAtomically(file, content, 0644, false, error);
}

}  // namespace cx
