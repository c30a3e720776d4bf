// The main window's size rule.
#include "monitor/shell/WindowGeometry.h"

#include <algorithm>

namespace cx {

tWindowSize MainWindowSize(tWindowSize requested, int chartWidth, int chartHeight,
                           const tMainChrome& chrome) {
    const int fullHeight = chartHeight + chrome.extraHeight;
    tWindowSize size;
    size.height = std::min(requested.height, fullHeight);
    size.width = chartWidth + chrome.extraWidth;
    // For a 500 x 300 chart with extraHeight 60, fullHeight is 360; a request 300 high keeps 300,
    // so the scroll bar's width is added to the width.
    if (size.height < fullHeight) size.width += chrome.scrollBarWidth;
    return size;
}

}  // namespace cx
