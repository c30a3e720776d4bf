#pragma once
// The processor's identification as the viewer shows it: the vendor text and
// the signature that the processor reports through its identification
// instruction (CPUID), and the marketing name the kernel lists in
// /proc/cpuinfo.
#include <cstdint>
#include <string>
#include <string_view>

namespace cx {

// Family, model and stepping as the processor makers define them for display.
struct tProcessorIds {
    int family = 0;
    int model = 0;
    int stepping = 0;
    bool operator==(const tProcessorIds&) const = default;
};

struct tProcessorIdentity {
    std::string vendor;  // "GenuineIntel", "AuthenticAMD"; empty without the instruction
    std::string name;    // "model name" of /proc/cpuinfo, or "???"
    tProcessorIds ids;
};

// The name shown when the kernel lists no processor name.
inline constexpr std::string_view kUnknownProcessorName = "???";

// The 12 characters of leaf 0 from its registers in the order b, d, c. A zero
// byte ends the text early.
std::string CpuidVendorText(uint32_t ebx, uint32_t edx, uint32_t ecx);

// Family, model and stepping of leaf 1's register a. The base family and model
// are four bits each; processors of family 15 add the extended family, and
// those of families 6 and 15 put the model's high four bits in the extended
// model field, so a current processor shows its real family and model (a
// Zen 2 is family 23, not 15).
tProcessorIds DecodeSignature(uint32_t signature);

// "%d %d %d" of family, model and stepping.
std::string ProcessorIdsText(const tProcessorIds& ids);

// The first "model name" of a /proc/cpuinfo text, trimmed; "???" when there
// is none or it is empty.
std::string ProcessorNameFromCpuinfo(std::string_view cpuinfo);

// The identification of this machine's processor: vendor and signature from
// the instruction (empty vendor and zeros when the processor has none), the
// name from `root`/proc/cpuinfo ("???" when it cannot be read).
tProcessorIdentity ReadProcessorIdentity(const std::string& root = "/");

}  // namespace cx
