/*
 * Turns cxservice's arguments into switches. ParseServiceSwitch maps one argument to its switch
 * and throws tServiceError otherwise; StartParametersAskForLog only scans the unit's start words
 * for the log switch, skipping anything else without throwing.
 */
#include "service/CommandLine.h"

#include "service/ServiceError.h"

namespace cx {

tServiceSwitch ParseServiceSwitch(const std::string& argument) {
    // The length is checked first, so "-" or "-Ix" is an invalid parameter rather than an unknown
    // switch.
    if (argument.size() != 2 || (argument[0] != '-' && argument[0] != '/')) {
        throw tServiceError("Invalid parameter " + argument);
    }
    switch (argument[1]) {
        case 'I':
        case 'i':
            return tServiceSwitch::Install;
        case 'D':
        case 'd':
            return tServiceSwitch::Uninstall;
        case 'L':
        case 'l':
            return tServiceSwitch::Log;
        case 'N':
        case 'n':
            return tServiceSwitch::Console;
        case 'S':
        case 's':
            return tServiceSwitch::Spare;
        default:
            throw tServiceError("Unknown switch " + argument);
    }
}

bool StartParametersAskForLog(const std::vector<std::string>& parameters) {
    for (const std::string& word : parameters) {
        if (word.size() == 2 && (word[0] == '-' || word[0] == '/') &&
            (word[1] == 'L' || word[1] == 'l')) {
            return true;
        }
    }
    return false;
}

}  // namespace cx
