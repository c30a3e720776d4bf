/*
 * Reads the *.prom files of the textfile folder named in the settings on every pass, parses only
 * files whose device, inode, modification time or size changed, and merges the families of all
 * files into a snapshot shared with the reading set. Read lists the folder and calls Refresh for
 * each file; only when a file appeared, changed or vanished does Rebuild run, which calls
 * MergeTextfiles, says new problems and updates the sensors. Gauge or untyped families named for
 * degrees, volts or rpm become the sensors of an extra chip built by Chip. File states, snapshot,
 * sensors and already said problems carry over between passes until the folder setting changes.
 */
#include "readings/TextfileFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

namespace cx {

namespace {

// A *.prom file is a page of a few series; one far larger is no such file,
// and reading it whole every time it changes would cost the pass.
constexpr int64_t kTextfileLimit = 16 * 1024 * 1024;

// Seconds and nanoseconds become one count: 10 s and 5 ns give 10000000005.
int64_t MtimeNs(const struct stat& st) {
    return int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// Equal stamps mean the same file, neither rewritten nor resized, between the two fstat calls.
bool SameStamp(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && MtimeNs(a) == MtimeNs(b) &&
           a.st_size == b.st_size;
}

void SayOnStderr(const std::string& text) {
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, text.c_str());
}

// The whole file as it stands, with the stamp it had while it was read;
// nothing with `why` set when it cannot be read, is too large, or changed
// while it was read (a writer at work): such a file is tried again later.
bool ReadWholeFile(const std::string& path, std::string& text, struct stat& stamp, std::string& why,
                   bool& changing) {
    // Reset so the caller sees true only when this read itself caught a change.
    changing = false;
    // The type is checked on the descriptor, so O_NONBLOCK keeps the open from hanging on a FIFO.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    bool ok = ::fstat(fd, &stamp) == 0;
    if (!ok) why = std::strerror(errno);
    if (ok && !S_ISREG(stamp.st_mode)) {
        why = "not a regular file";
        ok = false;
    }
    // The size is checked before any buffer is allocated.
    if (ok && stamp.st_size > kTextfileLimit) {
        why = "larger than 16 MiB";
        ok = false;
    }
    text.clear();
    if (ok) {
        // One byte more than the size asks whether it grew while we read.
        text.resize(size_t(stamp.st_size) + 1);
        size_t got = 0;
        while (got < text.size()) {
            const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                why = std::strerror(errno);
                ok = false;
                break;
            }
            // End of file before the extra byte is the usual end: got then equals the size.
            if (n == 0) break;
            got += size_t(n);
        }
        text.resize(got);
        struct stat after {};
        // With a size of 100 the buffer holds 101; a writer who appended makes got 101, one who
        // truncated makes it less, and a new inode or time changes the stamp, so each of these
        // counts as changing. A failed second fstat counts as changing too.
        if (ok && (::fstat(fd, &after) != 0 || !SameStamp(stamp, after) ||
                   got != size_t(stamp.st_size))) {
            why = "changed while it was read";
            changing = true;
            ok = false;
        }
    }
    ::close(fd);
    return ok;
}

}  // namespace

// Families with these prefixes are dropped in MergeTextfiles so a file cannot add series under the
// monitor's own names.
bool IsMonitorsOwnFamily(std::string_view name) {
    return name.starts_with("calorix_") || name.starts_with("process_");
}

// Counters and other types are never sensors; `kind` is left untouched when this answers false.
bool TextfileSensorKind(const tTextfileFamily& family, tExtraKind& kind) {
    if (family.type != "gauge" && family.type != "untyped") return false;
    // The base units of the format's naming conventions.
    if (family.name.ends_with("_celsius")) {
        kind = tExtraKind::Temperature;
    } else if (family.name.ends_with("_volts")) {
        kind = tExtraKind::Voltage;
    } else if (family.name.ends_with("_rpm")) {
        kind = tExtraKind::Fan;
    } else {
        return false;
    }
    return true;
}

