/*
 * Checks the texts of the system information window: sizes split into units, the clock,
 * per-processor loads and disk labels. It also checks the network, memory and disk panels that
 * RefreshTexts builds from a previous and a current record. The fixture loads the English message
 * table from the source tree, so expected texts such as "no data" come from that file. A panel
 * left as std::nullopt keeps whatever it showed before.
 */
#include "sysinfo/SysInfoTexts.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace cx {
namespace {

class SysInfoTexts : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(LoadMessageTable(messages, CALORIX_SOURCE_DIR "/lang/", "English.lng"));
    }
    // Tests change settings before calling this, as RatesInBitsAndBytes does with BitDisplay, so
    // each context sees the current values.
    tValueFormatContext Context() const { return {settings, messages, locale}; }

    tSettings settings;
    tMessages messages;
    tLocaleFormats locale;
};

TEST_F(SysInfoTexts, SizeTextSplitsIntoUnitsWithTrailingBlank) {
    struct tCase {
        int64_t kilobytes;
        const char* text;
    };
    // Worked case: 3670016 KB is 3 * 1048576 + 524288, which leaves 3 GB, 512 MB and 0 KB, each
    // part ending in a blank. A negative size gives the same text as zero.
    const tCase cases[] = {
        {3670016, "3 GB 512 MB 0 KB "},
        {0, "0 KB "},
        {1023, "1023 KB "},
        {1024, "1 MB 0 KB "},
        {1048575, "1023 MB 1023 KB "},
        {int64_t{5} << 30, "5 TB 0 GB 0 MB 0 KB "},
        // The TB step keeps all that is left instead of its remainder.
        {int64_t{1024} << 30, "1024 TB 0 GB 0 MB 0 KB "},
        {-5, "0 KB "},
    };
    for (const tCase& c : cases) EXPECT_EQ(SizeText(c.kilobytes, messages), c.text) << c.kilobytes;
}

TEST_F(SysInfoTexts, ClockIsMHzWithThreeDecimalsOrUnknown) {
    // The value is shown divided by 1000 with three decimals, using the second argument as the
    // decimal separator: 2893817 becomes 2893,817.
    EXPECT_EQ(ClockText(3400000, '.'), "3400.000 MHz");
    EXPECT_EQ(ClockText(2893817, ','), "2893,817 MHz");
    EXPECT_EQ(ClockText(kNoValue32, '.'), "??? MHz");
    // The clock reader writes 0 when it found no clock.
    EXPECT_EQ(ClockText(0, '.'), "??? MHz");
}

TEST_F(SysInfoTexts, LoadsOfAtMostFourProcessors) {
    tSample sample{};
    // Loads are hundredths of a percent, so 1250 is 12.5 % and 333 is 3.3 %. A processor count
    // above four still shows four loads, and a count of zero gives no text.
    const int16_t loads[4] = {1250, 0, 10000, 333};
    std::copy(std::begin(loads), std::end(loads), sample.CPU);
    EXPECT_EQ(LoadText(sample, 8, '.'), "12.5 % / 0.0 % / 100.0 % / 3.3 %");
    EXPECT_EQ(LoadText(sample, 2, ','), "12,5 % / 0,0 %");
    EXPECT_EQ(LoadText(sample, 1, '.'), "12.5 %");
    EXPECT_EQ(LoadText(sample, 0, '.'), std::nullopt);
}

TEST_F(SysInfoTexts, DiskLabelIsTheIdentityAfterTheDrive) {
    EXPECT_EQ(DiskLabelText("/home /home data"), "/home data");
    EXPECT_EQ(DiskLabelText("/"), "");
    // An escaped \040 in the mount identity is turned back into a blank.
    EXPECT_EQ(DiskLabelText("/mnt/a\\040b /mnt/a\\040b "), "/mnt/a b");
    EXPECT_EQ(DiskLabelText(""), "");
    // 68 characters at most, counted in characters: the cut never splits "ä".
    const std::string longLabel = "/ " + std::string(67, 'x') + "äöü";
    EXPECT_EQ(DiskLabelText(longLabel), std::string(67, 'x') + "ä");
}

// Two refreshes one second apart with the given counter growth in KB.
tSysInfoPanels RatesOf(int32_t receivedKB, int32_t sentKB, const tValueFormatContext& context) {
    // Times are in days, so 1.0 / 86400 is one second, and the growth in KB is also the rate per
    // second. Every slot grows by the same amount, so any slot can be checked.
    tSample previous{};
    previous.time = 45000.0;
    tReadingSet rs;
    rs.sample.time = previous.time + 1.0 / 86400.0;
    for (size_t slot = 0; slot < kNetSlots; ++slot) {
        previous.NetIn[slot] = 1000;
        previous.NetOut[slot] = 2000;
        rs.sample.NetIn[slot] = 1000 + receivedKB;
        rs.sample.NetOut[slot] = 2000 + sentKB;
    }
    return RefreshTexts(previous, rs, context);
}

