#pragma once
// The text of a tooltip (the chart's hover hint, the tray icon's tip). The
// life's multi-line texts end their lines in CR LF; a tooltip breaks at LF
// alone and would show each CR as a stray mark.
#include <QString>

#include <string>

namespace cx {

inline QString ToolTipText(const std::string& text) {
    QString result = QString::fromStdString(text);
    result.remove(QLatin1Char('\r'));
    return result;
}

}  // namespace cx
