/*
 * Feeds argument lists to ParseOptions in memory, without starting kvfr, and checks either the
 * filled Options or the error text. Rates get the closest attention: ParseRate turns a spelling
 * into a fraction, ParseOptions turns that into a duration in units of which 10000000 make a
 * second, and InexactRateNote reports when the filter cannot run at the named rate. Where a parse
 * must succeed it is asserted, since the fields mean nothing after a failure. Several tests parse
 * twice into one Options, so a later call must replace what an earlier one set.
 */
#include <gtest/gtest.h>

#include "Options.h"

using namespace kvfr;

// Every option appears once, with switches between the options that take a value, so one that
// wrongly swallowed or left a word would shift everything after it. The final "-" must be taken as
// the output, not as an option.
TEST(Options, MapOneToOneOntoTheSettings) {
    Options o;
    std::string error;
    ASSERT_TRUE(ParseOptions({"--mode",
                              "interpolate",
                              "--fps",
                              "30000/1001",
                              "--align-timeline",
                              "--highspeed",
                              "--adaptive",
                              "--refresh-rate",
                              "--realtime",
                              "--auto",
                              "--split-screen",
                              "7",
                              "--clock",
                              "--timestamps",
                              "t.txt",
                              "--frames",
                              "12",
                              "-q",
                              "--filter",
                              "/x/lib.so",
                              "in.y4m",
                              "-"},
                             &o, &error))
        << error;
    EXPECT_EQ(o.mode, std::optional<DWORD>(KVFR_MODE_INTERPOLATE));
    // 10000000 * 1001 / 30000 is 333666.67, here rounded up.
    EXPECT_EQ(o.duration, 333667);
    EXPECT_TRUE(o.alignTimeline && o.highspeed && o.adaptive && o.refreshRate && o.realtime && o.autoConfig && o.clock && o.quiet);
    // A separate flag records that the option was given, so the number alone need not show it.
    EXPECT_TRUE(o.splitScreenSet);
    EXPECT_EQ(o.splitScreen, 7);
    EXPECT_EQ(o.timestampsPath, "t.txt");
    EXPECT_EQ(o.maxFrames, 12u);
    EXPECT_EQ(o.filterPath, "/x/lib.so");
    EXPECT_EQ(o.input, "in.y4m");
    EXPECT_EQ(o.output, "-");
}

TEST(Options, ModeWordsAreTheFiltersModes) {
    const struct {
        const char* word;
        DWORD mode;
    } cases[] = {{"none", KVFR_MODE_NONE}, {"standard", KVFR_MODE_STANDARD}, {"interpolate", KVFR_MODE_INTERPOLATE}};
    for (const auto& c : cases) {
        Options o;
        std::string error;
        ASSERT_TRUE(ParseOptions({"--mode", c.word}, &o, &error)) << error;
        EXPECT_EQ(o.mode, std::optional<DWORD>(c.mode)) << c.word;
    }
}

// An unset mode is different from KVFR_MODE_NONE, which is why the field is optional. A duration
// of 0 can stand for "not given" because the parser refuses 0 as a value.
TEST(Options, DefaultsLeaveTheFilterAlone) {
    Options o;
    std::string error;
    ASSERT_TRUE(ParseOptions({}, &o, &error));
    EXPECT_FALSE(o.mode.has_value());
    EXPECT_EQ(o.duration, 0);
    EXPECT_TRUE(o.input.empty());
    EXPECT_TRUE(o.output.empty());
}

TEST(Options, RatesBecomeDurations) {
    struct Case {
        const char* fps;
        int64_t d;
    };
    // No single rounding gives all of these. 30000/1001 goes up to 333667 elsewhere in these
    // tests, but 60 is 166666.67 and goes down: 10000000 / 166666 is 60.0002, while 166667 would
    // give 59.9998, below the rate asked for. 24 goes down to 416666 in the same way.
    const Case cases[] = {{"25", 400000},         {"50/1", 200000},       {"60000/1001", 166833},
                          {"24000/1001", 417083}, {"15000/1001", 667333}, {"60", 166666},
                          {"24", 416666},         {"2000000", 5},         {"1/1000", 10000000000ll}};
    for (const Case& c : cases) {
        Options o;
        std::string error;
        ASSERT_TRUE(ParseOptions({"--fps", c.fps}, &o, &error)) << c.fps;
        EXPECT_EQ(o.duration, c.d) << c.fps;
    }
}

