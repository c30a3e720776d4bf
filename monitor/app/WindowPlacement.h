#pragma once
// Where the monitor's windows go: the saved or default position of the main
// window and the floating windows, kept inside the desktop; the snapping to
// the work area's edges while a window moves; and the keys of CXClient.ini
// that remember the floating windows between runs.
#include <filesystem>
#include <optional>

#include "monitor/app/MonitorView.h"

namespace cx {

struct tWindowPos {
    int left = 0;
    int top = 0;
    bool operator==(const tWindowPos&) const = default;
};

struct tWindowBox {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const tWindowBox&) const = default;
};

// A window of `width` x `height` at its saved position, or centred in the
// work area where a coordinate was never saved (halves rounded toward zero),
// then brought into the desktop: not left of or above it, not beyond its
// right or bottom edge. A saved position on a monitor that is gone thus comes
// back to the nearest edge.
tWindowPos PlaceWindow(std::optional<int> left, std::optional<int> top, int width, int height,
                       const tScreenRect& workArea, const tScreenRect& desktop);

// The distance in pixels within which a window edge sticks to a work-area edge.
inline constexpr int kSnapDistance = 10;

// A move or resize of a window, snapped: an edge nearer than 10 pixels to the
// matching work-area edge goes onto it; a window that touches both the right
// and the left edge (or bottom and top) is stretched over the whole work area
// on that axis.
tWindowBox SnapToWorkArea(tWindowBox box, const tScreenRect& workArea);

// The main window's saved position, [Misc] Left and Top of CXClient.ini.
struct tSavedPosition {
    std::optional<int> left;
    std::optional<int> top;
};
tSavedPosition ReadMainWindowPosition(const std::filesystem::path& clientIni);

// The keys of a floating window in CXClient.ini: its section ("Light" or
// "Banner"), its show key and its position keys.
struct tFloatingKeys {
    const char* section;
    const char* showKey;
    const char* xKey;
    const char* yKey;
};
tFloatingKeys FloatingKeysOf(tFloating window);

// A floating window is shown: its show key is written, its position read and
// placed as PlaceWindow does. Errors writing the file are ignored.
tWindowPos FloatingWindowShown(tFloating window, const std::filesystem::path& clientIni, int width,
                               int height, const tScreenRect& workArea, const tScreenRect& desktop);

// A floating window is hidden: its position is written and its show key
// deleted. Errors writing the file are ignored.
void FloatingWindowHidden(tFloating window, const std::filesystem::path& clientIni, int x, int y);

}  // namespace cx
