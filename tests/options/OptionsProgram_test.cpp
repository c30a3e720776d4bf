// cxoptions run as its own process: the empty command line, the one-instance
// rule and the close over the message bus. Each run gets a copy of the
// program beside the language file and the marker that keeps the settings
// there, and a runtime folder of its own.
#include "options/OptionsProgram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>

#include "options/OptionsDialog.h"
#include "platform/MessageBus.h"
#include "service/ServiceProcess.h"
#include "support/TempDir.h"

namespace cx {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class OptionsProgram : public ::testing::Test {
protected:
    // A platform name Qt does not know: a run that got as far as its window
    // would abort instead of ending with its own code.
    static constexpr const char* kNoPlatform = "calorix-no-such-platform";

    OptionsProgram() {
        for (const char* name : {"cxoptions", "English.lng"}) {
            fs::copy_file(fs::path(CALORIX_BIN_DIR) / name, program / name);
        }
        program.Write("oldsettingsdir", "");
    }

    std::unique_ptr<test::tProgramRun> Start(std::vector<std::string> arguments,
                                             const char* platform) {
        const std::map<std::string, std::string> variables = {
            {"XDG_RUNTIME_DIR", runtime.Path().string()},
            {"HOME", home.Path().string()},
            {"XDG_DATA_HOME", (home / "data").string()},
            {"XDG_CONFIG_HOME", (home / "config").string()},
            {"CALORIX_POWER_RECORD", (home / "power.txt").string()},
            {"CALORIX_LAUNCH_RECORD", (home / "launch.txt").string()},
            {"QT_QPA_PLATFORM", platform},
        };
        arguments.insert(arguments.begin(), (program / "cxoptions").string());
        return std::make_unique<test::tProgramRun>(arguments, variables, home.Path(),
                                                   home / "err.txt");
    }

    // The files of the program folder (where the settings live here).
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(program.Path())) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    test::tTempDir program, runtime, home;
    const std::string runtimeFolder = runtime.Dir() + "calorix";
};

TEST_F(OptionsProgram, WithoutArgumentsEndsAtOnceWithoutAWindow) {
    const std::vector<std::string> before = Files();
    auto run = Start({}, kNoPlatform);
    EXPECT_EQ(run->WaitForExit(60s), 0);
    EXPECT_EQ(Files(), before);
    EXPECT_EQ(home.Read("err.txt"),
              "cxoptions: no page given, nothing to edit (see cxoptions --help)\n");
}

TEST_F(OptionsProgram, ASecondStartEndsWith255AndChangesNothing) {
    fs::create_directories(runtimeFolder);
    std::unique_ptr<tInstanceLock> first;
    ASSERT_FALSE(TakeOptionsInstance(first, runtimeFolder));
    const std::vector<std::string> before = Files();
    for (const auto& arguments :
         {std::vector<std::string>{"4", "D", "-"}, std::vector<std::string>{"1"}}) {
        auto run = Start(arguments, kNoPlatform);
        EXPECT_EQ(run->WaitForExit(60s), kOptionsRefusedCode);
        EXPECT_EQ(home.Read("err.txt"), "cxoptions: another options editor is already open\n");
    }
    EXPECT_EQ(Files(), before);
    // The lock is free again once the first editor is gone.
    first.reset();
    EXPECT_FALSE(TakeOptionsInstance(first, runtimeFolder));
}

TEST_F(OptionsProgram, RunsUntilTheMonitorClosesItAndWritesNothing) {
    auto run = Start({"7", "-", "-"}, "offscreen");
    const tMessageBus bus(runtimeFolder);
    ASSERT_TRUE(
        test::WaitUntil([&] { return bus.FindWindow(kOptionsWindowClass).has_value(); }, 60s));
    EXPECT_TRUE(bus.PostMessage(kOptionsWindowClass, tWindowMessage{WM_CLOSE, 0, 0}));
    EXPECT_EQ(run->WaitForExit(60s), 0);
    for (const char* file : {"CXClient.ini", "CXDisplay.ini", "CXServer.ini"}) {
        EXPECT_FALSE(fs::exists(program / file)) << file;
    }
}

}  // namespace
}  // namespace cx
