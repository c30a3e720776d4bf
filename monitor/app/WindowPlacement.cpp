/*
 * Works out where the monitor's windows go and stores the floating windows' state in the client
 * ini file. PlaceWindow centres any coordinate that was never saved in the work area and then
 * clamps the window into the desktop. SnapToWorkArea pulls edges onto nearby work-area edges.
 * ReadCoordinate turns ini values into optional coordinates for both the main window and the
 * floating windows. FloatingWindowShown and FloatingWindowHidden load the file, change their keys
 * and save it back, but write nothing when the load reported an error.
 */
#include "monitor/app/WindowPlacement.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "settings/IniFile.h"

namespace cx {

namespace {

// Gives nullopt when the key is absent, when the read falls back to the int64 minimum used as a
// marker, or when the number does not fit an int.
std::optional<int> ReadCoordinate(const tIniFile& ini, const char* section, const char* key) {
    if (!ini.ValueExists(section, key)) return std::nullopt;
    const int64_t missing = std::numeric_limits<int64_t>::min();
    const int64_t value = ini.ReadInteger(section, key, missing);
    // A value that is not a number counts as never saved.
    if (value == missing || value < std::numeric_limits<int>::min() ||
        value > std::numeric_limits<int>::max()) {
        return std::nullopt;
    }
    return static_cast<int>(value);
}

}  // namespace

tWindowPos PlaceWindow(std::optional<int> left, std::optional<int> top, int width, int height,
                       const tScreenRect& workArea, const tScreenRect& desktop) {
    tWindowPos pos;
    // Centring rounds toward zero: a work area from 0 to 1920 and a width of 800 give 0 + 1120 / 2
    // = 560. A window wider than the work area gets a left edge before it, e.g. (1000 - 1200) / 2
    // = -100.
    pos.left = left ? *left : workArea.left + (workArea.right - workArea.left - width) / 2;
    pos.top = top ? *top : workArea.top + (workArea.bottom - workArea.top - height) / 2;
    // In this order: a window wider than the desktop keeps its right edge on
    // the desktop's right edge.
    pos.left = std::max(pos.left, desktop.left);
    // Width 2000 on a desktop from 0 to 1920: max gives 0, then min gives 1920 - 2000 = -80, so
    // the right edges meet.
    pos.left = std::min(pos.left, desktop.right - width);
    pos.top = std::max(pos.top, desktop.top);
    pos.top = std::min(pos.top, desktop.bottom - height);
    return pos;
}

tWindowBox SnapToWorkArea(tWindowBox box, const tScreenRect& workArea) {
    if (std::abs(box.x - workArea.left) < kSnapDistance) box.x = workArea.left;
    if (std::abs(box.y - workArea.top) < kSnapDistance) box.y = workArea.top;
    // The right-edge test uses x after the left snap. With a work area from 0 to 1920, x 3 and
    // width 1912: the left snap gives x 0; the right edge is then 8 short, so x becomes 8. That is
    // within 10 of the left edge, so the box becomes x 0, width 1920.
    if (std::abs(box.x + box.width - workArea.right) < kSnapDistance) {
        box.x = workArea.right - box.width;
        if (std::abs(box.x - workArea.left) < kSnapDistance) {
            box.width = workArea.right - workArea.left;
            box.x = workArea.left;
        }
    }
    // The same on the vertical axis, stretching the height between top and bottom.
    if (std::abs(box.y + box.height - workArea.bottom) < kSnapDistance) {
        box.y = workArea.bottom - box.height;
        if (std::abs(box.y - workArea.top) < kSnapDistance) {
            box.height = workArea.bottom - workArea.top;
            box.y = workArea.top;
        }
    }
    return box;
}

tSavedPosition ReadMainWindowPosition(const std::filesystem::path& clientIni) {
    const tIniFile ini = tIniFile::Load(clientIni);
    return {ReadCoordinate(ini, "Misc", "Left"), ReadCoordinate(ini, "Misc", "Top")};
}

tFloatingKeys FloatingKeysOf(tFloating window) {
    if (window == tFloating::Light) return {"Light", "ShowLight", "LightX", "LightY"};
    // Any window that is not Light uses the Banner keys.
    return {"Banner", "ShowBanner", "BannerX", "BannerY"};
}

tWindowPos FloatingWindowShown(tFloating window, const std::filesystem::path& clientIni, int width,
                               int height, const tScreenRect& workArea,
                               const tScreenRect& desktop) {
    const tFloatingKeys keys = FloatingKeysOf(window);
    bool readError = false;
    tIniFile ini = tIniFile::Load(clientIni, &readError);
    const tWindowPos pos =
        PlaceWindow(ReadCoordinate(ini, keys.section, keys.xKey),
                    ReadCoordinate(ini, keys.section, keys.yKey), width, height, workArea, desktop);
    // A file that exists but cannot be read is not replaced by one key.
    if (!readError) {
        // The position is read before the show key is set, so showing never changes the
        // coordinates it returns.
        ini.WriteBool(keys.section, keys.showKey, true);
        ini.Save(clientIni);
    }
    return pos;
}

void FloatingWindowHidden(tFloating window, const std::filesystem::path& clientIni, int x, int y) {
    const tFloatingKeys keys = FloatingKeysOf(window);
    bool readError = false;
    tIniFile ini = tIniFile::Load(clientIni, &readError);
    // An unreadable file is left as it is rather than saved with only these keys.
    if (readError) return;
    ini.WriteInteger(keys.section, keys.xKey, x);
    ini.WriteInteger(keys.section, keys.yKey, y);
    // A missing show key is what marks the window as hidden.
    ini.DeleteKey(keys.section, keys.showKey);
    ini.Save(clientIni);
}

}  // namespace cx
