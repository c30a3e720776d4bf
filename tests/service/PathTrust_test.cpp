// Who could change what the service runs as root.
#include "service/PathTrust.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>

#include "support/TempDir.h"

namespace cx {
namespace {

namespace fs = std::filesystem;

// Files and folders are given to this uid in the cases below, and it shows up in the expected
// refusal text "belongs to uid 65534", so changing it means changing those strings too.
constexpr uid_t kNobody = 65534;

// A folder "top/prog" holding the program "cxservice" and the list, all
// root's and writable by nobody else; each case changes one thing.
TEST(PathTrust, WhatAnotherUserCouldChangeIsNamed) {
    // Only root can give files to another user with chown or lchown, so without root the test is
    // skipped rather than failed.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files to another user";
    // Both paths are relative to the case's temporary folder; an empty refusal becomes an empty
    // expected result, and any other refusal is joined onto the folder before it is compared.
    struct tCase {
        const char* name;
        std::function<void(const fs::path& dir)> change;
        const char* checked;  // below dir
        std::string refusal;  // below dir, empty when nobody else could change it
    };
    // The perm_options::replace option sets the whole permission set, so perms::all gives 0777 and
    // drops any bit that was there before.
    const auto mode = [](const char* relative, fs::perms perms) {
        return [=](const fs::path& dir) {
            fs::permissions(dir / relative, perms, fs::perm_options::replace);
        };
    };
    // lchown changes the owner of a symlink itself, not its target, so the same helper also works
    // on links.
    const auto give = [](const char* relative) {
        return [=](const fs::path& dir) {
            ASSERT_EQ(::lchown((dir / relative).c_str(), kNobody, kNobody), 0);
        };
    };
    using fs::perms;
    const perms open = perms::all;
    // The cases accept a sticky, world-writable folder above the program, as with /tmp, but still
    // refuse the program's own folder when it is sticky.
    const perms sticky = perms::all | perms::sticky_bit;
    const tCase cases[] = {
        {"all root's", [](const fs::path&) {}, "top/prog/cxservice", ""},
        {"program writable by all", mode("top/prog/cxservice", open), "top/prog/cxservice",
         "top/prog/cxservice can be written by every user"},
        {"program writable by its group",
         mode("top/prog/cxservice", perms::owner_all | perms::group_all), "top/prog/cxservice",
         "top/prog/cxservice can be written by its group"},
        {"program given away", give("top/prog/cxservice"), "top/prog/cxservice",
         "top/prog/cxservice belongs to uid 65534"},
        {"its folder writable by all", mode("top/prog", open), "top/prog/cxservice",
         "top/prog can be written by every user"},
        {"its folder sticky and writable by all", mode("top/prog", sticky),
         "top/prog/CXService.ini", "top/prog can be written by every user"},
        {"a folder above given away", give("top"), "top/prog/cxservice",
         "top belongs to uid 65534"},
        {"a folder above writable by all", mode("top", open), "top/prog/cxservice",
         "top can be written by every user"},
        {"a folder above sticky, as /tmp", mode("top", sticky), "top/prog/cxservice", ""},
        {"a missing list in a root folder", [](const fs::path&) {}, "top/prog/CXService.ini", ""},
        {"a missing list in an open folder", mode("top/prog", open), "top/prog/CXService.ini",
         "top/prog can be written by every user"},
        {"list writable by all",
         [&](const fs::path& dir) {
             std::ofstream(dir / "top/prog/CXService.ini") << "./calorix\n";
             fs::permissions(dir / "top/prog/CXService.ini", open);
         },
         "top/prog/CXService.ini", "top/prog/CXService.ini can be written by every user"},
        {"list linked into another user's folder",
         [&](const fs::path& dir) {
             // The list is a link to a file inside a folder owned by uid 65534, and the refusal
             // names that folder, so the check follows the link and looks at the target's folders.
             fs::create_directories(dir / "theirs");
             std::ofstream(dir / "theirs/list") << "./calorix\n";
             ASSERT_EQ(::chown((dir / "theirs").c_str(), kNobody, kNobody), 0);
             fs::create_symlink(dir / "theirs/list", dir / "top/prog/CXService.ini");
         },
         "top/prog/CXService.ini", "theirs belongs to uid 65534"},
        {"list linked by another user",
         [&](const fs::path& dir) {
             // The target top/list stays root's, and only the link itself is given away, so the
             // refusal names the link's path.
             std::ofstream(dir / "top/list") << "./calorix\n";
             fs::create_symlink(dir / "top/list", dir / "top/prog/CXService.ini");
             ASSERT_EQ(::lchown((dir / "top/prog/CXService.ini").c_str(), kNobody, kNobody), 0);
         },
         "top/prog/CXService.ini", "top/prog/CXService.ini belongs to uid 65534"},
    };
    // Each case gets a fresh temporary folder, so no change carries over into the next case.
    for (const tCase& c : cases) {
        test::tTempDir dir;
        fs::create_directories(dir / "top/prog");
        std::ofstream(dir / "top/prog/cxservice") << "#!/bin/sh\n";
        // The program and both folders get 0755 first, which is the baseline that "all root's"
        // expects to pass; each case's change is applied after this.
        fs::permissions(dir / "top/prog/cxservice",
                        perms::owner_all | perms::group_read | perms::group_exec |
                            perms::others_read | perms::others_exec,
                        fs::perm_options::replace);
        for (const char* folder : {"top", "top/prog"}) {
            fs::permissions(dir / folder,
                            perms::owner_all | perms::group_read | perms::group_exec |
                                perms::others_read | perms::others_exec,
                            fs::perm_options::replace);
        }
        c.change(dir.Path());
        const std::string expected =
            c.refusal.empty() ? std::string() : (dir.Path() / c.refusal).string();
        // With 0 as the second argument, only root's ownership passes the check.
        EXPECT_EQ(WritableByOthers(dir / c.checked, 0), expected) << c.name;
        // The service's own user is trusted like root.
        if (!c.refusal.empty() && c.refusal.find("uid 65534") != std::string::npos) {
            EXPECT_EQ(WritableByOthers(dir / c.checked, kNobody), "") << c.name;
        }
    }
}

TEST(PathTrust, AProgramIsFoundAsItsStartFindsIt) {
    test::tTempDir dir;
    // The folder is empty, yet "./calorix" still resolves against it, so a word that contains a
    // slash is not checked for existence.
    EXPECT_EQ(ProgramOfCommand({"./calorix", "-x"}, dir.Path()), dir.Path() / "calorix");
    EXPECT_EQ(ProgramOfCommand({"/opt/x/y"}, dir.Path()), fs::path("/opt/x/y"));
    // Only the file name is compared, because where sh is found depends on the machine.
    EXPECT_EQ(ProgramOfCommand({"sh", "-c", "true"}, dir.Path()).filename(), "sh");
    // A bare name that is not found, and a command with no words, both give an empty path.
    EXPECT_EQ(ProgramOfCommand({"no-such-program-here"}, dir.Path()), fs::path());
    EXPECT_EQ(ProgramOfCommand({}, dir.Path()), fs::path());
}

}  // namespace
}  // namespace cx
