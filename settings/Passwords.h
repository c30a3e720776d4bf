#pragma once
// Passwords are stored only scrambled: each byte is mixed with a running key
// and the result is written as Base64. The scrambled bytes are exactly as many
// as the password's.
#include <cstdint>
#include <string>
#include <string_view>

#include "settings/EventLog.h"

namespace cx {

// Scrambles every byte of `plain`; failures are logged as "enc1 " and give "".
std::string EncodePassword(std::string_view plain, const tEventLog& events);

// Reverses EncodePassword. Text that is not Base64 is logged as "dec1 " and
// gives "".
std::string DecodePassword(std::string_view scrambled, const tEventLog& events);

// The same scrambling started from another key, for texts that are not stored
// passwords (the update check's user agent has a key of its own).
std::string EncodePassword(std::string_view plain, uint16_t startKey, const tEventLog& events);
std::string DecodePassword(std::string_view scrambled, uint16_t startKey, const tEventLog& events);

}  // namespace cx
