// `cmake --install` to a fresh prefix gives a kvfr that finds its filter from its own location:
// run from another working directory, and again after the whole prefix has moved.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "HostRun.h"
#include "SyntheticClip.h"
#include "Y4m.h"

using namespace kvfr;
using namespace kvfrtest;

TEST(Install, InstalledKvfrConvertsFromAnyDirectory) {
    namespace fs = std::filesystem;
    // Renaming a directory succeeds only onto a name that is free or an empty directory, so moved
    // must not hold the tree of an earlier run.
    const std::string prefix = TempPath("prefix"), moved = TempPath("moved"), elsewhere = TempPath("elsewhere");
    fs::create_directories(elsewhere);
    const std::string install = std::string(KVFR_CMAKE) + " --install " + KVFR_BUILD_DIR + " --prefix " + prefix +
                                " >" + TempPath("install.log") + " 2>&1";
    ASSERT_EQ(std::system(install.c_str()), 0) << ReadFile(TempPath("install.log"));
    ASSERT_TRUE(fs::exists(prefix + "/bin/kvfr"));
    ASSERT_TRUE(fs::exists(prefix + "/lib/libkvframerate.so"));
    EXPECT_FALSE(fs::exists(prefix + "/bin/libkvframerate.so"));  // found in lib/, not beside

    ClipDesc d;
    d.width = 64;
    d.height = 48;
    d.pictures = 4;
    std::string error;
    ASSERT_TRUE(WriteClipFile(d, elsewhere + "/in.y4m", &error)) << error;
    // No --filter is passed, so kvfr must find the library itself, and the clip names are relative
    // to the folder entered by cd. An ASSERT in here leaves only the lambda: after a failure with
    // the first root the test still goes on to the rename. Four pictures at 25 per second give
    // eight at 50.
    auto convert = [&](const std::string& root) {
        const std::string cmd = "cd " + elsewhere + " && " + root +
                                "/bin/kvfr -q --mode standard --fps 50 in.y4m out.y4m 2>" + elsewhere + "/err.txt";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << root << ": " << ReadFile(elsewhere + "/err.txt");
        Y4mFormat f;
        EXPECT_EQ(ReadPictures(elsewhere + "/out.y4m", &f).size(), 8u) << root;
        EXPECT_EQ(f.rateNum, 50u) << root;
        const std::string version = "cd " + elsewhere + " && " + root + "/bin/kvfr --version >" + elsewhere + "/v.txt";
        ASSERT_EQ(std::system(version.c_str()), 0);
        // rfind with position 0 matches only at the very start, so this checks the prefix and
        // accepts any version after it.
        EXPECT_EQ(ReadFile(elsewhere + "/v.txt").rfind("kvfr ", 0), 0u) << ReadFile(elsewhere + "/v.txt");
    };
    convert(prefix);
    // Nothing is left under the old prefix, so a path to it stored at installation would now fail.
    fs::rename(prefix, moved);
    convert(moved);
}
