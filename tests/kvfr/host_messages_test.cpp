// What kvfr says and leaves behind: refused and noted option combinations, interruptions,
// empty input and its messages.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "HostRun.h"
#include "SyntheticClip.h"
#include "Y4m.h"

using namespace kvfr;
using namespace kvfrtest;

namespace {

bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

int Lines(const std::string& s) { return static_cast<int>(std::count(s.begin(), s.end(), '\n')); }

std::string Clip(const std::string& name, FieldOrder order = FieldOrder::Progressive, uint32_t pictures = 3) {
    ClipDesc d;
    d.width = 64;
    d.height = 48;
    d.pictures = pictures;
    d.fieldOrder = order;
    const std::string path = TempPath(name);
    std::string error;
    EXPECT_TRUE(WriteClipFile(d, path, &error)) << error;
    return path;
}

// kvfr converting from a FIFO at `fifo` that holds `sent`, with a writer (*writer, to close
// after the run) that never closes it: reads past `sent` wait.  -1 on failure.
pid_t SpawnOnStalledFifo(const std::string& fifo, const std::string& sent, const std::string& out,
                         const std::string& err, int* writer) {
    std::remove(fifo.c_str());
    std::remove(out.c_str());
    if (mkfifo(fifo.c_str(), 0666) != 0) return -1;
    *writer = open(fifo.c_str(), O_RDWR);
    if (*writer < 0 || write(*writer, sent.data(), sent.size()) != static_cast<ssize_t>(sent.size())) return -1;
    return SpawnKvfr("--mode standard --fps 50" + Filter() + " - " + out + " <" + fifo, err);
}

// Sends the signal, waits for the run's end and checks that it ended as the signal does, with
// one line; the line.
std::string StopStalledRun(pid_t pid, int signal, int writer, const std::string& err) {
    kill(pid, signal);
    const int status = WaitKvfr(pid);
    close(writer);
    const std::string text = ReadFile(err);
    EXPECT_EQ(status, 128 + signal) << text;
    EXPECT_EQ(Lines(text), 1) << text;
    return text;
}

// Whether one of the process's threads waits in a read.
bool AThreadReads(pid_t pid) {
    std::error_code ec;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
        // The first number of syscall is the system call the thread waits in (0: read).
        if (ReadFile(task.path().string() + "/syscall").compare(0, 2, "0 ") == 0) return true;
    }
    return false;
}

