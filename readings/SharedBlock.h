#pragma once
// Named shared-memory blocks published by other programs, and the common
// pattern every block source of the pass follows: open the block by name, take
// its size and read it through a bounds-checked view. The view copies the
// bytes it is asked for out of the object with pread instead of mapping it: a
// publishing program may cut its object short at any moment, and a mapping
// read past the new end kills the reader with SIGBUS, where a copy just comes
// back short. With the block watch the block stays open between passes and its
// size is looked at again only when its name sees an event; without it, each
// pass opens and closes the block.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "readings/ReadingContext.h"
#include "readings/SharedBlockStale.h"
#include "readings/SharedBlockWatch.h"

namespace cx {

// The environment variable whose value is put in front of every block name,
// so that parallel tests (or two installations) never meet in /dev/shm.
inline constexpr const char* kSharedBlockPrefixVariable = "CALORIX_SHM_PREFIX";

// The POSIX shared-memory object name of a block: "/" + prefix + name.
std::string SharedBlockObjectName(std::string_view blockName);

// The bytes of an open block for one pass, copied with pread from its
// descriptor into a buffer of the block's size, each page the first time a
// reader asks for it in the pass, so a pass costs what its reader looks at,
// not the whole block. A copy that finds fewer bytes than the block's size is
// a block that shrank since its size was taken: its bytes end there for the
// rest of the pass, as in a block that was cut.
class tBlockPages {
public:
    static constexpr size_t kPageSize = 4096;

    // Starts a pass over the first `size` bytes of the object `fd`: nothing is
    // copied yet. The buffer grows when the block does and is kept otherwise.
    void Begin(int fd, size_t size);

    size_t Size() const { return m_size; }
    // True when a copy of this pass came back short.
    bool Shrank() const { return m_end < m_size; }
    // True when every page copied in this pass was copied in the previous
    // pass too, at the same block size, and holds the same bytes now: what
    // the reader looked at has not changed. The copy of the previous pass is
    // kept for this in a second buffer, so the look costs one comparison of
    // the pages read, not a copy.
    bool SameAsLastPass() const;
    // The first byte of the buffer; a byte is valid once LoadUpTo copied it.
    const uint8_t* Data() const { return m_bytes.get(); }

    // Copies what is not copied yet of `length` bytes at `offset` (inside
    // Size()) and tells how many of them the block still has: `length` unless
    // it shrank. Throws std::system_error when the object cannot be read.
    size_t LoadUpTo(size_t offset, size_t length);
    // The start of `length` bytes at `offset`, copied first where they were
    // not yet. Throws std::out_of_range when the block ends before them now.
    const uint8_t* Load(size_t offset, size_t length);

private:
    // Reads `length` bytes at `offset` into the buffer; fewer at the end of
    // the object.
    size_t Copy(size_t offset, size_t length);

