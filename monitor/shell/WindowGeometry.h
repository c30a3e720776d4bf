#pragma once
// The main window's size rule, apart from any toolkit: which size the window
// takes around its statistics picture. (Where windows go and how they stick
// to the work area's edges is the life's, in monitor/app/WindowPlacement.h.)
namespace cx {

// What the main window has around its scroll box: the width and height of the
// menu, the status bar and the frames, and the width of a vertical scroll bar.
struct tMainChrome {
    int extraWidth = 0;
    int extraHeight = 0;
    int scrollBarWidth = 0;
};

struct tWindowSize {
    int width = 0;
    int height = 0;
    bool operator==(const tWindowSize&) const = default;
};

// The size the main window takes when asked for `requested` while it shows a
// chart of chartWidth x chartHeight: never taller than the height at which the
// whole chart is visible, and exactly as wide as the chart, plus a vertical
// scroll bar when the chart does not fit in the height.
tWindowSize MainWindowSize(tWindowSize requested, int chartWidth, int chartHeight,
                           const tMainChrome& chrome);

}  // namespace cx