// Waits until the process has its stop handlers and one of its threads waits in a read (the
// main thread for the header, the reading thread for the pictures): a signal sent then finds
// kvfr in the wait it must end.  False after 20 s.
bool WaitUntilReading(pid_t pid) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    const unsigned long long stops = (1ull << (SIGINT - 1)) | (1ull << (SIGTERM - 1));
    while (std::chrono::steady_clock::now() < until) {
        const std::string status = ReadFile("/proc/" + std::to_string(pid) + "/status");
        const size_t at = status.find("SigCgt:");
        const unsigned long long caught = at == std::string::npos ? 0 : std::stoull(status.substr(at + 7), nullptr, 16);
        if ((caught & stops) == stops && AThreadReads(pid)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

}  // namespace

TEST(HostMessages, OptionsThatCannotActAreRefusedBeforeAnythingIsWritten) {
    const std::string progressive = Clip("msg_p.y4m"), interlaced = Clip("msg_i.y4m", FieldOrder::TopFirst);
    struct Case {
        std::string args;
        bool interlacedInput;
        const char* fix;
    };
    const Case cases[] = {
        {"--mode none --fps 50", false, "add --mode standard or --mode interpolate"},
        {"--mode none --duration 200000", false, "add --mode standard or --mode interpolate"},
        {"--align-timeline", false, "add --mode standard or --mode interpolate"},
        {"--highspeed", false, "add --mode interpolate"},
        {"--mode standard --highspeed --fps 50", false, "add --mode interpolate"},
        {"--mode standard --split-screen 640 --fps 50", false, "add --mode interpolate --highspeed"},
        {"--mode interpolate --split-screen 640 --fps 50", false, "add --highspeed"},
        {"--mode interpolate --realtime --fps 50", true, "use --mode standard"},
        {"--mode standard --auto", false, "leave out one of them"},
        {"--adaptive", false, "add --mode interpolate"},
        {"--mode standard --adaptive --fps 50", false, "add --mode interpolate"},
        {"--mode interpolate --adaptive --highspeed --fps 50", false, "leave out one of them"},
        {"--adaptive --highspeed --fps 50", true, "leave out one of them"},
    };
    for (const Case& c : cases) {
        const std::string out = TempPath("msg_refused.y4m");
        std::remove(out.c_str());
        const RunResult r =
            RunKvfr(c.args + Filter() + " " + (c.interlacedInput ? interlaced : progressive) + " " + out);
        EXPECT_EQ(r.status, 2) << c.args << ": " << r.err;
        EXPECT_NE(r.err.find(c.fix), std::string::npos) << c.args << ": " << r.err;
        EXPECT_EQ(Lines(r.err), 1) << r.err;
        EXPECT_FALSE(Exists(out)) << c.args;
    }
}

TEST(HostMessages, CombinationsThatCanActRunWithANoteWhereTheClipDecides) {
    const std::string progressive = Clip("msg_p.y4m"), interlaced = Clip("msg_i.y4m", FieldOrder::TopFirst);
    struct Case {
        std::string args;
        bool interlacedInput;
        const char* words;  // in the note or the summary; empty: no note at all
        size_t pictures;
    };
    const Case cases[] = {
        // --auto makes mode None convert in Standard at the input's own rate.
        {"--auto --align-timeline", false, "", 3},
        {"--auto --fps 50", false, "in place of --fps 50", 3},
        {"--mode standard --realtime --fps 50", false, "note: --realtime", 6},
        {"--mode interpolate --highspeed --fps 50", true, "note: --highspeed changes nothing on interlaced", 6},
        {"--mode interpolate --adaptive --fps 50", true, "note: --adaptive changes nothing on interlaced", 6},
        {"--adaptive --fps 50", false, "mode Interpolate (the mode a target without --mode converts in): block "
         "interpolator, the motion-compensated engine on the pairs it cannot follow", 6},
        // The field engine serves interlaced interpolation; it draws no split screen.
        {"--mode interpolate --split-screen 32 --fps 50", true, "note: --split-screen changes nothing on interlaced",
         6},
        {"--mode standard --refresh-rate --fps 50", false, "note: --refresh-rate", 6},
        {"--mode standard --realtime --fps 50", true, "", 6},
        // A target without --mode converts in Interpolate, and the summary says so.
        {"--fps 50", false, "mode Interpolate (the mode a target without --mode converts in): block interpolator", 6},
        {"--duration 200000 --highspeed", false, "mode Interpolate (the mode a target", 6},
        {"--duration 200000", true, "mode Interpolate (the mode a target", 6},
    };
    for (const Case& c : cases) {
        const std::string out = TempPath("msg_ok.y4m");
        const RunResult r =
            RunKvfr(c.args + Filter() + " " + (c.interlacedInput ? interlaced : progressive) + " " + out);
        ASSERT_EQ(r.status, 0) << c.args << ": " << r.err;
        if (*c.words != 0) {
            EXPECT_NE(r.err.find(c.words), std::string::npos) << c.args << ": " << r.err;
        }
        if (*c.words == 0) {
            EXPECT_EQ(r.err.find("note:"), std::string::npos) << c.args << ": " << r.err;
        }
        Y4mFormat f;
        EXPECT_EQ(ReadPictures(out, &f).size(), c.pictures) << c.args;
    }
}

TEST(HostMessages, AnOptionTheClipLeavesIdleChangesNoByteAndIsNoted) {
    const std::string progressive = Clip("idle_p.y4m"), interlaced = Clip("idle_i.y4m", FieldOrder::TopFirst);
    struct Case {
        const char* option;
        std::string base;  // the run without the option
        bool interlacedInput;
    };
    const Case cases[] = {
        {"--split-screen 32", "--mode interpolate --fps 50", true},
        {"--refresh-rate", "--mode standard --fps 50", false},
        {"--refresh-rate", "--mode interpolate --fps 50", false},
        {"--realtime", "--mode standard --fps 50", false},
        {"--highspeed", "--mode interpolate --fps 50", true},
        {"--adaptive", "--mode interpolate --fps 50", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base + " " + c.option);
        const std::string in = c.interlacedInput ? interlaced : progressive;
        const std::string with = TempPath("idle_with.y4m"), without = TempPath("idle_without.y4m");
        ASSERT_EQ(RunKvfr(c.base + Filter() + " " + in + " " + without).status, 0);
        const RunResult r = RunKvfr(c.base + " " + c.option + Filter() + " " + in + " " + with);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(ReadFile(with), ReadFile(without));
        const std::string name = std::string(c.option).substr(0, std::string(c.option).find(' '));
        EXPECT_NE(r.err.find("note: " + name), std::string::npos) << r.err;
    }
}

TEST(HostMessages, EveryRefusalNamesTheWayOut) {
    const std::string good = ReadFile(Clip("way_good.y4m"));
    const size_t header = good.find('\n') + 1, picture = 6 + 64 * 48 * 3 / 2;
    struct Case {
        std::string bytes, words;
    };
    const Case cases[] = {
        {std::string("\x00\x00\x00\x18", 4) + "ftypisom", "ffmpeg -i IN -pix_fmt yuv420p -f yuv4mpegpipe OUT.y4m"},
        {"YUV4MPEG2 W64 H48 F25:1 C444\n", "-pix_fmt yuv420p"},
        {"YUV4MPEG2 W64 H48 F25:1 C420p10\n", "-pix_fmt yuv420p"},
        {"YUV4MPEG2 W65 H47 F25:1\n", "crop it to 64x46, for example ffmpeg -i IN -vf crop=64:46:0:0"},
        {good.substr(0, header + 2 * picture + 50),
         "input picture 2 is cut short; the 4 output pictures before it are kept in "},
    };
    for (const Case& c : cases) {
        const std::string in = TempPath("way_in.y4m"), out = TempPath("way_out.y4m");
        std::ofstream(in, std::ios::binary | std::ios::trunc) << c.bytes;
        const RunResult r = RunKvfr("--mode standard --fps 50" + Filter() + " " + in + " " + out);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find(c.words), std::string::npos) << r.err;
        EXPECT_EQ(Lines(r.err), 1) << r.err;
    }
}

