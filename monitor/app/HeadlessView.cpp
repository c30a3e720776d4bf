/*
 * Writes the headless view's messages and questions as single lines to m_out through PrintLine,
 * naming the kind of message and its caption. A question never waits for input: it returns the
 * safe answer it was given and says so in the line.
 */
#include "monitor/app/HeadlessView.h"

#include "settings/PrintableText.h"

namespace cx {

namespace {

// Information, and any value outside the named cases, reads as "information".
const char* IconWord(tMessageIcon icon) {
    switch (icon) {
        case tMessageIcon::Error:
            return "error";
        case tMessageIcon::Warning:
            return "warning";
        case tMessageIcon::Information:
            break;
    }
    return "information";
}

}  // namespace

void tHeadlessView::ShowMessage(const std::string& text, const std::string& caption,
                                tMessageIcon icon) {
    PrintLine(m_out, std::string("calorix: ") + IconWord(icon) + ": " + caption + ": " + text);
}

bool tHeadlessView::AskYesNo(const std::string& text, const std::string& caption, bool safeAnswer) {
    PrintLine(m_out, "calorix: question: " + caption + ": " + text + " - answered " +
                         (safeAnswer ? "Yes" : "No") + " (no screen)");
    return safeAnswer;
}

}  // namespace cx
