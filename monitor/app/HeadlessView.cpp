#include "monitor/app/HeadlessView.h"

namespace cx {

namespace {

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
    if (m_out) {
        std::fprintf(m_out, "calorix: %s: %s: %s\n", IconWord(icon), caption.c_str(), text.c_str());
        std::fflush(m_out);
    }
}

bool tHeadlessView::AskYesNo(const std::string& text, const std::string& caption, bool safeAnswer) {
    if (m_out) {
        std::fprintf(m_out, "calorix: question: %s: %s - answered %s (no screen)\n",
                     caption.c_str(), text.c_str(), safeAnswer ? "Yes" : "No");
        std::fflush(m_out);
    }
    return safeAnswer;
}

}  // namespace cx
