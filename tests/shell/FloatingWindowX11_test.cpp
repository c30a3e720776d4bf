// The light and banner windows on a real X server under a real window
// manager (Xvfb and openbox), read from outside with xprop and moved with
// xdotool: top-level windows of their own, out of the task bar, the light on
// top, and dragged by the mouse.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/PeerKeeper.h"
#include "support/TempDir.h"

// This process's environment, which tChild walks to build each child's environment.
extern char** environ;

namespace cx {
namespace {

using namespace std::chrono_literals;

// command -v exits with status zero only when the shell finds the command.
bool Installed(const char* command) {
    return std::system((std::string("command -v ") + command + " >/dev/null 2>&1").c_str()) == 0;
}

// A process of this test, ended with the test (or the test program). Its standard output comes
// through a pipe when asked for.
class tChild {
public:
    // The child's environment is extraEnvironment first, then each inherited variable whose name
    // it does not set, so an extra DISPLAY=:5 replaces the inherited DISPLAY.
    tChild(std::vector<std::string> words, const std::vector<std::string>& extraEnvironment,
           bool readOutput) {
        // This program's environment with the given variables in place of its own.
        std::vector<std::string> variables = extraEnvironment;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string variable = *entry;
            // The name keeps its '=', so an extra such as DISPLAYX=1 does not displace DISPLAY.
            const std::string name = variable.substr(0, variable.find('=') + 1);
            bool replaced = false;
            for (const std::string& extra : extraEnvironment) replaced |= extra.rfind(name, 0) == 0;
            if (!replaced) variables.push_back(variable);
        }
        int fds[2] = {-1, -1};
        test::tPeerStart start;
        start.words = std::move(words);
        start.environment = std::move(variables);
        // O_CLOEXEC keeps both ends out of other programs; only the write end is handed on, paired
        // with 1. If pipe2 fails, both fds stay -1 and no output is read.
        if (readOutput && ::pipe2(fds, O_CLOEXEC) == 0) start.fds = {{fds[1], 1}};
        m_pid = test::SpawnPeer(start);
        // A failed spawn becomes -1, which the destructor and Running leave alone.
        if (m_pid <= 0) m_pid = -1;
        // The parent closes its copy of the write end, so reads see end of file once the child's
        // copy closes, and ReadLine stops early.
        if (fds[1] >= 0) ::close(fds[1]);
        m_output = fds[0];
    }
    ~tChild() {
        if (m_output >= 0) ::close(m_output);
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
    }
    tChild(const tChild&) = delete;
    tChild& operator=(const tChild&) = delete;

    // With WNOHANG, waitpid returns 0 while the child is alive and not yet reaped.
    bool Running() const { return m_pid > 0 && ::waitpid(m_pid, nullptr, WNOHANG) == 0; }

    // The first line of its output, or "" when none came within the time.
    std::string ReadLine(std::chrono::milliseconds limit) {
        std::string line;
        const auto end = std::chrono::steady_clock::now() + limit;
        char c;
        // Reads one byte at a time so nothing past the newline leaves the pipe, and each poll
        // waits only for the time left. A timeout, end of file or read error returns what was
        // gathered so far.
        while (m_output >= 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            pollfd entry{m_output, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&entry, 1, int(left.count())) <= 0) break;
            if (::read(m_output, &c, 1) != 1 || c == '\n') break;
            line += c;
        }
        return line;
    }

private:
    pid_t m_pid = -1;
    int m_output = -1;
};

// The output of a command run through the shell.
std::string Output(const std::string& command) {
    std::string text;
    // Standard error joins the text, so the tools' complaints appear in assertion messages.
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return text;
    std::array<char, 4096> buffer;
    for (size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) {
        text.append(buffer.data(), n);
    }
    ::pclose(pipe);
    return text;
}

