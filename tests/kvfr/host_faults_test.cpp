// kvfr with hostile files and real faults: what it refuses, what it leaves on disk and how it
// stops.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "HostRun.h"
#include "SyntheticClip.h"
#include "Y4m.h"

using namespace kvfr;
using namespace kvfrtest;

namespace {

// A failed write is reported but the path is still returned, so the caller's next step runs and
// fails too. The same name overwrites the earlier clip, which the loops below rely on.
std::string MakeClip(const std::string& name, int32_t w, int32_t h, uint32_t pictures, uint32_t rate = 25,
                     FieldOrder order = FieldOrder::Progressive, PixelLayout layout = PixelLayout::Yv12) {
    ClipDesc d;
    d.width = w;
    d.height = h;
    d.pictures = pictures;
    d.rateNum = rate;
    d.fieldOrder = order;
    d.layout = layout;
    const std::string path = TempPath(name);
    std::string error;
    EXPECT_TRUE(WriteClipFile(d, path, &error)) << error;
    return path;
}

// The stream is a temporary, so it is flushed and closed when the statement ends and the bytes are
// in the file before kvfr is started.
void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// lstat looks at the name itself, so a symbolic link with no target also counts as something left
// on disk.
bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// A file that does not exist yet has size 0, which lets a caller poll the output before kvfr has
// created it.
uint64_t SizeOf(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

int Lines(const std::string& s) { return static_cast<int>(std::count(s.begin(), s.end(), '\n')); }

// The number in "... its N whole pictures" / "N whole pictures kept".
uint64_t NumberBefore(const std::string& text, const std::string& words) {
    const size_t at = text.find(words);
    // No real picture count equals UINT64_MAX, so missing words fail the comparison in the caller.
    if (at == std::string::npos || at == 0) return UINT64_MAX;
    // b starts at the space before the words and moves left over the digits. In "kept 22 whole
    // pictures" the words are at 8, b goes from 7 to 5, and the two characters from there are
    // "22".
    size_t b = at - 1;
    while (b > 0 && text[b - 1] >= '0' && text[b - 1] <= '9') --b;
    return std::stoull(text.substr(b, at - 1 - b));
}

// A Y4M file of whole pictures only: its size is the header and k pictures exactly, and a
// reader takes every one of them.
uint64_t WholePictures(const std::string& path) {
    Y4mFormat f;
    const auto pictures = ReadPictures(path, &f);
    const std::string bytes = ReadFile(path);
    const size_t header = bytes.find('\n') + 1;
    // Each picture is preceded by the 6 bytes of "FRAME" and its newline, so a 64x48 4:2:0 picture
    // takes 6 + 4608 = 4614 bytes. The exact size also catches a partial picture after the last
    // one the reader accepted.
    EXPECT_EQ(bytes.size(), header + pictures.size() * (6 + f.PictureBytes())) << path;
    return pictures.size();
}

}  // namespace

TEST(HostFaults, TheInputIsNeverTheOutput) {
    const std::string in = MakeClip("same_in.y4m", 64, 48, 4);
    const std::string original = ReadFile(in);
    const std::string hard = TempPath("same_hard.y4m"), soft = TempPath("same_soft.y4m");
    // link and symlink fail when the name exists, so links from an earlier run must go first.
    std::remove(hard.c_str());
    std::remove(soft.c_str());
    ASSERT_EQ(link(in.c_str(), hard.c_str()), 0);
    ASSERT_EQ(symlink(in.c_str(), soft.c_str()), 0);
    // The names differ in most of these, so comparing path text would not find them all. The
    // redirection to the input appends, because a plain > would make the shell empty the file
    // before kvfr starts. The time stamp list counts as an output too.
    const std::string cases[] = {
        in + " " + in,    // the same name
        in + " " + hard,  // a hard link
        soft + " " + in,  // through a symbolic link
        in + " " + soft,
        in + " - >>" + in,        // standard output appending to it
        "- " + in + " <" + soft,  // standard input redirected from it
        "--timestamps " + hard + " " + in + " " + TempPath("same_out.y4m"),
    };
    for (const std::string& args : cases) {
        const RunResult r = RunKvfr("--mode standard --fps 50" + Filter() + " " + args);
        EXPECT_EQ(r.status, 1) << args << ": " << r.err;
        EXPECT_NE(r.err.find("is the input file"), std::string::npos) << r.err;
        EXPECT_EQ(Lines(r.err), 1) << r.err;
        // The message alone is not enough: a run that opened its output for writing before
        // refusing would have emptied the input.
        EXPECT_EQ(ReadFile(in), original) << args;
    }
}

TEST(HostFaults, InputRatesBeyondTheTargetRangeAreRefused) {
    // Two tiny pictures, each lasting years: the filter could only fill them slot by slot. The
    // file-size limit keeps a run that does not refuse them from filling the disk.
    // Pictures shorter than the shortest target: all of them would start at 0 and the clip
    // would end before its first output slot.
    struct Case {
        const char* rate;
        const char* limit;
    };
    // In units of 100 ns, F1:1001 is a picture of 1001 s, or 10010000000, just over the upper
    // limit. F2222223:1 is about 4.5 units, just under the lower limit of 5, which is what 2000000
    // pictures per second give.
    const Case cases[] = {{"F1:4294967295", "at most 10000000000"},
                          {"F50:1616632923", "at most 10000000000"},
                          {"F1:1001", "at most 10000000000"},
                          {"F4294967295:1", "at least 5 (2000000 pictures/s)"},
                          {"F2222223:1", "at least 5 (2000000 pictures/s)"}};
    for (const Case& c : cases) {
        const std::string in = TempPath("slow.y4m"), out = TempPath("slow_out.y4m");
        std::string bytes = std::string("YUV4MPEG2 W2 H2 ") + c.rate + "\n";
        // A 2x2 picture in 4:2:0 is four luma bytes and one byte for each chroma plane, hence the
        // six digits.
        for (int k = 0; k < 10; ++k) bytes += "FRAME\n123456";
        WriteBytes(in, bytes);
        // A file left by the previous case would make the check for no output fail.
        std::remove(out.c_str());
        const RunResult r = RunKvfr("--mode standard --fps 25" + Filter() + " " + in + " " + out, "ulimit -f 20000");
        EXPECT_EQ(r.status, 1) << c.rate << ": " << r.err;
        EXPECT_NE(r.err.find(c.limit), std::string::npos) << r.err;
        EXPECT_FALSE(Exists(out)) << c.rate;
    }
    // The shortest pictures the filter serves still cover the first output slot.
    {
        const std::string in = TempPath("fastest.y4m"), out = TempPath("fastest_out.y4m");
        // Two pictures of 5 units end the clip at 10. At 25/s the slots start at 0 and 400000, so
        // exactly one lies within the clip.
        WriteBytes(in, "YUV4MPEG2 W2 H2 F2000000:1\nFRAME\n123456FRAME\n654321");
        const RunResult r = RunKvfr("--mode standard --fps 25" + Filter() + " " + in + " " + out);
        EXPECT_EQ(r.status, 0) << r.err;
        Y4mFormat f;
        EXPECT_EQ(ReadPictures(out, &f).size(), 1u) << r.err;
    }
    // The longest picture the filter serves still converts.
    const std::string in = TempPath("slowest.y4m"), out = TempPath("slowest_out.y4m");
    // One picture lasts 1000 s, exactly the limit of 10000000000 units. The target duration is the
    // same, so the run makes one output picture per input picture; at 25/s it would have to make
    // 50000.
    WriteBytes(in, "YUV4MPEG2 W2 H2 F1:1000\nFRAME\n123456FRAME\n654321");
    const RunResult r = RunKvfr("--mode standard --duration 10000000000" + Filter() + " " + in + " " + out);
    EXPECT_EQ(r.status, 0) << r.err;
}

TEST(HostFaults, NoOutputIsLeftWhenTheRunFailsBeforeItsFirstPicture) {
    const std::string good = MakeClip("fail_good.y4m", 64, 48, 3);
    const std::string yuy2 = MakeClip("fail_422.y4m", 64, 48, 3, 25, FieldOrder::Progressive, PixelLayout::Yuy2);
    const std::string bytes = ReadFile(good);
    const std::string cutFirst = TempPath("fail_cut.y4m");
    // The cut keeps the header line, the frame line and only 93 of the first picture's 4608 bytes,
    // so reading fails before any picture is complete.
    WriteBytes(cutFirst, bytes.substr(0, bytes.find('\n') + 100));
    const std::string notModule = TempPath("fail_not_a_module.so");
    WriteBytes(notModule, "not a module");
    struct Case {
        std::string args, words;
    };
    // The cases fail at different stages: loading the filter, accepting the input's format, and
    // reading the first picture. None of them may leave a file behind.
    const Case cases[] = {
        {"--filter /nonexistent/libkvframerate.so " + good, "cannot load the filter"},
        {"--filter " + notModule + " " + good, "cannot load the filter"},
        {"--mode interpolate" + Filter() + " " + yuy2, "4:2:0"},
        {"--mode standard" + Filter() + " " + cutFirst, "input picture 0 is cut short"},
    };
    for (const Case& c : cases) {
        const std::string out = TempPath("fail_out.y4m");
        std::remove(out.c_str());
        const RunResult r = RunKvfr(c.args + " " + out);
        EXPECT_EQ(r.status, 1) << c.args << ": " << r.err;
        EXPECT_NE(r.err.find(c.words), std::string::npos) << r.err;
        EXPECT_FALSE(Exists(out)) << c.args;
        // A file already there is not even opened when the run fails before the output's turn.
        if (c.words != "input picture 0 is cut short") {
            // A second run meets an existing file, whose content shows whether it was touched. The
            // cut input is left out because it fails only when the pictures are being read.
            WriteBytes(out, "keep me");
            RunKvfr(c.args + " " + out);
            EXPECT_EQ(ReadFile(out), "keep me") << c.args;
        }
    }
}

TEST(HostFaults, EngineLimitsAreNamedBeforeTheRun) {
    struct Case {
        int32_t w, h;
        FieldOrder order;
        const char* args;
        const char* limit;
        const char* size;
    };
    // Each size breaks one bound by the smallest even step, such as 62 under 64 or 4002 over 4000,
    // so a check that ignores one side of the range is noticed. Height 28 is under 29 while the
    // width is well within.
    const Case cases[] = {
        {62, 48, FieldOrder::Progressive, "--mode interpolate --highspeed", "64x48 to 4000x3000", "62x48"},
        {64, 46, FieldOrder::Progressive, "--mode interpolate --highspeed", "64x48 to 4000x3000", "64x46"},
        {4002, 48, FieldOrder::Progressive, "--mode interpolate --highspeed", "64x48 to 4000x3000", "4002x48"},
        {62, 48, FieldOrder::TopFirst, "--mode interpolate", "64x48 to 4000x3000", "62x48"},
        {64, 28, FieldOrder::TopFirst, "--mode standard", "29x29", "64x28"},
        {64, 28, FieldOrder::BottomFirst, "--auto", "29x29", "64x28"},
    };
    for (const Case& c : cases) {
        const std::string in = MakeClip("limit_in.y4m", c.w, c.h, 2, 25, c.order);
        const std::string out = TempPath("limit_out.y4m");
        std::remove(out.c_str());
        const RunResult r = RunKvfr(std::string(c.args) + " --fps 50" + Filter() + " " + in + " " + out);
        EXPECT_EQ(r.status, 1) << c.args << " " << c.size << ": " << r.err;
        EXPECT_NE(r.err.find(c.limit), std::string::npos) << r.err;
        // The message must give the clip's own size beside the limit, so the user sees which side
        // is wrong.
        EXPECT_NE(r.err.find(std::string("this clip is ") + c.size), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("0x8"), std::string::npos) << r.err;  // said, not an HRESULT
        EXPECT_FALSE(Exists(out));
    }
    // The sizes at the limits, and the engines without them, convert.
    struct Ok {
        int32_t w, h;
        FieldOrder order;
        const char* args;
    };
    // These guard against refusing too much. 62x46 passes in interpolate mode without --highspeed
    // when progressive, and 64x28 interlaced passes in standard mode once --realtime is given,
    // though both sizes are refused above with other options.
    const Ok fine[] = {
        {64, 48, FieldOrder::Progressive, "--mode interpolate --highspeed"},
        {62, 46, FieldOrder::Progressive, "--mode interpolate"},
        {64, 48, FieldOrder::TopFirst, "--mode interpolate"},
        {30, 30, FieldOrder::TopFirst, "--mode standard"},
        {64, 28, FieldOrder::TopFirst, "--mode standard --realtime"},
    };
    for (const Ok& c : fine) {
        const std::string in = MakeClip("limit_ok.y4m", c.w, c.h, 3, 25, c.order);
        const RunResult r =
            RunKvfr(std::string(c.args) + " -q --fps 50" + Filter() + " " + in + " " + TempPath("limit_ok_out.y4m"));
        EXPECT_EQ(r.status, 0) << c.args << " " << c.w << "x" << c.h << ": " << r.err;
    }
}

TEST(HostFaults, ReadErrorsSayWhatTheyAre) {
    const std::string good = ReadFile(MakeClip("read_good.y4m", 64, 48, 2));
    const size_t header = good.find('\n');
    const std::string crHeader = TempPath("read_crlf.y4m"), crFrame = TempPath("read_crlf_frame.y4m");
    WriteBytes(crHeader, good.substr(0, header) + "\r" + good.substr(header));
    // The frame line is 6 bytes long and starts at header + 1, so the picture's bytes go on at
    // header + 7. Only the first frame line gets the CR; the stream header stays valid, so the
    // error must name picture 0.
    WriteBytes(crFrame, good.substr(0, header + 1) + "FRAME\r\n" + good.substr(header + 7));
    struct Case {
        std::string input, words;
    };
    // "<&-" makes the shell start kvfr with standard input closed, so the read itself fails with a
    // system error rather than reaching an end of file.
    const Case cases[] = {
        {TempPath(""), "is a directory"},
        {"- <&-", "cannot read (Bad file descriptor)"},
        {crHeader, "the stream header ends in CR LF"},
        {crFrame, "picture 0: the frame header ends in CR LF"},
    };
    for (const Case& c : cases) {
        const RunResult r = RunKvfr("--mode none" + Filter() + " " + c.input + " " + TempPath("read_out.y4m"));
        EXPECT_EQ(r.status, 1) << c.input << ": " << r.err;
        EXPECT_NE(r.err.find(c.words), std::string::npos) << r.err;
        // A failed read and a file without bytes both deliver nothing, and the message must not
        // confuse the two.
        EXPECT_EQ(r.err.find("empty file"), std::string::npos) << r.err;
        EXPECT_EQ(Lines(r.err), 1) << r.err;
    }
}

TEST(HostFaults, EveryHeaderKvfrWritesKvfrReads) {
    // A tag repeated 600 times, and a header at the reader's limit whose new rate is
    // longer than the old one.
    const std::string clip = ReadFile(MakeClip("hdr_in.y4m", 64, 48, 2));
    const size_t header = clip.find('\n');
    // Written back with every repetition, the 30000/1001 in each F tag would take the line far
    // past the limit.
    std::string repeated = "YUV4MPEG2 W64 H48";
    // The line grows to 17 + 600 x 6 = 3617 characters, within the limit of 4096. With 30000:1001
    // in each tag it would be 17 + 600 x 12 = 7217.
    for (int i = 0; i < 600; ++i) repeated += " F25:1";
    std::string full = clip.substr(0, header) + " X";
    // The padding makes the line exactly 4096 characters without its newline, so there is no room
    // left for a longer rate unless something else in the line gives way.
    full += std::string(4096 - full.size(), 'x');
    for (const std::string& line : {repeated, full}) {
        const std::string in = TempPath("hdr_case.y4m"), out = TempPath("hdr_out.y4m"),
                          again = TempPath("hdr_again.y4m");
        // The rest of the clip is taken from the newline on, so that newline ends the replacement
        // header.
        WriteBytes(in, line + clip.substr(header));
        const RunResult r = RunKvfr("-q --mode standard --fps 30000/1001" + Filter() + " " + in + " " + out);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string written = ReadFile(out);
        EXPECT_LE(written.find('\n'), 4096u);
        Y4mFormat f;
        // Two pictures at 25/s end at 800000, and slots at 30000/1001 start at 0, 333666, 667333
        // and 1001000, so three are within the clip.
        EXPECT_EQ(ReadPictures(out, &f).size(), 3u);
        EXPECT_EQ(f.rateNum, 30000u);
        const RunResult r2 = RunKvfr("-q --mode none" + Filter() + " " + out + " " + again);
        EXPECT_EQ(r2.status, 0) << r2.err;
        // Copying the output with --mode none must give the same bytes, which shows that the
        // written header is both readable and stable when written again.
        EXPECT_EQ(ReadFile(again), written);
    }
}

TEST(HostFaults, HeaderRateAndTimeStampsTellTheSameClock) {
    // Output picture n starts at floor(n * 10^7 * den / num) for the header's num/den.
    struct Case {
        const char* args;
        uint32_t num, den;
    };
    // A rate given with --fps must appear in the header as it was given. A --duration has no such
    // text, so its rate is derived: 10000000 / 166667 is just under 60, written as 59999/1000.
    const Case cases[] = {
        {"--mode standard --fps 60", 60, 1},
        {"--mode standard --fps 24", 24, 1},
        {"--mode interpolate --fps 60", 60, 1},
        {"--mode standard --fps 30000/1001", 30000, 1001},
        {"--mode standard --duration 166667", 59999, 1000},  // the filter's own timeline
        {"--mode standard", 25, 1},                          // its default target
        {"--mode none", 24, 1},                              // the input's timeline
    };
    // 24 pictures at 24/s last one second, so every case gives at least 24 output pictures.
    const std::string in = MakeClip("clock_in.y4m", 64, 48, 24, 24);
    for (const Case& c : cases) {
        const std::string out = TempPath("clock_out.y4m"), stamps = TempPath("clock_stamps.txt");
        const RunResult r =
            RunKvfr(std::string("-q ") + c.args + " --timestamps " + stamps + Filter() + " " + in + " " + out);
        ASSERT_EQ(r.status, 0) << r.err;
        Y4mFormat f;
        // The pictures are not used here; the call is made for the format it fills in from the
        // header.
        ReadPictures(out, &f);
        EXPECT_EQ(f.rateNum, c.num) << c.args;
        EXPECT_EQ(f.rateDen, c.den) << c.args;
        const std::vector<Stamp> s = ReadStamps(stamps);
        // Without a lower bound an empty or short list would pass the loop below unnoticed.
        ASSERT_GE(s.size(), 20u) << c.args;
        for (size_t n = 0; n < s.size(); ++n)
            ASSERT_EQ(s[n].start, PictureStartTime(n, f.rateNum, f.rateDen)) << c.args << " picture " << n;
    }
}

TEST(HostFaults, TargetsOutsideTheFiltersRangeAreRefused) {
    const std::string in = MakeClip("range_in.y4m", 64, 48, 2);
    // Each target is just outside: 4 is under 5 units, 2000001/s is slightly less than 5 units,
    // and 1/1001 is 10010000000 units, over the 10000000000 allowed.
    for (const char* args : {"--duration 4", "--duration 10000000001", "--fps 2000001", "--fps 1/1001"}) {
        const RunResult r =
            RunKvfr(std::string("--mode standard ") + args + Filter() + " " + in + " " + TempPath("range_out.y4m"));
        // A target out of range is a mistake in the options and exits with 2, while the input
        // files refused in the other tests exit with 1.
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_NE(r.err.find("outside what the filter can target"), std::string::npos) << r.err;
    }
}

TEST(HostFaults, ASameRateConversionSaysSo) {
    const std::string in = MakeClip("samerate_in.y4m", 64, 48, 3);
    // The clip has MakeClip's default of 25/s. The first case names no target and gets the default
    // of 25/s, so the notice is due there as well.
    for (const char* args : {"--mode interpolate", "--mode standard --fps 25"}) {
        const RunResult r = RunKvfr(std::string(args) + Filter() + " " + in + " " + TempPath("samerate_out.y4m"));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("equals the input's rate"), std::string::npos) << args << ": " << r.err;
    }
    // The opposite case: doubling the rate must not print the notice.
    const RunResult r =
        RunKvfr("--mode interpolate --fps 50" + Filter() + " " + in + " " + TempPath("samerate_out.y4m"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("equals the input's rate"), std::string::npos) << r.err;
}

TEST(HostFaults, StopSignalsLeaveWholePictures) {
    // Tiny pictures at two million per second of input time: far more output than the run
    // lives to write.
    const std::string in = TempPath("stop_in.y4m");
    // Three pictures of one second each at a target of 5 units make 6000000 output pictures of 12
    // bytes, about 72 MB.
    WriteBytes(in, "YUV4MPEG2 W2 H2 F1:1\nFRAME\n123456FRAME\n654321FRAME\n111111");
    struct Case {
        int signal;
        const char* name;
    };
    // A closed terminal and an alarm stop a run as an interruption does.
    const Case cases[] = {{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}, {SIGALRM, "SIGALRM"}};
    for (const auto& [signal, name] : cases) {
        const std::string out = TempPath("stop_out.y4m"), err = TempPath("stop_err.txt");
        // The wait below watches the output's size, so a file from the previous signal would end
        // it before this run has written anything.
        std::remove(out.c_str());
        const pid_t pid = SpawnKvfr("--mode standard --duration 5" + Filter() + " " + in + " " + out, err);
        ASSERT_GT(pid, 0);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // The signal must arrive in the middle of writing. 100000 bytes are more than 8000 of the
        // 12-byte pictures, which is why over 1000 can be expected afterwards; the deadline keeps
        // a run that writes nothing from hanging the test.
        while (SizeOf(out) < 100000 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        kill(pid, signal);
        const int status = WaitKvfr(pid);
        const std::string text = ReadFile(err);
        // A stop is reported the way a shell reports a signal, for example 128 + 2 = 130 for
        // SIGINT.
        EXPECT_EQ(status, 128 + signal) << text;
        EXPECT_EQ(Lines(text), 1) << text;
        EXPECT_NE(text.find(std::string("stopped by ") + name), std::string::npos) << text;
        const uint64_t kept = WholePictures(out);
        EXPECT_GT(kept, 1000u);
        // Fewer than the full 6000000 shows that the signal cut the run short and it did not
        // simply finish.
        EXPECT_LT(kept, 6000000u);
        EXPECT_EQ(NumberBefore(text, "whole pictures kept"), kept) << text;
    }
}

// Every byte left in a pipe whose writer has gone.
std::string Drain(int fd) {
    // The loop runs until read returns 0, which happens only once every write end is closed, so
    // the caller must have closed its own copy or this waits forever.
    std::string bytes;
    char buf[65536];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) != 0;) {
        // An interrupted read has lost nothing and is tried again; any other error ends the loop
        // with the bytes read so far.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        bytes.append(buf, static_cast<size_t>(n));
    }
    return bytes;
}

