#include "monitor/publish/SystemMetrics.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <iterator>
#include <string_view>

#include "readings/SystemFiles.h"

namespace cx {

namespace {

// Fields of /proc/<pid>/stat after the command, counted as proc(5) counts
// them (the state is field 3).
constexpr size_t kStatUserTime = 14;
constexpr size_t kStatSystemTime = 15;
constexpr size_t kStatStartTime = 22;
constexpr size_t kStatVirtualSize = 23;
constexpr size_t kStatResidentPages = 24;

// Megabits per second, as sysfs gives a link's speed, to bytes per second.
constexpr double kBytesPerMegabit = 125000.0;

// The kernel's own file systems and read-only images: everything else a
// mount table names is a file system someone keeps files on (block, network,
// FUSE, overlay, virtiofs, cluster file systems), so new kinds show without
// being listed.
bool IsPseudoFileSystem(std::string_view type) {
    static constexpr std::string_view kPseudo[] = {
        "autofs",      "binfmt_misc",   "bpf",      "cgroup",   "cgroup2", "configfs",
        "debugfs",     "devpts",        "devtmpfs", "efivarfs", "fusectl", "hugetlbfs",
        "iso9660",     "mqueue",        "nsfs",     "proc",     "pstore",  "rpc_pipefs",
        "securityfs",  "selinuxfs",     "squashfs", "sysfs",    "tracefs", "fuse.gvfsd-fuse",
        "fuse.portal", "fuse.snapfuse", "nfsd"};
    return std::find(std::begin(kPseudo), std::end(kPseudo), type) != std::end(kPseudo);
}

// The counters of an interface's statistics folder and their families.
struct tInterfaceCounter {
    const char* file;
    const char* family;
    const char* help;
};
constexpr tInterfaceCounter kInterfaceCounters[] = {
    {"rx_packets", "calorix_network_receive_packets_total",
     "Packets received by a network interface."},
    {"tx_packets", "calorix_network_transmit_packets_total",
     "Packets sent by a network interface."},
    {"rx_errors", "calorix_network_receive_errors_total", "Receive errors of a network interface."},
    {"tx_errors", "calorix_network_transmit_errors_total", "Send errors of a network interface."},
    {"rx_dropped", "calorix_network_receive_drop_total",
     "Received packets a network interface dropped."},
    {"tx_dropped", "calorix_network_transmit_drop_total",
     "Packets to send a network interface dropped."},
};

// The number of entries of a folder except "." and "..", -1 when it cannot be listed.
int64_t CountEntries(const std::string& path) {
    DIR* folder = opendir(path.c_str());
    if (folder == nullptr) return -1;
    int64_t count = 0;
    while (const dirent* entry = readdir(folder)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") ++count;
    }
    closedir(folder);
    return count;
}

// A file holding one unsigned 64-bit count, as the kernel's counters are.
bool ReadCount(tHeldFiles& files, const std::string& path, uint64_t& value, std::string& buffer) {
    if (!files.Read(path, buffer)) return false;
    const std::string_view text = TrimText(buffer);
    const auto [end, code] = std::from_chars(text.data(), text.data() + text.size(), value);
    return code == std::errc() && end == text.data() + text.size() && !text.empty();
}

}  // namespace

bool tNetworkMetrics::Append(tMetricsText& out, const std::string& root) {
    const std::string base = RootedPath(root, "/sys/class/net/");
    const bool listed = m_folder.List(base, m_names);
    int64_t value = 0;
    uint64_t count = 0;
    for (const std::string& name : m_names) {
        const std::string folder = base + name;
        const tMetricLabel device{"device", name};
        if (ReadCount(m_files, folder + "/statistics/rx_bytes", count, m_buffer)) {
            out.AddCount("calorix_network_receive_bytes_total", "counter",
                         "Bytes received by a network interface.", count, {device});
        }
        if (ReadCount(m_files, folder + "/statistics/tx_bytes", count, m_buffer)) {
            out.AddCount("calorix_network_transmit_bytes_total", "counter",
                         "Bytes sent by a network interface.", count, {device});
        }
        for (const tInterfaceCounter& counter : kInterfaceCounters) {
            if (ReadCount(m_files, folder + "/statistics/" + counter.file, count, m_buffer)) {
                out.AddCount(counter.family, "counter", counter.help, count, {device});
            }
        }
        if (m_files.ReadInteger(folder + "/mtu", value, m_buffer)) {
            out.Add("calorix_network_mtu_bytes", "gauge", "Largest packet of a network interface.",
                    double(value), {device});
        }
        bool up = false;
        if (m_files.Read(folder + "/operstate", m_buffer)) {
            up = TrimText(m_buffer) == "up";
            out.Add("calorix_network_up", "gauge", "1 while a network interface is up.", up ? 1 : 0,
                    {device});
        }
        // Virtual interfaces and links that are down have no speed (an error or -1);
        // the file is read only while the link is up, so a failing one is not
        // opened again on every scrape.
        if (up && m_files.ReadInteger(folder + "/speed", value, m_buffer) && value > 0) {
            out.Add("calorix_network_speed_bytes", "gauge",
                    "Link speed of a network interface in bytes per second.",
                    double(value) * kBytesPerMegabit, {device});
        }
        // The carrier too can be read only while the interface is up.
        if (up && m_files.ReadInteger(folder + "/carrier", value, m_buffer)) {
            out.Add("calorix_network_carrier", "gauge", "1 while a network interface has a link.",
                    value != 0 ? 1 : 0, {device});
        }
    }
    return listed;
}

tFileSystemMetrics::~tFileSystemMetrics() {
    if (m_watch >= 0) close(m_watch);
}

bool tFileSystemMetrics::MountsChanged(const std::string& root) {
    // A copied tree has no kernel to tell of changes: it is read every time.
    if (!IsRealRoot(root)) return true;
    if (m_watch < 0) m_watch = open("/proc/self/mounts", O_RDONLY | O_CLOEXEC);
    if (m_watch < 0 || !m_parsed) return true;
    // The kernel marks the mount table's file with POLLPRI once after each
    // change of the table; polling takes the mark.
    pollfd watch{m_watch, POLLPRI, 0};
    return poll(&watch, 1, 0) != 0;
}

bool tFileSystemMetrics::Append(tMetricsText& out, const std::string& root) {
    if (MountsChanged(root)) {
        bool mountInfo = false;
        if (!ReadMountTable(m_mountsFile, root, m_buffer, mountInfo)) {
            m_mounts.clear();
            m_parsed = false;
            return false;
        }
        ParseMountTable(m_buffer, mountInfo, m_mounts);
        m_parsed = true;
    }
    // The machine's own file systems, each once, as the disk slots take
    // them; of those the kernel's pseudo ones and its runtime RAM disks are
    // no file systems anybody keeps files on.
    std::vector<size_t> shown;
    for (const size_t i : MachineMounts(m_mounts)) {
        const tMountEntry& m = m_mounts[i];
        if (IsPseudoFileSystem(m.fileSystem)) continue;
        const bool ramDisk = ClassifyFileSystem(m.fileSystem) == tDriveType::RAMDisk;
        if (ramDisk && IsSystemRuntimeFolder(m.mountPoint)) continue;
        shown.push_back(i);
    }
    for (const size_t i : shown) {
        const tMountEntry& m = m_mounts[i];
        const std::string mountPoint = UnescapeMountField(m.mountPoint);
        struct statvfs info {};
        if (statvfs(RootedPath(root, mountPoint).c_str(), &info) != 0) continue;
        const std::string device = UnescapeMountField(m.device);
        const auto labels = {tMetricLabel{"device", device}, tMetricLabel{"mountpoint", mountPoint},
                             tMetricLabel{"fstype", m.fileSystem}};
        out.AddCount("calorix_filesystem_size_bytes", "gauge", "Size of a file system.",
                     uint64_t(info.f_blocks) * info.f_frsize, labels);
        out.AddCount("calorix_filesystem_avail_bytes", "gauge",
                     "Space of a file system left to users.",
                     uint64_t(info.f_bavail) * info.f_frsize, labels);
        out.AddCount("calorix_filesystem_free_bytes", "gauge",
                     "Free space of a file system, the reserve for the system included.",
                     uint64_t(info.f_bfree) * info.f_frsize, labels);
        out.AddCount("calorix_filesystem_files", "gauge", "Inodes of a file system.",
                     uint64_t(info.f_files), labels);
        out.AddCount("calorix_filesystem_files_free", "gauge", "Free inodes of a file system.",
                     uint64_t(info.f_ffree), labels);
        out.Add("calorix_filesystem_readonly", "gauge",
                "1 while a file system is mounted read-only.",
                (info.f_flag & ST_RDONLY) != 0 ? 1 : 0, labels);
    }
    return true;
}

void tProcessMetrics::Append(tMetricsText& out, const std::string& root) {
    std::string& buffer = m_buffer;
    const long ticks = sysconf(_SC_CLK_TCK);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (m_statFile.Read(RootedPath(root, "/proc/self/stat"), buffer) && ticks > 0) {
        // The command may hold blanks and parentheses; the fields follow its last ')'.
        const size_t close = buffer.rfind(')');
        std::vector<std::string_view> fields;
        if (close != std::string::npos) {
            std::string_view rest = std::string_view(buffer).substr(close + 1);
            while (!rest.empty()) {
                const size_t start = rest.find_first_not_of(" \n");
                if (start == std::string_view::npos) break;
                rest.remove_prefix(start);
                const size_t end = std::min(rest.find_first_of(" \n"), rest.size());
                fields.push_back(rest.substr(0, end));
                rest.remove_prefix(end);
            }
        }
        // fields[0] is field 3 (the state).
        const auto field = [&](size_t number, int64_t& value) {
            return number - 3 < fields.size() && ParseInteger(fields[number - 3], value);
        };
        int64_t user = 0, system = 0, start = 0, virtualSize = 0, resident = 0;
        if (field(kStatUserTime, user) && field(kStatSystemTime, system)) {
            out.Add("process_cpu_seconds_total", "counter",
                    "User and system processor time of the process.",
                    double(user + system) / double(ticks));
        }
        if (field(kStatVirtualSize, virtualSize)) {
            out.Add("process_virtual_memory_bytes", "gauge", "Virtual memory size of the process.",
                    double(virtualSize));
        }
        if (field(kStatResidentPages, resident) && pageSize > 0) {
            out.Add("process_resident_memory_bytes", "gauge",
                    "Resident memory size of the process.", double(resident) * double(pageSize));
        }
        // The start is counted in ticks from the boot, whose time /proc/stat gives.
        std::string stat;
        if (m_startTime < 0 && field(kStatStartTime, start) &&
            ReadSystemFile(RootedPath(root, "/proc/stat"), stat)) {
            const size_t at = stat.find("\nbtime ");
            int64_t boot = 0;
            if (at != std::string::npos &&
                ParseInteger(
                    std::string_view(stat).substr(at + 7, stat.find('\n', at + 7) - at - 7),
                    boot)) {
                m_startTime = double(boot) + double(start) / double(ticks);
            }
        }
        if (m_startTime >= 0) {
            out.Add("process_start_time_seconds", "gauge",
                    "Start time of the process, Unix seconds.", m_startTime);
        }
    }
    const int64_t open = CountEntries(RootedPath(root, "/proc/self/fd"));
    if (open >= 0) {
        // The listing holds one descriptor of its own while it counts.
        out.Add("process_open_fds", "gauge", "Open file descriptors of the process.",
                double(std::max<int64_t>(open - (IsRealRoot(root) ? 1 : 0), 0)));
    }
    struct rlimit limit {};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        out.Add("process_max_fds", "gauge", "Most file descriptors the process may open.",
                double(limit.rlim_cur));
    }
}

}  // namespace cx
