#pragma once
// The texts the built-in web server writes itself: the start page, the
// listing page of a folder of www/, the error page, and the answers to a
// byte-range request and to "which content type has this file".
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>


namespace cx {

// The content type of the pages the server generates.
inline constexpr const char* kPageContentType = "text/html; charset=utf-8";

// Three lines that make a page reload itself after five minutes.
std::string ReloadScript();

// The start page: the light picture (when `showLight`) and the banner
// (when `showBanner`) under their setting names, the program line and the
// product link, the reload script.
std::string StartPage(std::string_view lightName, bool showLight, std::string_view bannerName,
                      bool showBanner);

// One entry of a listing: its name, the size text and the time text.
struct tListingEntry {
    std::string name;
    std::string size;  // empty when the entry is no readable file
    std::string time;  // empty when the time cannot be read
};

// The listing page of the www/ folder `path` (normalised, no leading or
// trailing '/'). Names are escaped for HTML and their links percent-encoded,
// so no file name can add markup to the page.
std::string ListingPage(std::string_view path, const std::vector<tListingEntry>& entries);

// A listing's size text: bytes up to 1023, then "12k", "1.5M", "2.25G".
std::string ListingSizeText(uint64_t bytes, char decimalSeparator);

// The page of an error answer, e.g. ErrorPage("Not Found").
std::string ErrorPage(std::string_view reason);

// The content type of a file by its extension: /etc/mime.types where the
// system has it, else a small table of our own; application/octet-stream
// for what neither knows.
std::string ContentTypeFor(std::string_view fileName);

// What a Range header asks of a file of `size` bytes.
struct tRangeAnswer {
    enum class tKind { Whole, Part, Unsatisfiable } kind = tKind::Whole;
    uint64_t first = 0;  // for Part: the first and last byte served
    uint64_t last = 0;
};

// No header, another unit, a header that does not parse, or several ranges:
// the whole file once. One range: the part of the file it names, or
// Unsatisfiable when it starts past the end, ends before its start, or asks
// for the last 0 bytes (or any bytes of an empty file).
tRangeAnswer AnswerRange(std::string_view header, uint64_t size);

}  // namespace cx
