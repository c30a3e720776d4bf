// The web server's request paths, listing sizes and content types.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "monitor/publish/HttpPages.h"
#include "monitor/publish/HttpPaths.h"

namespace cx {
namespace {

// Percent escapes are decoded exactly once, before dot segments are handled, so "/%252e%252e/x"
// keeps "%2e%2e/x". The table expects ".." segments to be dropped, not refused: "/a/../../b" gives
// "a/b". Names are lowercased. NUL, newline, backslash and a path of only "//" are refused.
TEST(HttpPaths, NormalisationDecodesFirstAndRefusesWhatCouldLeaveTheFolders) {
    struct tCase {
        const char* raw;
        std::optional<std::string> expected;  // nothing: refused
    };
    const tCase cases[] = {
        {"/", "index.html"},
        {"", "index.html"},
        {"/.", "index.html"},
        {"/./", "index.html"},
        {"/Sub/", "sub"},
        {"/sub", "sub"},
        {"/CXLight.PNG", "cxlight.png"},
        {"/../secret.txt", "secret.txt"},
        {"/a/../../b", "a/b"},
        {"/%2e%2e/%2E%2E/secret.txt", "secret.txt"},  // decoded before ".." goes
        {"/.%2e/x", "x"},
        {"/%252e%252e/x", "%2e%2e/x"},  // decoded once only
        {"/...", "index.html"},
        {"/..../x", "x"},
        {"/.../x", "x"},
        {"/a%20b.txt", "a b.txt"},
        {"/a%zz", "a%zz"},
        {"/a%2", "a%2"},
        {"/a.txt%00.png", std::nullopt},
        {"/a%0a", std::nullopt},
        {"/..\\x", std::nullopt},
        {"/%5c..%5cx", std::nullopt},
        {"//etc/passwd", "etc/passwd"},
        {"/%2fetc", "etc"},
        {"//", std::nullopt},
    };
    for (const tCase& c : cases) {
        EXPECT_EQ(NormaliseRequestPath(c.raw), c.expected) << c.raw;
    }
}

// Protected names match without regard to case, after any folder and with trailing dots or spaces,
// but not as part of a longer name.
TEST(HttpPaths, SettingsFilesByEverySpelling) {
    for (const char* name : {"CXClient.ini", "cxclient.ini", "CXCLIENT.INI", "sub/CxServer.Ini",
                             "cxdisplay.ini.", "cxserver.ini . ", "Calorix.pem", "/x/calorix.PEM"}) {
        EXPECT_TRUE(IsProtectedFileName(name)) << name;
    }
    for (const char* name : {"cxclient.ini.bak", "xcxclient.ini", "cxclient.ini/x", "index.html",
                             "cxlight.png"}) {
        EXPECT_FALSE(IsProtectedFileName(name)) << name;
    }
}

// Folders are compared by whole components, so "/p/www2/a" is not inside "/p/www"; an empty folder
// contains nothing.
TEST(HttpPaths, InsideFolderComparesWholeComponents) {
    EXPECT_TRUE(IsInsideFolder("/p/www/a", "/p/www"));
    EXPECT_TRUE(IsInsideFolder("/p/www", "/p/www"));
    EXPECT_FALSE(IsInsideFolder("/p/www2/a", "/p/www"));
    EXPECT_FALSE(IsInsideFolder("/p/a", "/p/www"));
    EXPECT_FALSE(IsInsideFolder("/p/www/a", ""));
}

// Sizes are given in powers of 1024 with the separator passed in: 1572864 is exactly 1.5M and
// prints "1,5M", while 1536 prints "2k", and 1048575 stays "1024k" because it is below 1M.
TEST(HttpPages, ListingSizesAndContentTypes) {
    struct tCase {
        uint64_t bytes;
        const char* text;
    };
    const tCase cases[] = {
        {0, "0"},           {1023, "1023"},        {1024, "1k"},
        {1536, "2k"},       {1048575, "1024k"},    {1048576, "1M"},
        {1572864, "1,5M"},  {1073741823, "1024M"}, {1073741824, "1G"},
        {1342177280, "1,25G"},
    };
    for (const tCase& c : cases) EXPECT_EQ(ListingSizeText(c.bytes, ','), c.text) << c.bytes;
    EXPECT_EQ(ContentTypeFor("a/b.PNG"), "image/png");
    EXPECT_EQ(ContentTypeFor("x.html"), "text/html");
    EXPECT_EQ(ContentTypeFor("noextension"), "application/octet-stream");
    EXPECT_EQ(ContentTypeFor("dir.png/file"), "application/octet-stream");
}

}  // namespace
}  // namespace cx
