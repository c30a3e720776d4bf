// gzip for the doorway: which Accept-Encoding headers take it, and that the
// stream made is one gunzip reads back.
#include "monitor/publish/HttpCompression.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

namespace cx {
namespace {

TEST(HttpCompression, AcceptEncodingHeaders) {
    const std::pair<const char*, bool> cases[] = {
        {"gzip", true},
        {"gzip, deflate, br", true},  // browsers and curl --compressed
        {"GZIP;q=0.5", true},
        {"x-gzip", true},
        {"*", true},
        {"deflate, *;q=0.1", true},
        {"gzip;q=0", false},
        {"gzip; q=0.000", false},
        {"*, gzip;q=0", false},  // refused by name beside any
        {"*;q=0", false},
        {"identity", false},
        {"deflate, br", false},
        {"gzipx", false},
        {"gzip;q=x", false},
        {"", false},
    };
    for (const auto& [header, accepted] : cases) {
        EXPECT_EQ(AcceptsGzip(header), accepted) << header;
    }
}

TEST(HttpCompression, GzipReadsBack) {
    std::string text;
    for (int n = 0; n < 4000; ++n) {
        text += "calorix_temperature_celsius{chip=\"pci0000:00_0000:00:18.3\",sensor=\"temp" +
                std::to_string(n) + "\"} 41.5\n";
    }
    const std::optional<std::string> packed = GzipText(text);
    ASSERT_TRUE(packed);
    EXPECT_LT(packed->size(), text.size() / 5);
    EXPECT_TRUE(packed->starts_with("\x1f\x8b"));  // the gzip magic

    z_stream stream{};
    ASSERT_EQ(inflateInit2(&stream, 15 + 16), Z_OK);
    std::string back(text.size() + 16, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed->data()));
    stream.avail_in = uInt(packed->size());
    stream.next_out = reinterpret_cast<Bytef*>(back.data());
    stream.avail_out = uInt(back.size());
    EXPECT_EQ(inflate(&stream, Z_FINISH), Z_STREAM_END);
    back.resize(stream.total_out);
    inflateEnd(&stream);
    EXPECT_EQ(back, text);
    // An empty page is a valid stream too.
    EXPECT_TRUE(GzipText(""));
}

}  // namespace
}  // namespace cx
