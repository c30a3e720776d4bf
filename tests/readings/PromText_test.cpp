// The text exposition format of the textfile folder's files.
#include "readings/PromText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace cx {
namespace {

// One text that uses every accepted form: comments, blank lines, HELP with escapes, TYPE lines,
// labels with spaces and a trailing comma, exponent values, a sample with no TYPE, and histogram
// and summary families with their suffixed series.
TEST(PromText, SamplesLabelsEscapesAndFamilies) {
    const std::string text =
        "# A comment, and an empty line follow.\n"
        "\n"
        "# HELP ipmi_temperature_celsius Temperature \\\\ of a \\n sensor.\n"
        "# TYPE ipmi_temperature_celsius gauge\n"
        "ipmi_temperature_celsius{sensor=\"CPU1\",id=\"1\"} 45.5\n"
        "ipmi_temperature_celsius { sensor = \"q\\\"uo\\\\te\\n\" , } -3e1\n"
        "\tplain_total 7   \n"
        "# TYPE rpc_seconds histogram\n"
        "rpc_seconds_bucket{le=\"0.5\"} 3\n"
        "rpc_seconds_bucket{le=\"+Inf\"} 4\n"
        "rpc_seconds_sum 1.5\n"
        "rpc_seconds_count 4\n"
        "# TYPE lat summary\n"
        "lat{quantile=\"0.9\"} NaN\n"
        "lat_sum +Inf\n"
        "lat_count -inf\n";
    tPromText parsed;
    tPromError error;
    // On failure ParsePromText returns false and fills error with the line and a message; the
    // assert prints both.
    ASSERT_TRUE(ParsePromText(text, parsed, error)) << error.line << ": " << error.what;
    // Four families: the two ipmi samples share one, plain_total stands alone, and the _bucket,
    // _sum and _count series each join the family their TYPE line named.
    ASSERT_EQ(parsed.families.size(), 4u);
    const tPromFamily& ipmi = parsed.families[0];
    // The source text "\\\\" is one escaped backslash in the input, and "\\n" an escaped newline;
    // both come back decoded.
    EXPECT_EQ(ipmi.help, "Temperature \\ of a \n sensor.");
    EXPECT_EQ(ipmi.type, "gauge");
    ASSERT_EQ(ipmi.samples.size(), 2u);
    // Labels in name order, so one series has one text however it was written.
    EXPECT_EQ(PromSeriesText(ipmi.samples[0].name, ipmi.samples[0].labels),
              "ipmi_temperature_celsius{id=\"1\",sensor=\"CPU1\"}");
    EXPECT_EQ(ipmi.samples[1].labels[0].second, "q\"uo\\te\n");
    // PromSeriesText escapes the value again, so the decoded value round-trips to the escaped
    // spelling.
    EXPECT_EQ(PromSeriesText(ipmi.samples[1].name, ipmi.samples[1].labels),
              "ipmi_temperature_celsius{sensor=\"q\\\"uo\\\\te\\n\"}");
    // "-3e1" is read as -30.
    EXPECT_EQ(ipmi.samples[1].value, -30);
    // A sample with no TYPE line opens a family of its own name, typed "untyped" and without help;
    // the leading tab and trailing blanks on its line are ignored.
    EXPECT_EQ(parsed.families[1].name, "plain_total");
    EXPECT_EQ(parsed.families[1].type, "untyped");
    EXPECT_FALSE(parsed.families[1].hasHelp);
    EXPECT_EQ(parsed.families[2].samples.size(), 4u);  // buckets, sum and count in one family
    const tPromFamily& lat = parsed.families[3];
    ASSERT_EQ(lat.samples.size(), 3u);
    // NaN and the infinities are accepted in either case ("-inf" included), and PromValueText
    // always spells them NaN, +Inf and -Inf.
    EXPECT_TRUE(std::isnan(lat.samples[0].value));
    EXPECT_EQ(PromValueText(lat.samples[0].value), "NaN");
    EXPECT_EQ(PromValueText(lat.samples[1].value), "+Inf");
    EXPECT_EQ(PromValueText(lat.samples[2].value), "-Inf");
    EXPECT_EQ(PromValueText(45.5), "45.5");

    // An empty text and a text of comments hold no families and are fine.
    EXPECT_TRUE(ParsePromText("", parsed, error));
    // The same parsed object is reused here, and it ends empty, so each parse replaces the
    // families rather than adding to them.
    EXPECT_TRUE(ParsePromText("# nothing here\n", parsed, error));
    EXPECT_TRUE(parsed.families.empty());
}

// Each text is refused whole, with the line of its first fault.
TEST(PromText, FaultsRejectTheWholeText) {
    // name labels the case in failure output; line is the 1-based line where the first fault is
    // expected.
    struct tCase {
        const char* name;
        std::string text;
        size_t line;
    };
    const tCase cases[] = {
        {"no_trailing_newline", "a 1\nb 2", 2},
        {"timestamp", "a 1\nb 2 1700000000000\n", 2},
        {"text_after_value", "a 1 x\n", 1},
        {"duplicate_series", "a{x=\"1\",y=\"2\"} 1\na{y=\"2\",x=\"1\"} 2\n", 2},
        {"second_help", "# HELP a one\n# HELP a two\na 1\n", 2},
        {"second_type", "# TYPE a gauge\n# TYPE a counter\na 1\n", 2},
        {"type_after_samples", "a 1\n# TYPE a gauge\n", 2},
        {"unknown_type", "# TYPE a thermometer\n", 1},
        {"help_without_name", "# HELP\n", 1},
        {"bad_help_escape", "# HELP a x\\ty\n", 1},
        {"value_not_a_number", "a 1,5\n", 1},
        {"value_missing", "a\n", 1},
        {"value_out_of_range", "a 1e400\n", 1},
        {"signed_nan", "a -NaN\n", 1},
        {"bad_name", "1a 1\n", 1},
        {"bad_label_escape", "a{x=\"\\t\"} 1\n", 1},
        {"unclosed_label_value", "a{x=\"1} 1\n", 1},
        {"unquoted_label_value", "a{x=1} 1\n", 1},
        {"reserved_label", "a{__name__=\"b\"} 1\n", 1},
        {"label_twice", "a{x=\"1\",x=\"2\"} 1\n", 1},
        {"label_not_utf8", "a{x=\"\xff\"} 1\n", 1},
        {"carriage_return", "a 1\r\n", 1},
        {"histogram_bucket_without_le", "# TYPE h histogram\nh_bucket 1\n", 2},
        {"histogram_plain_sample", "# TYPE h histogram\nh 1\n", 2},
        {"summary_without_quantile", "# TYPE s summary\ns 1\n", 2},
    };
    // Every case gets its own output and error objects, so an empty families list really means the
    // failed parse left nothing behind.
    for (const tCase& c : cases) {
        tPromText parsed;
        tPromError error;
        EXPECT_FALSE(ParsePromText(c.text, parsed, error)) << c.name;
        EXPECT_EQ(error.line, c.line) << c.name << ": " << error.what;
        EXPECT_FALSE(error.what.empty()) << c.name;
        EXPECT_TRUE(parsed.families.empty()) << c.name << ": no partial read";
    }
}

TEST(PromText, AHugeLineIsReadWhole) {
    // 1 << 20 is 1048576 characters, all inside one label value.
    const std::string value(1 << 20, 'x');
    tPromText parsed;
    tPromError error;
    ASSERT_TRUE(ParsePromText("big{v=\"" + value + "\"} 1\n", parsed, error)) << error.what;
    EXPECT_EQ(parsed.families.at(0).samples.at(0).labels.at(0).second.size(), value.size());
}

}  // namespace
}  // namespace cx