template <typename F>
bool WaitUntil(F done, std::chrono::milliseconds limit = 30s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

class FloatingWindowX11 : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* command : {"Xvfb", "openbox", "xprop", "xdotool"}) {
            if (!Installed(command)) GTEST_SKIP() << command << " is not installed";
        }
        // With -displayfd 1, Xvfb picks a free display and writes its number to standard output,
        // which is the pipe read next.
        m_server = std::make_unique<tChild>(
            std::vector<std::string>{"Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-screen",
                                     "0", "1280x800x24"},
            std::vector<std::string>{}, true);
        const std::string number = m_server->ReadLine(120s);
        ASSERT_FALSE(number.empty()) << "Xvfb did not start";
        m_display = ":" + number;
        m_manager = std::make_unique<tChild>(
            std::vector<std::string>{"openbox"},
            std::vector<std::string>{"DISPLAY=" + m_display, "HOME=" + m_home.Path().string(),
                                     "XDG_CONFIG_HOME=" + (m_home / "config").string()},
            false);
        // The root window's _NET_SUPPORTING_WM_CHECK property appears once the window manager is
        // running.
        ASSERT_TRUE(WaitUntil([this] {
            return Xprop("-root _NET_SUPPORTING_WM_CHECK").find("window id") != std::string::npos;
        })) << "openbox did not start";
    }

    std::string Xprop(const std::string& arguments) const {
        return Output("xprop -display " + m_display + " " + arguments);
    }
    std::string Xdotool(const std::string& arguments) const {
        return Output("DISPLAY=" + m_display + " xdotool " + arguments);
    }

    // Declared first, so it is destroyed last, after both children have been stopped.
    test::tTempDir m_home;
    std::string m_display;
    std::unique_ptr<tChild> m_server;
    std::unique_ptr<tChild> m_manager;
};

TEST_F(FloatingWindowX11, LightAndBannerAreUtilityWindowsOfTheMainWindow) {
    // Runs this program again with CALORIX_TEST_SHOW_FLOATING set and Qt on X. Its first output
    // line gives the light's window id, then the banner's.
    tChild windows({"/proc/self/exe"},
                   {"CALORIX_TEST_SHOW_FLOATING=1", "QT_QPA_PLATFORM=xcb",
                    "DISPLAY=" + m_display, "XDG_RUNTIME_DIR=" + m_home.Path().string()},
                   true);
    std::istringstream ids(windows.ReadLine(60s));
    unsigned long long light = 0, banner = 0;
    ids >> light >> banner;
    ASSERT_NE(light, 0u) << "the windows did not show";
    ASSERT_NE(banner, 0u);

    for (const unsigned long long window : {light, banner}) {
        const std::string id = " -id " + std::to_string(window) + " ";
        // The window manager has taken the window over once it keeps its state.
        ASSERT_TRUE(WaitUntil([&] {
            return Xprop(id + "_NET_WM_STATE").find("SKIP_TASKBAR") != std::string::npos;
        })) << Xprop(id);
        // Expects no WM_TRANSIENT_FOR at all, meaning no owner window.
        EXPECT_NE(Xprop(id + "WM_TRANSIENT_FOR").find("not found"), std::string::npos)
            << "an owner window: " << Xprop(id + "WM_TRANSIENT_FOR");
        const std::string type = Xprop(id + "_NET_WM_WINDOW_TYPE");
        EXPECT_EQ(type.find("UTILITY"), std::string::npos) << type;
        EXPECT_NE(type.find("_NET_WM_WINDOW_TYPE_NORMAL"), std::string::npos) << type;
        const std::string state = Xprop(id + "_NET_WM_STATE");
        EXPECT_NE(state.find("_NET_WM_STATE_SKIP_PAGER"), std::string::npos) << state;
        // Only the light is kept above other windows.
        EXPECT_EQ(state.find("_NET_WM_STATE_ABOVE") != std::string::npos, window == light)
            << state;
    }

    // A drag with the mouse moves the window by as much as the mouse went.
    const auto position = [&] {
        // A missing X= or Y= line leaves -1, which the check below catches.
        std::istringstream shell(Xdotool("getwindowgeometry --shell " + std::to_string(light)));
        int x = -1, y = -1;
        for (std::string line; std::getline(shell, line);) {
            if (line.rfind("X=", 0) == 0) x = std::stoi(line.substr(2));
            if (line.rfind("Y=", 0) == 0) y = std::stoi(line.substr(2));
        }
        return std::pair{x, y};
    };
    const auto [x, y] = position();
    ASSERT_GE(x, 0);
    // Presses 20 units inside the corner, moves in two paused steps and releases 200 right and 120
    // down from the press. The window should therefore end at x+200, y+120.
    Xdotool("mousemove " + std::to_string(x + 20) + " " + std::to_string(y + 20) +
            " mousedown 1 mousemove " + std::to_string(x + 120) + " " + std::to_string(y + 80) +
            " sleep 0.2 mousemove " + std::to_string(x + 220) + " " + std::to_string(y + 140) +
            " sleep 0.2 mouseup 1");
    EXPECT_TRUE(WaitUntil([&] { return position() == std::pair{x + 200, y + 120}; }, 10s))
        << position().first << "," << position().second << " from " << x << "," << y;
    // The shown program must still be alive after the drag.
    EXPECT_TRUE(windows.Running());
}

}  // namespace
}  // namespace cx
