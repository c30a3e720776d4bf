// Answers of the web site and SpeedFan's program file are outside input. Any
// bytes are read as a version file (lines, verdict, question) and as a program
// image (its file version): nothing may crash or read outside the input, and
// what comes out must hold together.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "monitor/publish/VersionFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (size > cx::kMaxVersionFileSize) return 0;  // the client refuses larger answers

    const std::vector<std::string> lines = cx::SplitLines(bytes);
    size_t total = 0;
    for (const std::string& line : lines) {
        if (line.find_first_of("\r\n") != std::string::npos) __builtin_trap();
        total += line.size();
    }
    if (total > size || lines.size() > size) __builtin_trap();

    const cx::tVersionVerdict verdict = cx::JudgeVersionFile(lines);
    if ((verdict == cx::tVersionVerdict::TooShort) != (lines.size() <= 2)) __builtin_trap();
    if (verdict == cx::tVersionVerdict::NewVersion) {
        const std::string question =
            cx::UpdateQuestion(lines, "Calorix %s is available.", "Download?");
        if (!question.ends_with("\r\n\r\nDownload?")) __builtin_trap();
        if (cx::IsWebAddress(lines[2]) && lines[2].find_first_of(" \t") != std::string::npos) {
            __builtin_trap();
        }
    }

    if (const auto parts = cx::PeFileVersion(bytes)) {
        const std::string text = cx::FileVersionText(*parts);
        if (text.size() < 15 || text.size() > 23) __builtin_trap();
    }
    return 0;
}
