// Whole-system regression: short generated clips through the kvfr binary in each mode, with every
// output picture's hash and time stamps compared against a list kept in the repository.
//
// Each case writes one line per output picture, "index start stop hash": the output index and
// start and stop times (100 ns units) from kvfr's --timestamps list, and the 64-bit FNV-1a hash
// of the picture's bytes (in the filter's layout) in hex. The expected lists live in
// tests/regression/expected/<case>.txt. Any change of a picture or a time stamp fails the case
// with the first line that differs.
//
// When a change of output is intended, regenerate the lists deliberately and review the diff:
//     KV_REGRESSION_UPDATE=1 ./regression_tests
// With KV_REGRESSION_UPDATE=1 every case writes its list instead of comparing against it.
//
// The Windows builds of kvfr run the same cases against the same lists (scripts/windows.sh sets the
// variables kvfr/HostRun.h names, so that kvfr.exe runs under Wine).
#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "RegressionCases.h"
#include "RegressionList.h"
#include "kvfr/HostRun.h"
#include "SyntheticClip.h"
#include "Y4m.h"

using namespace kvfr;
using namespace kvfrtest;

namespace {

bool Updating() {
    const char* v = std::getenv("KV_REGRESSION_UPDATE");
    return v != nullptr && std::strcmp(v, "1") == 0;
}

class Regression : public ::testing::TestWithParam<Case> {};

TEST_P(Regression, OutputMatchesTheStoredList) {
    const Case& c = GetParam();
    const ClipDesc desc = ClipOf(c);

    const std::string in = TempPath(std::string(c.name) + "_in.y4m");
    const std::string out = TempPath(std::string(c.name) + "_out.y4m");
    const std::string stampsPath = TempPath(std::string(c.name) + "_stamps.txt");
    std::string error;
    ASSERT_TRUE(WriteClipFile(desc, in, &error)) << c.name << ": " << error;
    const RunResult r = RunKvfr(std::string("-q ") + c.args + " --timestamps " + HostPath(stampsPath) + Filter() + " " +
                                HostPath(in) + " " + HostPath(out));
    ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;

    Y4mFormat format;
    const auto pictures = ReadPictures(out, &format);
    const std::vector<Stamp> stamps = ReadStamps(stampsPath);
    for (const std::string& p : {in, out, stampsPath}) std::remove(p.c_str());
    ASSERT_FALSE(pictures.empty()) << c.name << ": no output pictures";
    ASSERT_EQ(pictures.size(), stamps.size()) << c.name << ": pictures and time stamps do not pair up";

    std::string actual;
    for (size_t n = 0; n < pictures.size(); ++n)
        actual += ListLine(stamps[n].index, stamps[n].start, stamps[n].stop, pictures[n]);

    const std::string expectedPath = std::string(KV_REGRESSION_EXPECTED) + "/" + c.name + ".txt";
    if (Updating()) {
        std::ofstream(expectedPath, std::ios::binary) << actual;
        std::printf("regression: wrote %s (%zu pictures)\n", expectedPath.c_str(), pictures.size());
        return;
    }
    std::ifstream file(expectedPath, std::ios::binary);
    ASSERT_TRUE(file.good()) << c.name << ": no expected list " << expectedPath
                             << " (KV_REGRESSION_UPDATE=1 writes it)";
    std::stringstream ss;
    ss << file.rdbuf();
    const std::string difference = FirstDifference(ss.str(), actual);
    EXPECT_TRUE(difference.empty()) << c.name << ": " << difference << " in " << expectedPath;
}

INSTANTIATE_TEST_SUITE_P(Kvfr, Regression, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