    int m_fd = -1;
    size_t m_size = 0;
    // The end of the bytes the block still has: m_size until a copy comes back short.
    size_t m_end = 0;
    size_t m_capacity = 0;
    std::unique_ptr<uint8_t[]> m_bytes;
    // The pass in which each page was copied; a page holds this pass's bytes
    // only when its entry is m_pass, so starting a pass touches no page.
    std::vector<uint32_t> m_copiedIn;
    uint32_t m_pass = 0;
    // The buffer of the previous pass, swapped with the current one at each
    // start: its pages copied in pass m_pass - 1 hold that pass's bytes.
    size_t m_lastSize = 0;
    size_t m_lastEnd = 0;
    size_t m_lastCapacity = 0;
    std::unique_ptr<uint8_t[]> m_lastBytes;
    std::vector<uint32_t> m_lastCopiedIn;
};

// A read-only window on the bytes of a block: either bytes in memory or the
// pages of an open block, copied as they are read. Every read is checked
// against the block's size: a block that is shorter than its layout says, or
// that shrank while it was read, throws std::out_of_range instead of reading
// past its end.
class tBlockView {
public:
    tBlockView(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    // The pass started on `pages`; the view must not outlive it.
    explicit tBlockView(tBlockPages& pages) : m_pages(&pages), m_size(pages.Size()) {}

    size_t Size() const { return m_size; }

    // A little-endian value of a trivially copyable type at `offset`.
    template <typename T>
    T Get(size_t offset) const {
        T value;
        std::memcpy(&value, At(offset, sizeof(T)), sizeof(T));
        return value;
    }
    uint8_t U8(size_t offset) const { return Get<uint8_t>(offset); }
    uint16_t U16(size_t offset) const { return Get<uint16_t>(offset); }
    int16_t I16(size_t offset) const { return Get<int16_t>(offset); }
    uint32_t U32(size_t offset) const { return Get<uint32_t>(offset); }
    int32_t I32(size_t offset) const { return Get<int32_t>(offset); }
    float F32(size_t offset) const { return Get<float>(offset); }
    double F64(size_t offset) const { return Get<double>(offset); }

    // The characters of a fixed-width text field, up to its first zero byte.
    std::string Text(size_t offset, size_t width) const;
    // The text from `offset` up to the first zero byte, at most `maxLength`
    // characters, stopping quietly at the end of the block.
    std::string TextUpTo(size_t offset, size_t maxLength) const;

    // The start of `length` bytes at `offset`; throws when they leave the block.
    const uint8_t* At(size_t offset, size_t length) const;

private:
    const uint8_t* m_data = nullptr;
    tBlockPages* m_pages = nullptr;
    size_t m_size = 0;
};

// One open block: the object's descriptor and its size as last taken.
// Closes the descriptor in its destructor.
class tSharedBlock {
public:
    // Opens the block read-only. A block opened with all access must grant
    // read-write access, but is then held read-only too: the passes only
    // read, and the look for a block's writer tells readers by that. An
    // absent block (or one this user may not open) gives nothing: a missing
    // source is skipped without a word.
    static std::optional<tSharedBlock> Open(std::string_view blockName, bool writable);
    // The same with the full object name ("/" + prefix + block name).
    static std::optional<tSharedBlock> OpenObject(const std::string& objectName, bool writable);

    tSharedBlock(tSharedBlock&& other) noexcept;
    tSharedBlock& operator=(tSharedBlock&&) = delete;
    tSharedBlock(const tSharedBlock&) = delete;
    tSharedBlock& operator=(const tSharedBlock&) = delete;
    ~tSharedBlock();

    // Takes the object's size (again); false when it cannot be taken or the
    // object is empty, which leaves nothing to read.
    bool Refresh();
    bool HasSize() const { return m_size != 0; }
    size_t Size() const { return m_size; }
    int Descriptor() const { return m_fd; }

private:
    explicit tSharedBlock(int fd) : m_fd(fd) {}