TEST(Options, UsageErrorsAreReported) {
    // These cover a missing value, an unknown word, a number too large for 64 bits, a zero on
    // either side of a fraction, a third path and targets just outside the range. 2000001
    // pictures/s would need slightly less than 5 units, and 1/1001 needs 10010000000, more than
    // the 10000000000 allowed.
    const std::vector<std::vector<std::string>> cases = {
        {"--mode"},
        {"--mode", "fast"},
        {"--duration", "0"},
        {"--duration", "-5"},
        {"--duration", "x"},
        {"--duration", "99999999999999999999"},
        {"--fps", "0/1"},
        {"--fps", "25/0"},
        {"--fps", "a/b"},
        {"--fps", "/"},
        {"--split-screen", "q"},
        {"--frames", "0"},
        {"--bogus"},
        {"a", "b", "c"},
        {"--timestamps"},
        {"--duration", "4"},
        {"--duration", "10000000001"},
        {"--fps", "2000001"},
        {"--fps", "1/1001"},
    };
    for (const auto& args : cases) {
        Options o;
        std::string error;
        EXPECT_FALSE(ParseOptions(args, &o, &error)) << args[0];
        EXPECT_FALSE(error.empty());
    }
}

// An empty word often comes from an unset shell variable, so the error must say which argument it
// was. The separate and the "=" form must both be caught, and an empty path must not pass for one
// left out.
TEST(Options, EmptyValuesAreUsageErrorsNamingTheOption) {
    struct Case {
        std::vector<std::string> args;
        const char* named;
    };
    const Case cases[] = {
        {{"-q", ""}, "INPUT is empty"},
        {{"-q", "", "o.y4m"}, "INPUT is empty"},
        {{"in.y4m", ""}, "OUTPUT is empty"},
        {{"--timestamps", "", "in.y4m"}, "--timestamps"},
        {{"--timestamps=", "in.y4m"}, "--timestamps"},
        {{"--filter", "", "in.y4m"}, "--filter"},
        {{"--filter=", "in.y4m"}, "--filter"},
        {{"--mode", ""}, "--mode"},
        {{"--fps="}, "--fps"},
        {{"--frames", ""}, "--frames"},
    };
    for (const Case& c : cases) {
        Options o;
        std::string error;
        EXPECT_FALSE(ParseOptions(c.args, &o, &error)) << c.named;
        EXPECT_NE(error.find(c.named), std::string::npos) << error;
    }
}

TEST(Options, TwoDashesEndTheOptions) {
    Options o;
    std::string error;
    // After "--" even words that begin with dashes are paths, the first the input and the second
    // the output.
    ASSERT_TRUE(ParseOptions({"-q", "--", "-in.y4m", "--out.y4m"}, &o, &error)) << error;
    EXPECT_TRUE(o.quiet);
    EXPECT_EQ(o.input, "-in.y4m");
    EXPECT_EQ(o.output, "--out.y4m");
    // The same Options is filled again, so the input left by the first call must be replaced.
    ASSERT_TRUE(ParseOptions({"--", "-"}, &o, &error)) << error;
    EXPECT_EQ(o.input, "-");
}

TEST(Options, OutOfRangeTargetsNameTheRange) {
    struct Case {
        std::vector<std::string> args;
        const char* words;
    };
    // Both options share one range seen from two sides: 5 units are 2000000 pictures/s and
    // 10000000000 units are 0.001, and each error states it in the terms of the option used.
    const Case cases[] = {
        {{"--duration", "4"}, "5 to 10000000000"},
        {{"--duration", "10000000001"}, "5 to 10000000000"},
        {{"--fps", "3000000"}, "0.001 to 2000000 pictures/s"},
        {{"--fps", "1/2000"}, "0.001 to 2000000 pictures/s"},
    };
    for (const Case& c : cases) {
        Options o;
        std::string error;
        EXPECT_FALSE(ParseOptions(c.args, &o, &error)) << c.args[1];
        EXPECT_NE(error.find(c.words), std::string::npos) << error;
    }
    Options o;
    std::string error;
    ASSERT_TRUE(ParseOptions({"--fps", "1/3"}, &o, &error));
    // Inexact refers to the rate the filter runs at, not to rounding of the duration: 1/3 is
    // exactly 30000000 units and still inexact, whereas 60 has a rounded duration and is not. The
    // second parse must also clear the flag set by the first.
    EXPECT_TRUE(o.fpsInexact);
    ASSERT_TRUE(ParseOptions({"--fps", "60"}, &o, &error));
    EXPECT_FALSE(o.fpsInexact);
    ASSERT_TRUE(ParseOptions({"--version"}, &o, &error));
    EXPECT_TRUE(o.version);
}

