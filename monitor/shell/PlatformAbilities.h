#pragma once
// What the windowing platform Qt runs on can do. On Wayland the compositor
// places every window (a program can neither set nor learn a position) and
// Qt's plugin cannot make a window translucent: asking for either only
// writes a warning for every call.
namespace cx {

// Whether windows can be placed and their places read back.
bool PlatformPlacesWindows();
// Whether a window's opacity can be set.
bool PlatformSetsWindowOpacity();

}  // namespace cx
