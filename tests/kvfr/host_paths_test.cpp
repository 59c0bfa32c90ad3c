// What kvfr does with the paths it writes: it removes only a regular file its own run created,
// and no two of its three paths may be one file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "HostRun.h"
#include "SyntheticClip.h"
#include "Y4m.h"

using namespace kvfr;
using namespace kvfrtest;

namespace {

void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The kind of file at a path, without following a symbolic link; 0 when there is none.
mode_t KindOf(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

std::string GoodClip() {
    ClipDesc d;
    d.width = 64;
    d.height = 48;
    d.pictures = 3;
    const std::string path = TempPath("paths_good.y4m");
    std::string error;
    EXPECT_TRUE(WriteClipFile(d, path, &error)) << error;
    return path;
}

// A clip whose first picture is cut short: the run fails after its files are open, before it
// converts anything.
std::string DamagedClip() {
    const std::string path = TempPath("paths_damaged.y4m");
    WriteBytes(path, "YUV4MPEG2 W64 H48 F25:1\nFRAME\nabc");
    return path;
}

struct Target {
    const char* what;
    std::string path;
    mode_t kind;         // what it is before and after the run
    std::string before;  // shell commands run first (a FIFO's reader)
};

// Every kind of path that kvfr did not create, made afresh.
std::vector<Target> TargetsNotMadeByKvfr() {
    std::vector<Target> targets;
    const std::string node = TempPath("paths_node"), fifo = TempPath("paths_fifo"), link = TempPath("paths_link"),
                      existing = TempPath("paths_existing.y4m");
    for (const std::string& p : {node, fifo, link, existing, TempPath("paths_link_target")}) std::remove(p.c_str());
    // A character device like /dev/null; only root may make one.
    if (geteuid() == 0) {
        EXPECT_EQ(mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
        targets.push_back({"a device node", node, S_IFCHR, ""});
    }
    EXPECT_EQ(mkfifo(fifo.c_str(), 0666), 0);
    // Opening a FIFO for writing waits for a reader.
    targets.push_back({"a FIFO", fifo, S_IFIFO, "(cat " + fifo + " >/dev/null &)"});
    EXPECT_EQ(symlink(TempPath("paths_link_target").c_str(), link.c_str()), 0);
    targets.push_back({"a symbolic link", link, S_IFLNK, ""});
    WriteBytes(existing, "there before");
    targets.push_back({"an existing file", existing, S_IFREG, ""});
    return targets;
}

}  // namespace

TEST(HostPaths, OnlyAFileTheRunCreatedIsRemoved) {
    const std::string damaged = DamagedClip();
    for (const bool asStamps : {false, true}) {
        for (const Target& t : TargetsNotMadeByKvfr()) {
            SCOPED_TRACE(std::string(t.what) + (asStamps ? " as --timestamps" : " as OUTPUT"));
            const std::string fresh = TempPath("paths_fresh.y4m");
            std::remove(fresh.c_str());
            const std::string args =
                asStamps ? "--timestamps " + t.path + " " + damaged + " " + fresh : damaged + " " + t.path;
            const RunResult r = RunKvfr("--mode standard --fps 50" + Filter() + " " + args, t.before);
            EXPECT_EQ(r.status, 1) << r.err;
            EXPECT_NE(r.err.find("picture 0"), std::string::npos) << r.err;
            EXPECT_EQ(KindOf(t.path), t.kind);
            // Nor anything it created through a link.
            EXPECT_EQ(KindOf(TempPath("paths_link_target")), 0u);
            EXPECT_EQ(r.err.find(t.path + " removed"), std::string::npos) << r.err;
            // The output this run made for the list is removed as before.
            if (asStamps) {
                EXPECT_EQ(KindOf(fresh), 0u);
            }
        }
    }
    // A list this run created goes with the output.
    const std::string out = TempPath("paths_out.y4m"), stamps = TempPath("paths_stamps.txt");
    std::remove(out.c_str());
    std::remove(stamps.c_str());
    const RunResult r =
        RunKvfr("--mode standard --fps 50 --timestamps " + stamps + Filter() + " " + damaged + " " + out);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(out + " removed"), std::string::npos) << r.err;
    EXPECT_EQ(KindOf(out), 0u);
    EXPECT_EQ(KindOf(stamps), 0u);
}

TEST(HostPaths, NoTwoOfTheThreePathsAreOneFile) {
    const std::string in = GoodClip();
    const std::string out = TempPath("paths_same_out.y4m"), hard = TempPath("paths_same_hard.y4m");
    struct Case {
        std::string args, words;
        bool outputExists;
    };
    const Case cases[] = {
        {"--timestamps " + out + " " + in + " " + out, "is the output file", false},
        // Another spelling of a name that does not exist yet.
        {"--timestamps " + TempPath("./paths_same_out.y4m") + " " + in + " " + out, "is the output file", false},
        {"--timestamps " + out + " " + in + " " + out, "is the output file", true},
        {"--timestamps " + hard + " " + in + " " + out, "is the output file", true},
        {"--timestamps " + out + " " + in + " - >" + out, "is the output file", true},
        {"--timestamps " + in + " " + in + " " + out, "is the input file", false},
        {in + " " + in, "is the input file", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        std::remove(out.c_str());
        std::remove(hard.c_str());
        if (c.outputExists) {
            WriteBytes(out, "keep me");
            ASSERT_EQ(link(out.c_str(), hard.c_str()), 0);
        }
        const std::string original = ReadFile(in);
        const RunResult r = RunKvfr("--mode standard --fps 50" + Filter() + " " + c.args);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find(c.words), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(ReadFile(in), original);
        // Nothing written: an output that was there keeps its bytes (a redirection aside), one
        // that was not is not left behind.
        if (!c.outputExists) {
            EXPECT_EQ(KindOf(out), 0u);
        }
        if (c.outputExists && c.args.find(">") == std::string::npos) {
            EXPECT_EQ(ReadFile(out), "keep me");
        }
    }
}

TEST(HostPaths, AClosedStandardDescriptorTakesNoFile) {
    const std::string in = GoodClip(), reference = TempPath("paths_closed_ref.y4m");
    const std::string out = TempPath("paths_closed_out.y4m");
    const std::string command = std::string("exec ") + KVFR_BINARY + " --mode standard --fps 50" + Filter() + " ";
    ASSERT_EQ(std::system((command + in + " " + reference + " 2>/dev/null").c_str()), 0);
    struct Case {
        const char* closed;
        std::string args;
        int status;  // 1: a closed descriptor named as "-" is an error, before anything is written
    };
    // Each closed descriptor would be the next file's number: the output, the list, the input.
    const Case cases[] = {
        {"<&-", in + " " + out, 0},
        {"<&-", "- " + out, 1},
        {">&-", "--timestamps - - " + out, 1},
        {">&-", "--timestamps " + TempPath("paths_closed.txt") + " - " + out, 0},
        {"2>&-", "- " + out, 0},
        {"2>&- >&-", "--timestamps - - " + out, 1},
        {"2>&- >&-", "- " + out, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.closed) + " " + c.args);
        std::remove(out.c_str());
        const bool stdinClosed = std::string(c.closed).find("<&-") != std::string::npos;
        const int raw = std::system((command + c.args + " " + c.closed + (stdinClosed ? "" : " <" + in) +
                                     (std::string(c.closed).find("2>") == std::string::npos ? " 2>/dev/null" : ""))
                                        .c_str());
        EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, c.status);
        if (c.status != 0) {
            EXPECT_EQ(KindOf(out), 0u);
        } else {
            EXPECT_EQ(ReadFile(out), ReadFile(reference));
        }
    }
}

