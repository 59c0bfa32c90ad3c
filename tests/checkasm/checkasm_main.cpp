// The kernel proof driver's command line, on top of GoogleTest's own flags:
//   --seed N            random data from N instead of each library's fixed seed
//   --function PATTERN  prove only the slots whose name (or library.name) matches
//   --bench             time every proved form against the portable one
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "checkasm/checkasm.h"

namespace {

int Usage(const char* program) {
    std::fprintf(stderr, "usage: %s [--seed N] [--function PATTERN] [--bench] [gtest flags]\n", program);
    return 2;
}

// The value of `--name value` or `--name=value` at argv[i], or nullptr.
const char* Value(int argc, char** argv, int& i, const char* name) {
    const size_t n = std::strlen(name);
    if (std::strncmp(argv[i], name, n) != 0) return nullptr;
    if (argv[i][n] == '=') return argv[i] + n + 1;
    if (argv[i][n] == '\0' && i + 1 < argc) return argv[++i];
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    checkasm::Options& opt = checkasm::Opt();
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--bench") == 0) {
            opt.bench = true;
        } else if (const char* seed = Value(argc, argv, i, "--seed")) {
            char* end = nullptr;
            opt.seed = std::strtoull(seed, &end, 0);
            if (end == seed || *end != '\0') return Usage(argv[0]);
            opt.seeded = true;
        } else if (const char* pattern = Value(argc, argv, i, "--function")) {
            opt.function = pattern;
        } else {
            return Usage(argv[0]);
        }
    }
    std::printf("checkasm: %s\n", checkasm::SeedText().c_str());
    const int failed = RUN_ALL_TESTS();
    if (failed) std::printf("checkasm: FAILED with %s\n", checkasm::SeedText().c_str());
    return failed;
}
