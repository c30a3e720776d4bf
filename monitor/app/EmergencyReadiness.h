#pragma once
// Whether the emergency power action could be carried out if it had to be,
// known before it has to be: at the start and at each settings reload with
// [PowerOff] EmergencyActive on, the power backend is asked (logind's
// CanPowerOff, or CanSuspend with EmergencySuspend) on a thread of its own,
// so neither the start nor a running countdown waits for the system bus.
// Only "yes" is ready: the action is never interactive, so a "challenge"
// (a password asked for, as logind does for the service when polkitd or
// the package's rule is missing) is refused when it matters. A monitor that
// is not ready says so at once on standard error, in the system log and in
// the event log; /metrics carries the answer (calorix_emergency_ready).
#include <QObject>

#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/Power.h"
#include "settings/EventLog.h"

namespace cx {

// The system-log event id of the readiness line.
inline constexpr int kEmergencyReadinessEventId = 1001;

class tEmergencyReadiness : public QObject {
public:
    // `answered` is called on the owner's thread after each answer that
    // belongs to the settings in force.
    tEmergencyReadiness(IPowerBackend& power, const tEventLog& events, std::FILE* lineOut,
                        std::function<void()> answered);
    ~tEmergencyReadiness() override;
    tEmergencyReadiness(const tEmergencyReadiness&) = delete;
    tEmergencyReadiness& operator=(const tEmergencyReadiness&) = delete;

    // The settings were loaded: with the emergency action on, ask whether
    // `suspend` (else power off) may be done; with it off, forget the answer.
    // A question still under way is answered first; the newest settings are
    // asked after it.
    void Check(bool active, bool suspend);

    // 1 ready, 0 not ready, nothing while not asked or not answered yet.
    std::optional<int> Ready() const { return m_ready; }

    // What the answer means, as the monitor says it when not ready; empty
    // for a ready one.
    static std::string NotReadyText(tPowerAction action, tPowerAnswer answer);

private:
    void Ask(tPowerAction action);
    void Answered(uint64_t question, tPowerAction action, tPowerAnswer answer);

    IPowerBackend& m_power;
    const tEventLog& m_events;
    std::FILE* m_lineOut;
    std::function<void()> m_answered;
    std::thread m_thread;
    bool m_asking = false;
    // Settings that came while a question was under way.
    std::optional<tPowerAction> m_next;
    uint64_t m_question = 0;  // counts the questions; an older answer is dropped
    std::optional<int> m_ready;
};

}  // namespace cx