TEST(HostFaults, AStopEndsARunWhoseOutputPipeHasStalled) {
    // Pictures of 115 KB: the reader takes 100 KB and then nothing more.
    const std::string in = MakeClip("stall_in.y4m", 320, 240, 60);
    const std::string err = TempPath("stall_err.txt");
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        // Once standard output is the pipe, both original descriptors are closed, so the child
        // holds the write end only as descriptor 1.
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        // exec replaces the shell with kvfr, so pid is kvfr itself and the signal and exit status
        // below are not the shell's.
        const std::string cmd = "exec " + std::string(KVFR_BINARY) + " --mode standard --fps 50" + Filter() + " " +
                                in + " - 2>" + err;
        execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
        // Reached only if the shell cannot be started. _exit skips the exit handlers and buffered
        // output that the child copied from the test process.
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    // While the parent held a write end, neither the reads here nor Drain would ever see the end
    // of the stream.
    close(fds[1]);
    std::string taken;
    char buf[4096];
    while (taken.size() < 100000) {
        // A read may return less than asked for, and the limit keeps the last one from going past
        // 100000 bytes, which is still inside the first picture.
        const ssize_t n = read(fds[0], buf, std::min<size_t>(sizeof buf, 100000 - taken.size()));
        if (n <= 0) break;
        taken.append(buf, static_cast<size_t>(n));
    }
    ASSERT_EQ(taken.size(), 100000u);
    // The pause gives kvfr time to fill the pipe and get stuck, so the signal meets a stalled run
    // and not a busy one.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    kill(pid, SIGINT);
    const auto signalled = std::chrono::steady_clock::now();
    int raw = 0;
    // Polling without blocking lets the test measure the time to exit and give up after 5 seconds.
    while (waitpid(pid, &raw, WNOHANG) == 0 && std::chrono::steady_clock::now() - signalled < std::chrono::seconds(5))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count();
    // A run that ignores the signal is killed and reaped so no process outlives the test; raw then
    // shows a kill, and the WIFEXITED check fails.
    if (seconds >= 5) {
        kill(pid, SIGKILL);
        waitpid(pid, &raw, 0);
    }
    EXPECT_LT(seconds, 1.0);
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 130);
    const std::string text = ReadFile(err);
    EXPECT_EQ(Lines(text), 1) << text;
    // What went into the pipe is whole pictures, as many as the summary says and far fewer
    // than the run would have made.
    const std::string stream = taken + Drain(fds[0]);
    close(fds[0]);
    const size_t header = stream.find('\n') + 1;
    const uint64_t frame = 6 + 320 * 240 * 3 / 2;
    // After the header, only multiples of 6 + 115200 = 115206 bytes are whole pictures. The bytes
    // read before the stop and those left in the pipe have to be joined first, as the first read
    // ended within a picture.
    EXPECT_EQ((stream.size() - header) % frame, 0u) << stream.size();
    EXPECT_EQ(NumberBefore(text, "whole pictures kept"), (stream.size() - header) / frame) << text;
    // The complete run would make 120 pictures, 60 at 25/s doubled to 50/s.
    EXPECT_LT((stream.size() - header) / frame, 20u);
}

