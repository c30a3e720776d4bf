/*
 * Runs the update check on a thread of its own. Request, on the main thread, decides whether a
 * check is due, copies what the check needs into a tJob and starts Execute. Execute fetches
 * version files through the injected fetch function, asks the user through the host and opens
 * download pages. It then either stores the check time or lengthens the back-off kept in
 * m_retryMinutes and m_retryAt. Stop sets m_cancel, which is also handed to each fetch, wakes any
 * pending question and joins; m_running tells Request whether a joinable thread has finished.
 */
#include "monitor/publish/UpdateCheck.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <filesystem>
#include <limits>
#include <optional>
#include <system_error>
#include <vector>

#include "monitor/publish/VersionFile.h"
#include "monitor/render/PictureContext.h"
#include "platform/SystemInfo.h"
#include "settings/Formats.h"
#include "settings/Passwords.h"

namespace cx {

namespace {

constexpr const char* kProductVersionFile = "download.php?f=calorix.txt";
constexpr const char* kBetaVersionFile = "download.php?f=calorixbeta.txt";
constexpr const char* kSpeedFanVersionFile = "download.php?f=speedfan.txt";
constexpr const char* kSpeedFanInstaller = "download.php?f=installspeedfan.exe";
constexpr const char* kFeaturePage = "features/";
constexpr const char* kSpeedFanProgramFile = "speedfan.exe";
// A day's worth of three-hour periods between automatic checks.
constexpr int64_t kCheckPeriods = 8;

}  // namespace

// localNow counts days, so multiplying by 8 counts three-hour periods; day 45000.4 gives 360003.2,
// truncated to 360003. NaN fails the first test and gives the minimum, and values beyond the range
// are clamped.
int32_t UpdatePeriods(TDateTime localNow) {
    const double periods = std::trunc(localNow * 8);
    if (!(periods > std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    if (!(periods < std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(periods);
}

std::string UpdateSiteAddress(const tSettings& settings) {
    std::string site = settings.UpdateURL.empty() ? kProductWebAddress : settings.UpdateURL;
    if (!site.ends_with('/')) site += '/';
    return site;
}

// The product version, a dot, then the host name encoded with EncodePassword under kUserAgentKey.
std::string UpdateUserAgent(const std::string& hostName, const tEventLog& events) {
    return "Calorix/" + std::string(ProductVersion()) + "." +
           EncodePassword(hostName, kUserAgentKey, events);
}

// What one check works from, copied on the main thread when it is requested.
struct tUpdateCheck::tJob {
    // The check logs into the monitor's event log with the debug flag as it
    // was at the request, so the thread never reads a flag that the main
    // thread rewrites when the options change.
    bool debug = false;
    // The thread gets its own log object rather than writing through m_events, which belongs to
    // the main thread.
    std::unique_ptr<tEventLog> events;
    bool forced = false;
    tSettings settings;
    tMessages messages;
    std::string speedFanDirectory;
    std::string site;
    std::string userAgent;
};

// One question's answer, shared with the host's answer callback so that a
// late answer finds it alive whatever became of the check.
struct tUpdateCheck::tPendingAnswer {
    std::mutex mutex;
    std::condition_variable answered;
    std::optional<bool> answer;
};

tUpdateCheck::tUpdateCheck(IUpdateHost& host, const tEventLog& events, tFetchFunction fetch,
                           const IClock& clock)
    : m_host(host), m_events(events), m_fetch(std::move(fetch)), m_clock(clock) {}

tUpdateCheck::~tUpdateCheck() {
    Stop();
}

void tUpdateCheck::Request(bool forced, const tSettings& settings, const tMessages& messages,
                           const std::string& speedFanDirectory) {
    try {
        // An automatic check runs only once more than kCheckPeriods have passed: a stored 1000
        // needs 1009 or more. Widening to int64 keeps the addition from overflowing near the int32
        // maximum.
        if (!forced && !(int64_t{UpdatePeriods(m_clock.LocalNow())} >
                         int64_t{settings.UpdateCheck} + kCheckPeriods)) {
            return;
        }
        // After a check that failed the automatic ones wait longer each time.
        if (!forced && m_clock.MonotonicMilliseconds() < m_retryAt.load()) return;
        m_events.WriteEvent("Checking for new version");
        // A finished check's thread is disposed of; one that still runs stays.
        if (m_thread.joinable() && !m_running.load()) m_thread.join();
        if (m_thread.joinable()) {
            m_events.WriteEvent("Could not create autoupdate thread");
            return;
        }
        m_events.WriteEvent("Creating autoupdate thread");
        auto job = std::make_shared<tJob>();
        job->debug = m_events.Enabled();
        job->events = std::make_unique<tEventLog>(m_events.File(), job->debug, m_clock);
        job->forced = forced;
        job->settings = settings;
        job->messages = messages;
        job->speedFanDirectory = speedFanDirectory;
        job->site = UpdateSiteAddress(settings);
        job->userAgent = UpdateUserAgent(HostName(), *job->events);
        // The flags are reset so that an earlier check's cancel or success does not carry over.
        // m_running is set before the thread exists, so the thread cannot end before it is set.
        m_cancel = false;
        m_success = false;
        m_running = true;
        try {
            m_thread = std::thread([this, job] { Execute(*job); });
        } catch (...) {
            m_running = false;
            throw;
        }
    } catch (const std::exception& e) {
        m_events.WriteEvent(std::string("tut1 ") + e.what());
    }
}

void tUpdateCheck::Wait() {
    if (m_thread.joinable()) m_thread.join();
}

void tUpdateCheck::Stop() {
    m_cancel = true;
    std::shared_ptr<tPendingAnswer> question;
    {
        const std::lock_guard lock(m_questionMutex);
        question = m_question;
    }
    if (question) {
        // Taking the question's lock before waking it means the check thread
        // either sees the cancel before it waits or is woken by this call.
        const std::lock_guard lock(question->mutex);
        question->answered.notify_all();
    }
    Wait();
}

void tUpdateCheck::Execute(const tJob& job) {
    try {
        // With checks off and no forced request the thread ends without fetching, leaving the
        // stored time and the back-off unchanged.
        if (job.settings.CheckForUpdate || job.forced) {
            m_host.ShowStatus(job.messages["CheckingForNew"]);
            job.events->WriteEvent("Querying website");
            if (job.settings.CheckForUpdateSpeedFan && job.settings.ReadSpeedFan &&
                !job.settings.RunningAsService) {
                CheckSpeedFan(job);
            }
            if (!m_cancel.load()) CheckProduct(job);
            if (m_success.load() && !m_cancel.load()) {
                // Storing the current period makes the next automatic check wait for kCheckPeriods
                // more; the back-off starts over.
                m_host.StoreUpdateCheck(UpdatePeriods(m_clock.LocalNow()));
                m_retryMinutes = 0;
                m_retryAt = 0;
            } else if (!m_cancel.load()) {
                const uint64_t last = m_retryMinutes.load();
                // The waits run kFirstRetryMinutes, then double each time up to
                // kLongestRetryMinutes. A cancelled check leaves the back-off alone.
                const uint64_t wait =
                    last == 0 ? kFirstRetryMinutes : std::min(last * 2, kLongestRetryMinutes);
                m_retryMinutes = wait;
                m_retryAt = m_clock.MonotonicMilliseconds() + wait * 60 * 1000;
                job.events->WriteEvent("No answer from the website; the next automatic check in " +
                                       std::to_string(wait) + " minutes");
            }
        }
    } catch (const std::exception& e) {
        // Nothing may leave the thread; what failed is in the log.
        job.events->WriteEvent(std::string("tut2 ") + e.what());
    }
    // Must stay the last step, since Request joins only when it sees this false.
    m_running = false;
}

tFetchResult tUpdateCheck::Fetch(const tJob& job, const std::string& file) const {
    tFetchRequest request;
    request.address = job.site + file;
    request.userAgent = job.userAgent;
    request.proxy.host = job.settings.HTTPProxyHost;
    request.proxy.port = job.settings.HTTPProxyPort;
    request.proxy.user = job.settings.HTTPProxyUser;
    request.proxy.password = job.settings.HTTPProxyPass;
    request.proxy.basicAuthentication = job.settings.HTTPProxyAuth;
    // The fetch function gets the cancel flag, so Stop can reach a fetch that is in progress.
    request.cancel = &m_cancel;
    return m_fetch(request);
}

void tUpdateCheck::CheckSpeedFan(const tJob& job) {
    // The directory is joined to the file name directly, so it must already end with a separator.
    // The error_code overload makes a missing or unreadable path count as "not a file" instead of
    // throwing.
    if (job.speedFanDirectory.empty()) return;
    const std::string program = job.speedFanDirectory + kSpeedFanProgramFile;
    std::error_code error;
    if (!std::filesystem::is_regular_file(program, error)) return;
    const tFetchResult answer = Fetch(job, kSpeedFanVersionFile);
    if (!answer.ok) {
        // The product check goes on whatever became of SpeedFan's.
        job.events->WriteEvent(answer.error);
        return;
    }
    const std::vector<std::string> lines = SplitLines(answer.body);
    if (lines.empty()) return;
    const std::string local = FileVersionOf(program);
    job.events->WriteEvent("File version check: " + program + " " + local);
    // The first line of the answer is the site's version, compared with the version of the local
    // program file.
    if (!IsNewerFileVersion(lines[0], local)) {
        job.events->WriteEvent("No new SpeedFan version detected");
        return;
    }
    job.events->WriteEvent("New SpeedFan version " + lines[0] + " detected");
    if (Ask(job.messages["UpdateAvailableSpeedFan"])) {
        OpenWebAddress(job, job.site + kSpeedFanInstaller);
        job.events->WriteEvent("Downloading new SpeedFan version");
    }
}

// m_success is set both for "no new version" and for "new version". A failed fetch or an unusable
// file leaves it false, so Execute lengthens the back-off.
void tUpdateCheck::CheckProduct(const tJob& job) {
    const tFetchResult answer = Fetch(job, job.settings.Beta ? kBetaVersionFile
                                                             : kProductVersionFile);
    if (!answer.ok) {
        job.events->WriteEvent(answer.error);
        if (!m_cancel.load()) {
            m_host.ShowStatus(job.messages["ConnectionFailed"] + " (\"" + answer.error + "\")");
        }
        return;
    }
    const std::vector<std::string> lines = SplitLines(answer.body);
    switch (JudgeVersionFile(lines)) {
    case tVersionVerdict::TooShort:
        return;
    case tVersionVerdict::NotAVersionFile:
        job.events->WriteEvent("ERROR while connecting to download site! (\"" + answer.body + "\")");
        return;
    case tVersionVerdict::NoNewVersion:
        m_success = true;
        m_host.ShowStatus(job.messages["NoNewVersion"]);
        job.events->WriteEvent("No new version detected");
        return;
    case tVersionVerdict::NewVersion:
        break;
    }
    m_success = true;
    job.events->WriteEvent("New version detected");
    if (!Ask(UpdateQuestion(lines, job.messages["UpdateAvailable"],
                            job.messages["DownloadUpdate"]))) {
        return;
    }
    // The third line of the version file is opened as the download address, then the site's
    // feature page, and the host is told to stop automatic checks.
    OpenWebAddress(job, lines[2]);
    OpenWebAddress(job, job.site + kFeaturePage);
    m_host.StopAutomaticChecks();
    job.events->WriteEvent("Downloading new version");
}

// Blocks the check thread until the host's callback answers or Stop cancels. A cancel counts as
// "no" even when a "yes" has already arrived. Publishing the question in m_question is what lets
// Stop find it and wake it.
bool tUpdateCheck::Ask(const std::string& text) {
    if (m_cancel.load()) return false;
    auto question = std::make_shared<tPendingAnswer>();
    {
        const std::lock_guard lock(m_questionMutex);
        m_question = question;
    }
    m_host.AskYesNo(text, kUpdateCaption, [question](bool yes) {
        const std::lock_guard lock(question->mutex);
        question->answer = yes;
        question->answered.notify_all();
    });
    bool yes = false;
    {
        std::unique_lock lock(question->mutex);
        question->answered.wait(lock,
                                [&] { return question->answer.has_value() || m_cancel.load(); });
        yes = question->answer.value_or(false) && !m_cancel.load();
    }
    const std::lock_guard lock(m_questionMutex);
    // Cleared so that a later Stop has no finished question to wake.
    m_question.reset();
    return yes;
}

void tUpdateCheck::OpenWebAddress(const tJob& job, const std::string& address) {
    // The addresses come from the web site's answer or the settings: only a
    // web address goes to the browser, never a local file or program.
    if (!IsWebAddress(address)) {
        job.events->WriteEvent("daiw not a web address: \"" + address + "\"");
        return;
    }
    m_host.OpenAddress(address);
}

}  // namespace cx
