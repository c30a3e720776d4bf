#pragma once
// The service program's errors. A system error carries its code and text as
// "Error <code> : <text>" (or "Error <code>" without a text); a bad switch
// carries its own message. Every one ends the program with its message.
#include <stdexcept>
#include <string>

namespace cx {

class tServiceError : public std::runtime_error {
public:
    explicit tServiceError(const std::string& message) : std::runtime_error(message) {}
    // "Error <code> : <text>", or "Error <code>" when the text is empty.
    tServiceError(int code, const std::string& text);
    // From an errno value: its system text, followed by what failed when given.
    static tServiceError FromErrno(int error, const std::string& what = {});

    int Code() const { return m_code; }

private:
    int m_code = 0;
};

}  // namespace cx
