/*
 * Gathers the processor's identity: on x86 builds CPUID leaves 0 and 1 give the vendor text and
 * the signature, and /proc/cpuinfo under a chosen root gives the name. The decoders take plain
 * register values or text and touch no hardware; only ReadProcessorIdentity queries the machine.
 * On other architectures the vendor stays empty and family, model and stepping stay zero.
 */
#include "sysinfo/ProcessorIdentity.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

#include <cstring>

#include "readings/SystemFiles.h"
#include "settings/Formats.h"

namespace cx {

std::string CpuidVendorText(uint32_t ebx, uint32_t edx, uint32_t ecx) {
    char bytes[12];
    // The registers are copied in the host's byte order, which on x86 puts each register's low
    // byte first, so the letters come out in reading order.
    std::memcpy(bytes, &ebx, 4);
    std::memcpy(bytes + 4, &edx, 4);
    std::memcpy(bytes + 8, &ecx, 4);
    // The buffer has no terminator: strnlen stops at the first zero byte or after all 12 bytes.
    return std::string(bytes, strnlen(bytes, sizeof bytes));
}

tProcessorIds DecodeSignature(uint32_t signature) {
    const int baseFamily = static_cast<int>((signature >> 8) & 15);
    const int baseModel = static_cast<int>((signature & 255) >> 4);
    tProcessorIds ids;
    ids.stepping = static_cast<int>(signature & 15);
    ids.family = baseFamily;
    ids.model = baseModel;
    // Example: signature 0x00870F10 has base family 15 plus extended family 8, giving family 23;
    // its extended model 7 adds 0x70 to base model 1, giving model 113, and stepping 0.
    if (baseFamily == 15) ids.family += static_cast<int>((signature >> 20) & 255);
    if (baseFamily == 6 || baseFamily == 15) {
        ids.model += static_cast<int>(((signature >> 16) & 15) << 4);
    }
    return ids;
}

std::string ProcessorIdsText(const tProcessorIds& ids) {
    return Format("%d %d %d", ids.family, ids.model, ids.stepping);
}

std::string ProcessorNameFromCpuinfo(std::string_view cpuinfo) {
    constexpr std::string_view kKey = "model name";
    while (!cpuinfo.empty()) {
        const size_t end = cpuinfo.find('\n');
        const std::string_view line = cpuinfo.substr(0, end);
        cpuinfo = end == std::string_view::npos ? std::string_view() : cpuinfo.substr(end + 1);
        const size_t colon = line.find(':');
        // Lines without a colon, or whose trimmed key is another one, are skipped.
        if (colon == std::string_view::npos || TrimText(line.substr(0, colon)) != kKey) continue;
        const std::string_view name = TrimText(line.substr(colon + 1));
        // An empty name does not end the search; the next "model name" line is tried.
        if (!name.empty()) return std::string(name);
    }
    return std::string(kUnknownProcessorName);
}

tProcessorIdentity ReadProcessorIdentity(const std::string& root) {
    tProcessorIdentity identity;
#if defined(__i386__) || defined(__x86_64__)
    // __get_cpuid answers false when the processor has no identification
    // instruction (on 32-bit machines it toggles the flags register's ID bit
    // to find out).
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(0, &eax, &ebx, &ecx, &edx)) {
        identity.vendor = CpuidVendorText(ebx, edx, ecx);
        // Leaf 0's register a is the highest leaf supported, so leaf 1 is asked only when it
        // exists; if it fails the ids stay zero.
        if (eax > 0 && __get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
            identity.ids = DecodeSignature(eax);
        }
    }
#endif
    std::string text;
    identity.name = ReadSystemFile(RootedPath(root, "/proc/cpuinfo"), text)
                        ? ProcessorNameFromCpuinfo(text)
                        : std::string(kUnknownProcessorName);
    return identity;
}

}  // namespace cx
