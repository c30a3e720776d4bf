#pragma once
// Desktop notifications: org.freedesktop.Notifications on the session bus.
// One notification per key (an alarm's slot): a later one with the same key
// replaces it instead of stacking a new one.
#include <cstdint>
#include <map>
#include <string>

typedef struct sd_bus sd_bus;

namespace cx {

enum class tNotificationUrgency : uint8_t { Low = 0, Normal = 1, Critical = 2 };

class tDesktopNotifier {
public:
    tDesktopNotifier() = default;
    ~tDesktopNotifier();
    tDesktopNotifier(const tDesktopNotifier&) = delete;
    tDesktopNotifier& operator=(const tDesktopNotifier&) = delete;

    // Shows (or replaces) the notification of `key`. False when there is no
    // session bus or no notification service answered within 3 s; the bus is
    // looked for again at the next call. It waits for the answer: a caller
    // that must not wait calls from a thread of its own.
    bool Notify(const std::string& key, const std::string& summary, const std::string& body,
                tNotificationUrgency urgency);

private:
    bool Connect();
    sd_bus* m_bus = nullptr;
    std::map<std::string, uint32_t> m_ids;
};

}  // namespace cx
