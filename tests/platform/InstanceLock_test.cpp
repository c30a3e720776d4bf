/*
 * Checks tInstanceLock, a per-name lock in a folder that one process holds at a time. IsTaken asks
 * without taking, IsHeld tells whether a constructed lock got the name, and State tells a lock
 * held elsewhere (Taken) from one that could not be had at all (Failed). Forked children from
 * RunInChild show that locks are seen across processes and freed when their holder ends. OnFile
 * locks a given file and lets its holder write a note that others can read.
 */
#include "platform/InstanceLock.h"

#include <gtest/gtest.h>
#include <memory>

#include "platform/ChildProcess.h"
#include "platform/EnvGuard.h"
#include "support/TempDir.h"

namespace cx {
namespace {

namespace fs = std::filesystem;

TEST(InstanceLock, OneHolderAtATimeAndFreeAgainAfterwards) {
    test::tTempDir dir;
    const std::string folder = dir.Path().string();
    EXPECT_FALSE(tInstanceLock::IsTaken("Calorix", folder));
    auto first = std::make_unique<tInstanceLock>("Calorix", folder);
    ASSERT_TRUE(first->IsHeld());
    EXPECT_TRUE(tInstanceLock::IsTaken("Calorix", folder));
    tInstanceLock second("Calorix", folder);
    EXPECT_FALSE(second.IsHeld());
    tInstanceLock other("CXOptions", folder);
    EXPECT_TRUE(other.IsHeld()) << "each name is a lock of its own";
    // Dropping the first holder frees the name for the next one.
    first.reset();
    EXPECT_FALSE(tInstanceLock::IsTaken("Calorix", folder));
    EXPECT_TRUE(tInstanceLock("Calorix", folder).IsHeld());
}

TEST(InstanceLock, ReleasedWhenTheHolderDies) {
    test::tTempDir dir;
    const std::string folder = dir.Path().string();
    // The child takes the lock and ends without releasing it.
    test::tChildResult child = test::RunInChild([&] {
        // The lock is never deleted and RunInChild ends the child with _exit, so nothing but the
        // process ending frees it.
        auto* leaked = new tInstanceLock("CXSysInfo", folder);
        return std::string(leaked->IsHeld() ? "held" : "free");
    });
    ASSERT_EQ(child.output, "held");
    EXPECT_FALSE(tInstanceLock::IsTaken("CXSysInfo", folder));
    EXPECT_TRUE(tInstanceLock("CXSysInfo", folder).IsHeld());
}

TEST(InstanceLock, SeenAcrossProcesses) {
    test::tTempDir dir;
    const std::string folder = dir.Path().string();
    tInstanceLock lock("Calorix", folder);
    ASSERT_TRUE(lock.IsHeld());
    test::tChildResult child = test::RunInChild([&] {
        return std::string(tInstanceLock::IsTaken("Calorix", folder) ? "taken" : "free") +
               (tInstanceLock("Calorix", folder).IsHeld() ? " held" : " refused");
    });
    // Inside the child, the parent's lock reads as taken and a new lock there is refused.
    EXPECT_EQ(child.output, "taken refused");
}

TEST(InstanceLock, BadNamesNeverLock) {
    test::tTempDir dir;
    // An empty name, one climbing out of the folder and one starting with a dot are each refused
    // and never reported as taken.
    for (const char* name : {"", "../Calorix", ".hidden"}) {
        EXPECT_FALSE(tInstanceLock(name, dir.Path().string()).IsHeld()) << name;
        EXPECT_FALSE(tInstanceLock::IsTaken(name, dir.Path().string())) << name;
    }
}

// A lock that cannot be had at all is a failure with its reason, never a
// lock another process holds: a refused runtime folder once made every
// program behave as a second instance.
TEST(InstanceLock, FailureIsNoSecondInstance) {
    test::tTempDir dir;
    fs::create_directory(dir / "elsewhere");
    // The runtime folder's calorix entry is a symlink, and the lock is expected to fail with an
    // error naming that path.
    fs::create_directory_symlink(dir / "elsewhere", dir / "calorix");
    test::tEnvGuard runtime("XDG_RUNTIME_DIR", dir.Path().string());
    const tInstanceLock refused("Calorix");
    EXPECT_EQ(refused.State(), tLockState::Failed);
    EXPECT_NE(refused.Error().find(dir.Dir() + "calorix"), std::string::npos) << refused.Error();

    // A missing folder fails too, and the error names the lock file, which is the name with .lock
    // appended.
    const tInstanceLock missing("Calorix", (dir / "nothing").string());
    EXPECT_EQ(missing.State(), tLockState::Failed);
    EXPECT_NE(missing.Error().find("nothing/Calorix.lock"), std::string::npos) << missing.Error();

    const tInstanceLock held("Calorix", (dir / "elsewhere").string());
    // A real holder in a usable folder gives Taken, not Failed.
    EXPECT_EQ(tInstanceLock("Calorix", (dir / "elsewhere").string()).State(), tLockState::Taken);
}

// The settings folder's lock: a file of its own, with a note of its holder.
TEST(InstanceLock, OnAFileWithANote) {
    test::tTempDir dir;
    const fs::path file = dir / "Calorix.lock";
    auto first = tInstanceLock::OnFile(file);
    ASSERT_TRUE(first->IsHeld());
    EXPECT_TRUE(tInstanceLock::IsFileTaken(file));
    EXPECT_TRUE(first->WriteNote("/run/user/1000/calorix\n42\n"));
    // A shorter note replaces a longer one whole, so nothing of the first note is left after it.
    EXPECT_TRUE(first->WriteNote("/short\n"));
    EXPECT_EQ(tInstanceLock::ReadNote(file), "/short\n");
    // A second lock on the same file is Taken while the first one holds it.
    EXPECT_EQ(tInstanceLock::OnFile(file)->State(), tLockState::Taken);
    first.reset();
    EXPECT_FALSE(tInstanceLock::IsFileTaken(file));
    EXPECT_TRUE(tInstanceLock::OnFile(file)->IsHeld());
}

}  // namespace
}  // namespace cx
