#pragma once
// A small Windows program image for the file-version tests: headers, one
// resource section at file offset 0x200 (address 0x1000) holding a version
// resource (type 16, name 1, language 0x409) whose fixed part ends the file.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace cx::test {

inline void PutLe(std::string& image, size_t at, uint64_t value, size_t bytes) {
    if (image.size() < at + bytes) image.resize(at + bytes, '\0');
    for (size_t i = 0; i < bytes; ++i) image[at + i] = static_cast<char>(value >> (8 * i) & 0xFF);
}

// Without `version` the image has no resource directory at all.
inline std::string BuildPeImage(bool pe32Plus, std::optional<std::array<uint16_t, 4>> version) {
    constexpr size_t kPe = 0x40, kSectionFile = 0x200;
    constexpr uint32_t kSectionAddress = 0x1000;
    std::string image(kSectionFile, '\0');
    image[0] = 'M';
    image[1] = 'Z';
    PutLe(image, 0x3C, kPe, 4);
    image.replace(kPe, 4, std::string("PE\0\0", 4));
    const size_t coff = kPe + 4, optional = coff + 20;
    const size_t optionalSize = pe32Plus ? 240 : 224;
    const size_t directories = optional + (pe32Plus ? 112 : 96);
    PutLe(image, coff, 0x14C, 2);
    PutLe(image, coff + 2, 1, 2);  // one section
    PutLe(image, coff + 16, optionalSize, 2);
    PutLe(image, optional, pe32Plus ? 0x20B : 0x10B, 2);
    PutLe(image, directories - 4, 16, 4);  // number of data directories

    // The resource tree, offsets from its root.
    std::string rsrc(0x58, '\0');
    auto directory = [&](size_t at, uint32_t id, uint32_t offset) {
        PutLe(rsrc, at + 14, 1, 2);  // one numbered entry
        PutLe(rsrc, at + 16, id, 4);
        PutLe(rsrc, at + 20, offset, 4);
    };
    directory(0x00, 16, 0x80000000u | 0x18);
    directory(0x18, 1, 0x80000000u | 0x30);
    directory(0x30, 0x409, 0x48);
    std::string info(40, '\0');
    const std::string key = "VS_VERSION_INFO";
    for (size_t i = 0; i < key.size(); ++i) PutLe(info, 6 + 2 * i, key[i], 2);
    PutLe(info, 2, 52, 2);  // the fixed part's length
    if (version) {
        const auto& v = *version;
        PutLe(info, 40, 0xFEEF04BDu, 4);
        PutLe(info, 44, 0x10000, 4);
        PutLe(info, 48, uint32_t{v[0]} << 16 | v[1], 4);
        PutLe(info, 52, uint32_t{v[2]} << 16 | v[3], 4);
        PutLe(info, 56, uint32_t{v[0]} << 16 | v[1], 4);
        PutLe(info, 60, uint32_t{v[2]} << 16 | v[3], 4);
        PutLe(info, 88, 0, 4);  // the fixed part's last field
    }
    PutLe(info, 0, info.size(), 2);
    PutLe(rsrc, 0x48, kSectionAddress + rsrc.size(), 4);
    PutLe(rsrc, 0x4C, info.size(), 4);
    rsrc += info;

    const size_t section = optional + optionalSize;
    image.replace(section, 8, std::string(".rsrc\0\0\0", 8));
    PutLe(image, section + 8, rsrc.size(), 4);
    PutLe(image, section + 12, kSectionAddress, 4);
    PutLe(image, section + 16, rsrc.size(), 4);
    PutLe(image, section + 20, kSectionFile, 4);
    if (version) {
        PutLe(image, directories + 16, kSectionAddress, 4);
        PutLe(image, directories + 20, rsrc.size(), 4);
    }
    return image + rsrc;
}

}  // namespace cx::test
