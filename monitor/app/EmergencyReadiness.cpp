/*
 * Asks the power backend, on a short-lived thread, whether the emergency standby or power-off
 * could act. It records the result as m_ready (1 or 0, or none while the action is off). Each
 * Check bumps m_question, so an answer arriving for an older question is dropped. While a question
 * is under way, the newest requested action waits in m_next and is asked as soon as the answer
 * comes. Answered runs on the main thread, and it logs a not-ready result to the event log, syslog
 * and the optional line output.
 */
#include "monitor/app/EmergencyReadiness.h"

#include "platform/Syslog.h"
#include "settings/PrintableText.h"

namespace cx {

tEmergencyReadiness::tEmergencyReadiness(IPowerBackend& power, const tEventLog& events,
                                         std::FILE* lineOut, std::function<void()> answered)
    : m_power(power), m_events(events), m_lineOut(lineOut), m_answered(std::move(answered)) {}

tEmergencyReadiness::~tEmergencyReadiness() {
    // A question under way ends within the bus's time-out; its answer,
    // posted to this object, is dropped with it.
    if (m_thread.joinable()) m_thread.join();
}

void tEmergencyReadiness::Check(bool active, bool suspend) {
    // Any later answer now carries an older number. For example, Check(true) asks question 1, and
    // Check(false) moves the count to 2, so the answer to 1 is dropped.
    ++m_question;
    m_next.reset();
    if (!active) {
        const bool changed = m_ready.has_value();
        m_ready.reset();
        // The callback fires only when a known readiness turns unknown, not on repeated turn-offs.
        if (changed && m_answered) m_answered();
        return;
    }
    const tPowerAction action = suspend ? tPowerAction::Suspend : tPowerAction::PowerOff;
    if (m_asking) {
        // A newer request overwrites an older waiting one; only the latest is asked.
        m_next = action;
        return;
    }
    Ask(action);
}

void tEmergencyReadiness::Ask(tPowerAction action) {
    // Ask runs only when no question is under way, so any earlier thread has already posted its
    // answer and the join returns at once.
    if (m_thread.joinable()) m_thread.join();  // done: its answer came
    m_asking = true;
    const uint64_t question = m_question;
    m_thread = std::thread([this, question, action] {
        const tPowerAnswer answer = m_power.CanAct(action);
        QMetaObject::invokeMethod(
            this, [this, question, action, answer] { Answered(question, action, answer); },
            Qt::QueuedConnection);
    });
}

void tEmergencyReadiness::Answered(uint64_t question, tPowerAction action, tPowerAnswer answer) {
    m_asking = false;
    if (m_next) {
        // The settings changed while this was asked: ask what they say now.
        const tPowerAction next = *m_next;
        m_next.reset();
        Ask(next);
        return;
    }
    if (question != m_question) return;  // the emergency action was turned off meanwhile
    const std::string name = action == tPowerAction::Suspend ? "standby" : "power-off";
    const std::string said =
        std::string(PowerQuestionName(action)) + ": " + PowerAnswerText(answer);
    // Only Yes counts as ready; Challenge, No, NotAvailable and NoAnswer all give 0.
    m_ready = answer == tPowerAnswer::Yes ? 1 : 0;
    if (*m_ready == 1) {
        m_events.WriteEvent("Emergency " + name + " is ready (" + said + ")");
    } else {
        const std::string line = NotReadyText(action, answer);
        m_events.WriteEvent(line);
        PostSyslogWarning(kEmergencyReadinessEventId, line);
        // Line output is optional; a null stream only skips the printed copy.
        if (m_lineOut != nullptr) PrintLine(m_lineOut, line);
    }
    // The callback runs after every accepted answer, whether ready or not.
    if (m_answered) m_answered();
}

std::string tEmergencyReadiness::NotReadyText(tPowerAction action, tPowerAnswer answer) {
    const std::string name = action == tPowerAction::Suspend ? "standby" : "power-off";
    const std::string asked = PowerQuestionName(action);
    std::string why;
    switch (answer) {
        case tPowerAnswer::Yes:
            // A ready answer has no not-ready text.
            return {};
        case tPowerAnswer::Challenge:
            why = "logind would ask for a password, which the emergency action cannot give";
            break;
        case tPowerAnswer::No:
            why = "logind refuses it to this process";
            break;
        case tPowerAnswer::NotAvailable:
            why = "this machine cannot do it";
            break;
        case tPowerAnswer::NoAnswer:
            why = "logind gave no answer (no system bus, or no logind)";
            break;
    }
    std::string line = "Emergency " + name + " is not ready: " + why + " (" + asked + ": " +
                       PowerAnswerText(answer) + ")";
    if (answer == tPowerAnswer::Challenge || answer == tPowerAnswer::No) {
        // The package's polkit rule lets the service act; without polkitd
        // it is never read.
        line += "; the system service needs polkitd for its rule 50-calorix.rules";
    }
    return line + "; a critical alarm will not " +
           (action == tPowerAction::Suspend ? "suspend" : "power off") + " this machine";
}

}  // namespace cx
