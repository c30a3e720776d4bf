#pragma once
// Sensor names in the little room the light gives them. Slot names of one
// chip share their start ("k10temp Tccd1" ... "k10temp Tccd8"); cut at the
// right edge they all read "k10temp Tc" and cannot be told apart. A name too
// wide keeps its end, which tells the sensors apart, behind as much of its
// start as fits and an ellipsis.
#include <string>
#include <string_view>

#include "monitor/render/Canvas.h"

namespace cx {

// `name` as it fits `width` pixels in the canvas's current font: whole where
// it fits; else its last word whole behind as much of its start as fits and
// "…" ("k10t…Tccd7"); where not even that fits, "…" and the longest end that
// does. Characters are never split.
std::string FitNameKeepingItsEnd(tCanvas& canvas, std::string_view name, int width);

}  // namespace cx
