/*
 * Saves the light and banner pictures as PNG or GIF files. ImageFolder takes the folder from the
 * settings' LocalPath and falls back to the settings folder when that is no folder. ImageFileName
 * expands the name template's placeholders into one file name with an image extension. SaveImage
 * encodes the canvas and writes it whole, returning the path or an empty string. DrawAndSave draws
 * on a fresh canvas and saves only when every font was present, logging failures under short codes
 * instead of throwing.
 */
#include "monitor/render/SaveImage.h"

#include <sys/stat.h>

#include <cctype>
#include <exception>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "monitor/render/Banner.h"
#include "monitor/render/ImageFiles.h"
#include "monitor/render/Light.h"
#include "platform/AtomicFile.h"
#include "settings/Formats.h"

namespace cx {
namespace {

// Only the text's characters are lowered, so `tail` must be given in lower case: "PIC.PNG" matches
// ".png", but ".PNG" would never match.
bool EndsWithNoCase(std::string_view text, std::string_view tail) {
    if (text.size() < tail.size()) return false;
    for (size_t i = 0; i < tail.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[text.size() - tail.size() + i])) !=
            tail[i]) {
            return false;
        }
    }
    return true;
}

// An empty folder stays empty, so the path becomes the bare file name.
std::string WithSlash(std::string folder) {
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

// The modification time of a file as UTC, or nothing when it does not exist.
std::optional<TDateTime> ModificationTimeUTC(const std::string& file) {
    struct stat info {};
    if (stat(file.c_str(), &info) != 0) return std::nullopt;
    // Seconds and nanoseconds since the Unix epoch become days added to kUnixEpochDays, so the
    // result compares with a TDateTime; 43200 s adds 0.5.
    return kUnixEpochDays + (double(info.st_mtim.tv_sec) + info.st_mtim.tv_nsec / 1e9) / 86400.0;
}

void ShowStatus(const tSaveContext& context, const std::string& text) {
    if (context.showStatus) context.showStatus(text);
}

}  // namespace

std::string ImageFolder(const tSaveContext& context) {
    const tPictureContext& picture = context.picture;
    const std::string& localPath = picture.settings.LocalPath;
    // An empty LocalPath, "." and "./" all mean the settings folder itself.
    std::string folder = localPath.empty() || localPath == "." || localPath == "./"
                             ? picture.settingsDirectory
                             : localPath;
    // The monitor works in its settings folder, so a relative path starts there.
    if (!folder.empty() && folder.front() != '/') folder = picture.settingsDirectory + folder;
    std::error_code error;
    if (std::filesystem::is_directory(folder, error)) return WithSlash(folder);
    // The event names the path as the settings hold it, not the folder it was expanded to.
    picture.events.WriteEvent("Could not change dir to " + localPath);
    ShowStatus(context, picture.messages.Text("CalorixDir"));
    return WithSlash(picture.settingsDirectory);
}

std::string ImageFileName(std::string_view nameTemplate, TDateTime time,
                          const tPictureContext& context) {
    std::string name = ExpandPlaceholders(nameTemplate, time, context.Placeholders());
    for (char& c : name) {
        // A '/' would point into a subfolder and a '\0' would end the C path early, so "cpu/gpu"
        // becomes "cpu_gpu".
        if (c == '/' || c == '\0') c = '_';
    }
    // These names would stand for a folder, not a file: "" becomes "_.png" and ".." becomes
    // ".._.png".
    if (name.empty() || name == "." || name == "..") name += "_";
    // Any other extension is kept and ".png" is added after it: "light.jpg" becomes
    // "light.jpg.png".
    if (!EndsWithNoCase(name, ".gif") && !EndsWithNoCase(name, ".png")) name += ".png";
    return name;
}

std::string SaveImage(const tCanvas& image, std::string_view nameTemplate, TDateTime time,
                      const tSaveContext& context) {
    const tPictureContext& picture = context.picture;
    const std::string folder = ImageFolder(context);
    const std::string name = ImageFileName(nameTemplate, time, picture);
    const std::string path = folder + name;
    // A time of 0, as DrawAndSave passes, always writes. Otherwise a file modified at or after
    // `time` is kept, and the empty path tells the caller nothing was saved.
    if (time > 0) {
        std::optional<TDateTime> modified = ModificationTimeUTC(path);
        if (modified && *modified >= time) {
            picture.events.WriteEvent(name + " already present and up to date.");
            return {};
        }
    }
    // The encoder follows the final name's extension, so the template decides between GIF and PNG.
    const bool gif = ImageFormatForName(name) == tImageFormat::Gif;
    try {
        const std::string content = gif ? EncodeGif(image) : EncodePng(image);
        picture.events.WriteEvent("Saving " + name);
        std::string error;
        // The write's failure text is thrown so that the catch below logs it under the format's
        // code.
        if (!WriteFileAtomically(path, content, 0644, false, &error)) {
            throw std::runtime_error(error);
        }
        ShowStatus(context, Format(picture.messages.Text("SavedSuccessfully"), name));
        return path;
    } catch (const std::exception& e) {
        picture.events.WriteEvent(std::string(gif ? "si2 " : "si4 ") + e.what());
        return {};
    }
}

namespace {

// Draws a picture for saving and saves it, unless a font was missing: a
// picture without its text would be served and uploaded as if it were right.
std::string DrawAndSave(std::string_view name, const tSaveContext& context, const char* code,
                        const char* what, const std::function<void(tCanvas&)>& draw) {
    try {
        tCanvas work(0, 0, context.picture.fonts);
        // The draw runs inside DrawWithFonts, whose false result means a font was missing. The
        // canvas is then dropped unsaved.
        if (!DrawWithFonts(work.Fonts(), [&] { draw(work); })) {
            context.picture.events.WriteEvent(std::string(code) + " The " + what +
                                              " was drawn without its fonts and is not saved");
            return {};
        }
        return SaveImage(work, name, 0, context);
    } catch (const std::exception& e) {
        context.picture.events.WriteEvent(std::string(code) + " " + e.what());
        return {};
    }
}

}  // namespace

std::string SaveLightImage(std::string_view name, const tSaveContext& context) {
    return DrawAndSave(name, context, "sil", "light",
                       [&](tCanvas& image) { DrawLight(image, context.picture); });
}

std::string SaveBannerImage(std::string_view name, const tSaveContext& context) {
    return DrawAndSave(name, context, "sib", "banner",
                       [&](tCanvas& image) { DrawBanner(image, context.picture); });
}

}  // namespace cx