TEST_F(SysInfoTexts, RatesInBitsAndBytes) {
    struct tCase {
        bool bits;
        int32_t received, sent;
        const char* text;
    };
    // In bits the KB figure is multiplied by 8. So 2500 KB gives 20000 kbit, shown in Mbit, while
    // 99 KB gives 792 kbit and stays in kbit. Both unit kinds move to the larger unit somewhere
    // between 799 and 800, as 799 KB/s and 0.8 MB/s show.
    const tCase cases[] = {
        {true, 2500, 100, "20 Mbit/s / 0.8 Mbit/s"},
        {true, 99, 0, "792 kbit/s / 0 kbit/s"},
        {false, 700, 800, "700 KB/s / 0.8 MB/s"},
        {false, 10240, 799, "10 MB/s / 799 KB/s"},
    };
    for (const tCase& c : cases) {
        settings.BitDisplay = c.bits;
        const tSysInfoPanels panels = RatesOf(c.received, c.sent, Context());
        EXPECT_EQ(panels.net[0], c.text) << c.received;
        EXPECT_EQ(panels.net[3], c.text) << c.received;
    }
}

TEST_F(SysInfoTexts, NetworkSlotsWithoutRates) {
    // A hidden slot is empty; a slot whose counter went down (its adapter
    // was reset) or that holds the marker shows the SensNotConn text.
    tSample previous{};
    previous.time = 45000.0;
    tReadingSet rs;
    rs.sample.time = previous.time + 2.0 / 86400.0;
    settings.visNet[0] = false;
    previous.NetIn[1] = 5000;
    rs.sample.NetIn[1] = 10;
    previous.NetOut[2] = kNoValue32;
    rs.sample.NetOut[2] = 10;
    // Slot 3 gains 1400 KB over two seconds, which is 700 KB/s; its previous counters are zero
    // because the record was value-initialised.
    rs.sample.NetIn[3] = 1400;
    rs.sample.NetOut[3] = 0;
    const tSysInfoPanels panels = RefreshTexts(previous, rs, Context());
    EXPECT_EQ(panels.net[0], "");
    EXPECT_EQ(panels.net[1], "no data");
    EXPECT_EQ(panels.net[2], "no data");
    EXPECT_EQ(panels.net[3], "700 KB/s / 0 KB/s");

    // No time between the two records: the panels keep their texts.
    rs.sample.time = previous.time;
    const tSysInfoPanels same = RefreshTexts(previous, rs, Context());
    for (const auto& text : same.net) EXPECT_EQ(text, std::nullopt);
}

TEST_F(SysInfoTexts, MemoryAndDisks) {
    tReadingSet rs;
    rs.pageTotal = 4 * 1048576;
    rs.sample.PageUsed = 3670016;
    rs.memTotal = 2 * 1048576;
    rs.sample.MemUsed = 1048576 + 5243;  // 50.25 % rounds to 50
    rs.sample.Cache = 1572864;           // 75 %
    // Each disk slot holds a label and two sizes; the panel shows the third value as a size. Slot
    // 1 is left unset.
    rs.diskSlots[0] = {" root", 1000000, 3670016};
    rs.diskSlots[2] = {" data", 0, 5};  // no total: the panel keeps its text
    rs.diskSlots[3] = {" media", 1000, 500};
    settings.visDisk[3] = false;
    // The current record doubles as the previous one, because these panels need no earlier record.
    // 3670016 of a 4194304 KB page file is 87.5 %, shown as 88.
    const tSysInfoPanels panels = RefreshTexts(rs.sample, rs, Context());
    EXPECT_EQ(panels.memPageTotal, "4 GB 0 MB 0 KB ");
    EXPECT_EQ(panels.memPage, "3 GB 512 MB 0 KB  (88 %)");
    EXPECT_EQ(panels.memTotal, "2 GB 0 MB 0 KB ");
    EXPECT_EQ(panels.mem, "1 GB 5 MB 123 KB  (50 %)");
    EXPECT_EQ(panels.memCache, "1 GB 512 MB 0 KB  (75 %)");
    EXPECT_EQ(panels.disk[0], "3 GB 512 MB 0 KB ");
    EXPECT_EQ(panels.disk[1], std::nullopt);
    EXPECT_EQ(panels.disk[2], std::nullopt);
    EXPECT_EQ(panels.disk[3], std::nullopt);

    // Unknown totals leave the memory panels as they are; so does an unknown
    // cache.
    rs.pageTotal = 0;
    rs.sample.Cache = kNoValue32;
    const tSysInfoPanels unknown = RefreshTexts(rs.sample, rs, Context());
    EXPECT_EQ(unknown.memPageTotal, std::nullopt);
    EXPECT_EQ(unknown.memPage, std::nullopt);
    // The memory total is still known, so the used-memory panel still gets a text.
    EXPECT_TRUE(unknown.mem.has_value());
    EXPECT_EQ(unknown.memCache, std::nullopt);
}

}  // namespace
}  // namespace cx
