// Feeds arbitrary bytes, split at a point the input chooses, to the FTP
// reply reader as a server would send them, and every reply line to the
// passive-address parsers. Checks the bounds hold: no reply longer or with
// more lines than allowed comes out, a code is always 100..599, a parsed
// passive address never has port 0, and a reply's text has no control
// characters.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "monitor/publish/FtpReply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t split = data[0] % (size);
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    cx::tFtpReplyReader reader;
    try {
        reader.Feed(bytes.substr(0, split));
        for (int part = 0; part < 2; ++part) {
            while (std::optional<cx::tFtpReply> reply = reader.Next()) {
                if (reply->code < 100 || reply->code > 599) std::abort();
                if (reply->lines.empty() || reply->lines.size() > cx::kFtpMaxReplyLines + 1) std::abort();
                for (const std::string& line : reply->lines) {
                    if (line.size() > cx::kFtpMaxReplyLine) std::abort();
                }
                const std::string text = reply->Text();
                for (char c : text) {
                    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) std::abort();
                }
                for (bool epsv : {false, true}) {
                    try {
                        const cx::tFtpDataAddress address =
                            epsv ? cx::ParseEpsvReply(text) : cx::ParsePasvReply(text);
                        if (address.port == 0) std::abort();
                    } catch (const cx::tFtpError&) {
                        continue;  // no address in this reply: refused, as it should be
                    }
                }
            }
            if (part == 0) reader.Feed(bytes.substr(split));
        }
    } catch (const cx::tFtpError&) {
        // A reply beyond the bounds ends the connection: the expected way out.
    }
    return 0;
}