TEST(Options, EachRateSpellingGetsTheDurationOfTheRateItNames) {
    // The rate a spelling names is decided first; then the duration that gives it exactly, and
    // only where none does, the nearest rate the filter can run with a note that says so.
    struct Case {
        const char* fps;
        int64_t duration;
        const char* note;  // words of the note; empty: none
    };
    // In the rows with a note, the rate named is 10000000 / duration cut, not rounded, to
    // thousandths: 10000000 / 104270 is 95.9049 and appears as 95.904. That is why 9.99 has a note
    // although 10000/1001 is exactly 1001000 units. The fraction 2997/100 is kept as written, and
    // since 333667 already belongs to 29.97, meaning 30000/1001, it gets 333665.
    const Case cases[] = {
        {"29.97", 333667, ""},
        {"23.976", 417083, ""},
        {"59.94", 166833, ""},
        {"14.985", 667333, ""},
        {"2997/100", 333665, ""},
        {"47.952", 208541, "exactly 48000/1001 pictures/s (what --fps 47.952 names); the filter ran at the "
                           "nearest it can, 5994/125 = 47.952 (duration 208541)"},
        {"71.928", 139027, "exactly 72000/1001 pictures/s (what --fps 71.928 names); the filter ran at the "
                           "nearest it can, 8991/125 = 71.928"},
        {"95.904", 104270, "exactly 96000/1001 pictures/s (what --fps 95.904 names); the filter ran at the "
                           "nearest it can, 11988/125 = 95.904"},
        {"119.88", 83416, "exactly 120000/1001 pictures/s (what --fps 119.88 names); the filter ran at the "
                          "nearest it can, 119881/1000 = 119.881"},
        {"9.99", 1001000, "exactly 10000/1001 pictures/s (what --fps 9.99 names); the filter ran at the "
                          "nearest it can, 999/100 = 9.990"},
        {"19.98", 500500, "exactly 20000/1001 pictures/s (what --fps 19.98 names); the filter ran at the "
                          "nearest it can, 999/50 = 19.980"},
        {"11.988", 834167, "exactly 12000/1001 pictures/s (what --fps 11.988 names); the filter ran at the "
                           "nearest it can, 2997/250 = 11.988"},
        {"1/3", 30000000, "exactly 1/3 pictures/s; the filter ran at the nearest it can, 333/1000 = 0.333"},
        {"12.345", 810044, ""},
        {"60", 166666, ""},
    };
    for (const Case& c : cases) {
        Options o;
        std::string error;
        ASSERT_TRUE(ParseOptions({"--fps", c.fps}, &o, &error)) << c.fps;
        EXPECT_EQ(o.duration, c.duration) << c.fps;
        const std::string note = InexactRateNote(o);
        // Searching for an empty string succeeds in any text, so rows without a note compare the
        // whole result instead.
        if (*c.note == 0) {
            EXPECT_EQ(note, "") << c.fps;
        } else {
            EXPECT_NE(note.find(c.note), std::string::npos) << c.fps << ": " << note;
        }
    }
}

TEST(Options, HelpNamesTheFiltersDefaults) {
    const std::string u = UsageText();
    // Some of these phrases span a line break and its indentation, so wrapping the help text
    // differently fails the test even when the words stay the same.
    for (const char* words : {"starts in none", "400000 = 25 pictures/s", "block interpolator", "--version",
                              "interpolate\n                      when --fps or --duration is given",
                              "'--' ends the options", "one field per\n                      target period",
                              "may then skip\n                      output slots", "-f yuv4mpegpipe",
                              "  --adaptive          Adaptive Conversion"})
        EXPECT_NE(u.find(words), std::string::npos) << words;
}