TEST(HostFaults, AReaderThatClosesEarlyGetsWholePicturesAndTheListEveryOneOfThem) {
    const std::string in = MakeClip("closed_in.y4m", 64, 48, 40);
    const std::string stamps = TempPath("closed_stamps.txt"), status = TempPath("closed_status.txt"),
                      err = TempPath("closed_err.txt");
    const uint64_t frame = 6 + 64 * 48 * 3 / 2;
    // The exit status of a pipeline is that of head, so kvfr's own is saved to a file from inside
    // the braces. head takes 100 bytes and three pictures of 4614 bytes and then closes the pipe.
    const std::string cmd = "{ " + std::string(KVFR_BINARY) + " --mode standard --fps 50 --timestamps " + stamps +
                            Filter() + " " + in + " - 2>" + err + "; echo $? >" + status + "; } | head -c " +
                            std::to_string(100 + 3 * frame) + " >/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_EQ(std::stoi(ReadFile(status)), 128 + SIGPIPE);
    const std::string text = ReadFile(err);
    EXPECT_NE(text.find("stopped by SIGPIPE"), std::string::npos) << text;
    const uint64_t kept = NumberBefore(text, "whole pictures kept");
    EXPECT_GE(kept, 3u) << text;
    // 40 pictures doubled to 50/s would make 80, so fewer shows that the closed pipe ended the run
    // early.
    EXPECT_LT(kept, 80u) << text;
    // The list must have one entry for each picture that was kept, even though the run was
    // stopped.
    EXPECT_EQ(ReadStamps(stamps).size(), kept) << text;
}

