/*
 * Reads the processor clock on each pass. RescanWhenChanged lists the sysfs cpu folder and
 * rebuilds each processor's cpufreq file paths only when the root or the set of cpuN folders
 * changes. Read then takes the highest current frequency and the highest maximum across those
 * files. When no processor gives a current frequency, Read falls back to the highest "cpu MHz"
 * line of /proc/cpuinfo, which HighestCpuinfoClock parses. That result is kept per root and read
 * again only after kCpuinfoGapMilliseconds.
 */
#include "readings/ProcessorClock.h"

#include <algorithm>
#include <cctype>

#include "readings/SystemFiles.h"

namespace cx {

namespace {

// Only "cpu" followed by one or more digits counts, such as "cpu0" or "cpu12". Plain "cpu" and
// siblings such as "cpufreq" or "cpuidle" are rejected.
bool IsCpuFolder(std::string_view name) {
    if (!name.starts_with("cpu") || name.size() == 3) return false;
    return std::all_of(name.begin() + 3, name.end(),
                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

}  // namespace

int64_t HighestCpuinfoClock(std::string_view text) {
    int64_t highest = -1;
    while (!text.empty()) {
        const size_t eol = text.find('\n');
        const std::string_view line = text.substr(0, eol);
        // A last line without a line feed is still examined; the view then becomes empty and the
        // loop ends.
        text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
        if (!line.starts_with("cpu MHz")) continue;
        const size_t colon = line.find(':');
        double mhz = 0;
        if (colon == std::string_view::npos || !ParseDecimal(line.substr(colon + 1), mhz) ||
            mhz <= 0)
            continue;
        // MHz times 1000 gives kHz, the unit of the cpufreq files; for example, 2400.000 MHz
        // becomes 2400000.
        highest = std::max(highest, RoundHalfEven(mhz * 1000.0));
    }
    return highest;
}

void tProcessorClockSource::RescanWhenChanged(const std::string& root) {
    // The base paths are built on the first call and again only when the root differs from the
    // last scan.
    if (m_base.empty() || m_scannedRoot != root) {
        m_base = RootedPath(root, "/sys/devices/system/cpu/");
        m_cpuinfo = RootedPath(root, "/proc/cpuinfo");
    }
    const std::string& base = m_base;
    m_folder.List(base, m_listing);
    // The processors' folders, copied over the last pass's strings.
    size_t count = 0;
    for (const std::string& name : m_listing) {
        if (!IsCpuFolder(name)) continue;
        // Strings left from the last pass are reassigned rather than rebuilt, so a steady folder
        // list costs no new allocations.
        if (count < m_cpuFolders.size())
            m_cpuFolders[count].assign(name);
        else
            m_cpuFolders.push_back(name);
        ++count;
    }
    m_cpuFolders.resize(count);
    // With the same root and the same processor folders, the cpufreq paths and the policy-folder
    // flag from the last rescan stay in use.
    if (m_scannedRoot == root && m_cpuFolders == m_entries) return;
    m_cpus.clear();
    for (const std::string& cpu : m_cpuFolders)
        m_cpus.push_back(
            {base + cpu + "/cpufreq/scaling_cur_freq", base + cpu + "/cpufreq/cpuinfo_max_freq"});
    m_hasPolicyFolder = std::find(m_listing.begin(), m_listing.end(), "cpufreq") != m_listing.end();
    m_policyFolder = base + "cpufreq";
    m_entries = m_cpuFolders;
    m_scannedRoot = root;
}

void tProcessorClockSource::Read(tReadingContext& context) {
    tReadingSet& rs = context.rs;
    RescanWhenChanged(context.root);
    int64_t current = -1, maximum = -1;
    // A kernel whose cpufreq folder holds no policy has no frequency driver
    // for any processor (most virtual machines): their files are not asked for.
    bool anyPolicy = true;
    // Without the cpufreq folder, anyPolicy stays true and every processor's files are tried.
    if (m_hasPolicyFolder) {
        m_policyList.List(m_policyFolder, m_policies);
        anyPolicy = std::any_of(m_policies.begin(), m_policies.end(),
                                [](const std::string& name) { return name.starts_with("policy"); });
    }
    for (const tCpufreq& cpu : m_cpus) {
        if (!anyPolicy) break;
        int64_t value = 0;
        if (m_files.ReadInteger(cpu.current, value, m_buffer) && value > 0)
            current = std::max(current, value);
        if (m_files.ReadInteger(cpu.maximum, value, m_buffer) && value > 0)
            maximum = std::max(maximum, value);
    }
    if (current > 0) {
        rs.sample.Clock = ToSlot32(current);
        // cpuinfo_max_freq may be unreadable (maximum stays -1) or lower than the current value,
        // so the maximum is never reported below the clock.
        rs.maxClock = ToSlot32(std::max(maximum, current));
        return;
    }
    // No cpufreq (many virtual machines): the clock the kernel measured at
    // boot. The kernel writes out every processor's record with all its flags
    // to answer, so the file is read again only once in a while.
    const uint64_t now = context.clock.MonotonicMilliseconds();
    // Read again on the first use, once the gap has passed since the last read, or when the root
    // changed.
    if (!m_cpuinfoRead || now - m_cpuinfoReadAt >= kCpuinfoGapMilliseconds ||
        m_cpuinfoRoot != context.root) {
        m_cpuinfoKhz = m_cpuinfoFile.Read(m_cpuinfo, m_buffer) ? HighestCpuinfoClock(m_buffer) : -1;
        m_cpuinfoRead = true;
        m_cpuinfoReadAt = now;
        m_cpuinfoRoot = context.root;
    }
    if (m_cpuinfoKhz > 0) {
        rs.sample.Clock = ToSlot32(m_cpuinfoKhz);
        // The maximum keeps any larger value the reading set already holds.
        rs.maxClock = std::max(rs.maxClock, ToSlot32(m_cpuinfoKhz));
        return;
    }
    rs.sample.Clock = 0;
    rs.maxClock = 0;
}

}  // namespace cx