TEST(HostMessages, RatesAsPeopleTypeThem) {
    const std::string in = Clip("msg_rate.y4m", FieldOrder::Progressive, 10);
    struct Case {
        const char* fps;
        uint32_t num, den;
    };
    // 47.952 names 48000/1001, which no duration gives: the nearest the filter can is 47.952 itself.
    const Case cases[] = {{"29.97", 30000, 1001}, {"--fps=23.976", 24000, 1001}, {"12.5", 25, 2}, {"25.0", 25, 1},
                          {"47.952", 5994, 125},  {"119.88", 119881, 1000}};
    for (const Case& c : cases) {
        const std::string out = TempPath("msg_rate_out.y4m");
        const std::string option = c.fps[0] == '-' ? std::string(c.fps) : std::string("--fps ") + c.fps;
        const RunResult r = RunKvfr("-q --mode standard " + option + Filter() + " " + in + " " + out);
        ASSERT_EQ(r.status, 0) << c.fps << ": " << r.err;
        Y4mFormat f;
        ReadPictures(out, &f);
        EXPECT_EQ(f.rateNum, c.num) << c.fps;
        EXPECT_EQ(f.rateDen, c.den) << c.fps;
    }
}

TEST(HostMessages, AnInputWithoutPicturesIsAnErrorAndLeavesNoFile) {
    const std::string in = TempPath("msg_empty.y4m"), out = TempPath("msg_empty_out.y4m");
    std::ofstream(in, std::ios::binary) << "YUV4MPEG2 W64 H48 F25:1\n";
    std::remove(out.c_str());
    for (const char* mode : {"none", "standard --fps 50", "interpolate --fps 50"}) {
        const RunResult r = RunKvfr(std::string("--mode ") + mode + Filter() + " " + in + " " + out);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find(in + " has no pictures"), std::string::npos) << r.err;
        EXPECT_EQ(Lines(r.err), 1) << r.err;
        EXPECT_FALSE(Exists(out)) << mode;
    }
}

