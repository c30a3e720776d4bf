#include "platform/Notifications.h"

#include <systemd/sd-bus.h>

#include <chrono>

namespace cx {

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
// A service that hangs (or one that is being started) holds its caller no
// longer than this; the monitor calls from a thread of its own.
constexpr uint64_t kCallTimeoutMicroseconds = 3 * 1000 * 1000;
constexpr int32_t kServerDefaultTimeout = -1;

// Waits until the connection has said hello, at most `timeout`: the call's
// own time-out does not cover that, and a bus that accepts a connection and
// never answers would otherwise hold the caller for a minute and more.
bool WaitUntilReady(sd_bus* bus, uint64_t timeoutMicroseconds) {
    using namespace std::chrono;
    const auto end = steady_clock::now() + microseconds(timeoutMicroseconds);
    for (;;) {
        int r = sd_bus_is_ready(bus);
        if (r != 0) return r > 0;
        r = sd_bus_process(bus, nullptr);
        if (r < 0) return false;
        if (r > 0) continue;
        const auto left = duration_cast<microseconds>(end - steady_clock::now()).count();
        if (left <= 0) return false;
        if (sd_bus_wait(bus, static_cast<uint64_t>(left)) < 0) return false;
    }
}

}  // namespace

tDesktopNotifier::~tDesktopNotifier() {
    if (m_bus != nullptr) sd_bus_flush_close_unref(m_bus);
}

bool tDesktopNotifier::Connect() {
    if (m_bus != nullptr) return true;
    if (sd_bus_open_user(&m_bus) < 0) {
        m_bus = nullptr;
        return false;
    }
    sd_bus_set_method_call_timeout(m_bus, kCallTimeoutMicroseconds);
    if (!WaitUntilReady(m_bus, kCallTimeoutMicroseconds)) {
        sd_bus_close_unref(m_bus);
        m_bus = nullptr;
        return false;
    }
    return true;
}

bool tDesktopNotifier::Notify(const std::string& key, const std::string& summary,
                              const std::string& body, tNotificationUrgency urgency) {
    if (!Connect()) return false;
    sd_bus_message* call = nullptr;
    sd_bus_message* reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    const uint32_t replaces = m_ids.count(key) ? m_ids[key] : 0;
    int r = sd_bus_message_new_method_call(m_bus, &call, kService, kPath, kInterface, "Notify");
    if (r >= 0)
        r = sd_bus_message_append(call, "susss", "Calorix", replaces, "dialog-warning",
                                  summary.c_str(), body.c_str());
    if (r >= 0) r = sd_bus_message_append(call, "as", 0);
    if (r >= 0)
        r = sd_bus_message_append(call, "a{sv}", 1, "urgency", "y", static_cast<uint8_t>(urgency));
    if (r >= 0) r = sd_bus_message_append(call, "i", kServerDefaultTimeout);
    if (r >= 0) r = sd_bus_call(m_bus, call, kCallTimeoutMicroseconds, &error, &reply);
    uint32_t id = 0;
    if (r >= 0) r = sd_bus_message_read(reply, "u", &id);
    sd_bus_error_free(&error);
    if (reply != nullptr) sd_bus_message_unref(reply);
    if (call != nullptr) sd_bus_message_unref(call);
    if (r < 0) {
        // The bus may have gone with the session: look for it again next time.
        if (!sd_bus_is_open(m_bus)) {
            sd_bus_flush_close_unref(m_bus);
            m_bus = nullptr;
        }
        return false;
    }
    m_ids[key] = id;
    return true;
}

}  // namespace cx