// Files are taken in the order given, and the first file wins each conflict: it fixes a family's
// type, its explicit HELP and the value of each series. Merged families keep the order in which
// they first appear.
std::vector<tTextfileFamily> MergeTextfiles(
    const std::vector<std::pair<std::string, const tPromText*>>& files,
    std::vector<std::string>& problems) {
    std::vector<tTextfileFamily> merged;
    std::unordered_map<std::string, size_t> index;
    std::unordered_map<std::string, std::string> helpFiles;   // files of a family without HELP
    std::unordered_map<std::string, std::string> seriesFile;  // series to the file giving it
    std::unordered_set<std::string> explicitHelp;
    for (const auto& [file, text] : files) {
        for (const tPromFamily& family : text->families) {
            // A family without samples is skipped entirely, so it neither fixes a type nor adds
            // its file to the HELP file list.
            if (family.samples.empty()) continue;
            if (IsMonitorsOwnFamily(family.name)) {
                problems.push_back("textfile " + file + ": the family " + family.name +
                                   " is named like the monitor's own and is left out");
                continue;
            }
            // The family is added only when its name is new, so the type check below acts only
            // against families from earlier files.
            const auto [found, added] = index.try_emplace(family.name, merged.size());
            if (added) {
                merged.push_back({family.name, {}, family.type, {}});
            }
            tTextfileFamily& into = merged[found->second];
            if (into.type != family.type) {
                problems.push_back("textfile " + file + ": the family " + family.name + " is " +
                                   family.type + " where an earlier file has it " + into.type +
                                   "; left out");
                continue;
            }
            if (family.hasHelp) {
                if (!explicitHelp.contains(family.name)) {
                    explicitHelp.insert(family.name);
                    into.help = family.help;
                } else if (into.help != family.help) {
                    problems.push_back("textfile " + file + ": the HELP of " + family.name +
                                       " differs from an earlier file's; the first is used");
                }
            }
            // Collects the files giving the family, such as "a.prom, b.prom", for the fallback
            // HELP below; a file turned away for its type is not listed.
            std::string& helpFileList = helpFiles[family.name];
            helpFileList += (helpFileList.empty() ? "" : ", ") + file;
            for (const tPromSample& sample : family.samples) {
                std::string series = PromSeriesText(sample.name, sample.labels);
                // The series text from name and labels is the key across files; a later file's
                // copy is reported and dropped.
                const auto [first, fresh] = seriesFile.try_emplace(series, file);
                if (!fresh) {
                    problems.push_back("textfile " + file + ": the series " + series +
                                       " is also in " + first->second + ", whose value is used");
                    continue;
                }
                into.samples.push_back(sample);
            }
        }
    }
    for (tTextfileFamily& family : merged) {
        if (!explicitHelp.contains(family.name)) {
            // Used only when no file gave a HELP line.
            family.help = "Metric read from " + helpFiles[family.name];
        }
    }
    return merged;
}

tTextfileFolderSource::tTextfileFolderSource(tSay say) : m_say(std::move(say)) {
    // An empty tSay falls back to the program's standard error.
    if (!m_say) m_say = SayOnStderr;
}

void tTextfileFolderSource::Say(const tReadingContext& context, const std::string& text) {
    // Each message goes both to the event log and to the say function.
    context.events.WriteEvent(text);
    m_say(text);
}

void tTextfileFolderSource::Forget() {
    m_files.clear();
    // With no snapshot the next Read counts as changed and rebuilds.
    m_snapshot.reset();
    m_saidProblems.clear();
    m_sensors.clear();
    m_folderProblem.clear();
}

bool tTextfileFolderSource::Refresh(const tReadingContext& context, const std::string& name,
                                    const struct stat& st, tFileState& state) {
    // A state whose size is negative never matches, so a file not yet read is always read.
    if (state.size >= 0 && state.device == st.st_dev && state.inode == st.st_ino &&
        state.mtimeNs == MtimeNs(st) && state.size == int64_t(st.st_size)) {
        return false;
    }
    const std::string path = m_folder + name;
    std::string text, why;
    struct stat stamp {};
    bool changing = false;
    if (!ReadWholeFile(path, text, stamp, why, changing)) {
        // A file a writer is at is read again in the next pass; until then
        // it keeps what it had.
        if (changing) return false;
        // An unreadable file keeps the folder's stamp, so it is not tried, or its message said,
        // again until the stamp changes.
        stamp = st;
    }
    state.device = stamp.st_dev;
    state.inode = stamp.st_ino;
    state.mtimeNs = MtimeNs(stamp);
    state.size = int64_t(stamp.st_size);
    tPromError error;
    // `why` is empty only when the read succeeded; the parse then decides.
    if (why.empty() && ParsePromText(text, state.text, error)) {
        state.failed = false;
        return true;
    }
    // A failed file keeps its stamp and loses its series; it is said once and checked again only
    // when it changes.
    state.failed = true;
    state.text = {};
    Say(context, why.empty() ? "textfile " + path + " line " + std::to_string(error.line) + ": " +
                                   error.what + "; its series are left out until it changes"
                             : "textfile " + path + " cannot be read: " + why);
    // True in both outcomes, so Rebuild runs and drops or adds the file's series.
    return true;
}

