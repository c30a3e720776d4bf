#include "monitor/app/HeadlessBanner.h"

#include <gtest/gtest.h>

#include "support/TempDir.h"

namespace cx {
namespace {

// The pictures' line follows [Misc] LocalPath as the monitor saves them.
TEST(HeadlessBanner, NamesTheFoldersAndHowToStop) {
    test::tTempDir settings;
    const std::string dir = settings.Dir();
    struct tCase {
        const char* client;  // CXClient.ini, null: none
        std::string pictures;
    };
    const tCase cases[] = {
        {nullptr, dir},
        {"[Misc]\r\nLocalPath=.\r\n", dir},
        {"[Misc]\r\nLocalPath=pics\r\n", dir + "pics/"},
        {"[Misc]\r\nLocalPath=/srv/www/\r\n", "/srv/www/"},
    };
    for (const tCase& c : cases) {
        if (c.client) settings.Write("CXClient.ini", c.client);
        const std::string text = HeadlessBannerText(dir, "/usr/bin/calorix");
        EXPECT_NE(text.find("Settings: " + dir + "CXClient.ini"), std::string::npos) << text;
        EXPECT_NE(text.find("History:  " + dir + "Calorix8h.log6"), std::string::npos) << text;
        EXPECT_NE(text.find("Pictures: " + c.pictures + "cxlight.png"), std::string::npos)
            << text;
        EXPECT_NE(text.find("/usr/bin/calorix -close"), std::string::npos) << text;
    }
    EXPECT_EQ(HeadlessEndText(0), "calorix: the monitor has ended\n");
    EXPECT_EQ(HeadlessEndText(1), "calorix: the monitor has ended with exit code 1\n");
}

}  // namespace
}  // namespace cx
