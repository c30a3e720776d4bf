#pragma once
// The daily update check: asks the product web site whether a newer version
// of the monitor, and of SpeedFan, is available, and offers it.
//
// The check runs on a thread of its own, at most one at a time. Everything
// it needs from the settings and the message table is copied when the check
// is requested, so an options change meanwhile never races with it; its
// event-log lines go to the monitor's log file with the debug flag as it was
// at the request.
//
// On this platform the installer the web site offers is a program of another
// system, and fetching a program and running it unseen is unsafe anyway: on
// Yes the check never downloads or runs anything. It opens the download
// address and the feature page in the browser, where the user sees what they
// get, and turns the automatic check off, as accepting an update always did.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "monitor/publish/UpdateClient.h"
#include "platform/Clock.h"
#include "settings/EventLog.h"
#include "settings/Messages.h"
#include "settings/Settings.h"

namespace cx {

// The key of the user agent's scrambled host name (not the stored passwords' key).
inline constexpr uint16_t kUserAgentKey = 5273;
// The caption of the update questions.
inline constexpr const char* kUpdateCaption = "Calorix";

// What the check needs from the monitor. Every call comes on the check's own
// thread; the host hands each one to its main thread and returns at once.
class IUpdateHost {
public:
    virtual ~IUpdateHost() = default;
    // Show `text` in the status bar.
    virtual void ShowStatus(const std::string& text) = 0;
    // Ask a Yes/No question (caption kUpdateCaption) on the main thread and
    // call `answer` there with the reply. The check thread waits for it; a
    // headless monitor answers No. `answer` may be called at any time, also
    // after the check ended or was stopped; calling it never blocks. The text
    // holds lines of the web site's answer: show it as plain text.
    virtual void AskYesNo(const std::string& text, const std::string& caption,
                          std::function<void(bool)> answer) = 0;
    // Open a web address in the browser (the registered browser command, else
    // the desktop's "open"). Only http and https addresses are passed.
    virtual void OpenAddress(const std::string& address) = 0;
    // A check was conclusive: store `updateCheck` as [Misc] UpdateCheck in
    // the settings and save it.
    virtual void StoreUpdateCheck(int32_t updateCheck) = 0;
    // The user accepted an update: switch tmrUpdate off, set [Misc]
    // CheckForUpdate to false in the settings and save it.
    virtual void StopAutomaticChecks() = 0;
};

// How the check fetches a text: FetchText in this process, or the same
// through the fetch helper program, so that the monitor never maps libcurl.
// Called on the check thread; it must honour the request's cancel flag.
using tFetchFunction = std::function<tFetchResult(const tFetchRequest&)>;

// The times of checks: the integer part of the local date-time times 8 (whole
// three-hour periods since the date origin).
int32_t UpdatePeriods(TDateTime localNow);

// The web site the check asks: [Misc] UpdateURL when set, else the build's
// own address; always with a trailing '/'.
std::string UpdateSiteAddress(const tSettings& settings);

// "Calorix/<version>." and the host name scrambled with kUserAgentKey.
std::string UpdateUserAgent(const std::string& hostName, const tEventLog& events);

// After an automatic check that asked the web site and got no conclusive
// answer, the next automatic one waits an hour; each further failure doubles
// the wait up to a day. A conclusive check, and a forced one, are not held
// back; a conclusive check ends the waiting.
inline constexpr uint64_t kFirstRetryMinutes = 60;
inline constexpr uint64_t kLongestRetryMinutes = 24 * 60;

class tUpdateCheck {
public:
    // `host` and `events` must outlive the check; every call below is made
    // on the main thread.
    tUpdateCheck(IUpdateHost& host, const tEventLog& events, tFetchFunction fetch,
                 const IClock& clock = SystemClock());
    // Stops a check that still runs (see Stop).
    ~tUpdateCheck();
    tUpdateCheck(const tUpdateCheck&) = delete;
    tUpdateCheck& operator=(const tUpdateCheck&) = delete;

    // Main thread, from tmrUpdate (unforced) and mnuCheckForUpdate (forced).
    // A check runs when forced, or when a day has passed since the last
    // conclusive one ([Misc] UpdateCheck + 8 periods) and the wait after
    // inconclusive ones is over (see kFirstRetryMinutes); a finished check's
    // thread is disposed of first, and none starts while one still runs.
    // `speedFanDirectory` is SpeedFan's folder with a trailing '/'.
    void Request(bool forced, const tSettings& settings, const tMessages& messages,
                 const std::string& speedFanDirectory);

    // True from a check's creation until its last act.
    bool Running() const { return m_running.load(); }
    // True when the last check was conclusive (a new version or none).
    bool Succeeded() const { return m_success.load(); }
    // Waits until a check that runs has ended (its thread is then disposed
    // of); a check waiting for an answer waits with it.
    void Wait();
    // Shutdown: ends a running check soon (the request under way is
    // cancelled, an open question counts as No, nothing further is asked or
    // stored) and waits for it. A thread cannot outlive the objects it uses,
    // so a running check is stopped rather than left behind.
    void Stop();

private:
    struct tJob;
    struct tPendingAnswer;

    void Execute(const tJob& job);
    void CheckSpeedFan(const tJob& job);
    void CheckProduct(const tJob& job);
    tFetchResult Fetch(const tJob& job, const std::string& file) const;
    bool Ask(const std::string& text);
    void OpenWebAddress(const tJob& job, const std::string& address);

    IUpdateHost& m_host;
    const tEventLog& m_events;
    tFetchFunction m_fetch;
    const IClock& m_clock;
    std::thread m_thread;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_success{false};
    std::atomic<bool> m_cancel{false};
    // The wait after inconclusive checks (0: none failed) and the monotonic
    // time before which no automatic check runs.
    std::atomic<uint64_t> m_retryMinutes{0};
    std::atomic<uint64_t> m_retryAt{0};
    std::mutex m_questionMutex;
    std::shared_ptr<tPendingAnswer> m_question;  // the question being asked, if any
};

}  // namespace cx
