#include "readings/SharedBlock.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <limits>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "readings/SystemFiles.h"

namespace cx {

std::string SharedBlockObjectName(std::string_view blockName) {
    std::string name = "/";
    if (const char* prefix = std::getenv(kSharedBlockPrefixVariable)) name += prefix;
    name += blockName;
    return name;
}

namespace {

[[noreturn]] void ThrowBeyondTheBlock(size_t offset, size_t length, size_t size) {
    throw std::out_of_range("read of " + std::to_string(length) + " bytes at offset " +
                            std::to_string(offset) + " beyond the block's " + std::to_string(size) +
                            " bytes");
}

}  // namespace

void tBlockPages::Begin(int fd, size_t size) {
    // The bytes of the pass that ends become the previous pass's.
    std::swap(m_bytes, m_lastBytes);
    std::swap(m_capacity, m_lastCapacity);
    std::swap(m_copiedIn, m_lastCopiedIn);
    m_lastSize = m_size;
    m_lastEnd = m_end;
    if (size > m_capacity) {
        // Not zeroed: only the pages a reader asks for are ever written, and
        // only those take memory.
        m_bytes = std::make_unique_for_overwrite<uint8_t[]>(size);
        m_capacity = size;
    }
    m_copiedIn.resize((size + kPageSize - 1) / kPageSize);
    if (++m_pass == 0) {
        // The count went round: forget every page of both buffers, then count
        // on from 2, so that no entry names the previous pass either.
        std::fill(m_copiedIn.begin(), m_copiedIn.end(), 0);
        std::fill(m_lastCopiedIn.begin(), m_lastCopiedIn.end(), 0);
        m_pass = 2;
    }
    m_fd = fd;
    m_size = size;
    m_end = size;
}

size_t tBlockPages::Copy(size_t offset, size_t length) {
    size_t done = 0;
    while (done < length) {
        const ssize_t got = pread(m_fd, m_bytes.get() + offset + done, length - done,
                                  static_cast<off_t>(offset + done));
        if (got > 0) {
            done += static_cast<size_t>(got);
        } else if (got == 0) {
            break;  // the end of the object: it is shorter than it was
        } else if (errno != EINTR) {
            throw std::system_error(errno, std::generic_category(), "reading the block");
        }
    }
    return done;
}

size_t tBlockPages::LoadUpTo(size_t offset, size_t length) {
    if (offset >= m_end) return 0;
    length = std::min(length, m_end - offset);
    if (length == 0) return 0;
    const size_t last = (offset + length - 1) / kPageSize;
    for (size_t page = offset / kPageSize; page <= last;) {
        if (m_copiedIn[page] == m_pass) {
            ++page;
            continue;
        }
        // One read for the run of pages not copied yet.
        size_t runEnd = page + 1;
        while (runEnd <= last && m_copiedIn[runEnd] != m_pass) ++runEnd;
        const size_t from = page * kPageSize;
        const size_t to = std::min(runEnd * kPageSize, m_end);
        const size_t got = Copy(from, to - from);
        for (size_t p = page; p < runEnd; ++p) {
            if (std::min((p + 1) * kPageSize, m_size) <= from + got) m_copiedIn[p] = m_pass;
        }
        if (got < to - from) {
            // The block shrank: its end is where the copy stopped, or before
            // it when the copy found nothing at all.
            m_end = from + got;
            struct stat info {};
            if (fstat(m_fd, &info) == 0 && info.st_size >= 0 &&
                static_cast<uintmax_t>(info.st_size) < m_end) {
                m_end = static_cast<size_t>(info.st_size);
            }
            break;
        }
        page = runEnd;
    }
    return offset < m_end ? std::min(length, m_end - offset) : 0;
}

bool tBlockPages::SameAsLastPass() const {
    if (!m_lastBytes || m_size != m_lastSize || m_end != m_lastEnd) return false;
    for (size_t page = 0; page < m_copiedIn.size(); ++page) {
        if (m_copiedIn[page] != m_pass) continue;
        if (page >= m_lastCopiedIn.size() || m_lastCopiedIn[page] != m_pass - 1) return false;
        const size_t from = page * kPageSize;
        const size_t to = std::min(from + kPageSize, m_end);
        if (from < to &&
            std::memcmp(m_bytes.get() + from, m_lastBytes.get() + from, to - from) != 0)
            return false;
    }
    return true;
}

const uint8_t* tBlockPages::Load(size_t offset, size_t length) {
    if (length > 0 && LoadUpTo(offset, length) < length) ThrowBeyondTheBlock(offset, length, m_end);
    return m_bytes.get() + offset;
}

const uint8_t* tBlockView::At(size_t offset, size_t length) const {
    if (offset > m_size || length > m_size - offset) ThrowBeyondTheBlock(offset, length, m_size);
    return m_pages != nullptr ? m_pages->Load(offset, length) : m_data + offset;
}

std::string tBlockView::Text(size_t offset, size_t width) const {
    const auto* start = reinterpret_cast<const char*>(At(offset, width));
    size_t length = 0;
    while (length < width && start[length] != '\0') ++length;
    return {start, length};
}

std::string tBlockView::TextUpTo(size_t offset, size_t maxLength) const {
    if (offset >= m_size) return {};
    const size_t limit = std::min(maxLength, m_size - offset);
    if (m_pages == nullptr) {
        const auto* start = reinterpret_cast<const char*>(m_data + offset);
        size_t length = 0;
        while (length < limit && start[length] != '\0') ++length;
        return {start, length};
    }
    // Page by page, so a short text costs its own pages and not the block's.
    const auto* start = reinterpret_cast<const char*>(m_pages->Data() + offset);
    size_t length = 0;
    while (length < limit) {
        const size_t at = offset + length;
        const size_t chunk =
            std::min(limit - length, tBlockPages::kPageSize - at % tBlockPages::kPageSize);
        const size_t got = m_pages->LoadUpTo(at, chunk);
        const void* zero = std::memchr(start + length, '\0', got);
        if (zero != nullptr)
            return {start, static_cast<size_t>(static_cast<const char*>(zero) - start)};
        length += got;
        if (got < chunk) break;  // the block ends here now
    }
    return {start, length};
}

std::optional<tSharedBlock> tSharedBlock::Open(std::string_view blockName, bool writable) {
    return OpenObject(SharedBlockObjectName(blockName), writable);
}

std::optional<tSharedBlock> tSharedBlock::OpenObject(const std::string& objectName, bool writable) {
    int fd = shm_open(objectName.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    if (writable) {
        // All access was granted; the same object is held read-only from
        // here on, so that no look for the block's writer takes this reader
        // for one.
        const int readOnly =
            open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_RDONLY | O_CLOEXEC);
        if (readOnly >= 0) {
            close(fd);
            fd = readOnly;
        }
    }
    return tSharedBlock(fd);
}

tSharedBlock::tSharedBlock(tSharedBlock&& other) noexcept : m_fd(other.m_fd), m_size(other.m_size) {
    other.m_fd = -1;
    other.m_size = 0;
}

tSharedBlock::~tSharedBlock() {
    if (m_fd >= 0) close(m_fd);
}

bool tSharedBlock::Refresh() {
    struct stat info {};
    m_size = 0;
    if (fstat(m_fd, &info) != 0 || info.st_size <= 0 ||
        static_cast<uintmax_t>(info.st_size) > std::numeric_limits<size_t>::max()) {
        return false;
    }
    m_size = static_cast<size_t>(info.st_size);
    return true;
}

namespace {

// Whether the object `name` (without its slash) opens for reading.
bool ProbeObject(std::string_view name) {
    std::string objectName = "/";
    objectName += name;
    const int fd = shm_open(objectName.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0) return false;
    close(fd);
    return true;
}

// The object name as the watch knows it: the file name in the folder.
std::string_view FileName(const std::string& objectName) {
    return std::string_view(objectName).substr(1);
}

}  // namespace

bool SharedBlockExists(std::string_view blockName) {
    const std::string objectName = SharedBlockObjectName(blockName);
    if (std::shared_ptr<tSharedBlockWatch> watch = tSharedBlockWatch::IfRunning()) {
        return watch->Presence(FileName(objectName), ProbeObject);
    }
    return ProbeObject(FileName(objectName));
}

namespace {

// Logs a failure caught at one protection level as its code, a blank and the
// message. Called inside catch handlers, so it must not throw itself.
void LogFailure(const tReadingContext& context, std::string_view code,
                const char* message) noexcept {
    try {
        std::string line(code);
        line += ' ';
        line += message;
        context.events.WriteEvent(line);
    } catch (const std::exception&) {
        // No memory for the line: the event is lost, the pass goes on.
        return;
    }
}

}  // namespace

tSharedBlockSource::tSharedBlockSource(tSharedBlockInfo info)
    : tSharedBlockSource(info, tSharedBlockWatch::ForProcess()) {}

tSharedBlockSource::tSharedBlockSource(tSharedBlockInfo info,
                                       std::shared_ptr<tSharedBlockWatch> watch)
    : m_info(info), m_objectName(SharedBlockObjectName(info.name)), m_watch(std::move(watch)) {
    if (m_watch) m_watch->Follow(FileName(m_objectName));
}

tSharedBlockSource::~tSharedBlockSource() {
    if (m_watch) m_watch->Unfollow(FileName(m_objectName));
}

bool tSharedBlockSource::Follow() {
    if (!m_watch) return false;
    switch (m_watch->Poll(FileName(m_objectName), m_stamp)) {
        case tBlockChange::kNone:
            return true;
        case tBlockChange::kModified:
            // Written or resized: the size is taken again before the next
            // read, so a block that grew is read whole.
            m_checkSize = true;
            m_touched = true;
            return true;
        case tBlockChange::kReplaced:
            // Close first: a removed block must not be read, and one made
            // anew is another object.
            m_block.reset();
            m_checkSize = false;
            m_touched = true;
            if (std::optional<tSharedBlock> block =
                    tSharedBlock::OpenObject(m_objectName, m_info.writable)) {
                m_block.emplace(std::move(*block));
            }
            return true;
        case tBlockChange::kUnwatched:
            break;
    }
    m_block.reset();
    return false;
}

bool tSharedBlockSource::SizeAtItsLevel(tSharedBlock& block, tReadingContext& context) {
    // A level without its own code lets the failure reach the pass, which
    // logs it for the whole source.
    if (m_info.mapCode.empty()) return block.Refresh();
    try {
        return block.Refresh();
    } catch (const std::exception& e) {
        LogFailure(context, m_info.mapCode, e.what());
    } catch (...) {
        LogFailure(context, m_info.mapCode, "unknown error");
    }
    return false;
}

bool tSharedBlockSource::ReadAtItsLevel(const tSharedBlock& block, tReadingContext& context) {
    const auto read = [&] {
        m_pages.Begin(block.Descriptor(), block.Size());
        const tBlockView view(m_pages);
        ReadBlock(view, context);
        m_blockStamp = BlockStamp(view);
    };
    if (m_info.readCode.empty()) {
        read();
        return true;
    }
    try {
        read();
        return true;
    } catch (const std::exception& e) {
        LogFailure(context, m_info.readCode, e.what());
    } catch (...) {
        LogFailure(context, m_info.readCode, "unknown error");
    }
    return false;
}

bool tSharedBlockSource::ReadOnce(tReadingContext& context) {
    if (!Follow()) {
        // No watch: the block is opened for this pass alone and closed by its
        // destructor on every way out.
        std::optional<tSharedBlock> block = tSharedBlock::OpenObject(m_objectName, m_info.writable);
        if (!block || !SizeAtItsLevel(*block, context)) return false;
        return ReadAtItsLevel(*block, context);
    }
    if (!m_block) return false;  // absent until its name is created
    // An empty block is looked at on every pass, and so is one that the last
    // pass found shorter than its size, whether or not its event came yet.
    if (m_checkSize || !m_block->HasSize() || m_pages.Shrank()) {
        m_checkSize = false;
        if (!SizeAtItsLevel(*m_block, context)) return false;
    }
    return ReadAtItsLevel(*m_block, context);
}

void tSharedBlockSource::LookAtBlock(tReadingContext& context, bool read) {
    tBlockLook look;
    look.read = read;
    look.changed = m_touched || !m_pages.SameAsLastPass();
    look.stamp = read ? m_blockStamp : 0;
    // An event of a pass whose read failed still counts at the next read.
    if (read) m_touched = false;
    m_stale.Look(look, context.clock.MonotonicMilliseconds());
}

bool tSharedBlockSource::ValuesStale(tReadingContext& context) {
    return m_stale.Stale([&]() -> std::vector<tProcessWatch> {
        struct stat info {};
        if (stat((kSharedMemoryFolder + m_objectName).c_str(), &info) != 0) return {};
        const tBlockIdentity identity{info.st_uid, info.st_dev, info.st_ino};
        if (m_writerSearch) return m_writerSearch(identity);
        return FindBlockWriters(RootedPath(context.root, "/proc"), identity);
    });
}

void tSharedBlockSource::Read(tReadingContext& context) {
    bool read = false;
    try {
        read = ReadOnce(context);
    } catch (...) {
        // A failure the pass logs: what the block gave before is judged as
        // not read in this pass.
        LookAtBlock(context, false);
        throw;
    }
    LookAtBlock(context, read);
}

}  // namespace cx