TEST(Options, RatesAsPeopleTypeThem) {
    struct Case {
        const char* text;
        uint32_t num, den;
    };
    // Decimals that are a rounded n * 1000/1001 rate become that fraction, 23.98 as well as
    // 23.976, and trailing zeros do not matter. Other decimals are reduced to lowest terms, 12.5
    // to 25/2. A fraction is taken literally, so 2997/100 does not turn into 30000/1001.
    const Case cases[] = {
        {"29.97", 30000, 1001},   {"23.976", 24000, 1001}, {"59.94", 60000, 1001},  {"47.952", 48000, 1001},
        {"119.88", 120000, 1001}, {"23.98", 24000, 1001},  {"29.970", 30000, 1001}, {"25.0", 25, 1},
        {"25.00", 25, 1},         {"0.5", 1, 2},           {"12.5", 25, 2},         {"2997/100", 2997, 100},
        {"0.001", 1, 1000},       {"50", 50, 1},
    };
    for (const Case& c : cases) {
        uint32_t num = 0, den = 0;
        ASSERT_TRUE(ParseRate(c.text, &num, &den)) << c.text;
        EXPECT_EQ(num, c.num) << c.text;
        EXPECT_EQ(den, c.den) << c.text;
    }
    // A decimal point inside a fraction, an exponent, a sign and a zero rate are all refused. The
    // last one has too many digits: even in lowest terms its numerator is 30864197253, which does
    // not fit in uint32_t.
    for (const char* bad : {"", ".", "abc", "1.2.3", "-1.5", "0.0", "2.5/2", "1e3", "12.3456789012"}) {
        uint32_t num = 0, den = 0;
        EXPECT_FALSE(ParseRate(bad, &num, &den)) << bad;
    }
    // The help's range is what is accepted, at both ends and in every spelling.
    for (const char* fps : {"0.001", "1/1000", "2000000", "2000000.0"}) {
        Options o;
        std::string error;
        EXPECT_TRUE(ParseOptions({"--fps", fps}, &o, &error)) << fps << ": " << error;
    }
    // The rate itself has to be checked, not the rounded duration: 2000000.5 pictures/s is
    // 4.99999875 units, which would round to an acceptable 5.
    for (const char* fps : {"0.0009", "2000000.5", "2000001"}) {
        Options o;
        std::string error;
        EXPECT_FALSE(ParseOptions({"--fps", fps}, &o, &error)) << fps;
        EXPECT_NE(error.find("0.001 to 2000000"), std::string::npos) << error;
    }
}

TEST(Options, EveryValueAlsoFollowsAnEqualsSign) {
    Options o;
    std::string error;
    // "out=1.y4m" has an equals sign but no leading dash, so it must stay a path and not be split.
    ASSERT_TRUE(ParseOptions({"--mode=interpolate", "--fps=29.97", "--split-screen=7", "--timestamps=t.txt",
                              "--frames=12", "--filter=/x/lib.so", "in.y4m", "out=1.y4m"},
                             &o, &error))
        << error;
    EXPECT_EQ(o.mode, std::optional<DWORD>(KVFR_MODE_INTERPOLATE));
    EXPECT_EQ(o.duration, 333667);
    EXPECT_EQ(o.splitScreen, 7);
    EXPECT_EQ(o.timestampsPath, "t.txt");
    EXPECT_EQ(o.maxFrames, 12u);
    EXPECT_EQ(o.filterPath, "/x/lib.so");
    EXPECT_EQ(o.output, "out=1.y4m");
    ASSERT_TRUE(ParseOptions({"--duration=200000"}, &o, &error)) << error;
    EXPECT_EQ(o.duration, 200000);
    // Switches take no value, so "=1" after one is an error and is not ignored.
    for (const char* bad : {"--highspeed=1", "--fps=", "--mode=fast", "-q=1"}) {
        Options p;
        EXPECT_FALSE(ParseOptions({bad}, &p, &error)) << bad;
    }
}
