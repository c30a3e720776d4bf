// Warnings for the system's log: syslog with the ident "Calorix".
#include "platform/Syslog.h"

#include <syslog.h>
#include <unistd.h>

#include <mutex>

#include "platform/OutletQueue.h"

namespace cx {

void ReportSyslogWarning(int eventId, const std::string& text) {
    // Opened and closed around the one entry, as an event source is
    // registered and deregistered; syslog itself reports no errors.
    openlog("Calorix", LOG_PID, LOG_USER);
    // The text is an argument, never the format, so a '%' in it stays text.
    syslog(LOG_WARNING, "Event %d: %s", eventId, text.c_str());
    closelog();
}

void ReportSyslogError(const std::string& text) {
    openlog("Calorix", LOG_PID, LOG_USER);
    syslog(LOG_ERR, "%s", text.c_str());
    closelog();
}

void ReportSyslogEmergency(const std::string& text) {
    openlog("Calorix", LOG_PID, LOG_USER);
    syslog(LOG_EMERG, "%s", text.c_str());
    closelog();
}

namespace {

constexpr size_t kPostedLimit = 256;

// The queue of this process. A forked child gets a queue of its own, as the
// parent's thread does not run in it; never destroyed, as a line may still be
// on its way at the exit.
tOutletQueue& PostedLines() {
    static std::mutex mutex;
    static pid_t owner = 0;
    static tOutletQueue* queue = nullptr;
    std::lock_guard lock(mutex);
    if (queue == nullptr || owner != ::getpid()) {
        owner = ::getpid();
        queue = new tOutletQueue(kPostedLimit);
    }
    return *queue;
}

void Post(int priority, std::string text) {
    tOutletQueue& queue = PostedLines();
    queue.Post([&queue, priority, text = std::move(text)] {
        if (const size_t dropped = queue.TakeDropped()) {
            openlog("Calorix", LOG_PID, LOG_USER);
            syslog(LOG_WARNING, "%zu lines were dropped: the system log did not take them in time",
                   dropped);
            closelog();
        }
        openlog("Calorix", LOG_PID, LOG_USER);
        syslog(priority, "%s", text.c_str());
        closelog();
    });
}

}  // namespace

void PostSyslogWarning(int eventId, const std::string& text) {
    Post(LOG_WARNING, "Event " + std::to_string(eventId) + ": " + text);
}

void PostSyslogEmergency(const std::string& text) {
    Post(LOG_EMERG, text);
}

bool FlushPostedSyslog(std::chrono::milliseconds limit) {
    return PostedLines().WaitIdle(limit);
}

}  // namespace cx
