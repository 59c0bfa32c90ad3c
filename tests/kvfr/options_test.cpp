#include <gtest/gtest.h>

#include "Options.h"

using namespace kvfr;

TEST(Options, MapOneToOneOntoTheSettings) {
    Options o;
    std::string error;
    ASSERT_TRUE(ParseOptions({"--mode",
                              "interpolate",
                              "--fps",
                              "30000/1001",
                              "--align-timeline",
                              "--highspeed",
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
    EXPECT_EQ(o.mode, 2);
    EXPECT_EQ(o.duration, 333667);
    EXPECT_TRUE(o.alignTimeline && o.highspeed && o.refreshRate && o.realtime && o.autoConfig && o.clock && o.quiet);
    EXPECT_TRUE(o.splitScreenSet);
    EXPECT_EQ(o.splitScreen, 7);
    EXPECT_EQ(o.timestampsPath, "t.txt");
    EXPECT_EQ(o.maxFrames, 12u);
    EXPECT_EQ(o.filterPath, "/x/lib.so");
    EXPECT_EQ(o.input, "in.y4m");
    EXPECT_EQ(o.output, "-");
}

TEST(Options, DefaultsLeaveTheFilterAlone) {
    Options o;
    std::string error;
    ASSERT_TRUE(ParseOptions({}, &o, &error));
    EXPECT_EQ(o.mode, -1);
    EXPECT_EQ(o.duration, 0);
    EXPECT_TRUE(o.input.empty());
    EXPECT_TRUE(o.output.empty());
}

TEST(Options, RatesBecomeDurations) {
    struct Case {
        const char* fps;
        int64_t d;
    };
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

TEST(Options, OutOfRangeTargetsNameTheRange) {
    struct Case {
        std::vector<std::string> args;
        const char* words;
    };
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
    EXPECT_TRUE(o.fpsInexact);
    ASSERT_TRUE(ParseOptions({"--fps", "60"}, &o, &error));
    EXPECT_FALSE(o.fpsInexact);
    ASSERT_TRUE(ParseOptions({"--version"}, &o, &error));
    EXPECT_TRUE(o.version);
}

TEST(Options, HelpNamesTheFiltersDefaults) {
    const std::string u = UsageText();
    for (const char* words : {"starts in none", "400000 = 25 pictures/s", "block interpolator", "--version"})
        EXPECT_NE(u.find(words), std::string::npos) << words;
}
