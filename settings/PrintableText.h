#pragma once
// Text from outside (a server's answer, a file name, a sensor's label) made
// safe to write where a person reads it: the event log and the terminal.
// Control characters would split one line over several, move the cursor or
// set a terminal's colours and title; each is written as one blank.
#include <cstdio>
#include <string>
#include <string_view>

namespace cx {

// Appends `text` to `out` with every control character as a blank: C0 (below
// 0x20, line breaks and tabs included), DEL and the C1 controls U+0080 to
// U+009F in their UTF-8 form, which terminals also obey.
void AppendPrintable(std::string& out, std::string_view text);
std::string PrintableText(std::string_view text);

// Writes `line` made printable and a line break to `out` (stdout, stderr)
// and flushes it. Every line the monitor prints goes through here.
void PrintLine(std::FILE* out, std::string_view line);

}  // namespace cx
