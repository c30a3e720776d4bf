#pragma once
// The text side of the FTP client, free of sockets: reading server replies,
// the passive-mode addresses, the checks on what goes into a command and the
// masking of passwords in the protocol trace. The server is outside input:
// every reader here has a bound and ends with a tFtpError, never a crash.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace cx {

// Every failure of an FTP exchange; the message is what the status line and
// the event log show.
class tFtpError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A reply line longer than this ends the connection (real servers stay far
// below it; a hostile one would otherwise fill memory).
inline constexpr size_t kFtpMaxReplyLine = 4096;
// A multi-line reply with more lines than this ends the connection.
inline constexpr size_t kFtpMaxReplyLines = 256;

struct tFtpReply {
    int code = 0;                    // 100..599
    std::vector<std::string> lines;  // each line without its line end
    // The lines joined by blanks, control characters shown as blanks, so a
    // reply can stand in a status text or an error message.
    std::string Text() const;
};

// Collects reply lines from the bytes received on the control connection.
class tFtpReplyReader {
public:
    // Appends received bytes.
    void Feed(std::string_view bytes);
    // The next complete reply, or nothing while more bytes are needed.
    // Throws tFtpError for a line or reply beyond the bounds, or a line that
    // is not a reply.
    std::optional<tFtpReply> Next();
    // Drops every byte received but not yet read as a reply.
    void Discard();
    size_t Buffered() const { return m_buffer.size() - m_start; }

private:
    std::optional<std::string> NextLine();

    std::string m_buffer;
    size_t m_start = 0;
    tFtpReply m_partial;  // the lines of a multi-line reply read so far
    bool m_inReply = false;
};

// A data-connection address as a passive-mode reply gives it.
struct tFtpDataAddress {
    std::string host;  // dotted IPv4 for PASV, empty for EPSV (the control host)
    uint16_t port = 0;
};

// "227 Entering Passive Mode (h1,h2,h3,h4,p1,p2)": throws tFtpError for a
// reply without six numbers 0..255 or with port 0.
tFtpDataAddress ParsePasvReply(std::string_view text);
// "229 Entering Extended Passive Mode (|||port|)": throws tFtpError for a
// reply without that form or with port 0.
tFtpDataAddress ParseEpsvReply(std::string_view text);

// Throws tFtpError naming `what` when `text` holds CR, LF or NUL: such a text
// would end the command early and smuggle in a command of its own.
void CheckCommandText(std::string_view what, std::string_view text);

// `text` with every occurrence of each non-empty secret, compared without
// regard to case, replaced by "*****".
std::string MaskSecrets(std::string_view text, std::span<const std::string> secrets);

}  // namespace cx
