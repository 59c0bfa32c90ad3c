// YUV4MPEG2 (Y4M) stream reading and writing for the kvfr host.
//
// Pictures are handed out and taken in the layouts the filter works in:
// 4:2:0 becomes YV12 (luma, then V, then U, each chroma plane half width and
// half height), 4:2:2 becomes packed YUY2 (Y0 U Y1 V).  The Y4M files keep
// their own plane order (Y, Cb, Cr) on disk.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "FrameRateRules.h"

namespace kvfr {

enum class PixelLayout { Yv12, Yuy2 };

// Field order of the stream: progressive, or interlaced with the top or the
// bottom field first.
enum class FieldOrder { Progressive, TopFirst, BottomFirst };

struct Y4mFormat {
    int32_t width = 0;
    int32_t height = 0;
    uint32_t rateNum = 0;  // F tag numerator (pictures per second = num / den)
    uint32_t rateDen = 0;
    PixelLayout layout = PixelLayout::Yv12;
    FieldOrder fieldOrder = FieldOrder::Progressive;
    // Every header token after the signature, as read ("W720", "F25:1", ...).
    // The writer reproduces them in order, replacing W, H, F and I with the
    // values above, so an unchanged format gives a byte-identical header.
    std::vector<std::string> tokens;

    // Bytes of one picture in the filter's layout.
    uint64_t PictureBytes() const;
};

// Largest picture the host accepts: each side and the picture's byte size
// must stay within what the filter's 32-bit size arithmetic can carry.
constexpr int32_t kMaxSide = 16384;
constexpr uint64_t kMaxPictureBytes = 0x7fffffffu;

// Start time, in 100 ns units, of picture k of a stream at num/den pictures
// per second: floor(k * 10^7 * den / num), exact for every k.
int64_t PictureStartTime(uint64_t k, uint32_t num, uint32_t den);

// Frame duration (100 ns) that the rate num/den gives, rounded to nearest.
int64_t FrameDurationFor(uint32_t num, uint32_t den);

// The rate of the filter's output timeline for a target frame duration, as
// the filter forms it (kvframerate::TimelineRateFor), reduced.  A duration
// outside the target range counts as clamped into it.
void RateForDuration(int64_t duration, uint32_t* num, uint32_t* den);

// The target frame duration whose timeline rate is exactly num/den, the one
// nearest to the true picture duration, when such a duration exists (60/1
// gives 166666, whose rate is 60000/1000); otherwise, with *exact false, the
// duration whose timeline rate is nearest to num/den (48000/1001 gives 208541,
// whose rate is 47952/1000), the one nearest to the true duration among equals.
int64_t TargetDurationForRate(uint32_t num, uint32_t den, bool* exact);

// The longest stream header line the reader takes (without its newline); the
// writer never writes a longer one.
constexpr size_t kMaxHeaderLine = 4096;

class Y4mReader {
public:
    enum class Result { Picture, End, Error };

    Y4mReader() = default;
    Y4mReader(const Y4mReader&) = delete;
    Y4mReader& operator=(const Y4mReader&) = delete;

    // Reads and checks the stream header.  `name` is used in error texts.
    bool Open(std::FILE* file, const std::string& name, std::string* error);

    const Y4mFormat& Format() const { return format_; }

    // Reads the next picture into dst (at least Format().PictureBytes()).
    // End at a clean end of file; Error for a bad frame header or a
    // truncated picture, with the text naming the file and picture number.
    Result ReadPicture(uint8_t* dst, uint64_t dstSize, std::string* error);

    uint64_t PicturesRead() const { return pictures_; }
    // Whether a frame header read so far carried parameters ("FRAME Ixyz"), so that pictures are
    // not all the same number of bytes apart; any thread may ask.
    bool FrameParameters() const { return frameParameters_.load(std::memory_order_relaxed); }

private:
    enum class Line { Read, End, TooLong, Failed };
    Line ReadLine(std::string* line, size_t limit);
    std::string Where() const;
    std::string ReadFailure() const;

    std::FILE* file_ = nullptr;
    std::string name_;
    Y4mFormat format_;
    uint64_t pictures_ = 0;
    std::atomic<bool> frameParameters_{false};
    std::vector<uint8_t> scratch_;
};

// The progress line of a run: pictures done of the total with the share and the time left
// when the total is known (approximate, and said so, when `approximate`), else the pictures in;
// then the pictures out and the speed.  `total` 0: unknown.
std::string ProgressText(uint64_t done, uint64_t total, bool approximate, uint64_t out, double seconds);

class Y4mWriter {
public:
    Y4mWriter() = default;
    Y4mWriter(const Y4mWriter&) = delete;
    Y4mWriter& operator=(const Y4mWriter&) = delete;

    // How bytes reach the file: all of them, or false with errno set.  Without one, fwrite.
    using PutFn = std::function<bool(const uint8_t* p, size_t n)>;
    void SetPut(PutFn put) { put_ = std::move(put); }

    bool Open(std::FILE* file, const std::string& name, const Y4mFormat& format, std::string* error);
    // src holds one picture in the filter's layout, size at least PictureBytes().
    bool WritePicture(const uint8_t* src, uint64_t srcSize, std::string* error);
    bool Flush(std::string* error);
    uint64_t PicturesWritten() const { return pictures_; }
    // Bytes of the stream header and of one picture with its frame header: the stream is
    // whole up to HeaderBytes() + k * FrameBytes().
    uint64_t HeaderBytes() const { return headerBytes_; }
    uint64_t FrameBytes() const { return 6 + format_.PictureBytes(); }

private:
    bool Put(const uint8_t* p, size_t n);

    std::FILE* file_ = nullptr;
    PutFn put_;
    uint64_t headerBytes_ = 0;
    std::string name_;
    Y4mFormat format_;
    uint64_t pictures_ = 0;
    std::vector<uint8_t> scratch_;
};

// Parses a Y4M stream header line (without its newline) into a format.
// Exposed for tests.
bool ParseY4mHeader(const std::string& line, Y4mFormat* format, std::string* error);
// The header line for a format, newline included: each tag once, with the
// value in force (the last of repeated ones; X comments count by their name
// before '='), never longer than kMaxHeaderLine, so the reader takes it.
std::string FormatY4mHeader(const Y4mFormat& format);

}  // namespace kvfr