// A reader that takes a little, lets the pipe fill while it pauses and then closes leaves the
// writer waiting for room in a pipe nobody reads: the run still ends, as for any closed output.
TEST(HostFaults, AReaderThatClosesWhileTheWriterWaitsForRoomEndsTheRun) {
    const std::string in = MakeClip("paused_in.y4m", 64, 48, 60);
    const std::string status = TempPath("paused_status.txt"), err = TempPath("paused_err.txt");
    // timeout kills a run that is still waiting after 20 seconds, which fails the status check
    // instead of blocking the test. sleep holds the read end open without reading, while the full
    // output of over 550 KB is more than a default pipe takes.
    const std::string cmd = "{ timeout -s KILL 20 " + std::string(KVFR_BINARY) + " --mode standard --fps 50" +
                            Filter() + " " + in + " - 2>" + err + "; echo $? >" + status +
                            "; } | { head -c 100 >/dev/null; sleep 0.5; }";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_EQ(std::stoi(ReadFile(status)), 128 + SIGPIPE) << ReadFile(err);
    EXPECT_NE(ReadFile(err).find("stopped by SIGPIPE"), std::string::npos) << ReadFile(err);
}

TEST(HostFaults, AWriteErrorCutsTheOutputBackToWholePictures) {
    const std::string in = MakeClip("full_in.y4m", 64, 48, 30);
    const std::string out = TempPath("full_out.y4m");
    // 200 blocks of 512 bytes: the output passes the limit in its 23rd picture.
    const RunResult r = RunKvfr("--mode standard --fps 50" + Filter() + " " + in + " " + out, "ulimit -f 200");
    // Writing past the limit raises SIGXFSZ, which kills a process by default, so status 1 and a
    // message show that kvfr got the write error and handled it.
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(Lines(r.err), 1) << r.err;
    EXPECT_NE(r.err.find("cannot write picture"), std::string::npos) << r.err;
    // The limit falls inside a picture, so the file only passes this check if the partial picture
    // was removed again.
    const uint64_t kept = WholePictures(out);
    EXPECT_GT(kept, 0u);
    EXPECT_EQ(NumberBefore(r.err, "whole pictures"), kept) << r.err;
}
