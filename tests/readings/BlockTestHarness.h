#pragma once
// What the tests of the block readers need: a byte buffer to lay out a block
// in, and a real POSIX shared-memory object under a name prefix of the test's
// own, so parallel tests never meet in /dev/shm.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "SystemReaderHarness.h"
#include "readings/SharedBlock.h"
#include "support/PeerKeeper.h"

namespace cx::test {

// A block's bytes, zero-filled, with little-endian values put at offsets.
class tBlockBytes {
public:
    explicit tBlockBytes(size_t size, uint8_t fill = 0) : m_bytes(size, fill) {}

    template <typename T>
    tBlockBytes& Put(size_t offset, T value) {
        std::memcpy(m_bytes.data() + offset, &value, sizeof value);
        return *this;
    }
    tBlockBytes& PutText(size_t offset, std::string_view text) {
        std::memcpy(m_bytes.data() + offset, text.data(), text.size());
        return *this;
    }
    tBlockView View() const { return {m_bytes.data(), m_bytes.size()}; }
    const std::vector<uint8_t>& Bytes() const { return m_bytes; }
    void Resize(size_t size) { m_bytes.resize(size); }

private:
    std::vector<uint8_t> m_bytes;
};

// Puts a prefix made of the process id and the running test's name in front
// of every block name for the life of the object.
class tShmPrefix {
public:
    tShmPrefix() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string prefix = "cxtest-" + std::to_string(getpid()) + "-";
        if (info != nullptr) prefix += std::string(info->test_suite_name()) + "." + info->name();
        prefix += "-";
        for (char& c : prefix) {
            if (c == '/') c = '_';
        }
        setenv(kSharedBlockPrefixVariable, prefix.c_str(), 1);
    }
    ~tShmPrefix() { unsetenv(kSharedBlockPrefixVariable); }
    tShmPrefix(const tShmPrefix&) = delete;
    tShmPrefix& operator=(const tShmPrefix&) = delete;
};

// A shared-memory object holding `bytes` under the block name, removed again
// when the object goes. Create it after the tShmPrefix of the test.
class tShmObject {
public:
    tShmObject(std::string_view blockName, const std::vector<uint8_t>& bytes)
        : m_name(SharedBlockObjectName(blockName)) {
        const int fd = shm_open(m_name.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        if (fd < 0) {
            ADD_FAILURE() << "cannot create " << m_name;
            return;
        }
        if (ftruncate(fd, static_cast<off_t>(bytes.size())) != 0 ||
            (!bytes.empty() &&
             write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))) {
            ADD_FAILURE() << "cannot fill " << m_name;
        }
        close(fd);
    }
    ~tShmObject() { shm_unlink(m_name.c_str()); }
    tShmObject(const tShmObject&) = delete;
    tShmObject& operator=(const tShmObject&) = delete;

private:
    std::string m_name;
};

// A real process that writes into a block as a publisher does: it opens the
// block for writing (and maps it, where asked), puts an f64 at an offset
// (where asked) and then either ends at once or holds the block until End().
// Held ReadOnly, it is a reader, as the passes of other programs are. A child
// of the test program, killed with it.
class tWriterProcess {
public:
    enum class tHold { Open, Mapped, ReadOnly };
    enum class tAfter { Stay, Exit };
    struct tWrite {
        size_t offset = 0;
        double value = 0;
    };

    tWriterProcess(std::string_view blockName, tHold hold, tAfter after,
                   std::optional<tWrite> write = std::nullopt) {
        const std::string objectName = SharedBlockObjectName(blockName);
        int ready[2];
        if (pipe(ready) != 0) return;
        m_pid = fork();
        if (m_pid == 0) {
            DieWithTestProgram();
            close(ready[0]);
            const int fd =
                shm_open(objectName.c_str(), hold == tHold::ReadOnly ? O_RDONLY : O_RDWR, 0);
            if (fd < 0) _exit(2);
            struct stat info {};
            if (fstat(fd, &info) != 0 || info.st_size <= 0) _exit(3);
            const size_t size = static_cast<size_t>(info.st_size);
            if (hold == tHold::Mapped || write) {
                void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
                if (data == MAP_FAILED) _exit(4);
                if (write) std::memcpy(static_cast<char*>(data) + write->offset, &write->value, 8);
                if (hold != tHold::Mapped) munmap(data, size);
            }
            if (hold == tHold::Mapped) close(fd);
            const char byte = 1;
            if (::write(ready[1], &byte, 1) != 1) _exit(5);
            if (after == tAfter::Exit) _exit(0);
            for (;;) pause();
        }
        close(ready[1]);
        char byte = 0;
        m_ready = m_pid > 0 && read(ready[0], &byte, 1) == 1;
        close(ready[0]);
        // A writer that ends is waited for, so the test goes on once it has.
        if (after == tAfter::Exit && m_pid > 0) Reap();
    }
    ~tWriterProcess() { End(); }
    tWriterProcess(const tWriterProcess&) = delete;
    tWriterProcess& operator=(const tWriterProcess&) = delete;

    bool Ready() const { return m_ready; }
    pid_t Pid() const { return m_pid; }
    // Ends the writer and waits until it has ended.
    void End() {
        if (m_pid <= 0) return;
        kill(m_pid, SIGKILL);
        Reap();
    }

private:
    void Reap() {
        while (waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        m_pid = -1;
    }

    pid_t m_pid = -1;
    bool m_ready = false;
};

// Sets every sensor slot to its marker, so a test sees which slots a reader wrote.
inline void ClearSensorSlots(tReadingSet& rs) {
    for (int i = 0; i < 10; ++i) rs.sample.T[i] = rs.sample.V[i] = rs.sample.F[i] = kNoValue16;
    for (int i = 0; i < 4; ++i) rs.sample.CPU[i] = kNoValue16;
}

// A harness whose slots start as markers and whose log is on.
struct tBlockHarness : tSystemReaderHarness {
    tBlockHarness() { ClearSensorSlots(rs); }
};

}  // namespace cx::test
