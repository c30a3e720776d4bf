#pragma once
// The machine's network interfaces and file systems and the monitor's own
// process as metrics, read at the scrape from the kernel's files under the
// root folder, so counters are the kernel's own 64-bit ones at that moment.
#include <string>
#include <vector>

#include "monitor/publish/MetricsText.h"
#include "readings/DiskSpace.h"
#include "readings/HeldFiles.h"

namespace cx {

// Every interface of <root>/sys/class/net, virtual ones included: bytes and
// packets received and sent, errors and drops, its MTU, whether it is up, and
// its link speed and carrier while it is.
// False when the folder cannot be listed. Not for two threads at once.
class tNetworkMetrics {
public:
    bool Append(tMetricsText& out, const std::string& root);

private:
    tHeldFolder m_folder;
    tHeldFiles m_files;
    std::vector<std::string> m_names;
    std::string m_buffer;
};

// Every real file system of the mount table of <root> (every kind but the
// kernel's own pseudo file systems and read-only images, and only the
// machine's own mounts as MachineMounts picks them: a file system mounted
// twice once, at the first of its mount points in byte order; no mount
// hidden by a later one, no mount a service's sandbox adds): its size, the
// space left to users and all free space, its inodes and whether it is
// read-only. Append is false when the mount table cannot be read.
class tFileSystemMetrics {
public:
    tFileSystemMetrics() = default;
    tFileSystemMetrics(const tFileSystemMetrics&) = delete;
    tFileSystemMetrics& operator=(const tFileSystemMetrics&) = delete;
    ~tFileSystemMetrics();

    bool Append(tMetricsText& out, const std::string& root);

private:
    // True when the mount table must be read again: on the first scrape, on
    // a copied tree always, on the machine when the kernel says it changed.
    bool MountsChanged(const std::string& root);

    int m_watch = -1;  // /proc/self/mounts, polled for changes
    bool m_parsed = false;
    tHeldFile m_mountsFile;
    std::vector<tMountEntry> m_mounts;
    std::string m_buffer;
};

// The cost of the process itself from <root>/proc/self, in the names every
// exporter uses (process_cpu_seconds_total, ...). Not for two threads at once.
class tProcessMetrics {
public:
    void Append(tMetricsText& out, const std::string& root);

private:
    tHeldFile m_statFile;
    std::string m_buffer;
    // The start never changes; /proc/stat, which gives the boot time it is
    // counted from, is read once.
    double m_startTime = -1;
};

}  // namespace cx
