#pragma once
// The request path of the built-in web server, from the raw text a client
// sends to the relative path the handler looks up. Decoding comes first, so
// an encoded ".." is removed like a plain one; what could name a file outside
// the two served folders (a NUL, a backslash, a ".." that survives) is
// refused instead of looked up.
#include <optional>
#include <string>
#include <string_view>

namespace cx {

// Percent-decoding of a path or query value: "%2e" becomes '.', a '%' without
// two hex digits stays as it is. One pass only, so "%252e" becomes "%2e".
std::string PercentDecode(std::string_view text);

// The handler's normalisation of a raw (still encoded) request path:
// decode; refuse a NUL, a backslash or any other control character; remove
// every ".."; lower-case; remove every "./"; remove one leading "/"; an empty
// path or "." becomes "index.html"; remove one trailing "/"; runs of "/"
// become one. Nothing when the request is refused (or nothing is left). The
// result never holds a ".." component and never starts with "/".
std::optional<std::string> NormaliseRequestPath(std::string_view rawPath);

// Whether a file name (the last path component, in any case) is one the
// server never hands out: the three settings files and the server's own
// certificate and key. Trailing dots and blanks are ignored, so every
// spelling of the names counts.
bool IsProtectedFileName(std::string_view name);

// Whether the real (link-free, absolute) path `file` lies inside the real
// folder `folder` (given without a trailing '/'), or is that folder.
bool IsInsideFolder(std::string_view file, std::string_view folder);

}  // namespace cx
