#pragma once
// The system's event log is syslog with the ident "Calorix".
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

}  // namespace cx
