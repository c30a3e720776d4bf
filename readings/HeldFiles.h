#pragma once
// Files and folders that the reading pass reads every 20 s, kept open between
// passes. Opening, reading to the end and closing a /proc or /sys file costs
// four system calls; reading a held one again from its start costs one. The
// kernel regenerates the content of its files on every read at offset 0, and a
// file of a device that went away answers with an error, which reopens the
// path. Files of ordinary file systems (the fake trees of the tests, or a
// --root tree) are checked for replacement on every read, so a file that was
// deleted or renamed over is never read stale. Only regular files are read:
// a FIFO, socket or device in place of an attribute is refused unopened, and
// a held file's reads go through the bounded reads (readings/BoundedReads.h),
// so a read that hangs costs the pass its budget, not the thread.
#include <dirent.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "readings/BoundedReads.h"

namespace cx {

// One held file. Read() opens the path on first use, when the path changes or
// when the held file is gone, and reads the whole content into `buffer`,
// reusing its capacity.
class tHeldFile : public IFileRead {
public:
    tHeldFile() = default;
    tHeldFile(tHeldFile&& other) noexcept;
    tHeldFile& operator=(tHeldFile&& other) noexcept;
    tHeldFile(const tHeldFile&) = delete;
    tHeldFile& operator=(const tHeldFile&) = delete;
    ~tHeldFile() override { Close(); }

    // False (and an empty buffer) when the file cannot be opened or read.
    bool Read(const std::string& path, std::string& buffer) override;
    bool IsOpen() const { return m_fd >= 0; }
    void Close();

private:
    bool Open(const std::string& path);
    // Reads the open file; false on an error or when an ordinary file was
    // replaced since it was opened.
    bool ReadOpen(std::string& buffer);

    int m_fd = -1;
    bool m_sysfs = false;   // one attribute per file: a short read is all of it
    bool m_kernel = false;  // /proc or /sys: content made anew on each read
    std::string m_path;
};

// Held files by path, for readers whose set of files follows the devices
// found. A file that cannot be opened is not held; one that stops answering,
// or does not answer within the budget of `reads`, is let go. The number held
// is bounded, so a machine whose devices come and go never runs out of
// descriptors. In a reading pass, the first read reads every held file in
// one batch (one hand-off to a worker rather than one per file), and the
// pass's further reads of them take what the batch read.
class tHeldFiles {
public:
    tHeldFiles();
    explicit tHeldFiles(tBoundedReads& reads) : m_reads(&reads) {}
    bool Read(const std::string& path, std::string& buffer);
    // The file's content as one integer (a sysfs attribute such as "42000\n").
    bool ReadInteger(const std::string& path, int64_t& value, std::string& buffer);
    void Clear() { m_files.clear(); }
    size_t Count() const { return m_files.size(); }

private:
    // Reads every held file at the start of pass `pass`.
    void ReadHeldTogether(uint64_t pass);

    static constexpr size_t kMaximumHeld = 256;
    tBoundedReads* m_reads;
    struct tHeld {
        // Shared with the read on its worker, which may outlive a time-out.
        std::shared_ptr<tHeldFile> file;
        // What the batch of pass `pass` read.
        uint64_t pass = 0;
        std::string content;
    };
    std::unordered_map<std::string, tHeld> m_files;
    // The pass whose batch ran, and the batch's files (kept for their
    // strings' capacity).
    uint64_t m_batchPass = 0;
    std::vector<tEachRead> m_batch;
    // A closed file for the next path that is not held yet.
    std::shared_ptr<tHeldFile> m_spare;
};

// A folder held open and listed again from its start on each call: the names
// except "." and "..", sorted, reusing `names`. False (and no names) when the
// folder cannot be opened.
class tHeldFolder {
public:
    tHeldFolder() = default;
    tHeldFolder(const tHeldFolder&) = delete;
    tHeldFolder& operator=(const tHeldFolder&) = delete;
    ~tHeldFolder() { Close(); }

    bool List(const std::string& path, std::vector<std::string>& names);
    void Close();
    // True when the folder last listed is one of the kernel's own (/proc,
    // /sys), not a copy in an ordinary folder.
    bool IsKernelFolder() const { return m_dir != nullptr && m_kernel; }

private:
    bool Open(const std::string& path);

    DIR* m_dir = nullptr;
    bool m_kernel = false;
    std::string m_path;
};

}  // namespace cx