void tTextfileFolderSource::Rebuild(const tReadingContext& context) {
    // A new snapshot each time leaves any earlier one, still shared through the reading set,
    // unchanged.
    auto snapshot = std::make_shared<tTextfileSnapshot>();
    std::vector<std::pair<std::string, const tPromText*>> parsed;
    for (const auto& [name, state] : m_files) {
        // The modification time goes out in seconds: 2500000000 ns gives 2.5.
        snapshot->files.push_back({name, double(state.mtimeNs) / 1e9, state.failed});
        // The pointers reach into m_files, which stays unchanged while the merge runs.
        if (!state.failed) parsed.emplace_back(name, &state.text);
    }
    std::vector<std::string> problems;
    snapshot->families = MergeTextfiles(parsed, problems);
    // Each problem is said when it first appears, not again while it stays.
    std::set<std::string> now(problems.begin(), problems.end());
    for (const std::string& problem : problems) {
        if (!m_saidProblems.contains(problem)) Say(context, problem);
    }
    // Only problems still present are kept, so one that goes away and returns is said again.
    m_saidProblems = std::move(now);

    // Sensors are marked absent first and never erased here, so one whose series is gone stays on
    // the chip as not present until the folder setting changes.
    for (auto& [key, sensor] : m_sensors) sensor.present = false;
    for (const tTextfileFamily& family : snapshot->families) {
        tExtraKind kind;
        if (!TextfileSensorKind(family, kind)) continue;
        for (const tPromSample& sample : family.samples) {
            tSensorState& sensor = m_sensors[PromSeriesText(sample.name, sample.labels)];
            sensor.kind = kind;
            // NaN or an infinity is no reading: the sensor counts as lost.
            sensor.present = std::isfinite(sample.value);
            // A lost sensor reads 0.
            sensor.value = sensor.present ? sample.value : 0;
        }
    }
    m_snapshot = std::move(snapshot);
}

tExtraChip tTextfileFolderSource::Chip() const {
    // The key serves both as the sensor's name and as its label.
    tExtraChip chip{"textfile", "textfile", "textfile", {}, {}};
    for (const auto& [key, state] : m_sensors) {
        tExtraSensor sensor;
        sensor.kind = state.kind;
        sensor.sensor = key;
        sensor.label = key;
        sensor.present = state.present;
        sensor.value = state.present ? state.value : 0;
        chip.sensors.push_back(std::move(sensor));
    }
    return chip;
}

void tTextfileFolderSource::Read(tReadingContext& context) {
    tReadingSet& rs = context.rs;
    // Reset first, so a pass with no folder set publishes no snapshot.
    rs.textfile.reset();
    const std::string& folder = context.settings.textfileFolder;
    // A new folder, an empty one included, drops every file state, sensor and said problem of the
    // old.
    if (folder != m_folder) {
        Forget();
        m_folder = folder;
    }
    if (m_folder.empty()) return;

    // The first pass, or the first after Forget, always rebuilds, even for an empty or unreadable
    // folder.
    bool changed = !m_snapshot;
    std::map<std::string, tFileState> files;
    DIR* dir = ::opendir(m_folder.c_str());
    if (dir == nullptr) {
        const int error = errno;
        const std::string problem =
            "textfile folder " + m_folder + " cannot be read: " + std::strerror(error);
        // The folder's error is said only when its text differs from the last one; clearing it on
        // success lets it be said again after a recovery.
        if (problem != m_folderProblem) Say(context, problem);
        m_folderProblem = problem;
    } else {
        m_folderProblem.clear();
        while (const dirent* entry = ::readdir(dir)) {
            const std::string_view name = entry->d_name;
            // The name needs more than ".prom": "a.prom" passes, ".prom" alone does not.
            if (name.size() <= 5 || !name.ends_with(".prom")) continue;
            struct stat st {};
            // With flags of 0, fstatat follows symbolic links, and only regular files are taken.
            if (::fstatat(::dirfd(dir), entry->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode)) {
                continue;
            }
            const std::string key(name);
            auto old = m_files.find(key);
            tFileState state = old != m_files.end() ? std::move(old->second) : tFileState{};
            // A file new to the folder forces a rebuild even when its read is put off.
            if (old == m_files.end()) changed = true;
            if (Refresh(context, key, st, state)) changed = true;
            // A file first seen while a writer is at it waits for the next pass.
            if (state.size >= 0) files.emplace(key, std::move(state));
        }
        ::closedir(dir);
    }
    // Files gone from the folder take their series with them.
    for (const auto& entry : m_files) {
        // A name that was known but is not listed now forces a rebuild.
        if (!files.contains(entry.first)) changed = true;
    }
    m_files = std::move(files);
    // Without a change the snapshot and sensors of the last rebuild carry over.
    if (changed) Rebuild(context);

    // The same snapshot is shared into the reading set on every pass.
    rs.textfile = m_snapshot;
    // The chip is added only once a sensor has been seen in the folder.
    if (!m_sensors.empty()) rs.extraChips.push_back(Chip());
}

}  // namespace cx
