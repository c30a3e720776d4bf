#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "settings/PrintableText.h"

namespace cx {
namespace {

TEST(PrintableText, TerminalCodesFromOutsideBecomeBlanks) {
    struct tCase {
        std::string text, printed;
    };
    const tCase cases[] = {
        {"plain text", "plain text"},
        {"\x1b[31mred\x1b[0m", " [31mred [0m"},                 // colour (CSI through ESC)
        {"\x1b]0;title\x07", " ]0;title "},                     // window title (OSC, BEL)
        {"a\r\nb\tc\x7f", "a  b c "},                          // line breaks, tab, DEL
        {"\xc2\x9b" "31m", " 31m"},                              // the one-character CSI (C1)
        {"\xc2\x85next", " next"},                               // NEL (C1)
        {"25 \xc2\xb0" "C \xc3\xa4", "25 \xc2\xb0" "C \xc3\xa4"},  // UTF-8 text stays
        {"end \xc2", "end \xc2"},                                // a cut sequence is no control
    };
    for (const tCase& c : cases) EXPECT_EQ(PrintableText(c.text), c.printed) << c.text;
}

TEST(PrintableText, PrintLineWritesOneLine) {
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    PrintLine(out, "question: \x1b[31mUpdate\x1b[0m\r\nnotes");
    std::rewind(out);
    char buffer[256] = {};
    const size_t got = std::fread(buffer, 1, sizeof buffer, out);
    std::fclose(out);
    EXPECT_EQ(std::string(buffer, got), "question:  [31mUpdate [0m  notes\n");
}

}  // namespace
}  // namespace cx
