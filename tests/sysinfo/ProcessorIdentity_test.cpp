/*
 * Checks how the processor's vendor, its family, model and stepping numbers, and its name are
 * derived: from raw register values, from a signature word, from cpuinfo text, and from a cpuinfo
 * file under a chosen root folder. On x86 builds a last test compares them with what the running
 * kernel reports. The pure decoders get fixed inputs; only the last test reads the live machine,
 * and it skips itself when the fields it needs are absent.
 */
#include "sysinfo/ProcessorIdentity.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "readings/SystemFiles.h"
#include "support/TempDir.h"

namespace cx {
namespace {

TEST(ProcessorIdentity, VendorFromTheRegistersInOrderBDC) {
    // "GenuineIntel" as leaf 0 returns it: b = "Genu", d = "ineI", c = "ntel".
    EXPECT_EQ(CpuidVendorText(0x756E6547, 0x49656E69, 0x6C65746E), "GenuineIntel");
    // The registers keep the same b, d, c order here, with the text given as the expected value;
    // all-zero registers give an empty vendor.
    EXPECT_EQ(CpuidVendorText(0x68747541, 0x69746E65, 0x444D4163), "AuthenticAMD");
    EXPECT_EQ(CpuidVendorText(0, 0, 0), "");
}

TEST(ProcessorIdentity, SignatureDecodedAsTheMakersDefineIt) {
    struct tCase {
        uint32_t signature;
        tProcessorIds ids;
        const char* text;
    };
    // Worked case 0x000906EA: the low four bits give stepping 10, the next four give model 14, the
    // next four give family 6. For family 6 the extended model field, 9, goes above the model: 9 *
    // 16 + 14 = 158. In the last case the family is 5, so its extended model 3 and extended family
    // 15 are left out.
    const tCase cases[] = {
        {0x00000633, {6, 3, 3}, "6 3 3"},        // Pentium II: no extended fields
        {0x00000F29, {15, 2, 9}, "15 2 9"},      // Pentium 4, extended family 0
        {0x000906EA, {6, 158, 10}, "6 158 10"},  // Core i7-8700: extended model 9
        {0x00870F10, {23, 113, 0}, "23 113 0"},  // Ryzen 5 3600: family 15 + 8
        {0x00A20F12, {25, 33, 2}, "25 33 2"},    // Ryzen 5 5600X: family 15 + 10
        // Extended fields of other families are not part of their numbers.
        {0x00F30543, {5, 4, 3}, "5 4 3"},
    };
    for (const tCase& c : cases) {
        EXPECT_EQ(DecodeSignature(c.signature), c.ids) << std::hex << c.signature;
        EXPECT_EQ(ProcessorIdsText(c.ids), c.text);
    }
}

TEST(ProcessorIdentity, NameFromCpuinfo) {
    struct tCase {
        const char* name;
        const char* cpuinfo;
        const char* expected;
    };
    const tCase cases[] = {
        {"first_processor_wins",
         "processor\t: 0\nvendor_id\t: GenuineIntel\nmodel name\t: Intel(R) Core(TM) "
         "i7-8700 CPU @ 3.20GHz  \n\nprocessor\t: 1\nmodel name\t: Other\n",
         "Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz"},
        {"no_newline_at_end", "model name\t:   AMD Ryzen 5 3600 6-Core Processor",
         "AMD Ryzen 5 3600 6-Core Processor"},
        {"arm_without_model_name", "processor\t: 0\nBogoMIPS\t: 48.00\nCPU part\t: 0xd08\n", "???"},
        {"empty_name_skipped", "model name\t:\nmodel name\t: Second\n", "Second"},
        {"similar_key_ignored", "model names\t: Wrong\n", "???"},
        {"empty_file", "", "???"},
    };
    for (const tCase& c : cases)
        EXPECT_EQ(ProcessorNameFromCpuinfo(c.cpuinfo), c.expected) << c.name;
}

TEST(ProcessorIdentity, NameReadUnderTheRootFolder) {
    test::tTempDir root;
    EXPECT_EQ(ReadProcessorIdentity(root.Dir()).name, "???");
    root.Write("proc/cpuinfo", "processor\t: 0\nmodel name\t: Fixture CPU\n");
    EXPECT_EQ(ReadProcessorIdentity(root.Dir()).name, "Fixture CPU");
}

#if defined(__i386__) || defined(__x86_64__)
// The instruction's answers agree with what the kernel lists for the first
// processor.
TEST(ProcessorIdentity, InstructionAgreesWithTheKernelOnThisMachine) {
    std::string cpuinfo;
    if (!ReadSystemFile("/proc/cpuinfo", cpuinfo)) GTEST_SKIP() << "no /proc/cpuinfo";
    std::map<std::string, std::string> first;
    // Only the first processor's block is collected. The loop stops at the first empty line, and
    // emplace keeps the first value of a repeated key.
    for (size_t start = 0; start < cpuinfo.size();) {
        size_t end = cpuinfo.find('\n', start);
        if (end == std::string::npos) end = cpuinfo.size();
        const std::string_view line(cpuinfo.data() + start, end - start);
        start = end + 1;
        if (line.empty()) break;
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        first.emplace(std::string(TrimText(line.substr(0, colon))),
                      std::string(TrimText(line.substr(colon + 1))));
    }
    // Kernels on other processors may list other keys, so the comparison is skipped instead of
    // failed.
    if (!first.count("vendor_id") || !first.count("cpu family")) GTEST_SKIP() << "no x86 fields";
    const tProcessorIdentity identity = ReadProcessorIdentity();
    EXPECT_EQ(identity.vendor, first["vendor_id"]);
    EXPECT_EQ(identity.ids.family, std::atoi(first["cpu family"].c_str()));
    EXPECT_EQ(identity.ids.model, std::atoi(first["model"].c_str()));
    if (first.count("stepping")) {
        EXPECT_EQ(identity.ids.stepping, std::atoi(first["stepping"].c_str()));
    }
    EXPECT_EQ(identity.name, first.count("model name") ? first["model name"] : "???");
}
#endif

}  // namespace
}  // namespace cx
