#pragma once
// The monitor's program entry, shared by `calorix` (headless) and
// `calorix-desktop` (windows and tray):
//
//   std::vector<std::string> arguments(argv + 1, argv + argc);
//   cx::tStartOptions options;
//   if (std::optional<int> code = cx::RunEntryCommands(arguments, options)) return *code;
//   QApplication app(argc, argv);          // QCoreApplication headless
//   tDesktopView view;                     // tHeadlessView headless
//   return cx::RunMonitor(options, view);
#include <optional>
#include <string>
#include <vector>

#include "monitor/app/MonitorApp.h"
#include "monitor/app/MonitorView.h"

namespace cx {

// How long a -close waits for the running monitor to answer each message:
// the answer comes once it has written its logs and shut down.
inline constexpr std::chrono::seconds kCloseAnswerTimeout{60};

// The entry up to the life: examines the command line (a -close, -suspend or
// -poweroff acts at once and ends), sleeps the -wait seconds, chooses the
// settings folder and makes it the current folder, stores a -checkforupdate
// request and honours -exit. The exit code when the start ends here; nothing
// when the monitor is to run, with `options` filled. Needs no Qt.
std::optional<int> RunEntryCommands(const std::vector<std::string>& arguments,
                                    tStartOptions& options);

// Tells a running monitor to close (WM_QUERYENDSESSION, then WM_CLOSE) and
// waits for its answers; true when one was there.
bool CloseRunningMonitor(const std::string& runtimeFolder);

// Runs the life with `view` in the event loop of the QCoreApplication (or
// QApplication) that exists, until the monitor closes; the exit code.
int RunMonitor(const tStartOptions& options, IMonitorView& view, tMonitorServices services = {});

}  // namespace cx
