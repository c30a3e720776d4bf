#include "platform/Syslog.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <sstream>
#include <string>

#include "platform/ChildProcess.h"

namespace cx {
namespace {

// In a child with its own mount namespace, a fresh /dev holds a log socket
// of our own, so the entry is seen without touching the machine's log. Its
// descriptor in `fd`; else why it could not be made ("skip: ...").
std::string BindOwnLogSocket(int& fd) {
    if (::unshare(CLONE_NEWNS) != 0) return "skip: no mount namespace";
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", "/dev", "tmpfs", 0, nullptr) != 0) {
        return "skip: cannot mount";
    }
    fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "/dev/log");
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        return "skip: cannot bind /dev/log";
    }
    return {};
}

TEST(Syslog, WarningCarriesIdentLevelAndEventId) {
    test::tChildResult result = test::RunInChild([] {
        int fd = -1;
        if (std::string skip = BindOwnLogSocket(fd); !skip.empty()) return skip;
        timeval wait{10, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        ReportSyslogWarning(7, "Alert: 100% of T1");
        char buffer[1024] = {};
        ssize_t got = ::recv(fd, buffer, sizeof buffer - 1, 0);
        return got > 0 ? std::string(buffer, static_cast<size_t>(got)) : std::string("none");
    });
    if (result.output.rfind("skip: ", 0) == 0) GTEST_SKIP() << result.output;
    // Priority 12 is the user facility at warning level.
    EXPECT_EQ(result.output.rfind("<12>", 0), 0u) << result.output;
    EXPECT_NE(result.output.find("Calorix["), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("Event 7: Alert: 100% of T1"), std::string::npos) << result.output;
}

// A log that takes nothing in (the journal stalled): posting never waits
// for it, and once it reads again the lines come in the order posted, with
// a line for those that could not wait.
TEST(Syslog, PostedLinesNeverWaitForAStalledLog) {
    test::tChildResult result = test::RunInChild([] {
        int fd = -1;
        if (std::string skip = BindOwnLogSocket(fd); !skip.empty()) return skip;
        // Far more than the socket holds: a blocking syslog() stops early.
        constexpr int kLines = 5000;
        for (int n = 0; n < kLines; ++n) PostSyslogWarning(300, "line " + std::to_string(n));
        timeval wait{10, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        std::string seen;
        const std::string last = "line " + std::to_string(kLines - 1);
        char buffer[1024];
        for (;;) {
            const ssize_t got = ::recv(fd, buffer, sizeof buffer - 1, 0);
            if (got <= 0) break;
            const std::string entry(buffer, static_cast<size_t>(got));
            const size_t text = entry.find(": ", entry.find("]: ") + 3);
            seen += (entry.find("dropped") != std::string::npos ? std::string("dropped")
                                                                : entry.substr(text + 2)) +
                    "\n";
            if (entry.ends_with(last)) break;
        }
        return seen;
    });
    if (result.output.rfind("skip: ", 0) == 0) GTEST_SKIP() << result.output;
    std::istringstream lines(result.output);
    std::string line;
    int previous = -1, count = 0;
    bool dropped = false;
    while (std::getline(lines, line)) {
        if (line == "dropped") {
            dropped = true;
            continue;
        }
        ASSERT_TRUE(line.starts_with("line ")) << line;
        const int n = std::stoi(line.substr(5));
        EXPECT_GT(n, previous) << "out of order";
        previous = n;
        ++count;
    }
    EXPECT_EQ(previous, 4999) << result.output.substr(0, 2000);
    EXPECT_TRUE(dropped);
    EXPECT_GE(count, 256) << "the lines that waited are all handed over";
}

}  // namespace
}  // namespace cx
