/*
 * Answers both questions from the name of Qt's platform plugin: any name starting with "wayland"
 * can do neither.
 */
#include "monitor/shell/PlatformAbilities.h"

#include <QGuiApplication>

namespace cx {

namespace {

bool OnWayland() {
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

}  // namespace

bool PlatformPlacesWindows() {
    return !OnWayland();
}

bool PlatformSetsWindowOpacity() {
    return !OnWayland();
}

}  // namespace cx
