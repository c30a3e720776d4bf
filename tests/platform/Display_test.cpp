// Opening a display before the windows start there: what takes a connection
// but cannot be opened is told apart from a display that really opens.
#include "platform/Display.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <thread>

#include "platform/EnvGuard.h"
#include "support/FakeWayland.h"
#include "support/Loopback.h"
#include "support/TempDir.h"
#include "support/VirtualDisplay.h"

namespace cx {
namespace {

using namespace std::chrono_literals;

// Answers wl_display.sync as a compositor does: the callback's "done".
void AnswerSync(int client) {
    // The sync request is three 32-bit words: the object id, the size and opcode packed together,
    // and the id of the new callback. MSG_WAITALL waits for all twelve bytes.
    uint32_t request[3] = {};
    if (::recv(client, request, sizeof request, MSG_WAITALL) != sizeof request) return;
    // The reply is an event on that callback id, with a size of 12 bytes in the upper half and
    // opcode 0 (done) in the lower, followed by one argument.
    const uint32_t done[3] = {request[2], (12u << 16) | 0u, 1};
    ::send(client, done, sizeof done, MSG_NOSIGNAL);
}

TEST(Display, WaylandSocketThatIsNoCompositor) {
    test::tTempDir runtime;
    test::tEnvGuard runtimeDir("XDG_RUNTIME_DIR", runtime.Path().string());
    test::tEnvGuard wayland("WAYLAND_DISPLAY", "wayland-test");
    const std::string path = (runtime / "wayland-test").string();
    struct tCase {
        const char* name;
        std::function<void(int)> serve;
        bool answers;
    };
    // One case answers like a compositor. The others close at once, send text that is no Wayland
    // event, or sleep for 1s, past the 500ms the check waits.
    const tCase cases[] = {
        {"a compositor", AnswerSync, true},
        {"closes at once", [](int) {}, false},
        {"says something else", [](int client) { ::send(client, "HTTP/1.0 400 \r\n", 15, 0); },
         false},
        {"never answers", [](int) { std::this_thread::sleep_for(1s); }, false},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.name);
        ::unlink(path.c_str());
        test::tFakeWayland server(path, c.serve);
        std::string reason;
        EXPECT_EQ(WaylandAnswers(500ms, reason), c.answers) << reason;
        if (!c.answers) {
            // Each failure's reason names the socket path.
            EXPECT_NE(reason.find(path), std::string::npos) << reason;
        }
    }
    ::unlink(path.c_str());
    // With the socket file gone, nothing listens at all, and the reason says so.
    std::string reason;
    EXPECT_FALSE(WaylandAnswers(500ms, reason));
    EXPECT_NE(reason.find("cannot be reached"), std::string::npos) << reason;
}

TEST(Display, WaylandNeedsQtsPlugin) {
    test::tTempDir runtime, plugins;
    test::tEnvGuard runtimeDir("XDG_RUNTIME_DIR", runtime.Path().string());
    test::tEnvGuard wayland("WAYLAND_DISPLAY", "wayland-test");
    test::tEnvGuard display("DISPLAY", nullptr);
    test::tEnvGuard platform("QT_QPA_PLATFORM", nullptr);
    test::tFakeWayland server((runtime / "wayland-test").string(), AnswerSync);

    // The plugin folder is empty, so an answering compositor is not enough. With DISPLAY unset
    // there is no X fallback either, and the reasons name both.
    const tDisplayChoice without = ChooseDisplay({plugins.Path().string()}, 2s);
    EXPECT_EQ(without.platform, "");
    EXPECT_NE(without.reasons.find("qt6-wayland"), std::string::npos) << without.reasons;
    EXPECT_NE(without.reasons.find("DISPLAY is not set"), std::string::npos) << without.reasons;

    // An empty file with the plugin's name is enough for wayland to be chosen.
    plugins.Write("platforms/libqwayland-generic.so", "");
    EXPECT_EQ(ChooseDisplay({plugins.Path().string()}, 2s).platform, "wayland");
}

TEST(Display, PlatformTheUserNamedIsKept) {
    test::tEnvGuard wayland("WAYLAND_DISPLAY", nullptr);
    test::tEnvGuard display("DISPLAY", nullptr);
    test::tEnvGuard platform("QT_QPA_PLATFORM", "offscreen");
    // offscreen is kept even though no display is set.
    EXPECT_EQ(ChooseDisplay({}, 1s).platform, "offscreen");
    // xcb is named but DISPLAY is unset, so no platform is chosen and the reasons say why.
    test::tEnvGuard named("QT_QPA_PLATFORM", "xcb");
    const tDisplayChoice choice = ChooseDisplay({}, 1s);
    EXPECT_EQ(choice.platform, "");
    EXPECT_NE(choice.reasons.find("DISPLAY is not set"), std::string::npos) << choice.reasons;
}

// An X server that wants a cookie: with it the display opens, without it
// (XAUTHORITY=/dev/null) the server refuses the client.
TEST(Display, XServerThatRefusesTheAuthorisation) {
    if (!test::XvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed (apt-get install xvfb)";
    test::tTempDir folder;
    folder.Write("cookie", test::CookieAuthority());
    test::tVirtualDisplay server({"-auth", (folder / "cookie").string()});
    ASSERT_FALSE(server.Display().empty()) << "Xvfb did not start";

    std::string reason;
    {
        test::tEnvGuard cookie("XAUTHORITY", (folder / "cookie").string());
        EXPECT_TRUE(XServerAccepts(server.Display(), 10s, reason)) << reason;
    }
    test::tEnvGuard none("XAUTHORITY", "/dev/null");
    EXPECT_FALSE(XServerAccepts(server.Display(), 10s, reason));
    EXPECT_NE(reason.find(server.Display()), std::string::npos) << reason;
    // Nothing listens on this port of the loopback host.
    const std::string unreachable = "127.0.0.1:" + std::to_string(test::FreePort() - 6000);
    EXPECT_FALSE(XServerAccepts(unreachable, 10s, reason));
    EXPECT_NE(reason.find(unreachable), std::string::npos) << reason;
}

}  // namespace
}  // namespace cx
