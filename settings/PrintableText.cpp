/*
 * AppendPrintable walks the text byte by byte and turns each control into one blank; PrintableText
 * and PrintLine build on it, so every printed line is filtered the same way.
 */
#include "settings/PrintableText.h"

namespace cx {

void AppendPrintable(std::string& out, std::string_view text) {
    out.reserve(out.size() + text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // Bytes from 0x80 up pass unchanged unless they form a C1 pair, so UTF-8 letters stay
        // whole; 0xC2 followed by 0xA0 or more is kept.
        if (byte < 0x20 || byte == 0x7F) {
            out += ' ';
        } else if (byte == 0xC2 && i + 1 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            // A C1 control in UTF-8: two bytes, one character, one blank.
            out += ' ';
            ++i;
        } else {
            out += text[i];
        }
    }
}

std::string PrintableText(std::string_view text) {
    std::string out;
    AppendPrintable(out, text);
    return out;
}

void PrintLine(std::FILE* out, std::string_view line) {
    if (out == nullptr) return;
    std::string text = PrintableText(line);
    text += '\n';
    // The flush makes each line appear at once even on a buffered stream.
    std::fwrite(text.data(), 1, text.size(), out);
    std::fflush(out);
}

}  // namespace cx
