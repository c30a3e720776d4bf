/*
 * Checks the text the monitor prints when it runs without a screen: the banner names the settings
 * file, the history, where pictures are saved and how to stop the monitor, and the end line
 * reports the exit code. Every expectation reads the settings folder's CXClient.ini, so the banner
 * reflects the settings rather than fixed defaults.
 */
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
    // A LocalPath of "." resolves to the settings folder itself, a relative one is placed under it
    // with a trailing slash ("pics" gives dir + "pics/"), and an absolute one is used as written.
    const tCase cases[] = {
        {nullptr, dir},
        {"[Misc]\r\nLocalPath=.\r\n", dir},
        {"[Misc]\r\nLocalPath=pics\r\n", dir + "pics/"},
        {"[Misc]\r\nLocalPath=/srv/www/\r\n", "/srv/www/"},
    };
    for (const tCase& c : cases) {
        // The null case has to come first: skipping the write would otherwise leave the previous
        // case's file in place.
        if (c.client) settings.Write("CXClient.ini", c.client);
        const std::string text = HeadlessBannerText(dir, "/usr/bin/calorix");
        EXPECT_NE(text.find("Settings: " + dir + "CXClient.ini"), std::string::npos) << text;
        EXPECT_NE(text.find("History:  " + dir + "Calorix8h.log6"), std::string::npos) << text;
        EXPECT_NE(text.find("Pictures: " + c.pictures + "cxlight.png"), std::string::npos)
            << text;
        EXPECT_NE(text.find("/usr/bin/calorix -close"), std::string::npos) << text;
    }
    // The last case's file has no ReadTemp, so this shows the 20-second interval.
    EXPECT_NE(HeadlessBannerText(dir, "calorix").find("a reading every 20 seconds."),
              std::string::npos);
    // With the third argument true, the stop line names systemctl and the -service -close command,
    // and Ctrl+C is not offered.
    const std::string service = HeadlessBannerText(dir, "/usr/bin/calorix", true);
    EXPECT_NE(service.find("Stop it:  sudo systemctl stop calorix, or sudo /usr/bin/calorix "
                           "-service -close"),
              std::string::npos)
        << service;
    EXPECT_EQ(service.find("Ctrl+C"), std::string::npos) << service;
    // Exit code 0 leaves the code out of the line.
    EXPECT_EQ(HeadlessEndText(0), "calorix: the monitor has ended\n");
    EXPECT_EQ(HeadlessEndText(1), "calorix: the monitor has ended with exit code 1\n");
}

// The banner tells what the settings make of the monitor, not the defaults.
TEST(HeadlessBanner, FollowsTheIntervalAndThePictureOfTheSettings) {
    test::tTempDir settings;
    const std::string dir = settings.Dir();
    // ReadTemp is in milliseconds, and 2500 shows as 2.5 rather than being rounded; "DIR/" stands
    // for the settings folder, which is only known at run time.
    struct tCase {
        const char* client;
        const char* says;
    } cases[] = {
        {"[Misc]\r\nReadTemp=5000\r\n", "a reading every 5 seconds."},
        {"[Misc]\r\nReadTemp=2500\r\n", "a reading every 2.5 seconds."},
        {"[Light]\r\nLight=mine.gif\r\n", "Pictures: DIR/mine.gif (first after 45 s"},
        {"[Light]\r\nSaveLight=0\r\n", "Pictures: none saved ([Light] SaveLight is off)"},
    };
    for (const tCase& c : cases) {
        // Each case overwrites the file, so no setting carries over into the next case.
        settings.Write("CXClient.ini", c.client);
        std::string says = c.says;
        // The folder already ends in a separator, so all four characters of "DIR/" are replaced.
        if (const size_t at = says.find("DIR/"); at != std::string::npos) says.replace(at, 4, dir);
        const std::string text = HeadlessBannerText(dir, "calorix");
        EXPECT_NE(text.find(says), std::string::npos) << c.client << text;
    }
}

}  // namespace
}  // namespace cx
