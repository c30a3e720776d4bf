#pragma once
// gzip for the doorway's answers: a page of some hundred sensors is over a
// hundred kilobytes of text that compresses to a tenth, and scrapers
// (Prometheus among them) ask for it with Accept-Encoding.
#include <optional>
#include <string>
#include <string_view>

namespace cx {

// True when an Accept-Encoding header value takes gzip: "gzip", "x-gzip" or
// "*" with no q of 0 ("gzip;q=0" refuses it, as does an explicit refusal of
// gzip beside "*").
bool AcceptsGzip(std::string_view acceptEncoding);

// `text` as a gzip stream, made for speed over size (a scrape's cost
// matters more than a few bytes); nothing when zlib fails.
std::optional<std::string> GzipText(std::string_view text);

}  // namespace cx