TEST(HostMessages, InterruptionsBeforeThePicturesExitAsSignalsDo) {
    const std::string clip = ReadFile(Clip("msg_sig.y4m"));
    const std::string header = clip.substr(0, clip.find('\n') + 1);
    // What arrives before the stall: nothing, the header, the header and part of picture 0.
    for (const std::string& sent : {std::string(), header, header + "FRAME\n" + std::string(100, 'x')}) {
        for (const int signal : {SIGINT, SIGTERM}) {
            SCOPED_TRACE(std::to_string(sent.size()) + " bytes, signal " + std::to_string(signal));
            const std::string fifo = TempPath("msg_sig.fifo"), out = TempPath("msg_sig_out.y4m"),
                              err = TempPath("msg_sig_err.txt");
            int writer = -1;
            const pid_t pid = SpawnOnStalledFifo(fifo, sent, out, err, &writer);
            ASSERT_GT(pid, 0);
            EXPECT_TRUE(WaitUntilReading(pid));
            const std::string text = StopStalledRun(pid, signal, writer, err);
            EXPECT_NE(text.find("stopped by SIG"), std::string::npos) << text;
            // Nothing was converted: no output left behind.
            EXPECT_FALSE(Exists(out)) << text;
        }
    }
}

TEST(HostMessages, ALogFileGetsTheSummaryWithoutTheProgressLine) {
    const std::string clip = ReadFile(Clip("msg_log.y4m", FieldOrder::Progressive, 6));
    const size_t split = clip.find('\n') + 1 + 2 * (6 + 64 * 48 * 3 / 2);
    const std::string first = TempPath("msg_log_a"), rest = TempPath("msg_log_b"), out = TempPath("msg_log_out.y4m");
    std::ofstream(first, std::ios::binary) << clip.substr(0, split);
    std::ofstream(rest, std::ios::binary) << clip.substr(split);
    const std::string fifo = TempPath("msg_log.fifo");
    std::remove(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
    // A stall of more than a second between pictures: a terminal would see the progress line.
    const RunResult r = RunKvfr("--mode standard --fps 50" + Filter() + " - " + out + " <" + fifo,
                                "{ (cat " + first + "; sleep 1.3; cat " + rest + ") >" + fifo + " & }");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find('\r'), std::string::npos) << r.err;
    EXPECT_EQ(Lines(r.err), 1) << r.err;
    EXPECT_NE(r.err.find("6 pictures in, 12 out"), std::string::npos) << r.err;
}

TEST(HostMessages, TheSummaryNamesTheEngineAndTheDeinterlacer) {
    const std::string progressive = Clip("msg_p.y4m"), interlaced = Clip("msg_i.y4m", FieldOrder::TopFirst);
    struct Case {
        std::string args;
        bool interlacedInput;
        const char* words;
    };
    const Case cases[] = {
        {"--mode interpolate --fps 50", false, "block interpolator"},
        {"--mode interpolate --highspeed --fps 50", false, "motion-compensated engine"},
        {"--mode interpolate --adaptive --fps 50", false, "input pairs interpolated: "},
        {"--mode interpolate --fps 50", true, "motion-compensated field engine"},
        {"--mode standard --fps 50", true, "motion-adaptive deinterlacer (kmad)"},
        {"--mode standard --realtime --fps 50", true, "edge-adaptive deinterlacer (kead)"},
        {"--mode standard --fps 50", false, "whole pictures repeated or dropped"},
    };
    for (const Case& c : cases) {
        const RunResult r = RunKvfr(c.args + Filter() + " " + (c.interlacedInput ? interlaced : progressive) + " " +
                                    TempPath("msg_sum.y4m"));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find(c.words), std::string::npos) << c.args << ": " << r.err;
        EXPECT_NE(r.err.find("processor time"), std::string::npos) << r.err;
    }
    // The 4:2:2 refusal names both ways out.
    ClipDesc d;
    d.width = 64;
    d.height = 48;
    d.pictures = 2;
    d.layout = PixelLayout::Yuy2;
    const std::string yuy2 = TempPath("msg_422.y4m");
    std::string error;
    ASSERT_TRUE(WriteClipFile(d, yuy2, &error)) << error;
    const RunResult r = RunKvfr("--mode interpolate --fps 50" + Filter() + " " + yuy2 + " " + TempPath("msg_x.y4m"));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("--mode standard"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("-pix_fmt yuv420p"), std::string::npos) << r.err;
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// The sanitizers reserve more address space than the limit allows, so only plain builds run it.
TEST(HostMessages, OutOfMemoryIsSaidInWordsWithThePictureSize) {
    const std::string in = TempPath("msg_oom_in.y4m"), out = TempPath("msg_oom.y4m");
    std::remove(out.c_str());
    // The graph's buffers are taken before the first picture is read: the header is enough.
    std::ofstream(in, std::ios::binary) << "YUV4MPEG2 W16384 H16384 F25:1\n";
    const RunResult r = RunKvfr("--mode interpolate --fps 50" + Filter() + " " + in + " " + out, "ulimit -v 1000000");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("not enough memory to convert 16384x16384 pictures"), std::string::npos) << r.err;
    EXPECT_EQ(Lines(r.err), 1) << r.err;
    EXPECT_FALSE(Exists(out));
}
#endif

