/*
 * Builds the service error's message from a code and text, and builds an error from an errno
 * value.
 */
#include "service/ServiceError.h"

#include <cstring>

namespace cx {

tServiceError::tServiceError(int code, const std::string& text)
    : std::runtime_error(text.empty() ? "Error " + std::to_string(code)
                                      : "Error " + std::to_string(code) + " : " + text),
      m_code(code) {}

tServiceError tServiceError::FromErrno(int error, const std::string& what) {
    std::string text = std::strerror(error);
    // The failed item follows the system text in parentheses, after one blank.
    if (!what.empty()) text += " (" + what + ")";
    return tServiceError(error, text);
}

}  // namespace cx
