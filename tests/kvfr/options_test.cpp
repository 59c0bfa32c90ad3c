#include <gtest/gtest.h>

#include "Options.h"

using namespace kvfr;

TEST(Options, MapOneToOneOntoTheSettings) {
    Options o;
    std::string error;
    ASSERT_TRUE(ParseOptions({"--mode", "interpolate", "--fps", "30000/1001", "--align-timeline", "--highspeed",
                              "--refresh-rate", "--realtime", "--auto", "--split-screen", "7", "--clock",
                              "--timestamps", "t.txt", "--frames", "12", "-q", "--filter", "/x/lib.so", "in.y4m",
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
    struct Case { const char* fps; int64_t d; };
    const Case cases[] = {{"25", 400000}, {"50/1", 200000}, {"60000/1001", 166833}, {"24000/1001", 417083},
                          {"15000/1001", 667333}, {"60", 166667}};
    for (const Case& c : cases) {
        Options o;
        std::string error;
        ASSERT_TRUE(ParseOptions({"--fps", c.fps}, &o, &error)) << c.fps;
        EXPECT_EQ(o.duration, c.d) << c.fps;
    }
}

TEST(Options, UsageErrorsAreReported) {
    const std::vector<std::vector<std::string>> cases = {
        {"--mode"}, {"--mode", "fast"}, {"--duration", "0"}, {"--duration", "-5"}, {"--duration", "x"},
        {"--duration", "99999999999999999999"}, {"--fps", "0/1"}, {"--fps", "25/0"}, {"--fps", "a/b"},
        {"--fps", "/"}, {"--split-screen", "q"}, {"--frames", "0"}, {"--bogus"}, {"a", "b", "c"},
        {"--timestamps"},
    };
    for (const auto& args : cases) {
        Options o;
        std::string error;
        EXPECT_FALSE(ParseOptions(args, &o, &error)) << args[0];
        EXPECT_FALSE(error.empty());
    }
}
