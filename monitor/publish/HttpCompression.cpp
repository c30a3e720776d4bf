/*
 * Reads an Accept-Encoding value to decide whether a client takes gzip, and packs a text into one
 * gzip stream. AcceptsGzip splits the header at commas, trims each coding and passes its
 * parameters to Weight. GzipText deflates the whole text in a single Z_FINISH call into a buffer
 * sized by deflateBound, then cuts the buffer to what was written.
 */
#include "monitor/publish/HttpCompression.h"

#include <strings.h>
#include <zlib.h>

#include <charconv>

#include "readings/SystemFiles.h"

namespace cx {

namespace {

// The weight of one coding of the header ("gzip;q=0.5"): 1 without a q, 0
// for a q that cannot be read.
double Weight(std::string_view parameters) {
    // The parameters arrive with their leading ';', so the first piece is empty and skipped by the
    // size check. For ";q=0.5" the second piece gives 0.5. Only the first q parameter counts,
    // since it returns at once.
    while (!parameters.empty()) {
        const size_t semicolon = std::min(parameters.find(';'), parameters.size());
        const std::string_view parameter = TrimText(parameters.substr(0, semicolon));
        parameters.remove_prefix(std::min(semicolon + 1, parameters.size()));
        if (parameter.size() < 2 || (parameter[0] != 'q' && parameter[0] != 'Q') ||
            parameter[1] != '=') {
            continue;
        }
        const std::string_view number = parameter.substr(2);
        double q = 0;
        // The number must fill the rest of the parameter: "q=0.5x" or a bare "q=" weigh 0, which
        // refuses the coding.
        const auto [end, code] = std::from_chars(number.data(), number.data() + number.size(), q);
        return code == std::errc() && end == number.data() + number.size() ? q : 0;
    }
    return 1;
}

bool SameCoding(std::string_view a, const char* b) {
    return a.size() == std::char_traits<char>::length(b) && strncasecmp(a.data(), b, a.size()) == 0;
}

}  // namespace

bool AcceptsGzip(std::string_view acceptEncoding) {
    std::optional<double> gzip, any;
    while (!acceptEncoding.empty()) {
        const size_t comma = std::min(acceptEncoding.find(','), acceptEncoding.size());
        const std::string_view item = acceptEncoding.substr(0, comma);
        acceptEncoding.remove_prefix(std::min(comma + 1, acceptEncoding.size()));
        const size_t semicolon = std::min(item.find(';'), item.size());
        const std::string_view coding = TrimText(item.substr(0, semicolon));
        const double weight = Weight(item.substr(semicolon));
        // A later entry for the same coding replaces an earlier one's weight.
        if (SameCoding(coding, "gzip") || SameCoding(coding, "x-gzip")) gzip = weight;
        if (coding == "*") any = weight;
    }
    // The gzip entry decides when present, otherwise "*" does. An empty header, or one naming
    // neither, gives false.
    if (gzip) return *gzip > 0;
    return any && *any > 0;
}

std::optional<std::string> GzipText(std::string_view text) {
    z_stream stream{};
    // 15 window bits, plus 16 for the gzip wrapper.
    if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        return std::nullopt;
    }
    // deflateBound is the most output this input can need, so one deflate call with Z_FINISH has
    // room to end the stream.
    std::string out(deflateBound(&stream, uLong(text.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = uInt(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    const int result = deflate(&stream, Z_FINISH);
    const size_t written = stream.total_out;
    // Frees zlib's state on success and failure alike, before the result is checked.
    deflateEnd(&stream);
    if (result != Z_STREAM_END) return std::nullopt;
    out.resize(written);
    return out;
}

}  // namespace cx
