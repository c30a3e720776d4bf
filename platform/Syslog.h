#pragma once
// The system's event log is syslog with the ident "Calorix".
#include <chrono>
#include <string>

namespace cx {

// Reports one warning with the event id and the text; errors are swallowed.
void ReportSyslogWarning(int eventId, const std::string& text);

// Reports one error, such as a start that cannot go on or a folder that
// cannot be written; errors are swallowed.
void ReportSyslogError(const std::string& text);

// Reports one emergency: the machine is about to be powered off. The journal
// (and a classic syslog daemon) hands this level to every logged-in terminal,
// which reaches users that a service's own `wall` cannot.
void ReportSyslogEmergency(const std::string& text);

// The same warnings and emergencies handed to the system log from a thread of
// its own, in the order posted, so the caller never waits: glibc's syslog()
// blocks while the journal stalls. At most 256 lines wait; beyond that the
// oldest are dropped, and a line says how many once the log takes lines
// again. What must not be lost also goes to standard error.
void PostSyslogWarning(int eventId, const std::string& text);
void PostSyslogEmergency(const std::string& text);

// Waits until the posted lines were handed over, at most `limit` (an
// orderly end, tests); true when they were.
bool FlushPostedSyslog(std::chrono::milliseconds limit);

}  // namespace cx
