// The headless monitor's messages and questions on its terminal: text from
// outside (an update site's release notes) never carries terminal codes there.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "monitor/app/HeadlessView.h"

namespace cx {
namespace {

// Runs act against a view that writes to an unnamed temporary file, then rewinds and reads
// everything back; if no file can be made, the marker text makes the comparison fail visibly.
std::string Printed(const std::function<void(tHeadlessView&)>& act) {
    std::FILE* out = std::tmpfile();
    if (out == nullptr) return "no temporary file";
    tHeadlessView view(out);
    act(view);
    std::rewind(out);
    std::string text;
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, out)) > 0) text.append(buffer, got);
    std::fclose(out);
    return text;
}

TEST(HeadlessView, UpdateQuestionFromAHostileSitePrintsNoTerminalCodes) {
    const std::string notes = "Version \x1b[31m9.9\x1b[0m is out!\r\n\x1b]0;owned\x07\r\nDownload?";
    const std::string question =
        Printed([&](tHeadlessView& view) { EXPECT_FALSE(view.AskYesNo(notes, "Calorix", false)); });
    // Each control byte (ESC, BEL, CR, LF) becomes a space while the rest of a sequence stays as
    // plain text, so "\r\n\x1b" turns into three spaces; with no screen the default false is
    // taken.
    EXPECT_EQ(question,
              "calorix: question: Calorix: Version  [31m9.9 [0m is out!   ]0;owned   Download? - "
              "answered No (no screen)\n");
    const std::string message = Printed([&](tHeadlessView& view) {
        // The literal is split so that the hex escape does not swallow the following "c".
        view.ShowMessage("bad \x1b[2J", "Err\x1b" "c", tMessageIcon::Error);
    });
    EXPECT_EQ(message, "calorix: error: Err c: bad  [2J\n");
}

}  // namespace
}  // namespace cx