// Pictures that arrive slowly, a few at a time, give the same output as the file they come from.
TEST(HostMessages, PicturesArrivingSlowlyGiveTheSameOutput) {
    const uint32_t pictures = 7;
    const std::string path = Clip("msg_slow.y4m", FieldOrder::Progressive, pictures);
    const std::string clip = ReadFile(path);
    const std::string fifo = TempPath("msg_slow.fifo"), fromFile = TempPath("msg_slow_file.y4m"),
                      fromFifo = TempPath("msg_slow_fifo.y4m");
    const RunResult direct = RunKvfr("--mode interpolate --fps 60" + Filter() + " " + path + " " + fromFile);
    ASSERT_EQ(direct.status, 0) << direct.err;
    std::remove(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
    // Header and pictures in pieces that end inside pictures and frame headers, with pauses between.
    std::thread writer([&] {
        const int fd = open(fifo.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        const size_t piece = 64 * 48 * 3 / 2 * 2 / 3 + 5;
        for (size_t at = 0; at < clip.size(); at += piece) {
            const size_t n = std::min(piece, clip.size() - at);
            ASSERT_EQ(write(fd, clip.data() + at, n), static_cast<ssize_t>(n));
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
        }
        close(fd);
    });
    const RunResult slow = RunKvfr("--mode interpolate --fps 60" + Filter() + " - " + fromFifo + " <" + fifo);
    writer.join();
    ASSERT_EQ(slow.status, 0) << slow.err;
    EXPECT_NE(slow.err.find(std::to_string(pictures) + " pictures in"), std::string::npos) << slow.err;
    EXPECT_EQ(ReadFile(fromFifo), ReadFile(fromFile));
}

// A stop while the pictures stall part way through the clip ends the run at once: the pictures
// converted before it are kept, and the reading, which waits for the writer, is not waited for.
TEST(HostMessages, AStopWhileThePicturesStallEndsTheRun) {
    const std::string clip = ReadFile(Clip("msg_stall.y4m", FieldOrder::Progressive, 6));
    const size_t frame = 6 + 64 * 48 * 3 / 2;
    const size_t header = clip.find('\n') + 1;
    // Four whole pictures and part of the fifth.
    const std::string sent = clip.substr(0, header + 4 * frame + 100);
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE("signal " + std::to_string(signal));
        const std::string fifo = TempPath("msg_stall.fifo"), out = TempPath("msg_stall_out.y4m"),
                          err = TempPath("msg_stall_err.txt");
        int writer = -1;
        const pid_t pid = SpawnOnStalledFifo(fifo, sent, out, err, &writer);
        ASSERT_GT(pid, 0);
        // The four pictures are through (each gives two) once the reading waits for the fifth and
        // the output holds the first three pairs: the fourth waits for its successor.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < until &&
               !(AThreadReads(pid) && ReadFile(out).size() >= header + 6 * frame))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const std::string text = StopStalledRun(pid, signal, writer, err);
        EXPECT_NE(
            text.find(signal == SIGINT ? "stopped by SIGINT: 4 pictures in, " : "stopped by SIGTERM: 4 pictures in, "),
            std::string::npos)
            << text;
        EXPECT_NE(text.find("whole pictures kept in " + out), std::string::npos) << text;
        EXPECT_GE(ReadFile(out).size(), header + 6 * frame);
    }
}
