#include "readings/SharedBlock.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <vector>

namespace cx {
namespace {

TEST(BlockView, ReadsInsideTheBlockAndThrowsPastItsEnd) {
    const uint8_t bytes[8] = {0x01, 0x02, 0x03, 0x04, 'a', 'b', 0, 'c'};
    const tBlockView view(bytes, sizeof bytes);
    EXPECT_EQ(view.U32(0), 0x04030201u);
    EXPECT_EQ(view.U16(2), 0x0403);
    EXPECT_EQ(view.U8(7), 'c');
    EXPECT_EQ(view.I32(4), view.Get<int32_t>(4));

    const struct {
        size_t offset;
        size_t length;
    } outside[] = {{5, 4},
                   {8, 1},
                   {9, 0},
                   {std::numeric_limits<size_t>::max(), 4},
                   {4, std::numeric_limits<size_t>::max()}};
    for (const auto& c : outside) {
        EXPECT_THROW(view.At(c.offset, c.length), std::out_of_range) << c.offset;
    }
    EXPECT_NO_THROW(view.At(8, 0));
}

TEST(BlockView, TextStopsAtTheFirstZeroByteOrTheFieldEnd) {
    const uint8_t bytes[8] = {'C', 'P', 'U', 0, 'x', 'y', 'z', 'w'};
    const tBlockView view(bytes, sizeof bytes);
    EXPECT_EQ(view.Text(0, 8), "CPU");
    EXPECT_EQ(view.Text(4, 3), "xyz");
    EXPECT_THROW(view.Text(4, 5), std::out_of_range);
    // Open-ended text stops quietly at the end of a block without a zero byte.
    EXPECT_EQ(view.TextUpTo(4, 4096), "xyzw");
    EXPECT_EQ(view.TextUpTo(0, 2), "CP");
    EXPECT_EQ(view.TextUpTo(20, 10), "");
}

// An object in memory with `bytes`, as a publishing program's block.
class tMemoryObject {
public:
    explicit tMemoryObject(const std::vector<uint8_t>& bytes)
        : m_fd(memfd_create("block", MFD_CLOEXEC)) {
        EXPECT_GE(m_fd, 0);
        EXPECT_EQ(pwrite(m_fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    }
    ~tMemoryObject() { close(m_fd); }
    tMemoryObject(const tMemoryObject&) = delete;
    tMemoryObject& operator=(const tMemoryObject&) = delete;

    int Fd() const { return m_fd; }
    void Put(size_t offset, uint32_t value) const {
        EXPECT_EQ(pwrite(m_fd, &value, 4, static_cast<off_t>(offset)), 4);
    }
    void Cut(size_t size) const { EXPECT_EQ(ftruncate(m_fd, static_cast<off_t>(size)), 0); }

private:
    int m_fd;
};

// Three pages and a bit: a value early in each page, a text that runs over
// the first page's end and one that ends at the object's end.
std::vector<uint8_t> PagedBytes() {
    std::vector<uint8_t> bytes(3 * 4096 + 10, 'x');
    for (uint32_t page = 0; page < 3; ++page) std::memcpy(&bytes[page * 4096 + 16], &page, 4);
    std::memcpy(&bytes[4090], "across", 7);
    return bytes;
}

TEST(BlockPages, ReadsCopyThePagesTheyTouchOncePerPass) {
    const tMemoryObject object(PagedBytes());
    tBlockPages pages;
    pages.Begin(object.Fd(), 3 * 4096 + 10);
    const tBlockView view(pages);
    EXPECT_EQ(view.Size(), 3u * 4096 + 10);
    EXPECT_EQ(view.U32(4096 + 16), 1u);
    EXPECT_EQ(view.TextUpTo(4090, 100), "across");  // over a page's end
    EXPECT_EQ(view.Text(4092, 4), "ross");
    EXPECT_EQ(view.TextUpTo(3 * 4096 + 4, 100), "xxxxxx");  // stops at the block's end
    EXPECT_THROW(view.U32(3 * 4096 + 8), std::out_of_range);

    // A page is copied when it is first read in a pass: a later write shows
    // in a page not read yet, and in every page in the next pass.
    object.Put(4096 + 16, 8);
    object.Put(2 * 4096 + 16, 9);
    EXPECT_EQ(view.U32(4096 + 16), 1u);
    EXPECT_EQ(view.U32(2 * 4096 + 16), 9u);
    pages.Begin(object.Fd(), 3 * 4096 + 10);
    EXPECT_EQ(tBlockView(pages).U32(4096 + 16), 8u);
}

TEST(BlockPages, BlockThatShrinksInAPassEndsWhereItWasCut) {
    const tMemoryObject object(PagedBytes());
    tBlockPages pages;
    pages.Begin(object.Fd(), 3 * 4096 + 10);
    const tBlockView view(pages);
    EXPECT_EQ(view.U32(16), 0u);
    object.Cut(5000);
    EXPECT_FALSE(pages.Shrank());
    try {
        view.U32(2 * 4096 + 16);
        ADD_FAILURE() << "read beyond the cut";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "read of 4 bytes at offset 8208 beyond the block's 5000 bytes");
    }
    EXPECT_TRUE(pages.Shrank());
    // The size the block was read at stays; its bytes end at the cut.
    EXPECT_EQ(view.Size(), 3u * 4096 + 10);
    EXPECT_EQ(view.TextUpTo(4990, 100), "xxxxxxxxxx");
    EXPECT_THROW(view.Text(4996, 8), std::out_of_range);
    EXPECT_EQ(view.U32(4096 + 16), 1u);
    EXPECT_EQ(view.U32(16), 0u);  // copied before the cut

    // Cut to nothing: every read is beyond it.
    pages.Begin(object.Fd(), 3 * 4096 + 10);
    object.Cut(0);
    EXPECT_THROW(tBlockView(pages).U8(0), std::out_of_range);
    EXPECT_EQ(tBlockView(pages).TextUpTo(0, 10), "");
}

TEST(SharedBlock, ObjectNameTakesThePrefixFromTheEnvironment) {
    unsetenv(kSharedBlockPrefixVariable);
    EXPECT_EQ(SharedBlockObjectName("$Calorix2$"), "/$Calorix2$");
    setenv(kSharedBlockPrefixVariable, "t1-", 1);
    EXPECT_EQ(SharedBlockObjectName("SFSharedMemory_ALM"), "/t1-SFSharedMemory_ALM");
    EXPECT_FALSE(SharedBlockExists("SFSharedMemory_ALM"));
    unsetenv(kSharedBlockPrefixVariable);
}

}  // namespace
}  // namespace cx