TEST(HostPaths, TimeStampsToStandardOutput) {
    const std::string in = GoodClip();
    const std::string out = TempPath("paths_dash_out.y4m"), list = TempPath("paths_dash_list.txt");
    const RunResult r =
        RunKvfr("-q --mode standard --fps 50 --timestamps -" + Filter() + " " + in + " " + out + " >" + list);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(KindOf("-"), 0u);
    const std::vector<Stamp> s = ReadStamps(list);
    ASSERT_EQ(s.size(), 6u);
    EXPECT_EQ(s[5].start, 1000000);
    Y4mFormat f;
    EXPECT_EQ(ReadPictures(out, &f).size(), 6u);
    // Both on standard output cannot be told apart.
    for (const std::string& args : {in + " -", in, "- - <" + in}) {
        const RunResult both = RunKvfr("--mode standard --fps 50 --timestamps -" + Filter() + " " + args + " >" + list);
        EXPECT_EQ(both.status, 2) << args << ": " << both.err;
        EXPECT_NE(both.err.find("both standard output"), std::string::npos) << both.err;
    }
}

TEST(HostPaths, TheDemonstrationFallsBackToTheSystemsTemporaryFolder) {
    // A current folder that is gone takes no file; the system's temporary folder is TMPDIR.
    const std::string gone = TempPath("paths_demo_gone"), temp = TempPath("paths_demo_temp");
    std::filesystem::create_directories(temp);
    const RunResult r = RunKvfr("-q --frames 2" + Filter(), "mkdir -p " + gone + " && cd " + gone + " && rmdir " +
                                                                gone + " && export TMPDIR=" + temp);
    ASSERT_EQ(r.status, 0) << r.err;
    Y4mFormat f;
    EXPECT_EQ(ReadPictures(temp + "/kvfr_demo.y4m", &f).size(), 4u);
    EXPECT_EQ(f.width, 720);
    EXPECT_EQ(f.height, 576);
}