    int m_fd = -1;
    size_t m_size = 0;
};

// True when the block can be opened for reading; the block is closed at once.
// While a block source follows the name through the process's block watch,
// the answer is kept until an event touches the name.
bool SharedBlockExists(std::string_view blockName);

// What a block source needs to know besides its layout: the block name, the
// access it is opened with and the event-log codes of its two inner
// protection levels (the mapping level, where the block's size is taken; the
// reading level). An empty code
// lets a failure at that level reach the pass, which logs the source's own
// code for the whole source.
struct tSharedBlockInfo {
    std::string_view name;
    bool writable = false;
    std::string_view mapCode;
    std::string_view readCode;
};

// The blocks of the pass with their access and codes.
inline constexpr tSharedBlockInfo kAIDA64Block{"AIDA64_SensorValues", false, "re1", "re2"};
inline constexpr tSharedBlockInfo kEverestBlock{"EVEREST_SensorValues", false, "re1", "re2"};
inline constexpr tSharedBlockInfo kCPUIDBlock{"$CPUID$HWM$", false, "rv1", "rv2"};
inline constexpr tSharedBlockInfo kCPUCooLBlock{"CPUCooL$Data$Area", false, "rv4", "rv5"};
inline constexpr tSharedBlockInfo kVCoolBlock{"VCOOL_SHARED_DATA", true, "", ""};
inline constexpr tSharedBlockInfo kHmonitorBlock{"Hmonitor_Counters_Block", false, "rv8", "rv9"};
inline constexpr tSharedBlockInfo kSpeedFanBlock{"SFSharedMemory_ALM", false, "rv11", "rv12"};
inline constexpr tSharedBlockInfo kATIToolBlock{"ATIToolData", false, "rv29", "rv30"};
inline constexpr tSharedBlockInfo kRivaTunerBlock{"RTHMSharedMemory", false, "rv rt 1", "rv rt 2"};
inline constexpr tSharedBlockInfo kATITrayToolsBlock{"ATITRAY_SMEM", false, "rv att 1", "rv att 2"};
inline constexpr tSharedBlockInfo kCoreTempBlock{"CoreTempMappingObject", false, "rv ct 1",
                                                 "rv ct 2"};
inline constexpr tSharedBlockInfo kMBM5190Block{"$M$B$M$5$S$D$", true, "", ""};
// Layouts 5.1.0.7 and 5.0.9x share one block name.
inline constexpr tSharedBlockInfo kMBM510xBlock{"$M$B$M$5$D$", true, "", ""};
inline constexpr tSharedBlockInfo kValueBlock{"$Calorix2$", true, "", ""};

// The base of every block source. Read() runs the common pattern with the
// block's protection levels; a subclass reads its layout in ReadBlock.
//
// The object name is built once, when the source is made: the prefix
// variable has to be set before. The source follows its name through the
// process's block watch and keeps the block open between passes: a pass
// without events for the name reads the block at the size it had; a write or
// size change, or a pass that found the block shorter, makes it take the size
// again before reading; a creation, removal, rename or permission change
// makes it open the block afresh. Where no watch can be had, every pass opens
// and closes the block.
//
// Each pass the source takes a look at whether its block changed, and the
// pass asks it (ValuesStale) whether the values it gave are stale (see
// tStaleBlock) when they feed a slot. A block counts as changed when the
// pages its reader looked at differ from the last pass's, or when the watch
// saw it written, resized or made anew. Its writer is looked for among the
// processes under the context's /proc, unless a test gives a search of its
// own.
class tSharedBlockSource : public IReadingSource {
public:
    // Follows the block through the process's block watch where there is one.
    explicit tSharedBlockSource(tSharedBlockInfo info);
    // Follows the block through `watch`; without one (nullptr) the block is
    // opened and closed on every pass.
    tSharedBlockSource(tSharedBlockInfo info, std::shared_ptr<tSharedBlockWatch> watch);
    ~tSharedBlockSource() override;
    tSharedBlockSource(const tSharedBlockSource&) = delete;
    tSharedBlockSource& operator=(const tSharedBlockSource&) = delete;

    void Read(tReadingContext& context) final;
    bool ValuesStale(tReadingContext& context) final;
    const tSharedBlockInfo& Info() const { return m_info; }
    const std::string& ObjectName() const { return m_objectName; }
    // Replaces the way the block's writer is looked for.
    void SetWriterSearch(tWriterSearch search) { m_writerSearch = std::move(search); }

protected:
    // Reads the block's values into the reading set. Slots written before a
    // failure keep their new values.
    virtual void ReadBlock(const tBlockView& view, tReadingContext& context) = 0;
    // The block's own time stamp, where its layout carries one; 0 otherwise.
    // Asked after ReadBlock succeeded, on the same view.
    virtual uint64_t BlockStamp(const tBlockView& /*view*/) const { return 0; }

private:
    // Brings the kept block up to date with the watch's events; false when
    // the folder is not watched and the block has to be opened for this pass.
    bool Follow();
    // Takes the block's size at the mapping level; true when there is
    // something to read.
    bool SizeAtItsLevel(tSharedBlock& block, tReadingContext& context);
    // Reads the block at the reading level; true when it was read whole.
    bool ReadAtItsLevel(const tSharedBlock& block, tReadingContext& context);
    // One pass over the block; true when it was read whole.
    bool ReadOnce(tReadingContext& context);
    // Takes the pass's look at the block for its judge.
    void LookAtBlock(tReadingContext& context, bool read);

    tSharedBlockInfo m_info;
    std::string m_objectName;
    std::shared_ptr<tSharedBlockWatch> m_watch;
    tSharedBlockWatch::tStamp m_stamp;
    // The block kept open between passes, nothing while it is absent.
    std::optional<tSharedBlock> m_block;
    // The size has to be looked at before the next read.
    bool m_checkSize = false;
    // The copy of the block's bytes the reader sees, kept for its buffer.
    tBlockPages m_pages;
    // Whether the block is still written, and what it was written with.
    tStaleBlock m_stale;
    tWriterSearch m_writerSearch;
    // The watch saw the block written, resized or made anew since the last judgement.
    bool m_touched = false;
    // The block's own time stamp at the last read.
    uint64_t m_blockStamp = 0;
};

}  // namespace cx
