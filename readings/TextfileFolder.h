#pragma once
// The textfile folder ([Misc] TextfileDir): the *.prom files that scripts
// write for Prometheus's textfile convention (IPMI, SMART, a UPS). Each pass
// looks at the folder and reads a file again only when its modification
// time, size or inode changed, so an unchanged file costs one stat. A file
// is taken whole or not at all: one that does not parse (or changes while it
// is read) keeps no series until it changes again, and is named once in a
// message. The series of all files are merged by family for /metrics, and
// the temperatures (_celsius), voltages (_volts) and fans (_rpm) among them
// become the sensors of the chip "textfile" for the slots and the guard.
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "readings/ExtraChips.h"
#include "readings/PromText.h"
#include "readings/ReadingContext.h"

namespace cx {

// A family as /metrics gives it again: merged over the files.
struct tTextfileFamily {
    std::string name;
    std::string help;  // unescaped
    std::string type;  // as the files declare it, "untyped" without TYPE
    std::vector<tPromSample> samples;
};

// One *.prom file of the folder.
struct tTextfileFile {
    std::string name;     // the file name within the folder ("ipmi.prom")
    double mtime = 0;     // modification time, Unix seconds
    bool failed = false;  // could not be read or parsed: none of its series are used
};

// What the last pass found in the folder; shared by the reading set's
// copies, made anew only when a file changed.
struct tTextfileSnapshot {
    std::vector<tTextfileFile> files;       // in name order
    std::vector<tTextfileFamily> families;  // in the order of their first file
};

// Families of these prefixes are the monitor's own; a file's family with such
// a name is left out.
bool IsMonitorsOwnFamily(std::string_view name);

// The slot kind a family's series are, by its unit suffix; false for one that
// is no temperature, voltage or fan (or is no gauge or untyped).
bool TextfileSensorKind(const tTextfileFamily& family, tExtraKind& kind);

// Merges the files parsed (in name order) into families as /metrics gives
// them: a family once, with the first file's HELP (or "Metric read from
// <files>" where none gives one) and TYPE; a family of a later file with
// another TYPE, a series a later file repeats, and families named like the
// monitor's own are left out, each with a line in `problems`.
std::vector<tTextfileFamily> MergeTextfiles(
    const std::vector<std::pair<std::string, const tPromText*>>& files,
    std::vector<std::string>& problems);

class tTextfileFolderSource : public IReadingSource {
public:
    // `say` gets each message once (the default writes it to stderr); every
    // message also goes to the event log.
    using tSay = std::function<void(const std::string&)>;
    explicit tTextfileFolderSource(tSay say = {});

    void Read(tReadingContext& context) override;

private:
    struct tFileState {
        dev_t device = 0;
        ino_t inode = 0;
        int64_t mtimeNs = 0;
        int64_t size = -1;
        bool failed = false;
        tPromText text;
    };

    void Say(const tReadingContext& context, const std::string& text);
    void Forget();
    // Brings one file's state up to date; true when it changed.
    bool Refresh(const tReadingContext& context, const std::string& name, const struct stat& st,
                 tFileState& state);
    void Rebuild(const tReadingContext& context);
    tExtraChip Chip() const;

    tSay m_say;
    std::string m_folder;                       // the folder of the state below
    std::string m_folderProblem;                // the last thing said about the folder
    std::map<std::string, tFileState> m_files;  // by file name
    std::shared_ptr<const tTextfileSnapshot> m_snapshot;
    std::set<std::string> m_saidProblems;  // merge problems already said
    // Every sensor seen since the folder was set, with this pass's value
    // where its series is there: a series that goes stays listed as lost.
    struct tSensorState {
        tExtraKind kind = tExtraKind::Temperature;
        bool present = false;
        double value = 0;
    };
    std::map<std::string, tSensorState> m_sensors;
};

}  // namespace cx
