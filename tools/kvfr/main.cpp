// kvfr: converts the frame rate of a Y4M clip with the Kova Framerate Converter filter.
//
// The filter is loaded from its shared library through DllGetClassObject, as
// any DirectShow application would load it, and placed between a source that
// pushes the clip's pictures and a sink that writes what comes out.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <platform/com.h>
#include <platform/comptr.h>
#include <platform/dshow.h>

#include "GraphManager.h"
#include "HostFilters.h"
#include "HostGraph.h"
#include "HostReader.h"
#include "HostSystem.h"
#include "IKvFrameRate.h"
#include "KvHost.h"
#include "Limits.h"
#include "Options.h"
#include "SyntheticClip.h"
#include "Y4m.h"

#ifndef KVFR_FILTER_RELATIVE
#define KVFR_FILTER_RELATIVE "../lib"
#endif
#ifndef KVFR_VERSION
#define KVFR_VERSION "0"
#endif

namespace kvfr {

// The standard descriptors that were closed when kvfr started (bit 0 input, 1 output): they
// stand on the null device, and naming one of them ("-") is an error.
unsigned gClosedStandard = 0;

namespace {

constexpr const char* kFilterFile = "libkvframerate.so";
constexpr const char* kDemoFile = "kvfr_demo.y4m";

using kvhost::HeaderOf;
using kvhost::OutOfMemory;
using kvhost::SizeText;

// Loads the filter module and makes one filter object.  Without --filter the module is looked
// for beside kvfr (a build tree) and in the library folder of an installation; where the system
// registers filters, the registered one is made instead.
bool LoadFilter(const std::string& requested, IBaseFilter** filter, std::string* where, std::string* error) {
    if (requested.empty() && FilterIsRegistered()) return CreateRegisteredFilter(filter, where, error);
    std::vector<std::string> candidates;
    if (!requested.empty()) {
        candidates.push_back(requested);
    } else {
        const std::string dir = sys::ExecutableDir();
        candidates.push_back(dir + "/" + kFilterFile);
        candidates.push_back(dir + "/" + KVFR_FILTER_RELATIVE + "/" + kFilterFile);
    }
    return kvhost::LoadFilterModule(candidates, "; use --filter PATH", filter, where, error);
}

using Clock = std::chrono::steady_clock;

// Everything the sink does with a delivered sample.  The thread that delivers (the filter's
// streaming thread or its output queue) only hands a copy of the picture over; a thread of the
// writer's own writes it, so that the conversion does not wait for the file.
class OutputWriter {
public:
    // passThrough: the output keeps the input's timeline (mode None), so its rate is the input's;
    // otherwise the rate is that of the filter's timeline for the output type's duration.
    OutputWriter(const Y4mFormat& input, bool passThrough, std::FILE* file, std::string name, std::FILE* stamps,
                 std::string stampsName)
        : input_(input),
          passThrough_(passThrough),
          file_(file),
          name_(std::move(name)),
          stamps_(stamps),
          stampsName_(std::move(stampsName)),
          free_(kQueued) {
        thread_ = std::thread([this] { WriteLoop(); });
    }
    ~OutputWriter() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            closing_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    OutputWriter(const OutputWriter&) = delete;
    OutputWriter& operator=(const OutputWriter&) = delete;

    HRESULT OnSample(const SinkSample& s) {
        if (failed_) return E_FAIL;
        // After a stop signal no picture is begun; S_FALSE asks the filter to deliver no more.
        if (sys::StopSignal() != 0) return S_FALSE;
        // The closing repeat of the last picture is there to give it its duration: what starts
        // at or after the end of the clip is not part of the conversion.
        if (s.hasTime && s.start >= end_.load()) return S_OK;
        Job job;
        {
            // A few pictures may wait for the file; beyond that the conversion waits for it, and
            // looks at the stop request while it waits (a signal handler cannot wake it).
            std::unique_lock<std::mutex> lock(mutex_);
            while (free_.empty() && !failed_.load()) {
                if (sys::StopSignal() != 0) return S_FALSE;
                changed_.wait_for(lock, kStopPoll);
            }
            if (failed_) return E_FAIL;
            job = std::move(free_.back());
            free_.pop_back();
        }
        job.bytes.assign(s.data, s.data + s.length);
        job.sample = s;
        job.type = *s.type;
        job.sample.data = nullptr;
        job.sample.type = nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            queue_.push_back(std::move(job));
        }
        changed_.notify_all();
        return S_OK;
    }

    // Waits until every picture handed over is in the file (or the writing failed).
    void Drain() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return queue_.empty() && !writing_; });
    }

private:
    struct Job {
        std::vector<uint8_t> bytes;
        SinkSample sample{};
        CMediaType type;
    };
    static constexpr size_t kQueued = 3;
    static constexpr auto kStopPoll = std::chrono::milliseconds(10);
    // After a stop, how long the picture being written may take to go out.
    static constexpr auto kStopGrace = std::chrono::milliseconds(500);

    void WriteLoop() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] { return !queue_.empty() || closing_; });
            if (queue_.empty()) return;
            Job job = std::move(queue_.front());
            queue_.pop_front();
            writing_ = true;
            lock.unlock();
            // After a stop, the pictures not yet begun are dropped.
            if (!failed_ && !cut_ && sys::StopSignal() == 0) {
                job.sample.data = job.bytes.data();
                job.sample.type = &job.type;
                Write(job.sample);
            }
            lock.lock();
            writing_ = false;
            free_.push_back(std::move(job));
            changed_.notify_all();
        }
    }

    HRESULT Write(const SinkSample& s) {
        REFERENCE_TIME avg = 0;
        const BITMAPINFOHEADER* bmi = HeaderOf(*s.type, &avg);
        if (bmi == nullptr) return Fail(name_ + ": the filter delivered a picture without a video format");
        if (!opened_ && !Open(*s.type)) return E_FAIL;
        const int32_t h = bmi->biHeight < 0 ? -bmi->biHeight : bmi->biHeight;
        if (bmi->biWidth != format_.width || h != format_.height)
            return Fail(name_ + ": picture " + std::to_string(pictures_.load()) + " changed size to " +
                        std::to_string(bmi->biWidth) + "x" + std::to_string(h));
        // A picture is begun only once the output can take it whole, so that a stop while the
        // reader of a pipe takes nothing leaves whole pictures.
        if (!sys::WaitForRoom(file_, writer_.FrameBytes(), [] { return sys::StopSignal() != 0; })) return S_FALSE;
        std::string why;
        if (!writer_.WritePicture(s.data, s.length, &why)) {
            writeFailed_ = true;
            if (sys::StopSignal() != 0 && errno == EINTR) {
                // The output did not take the picture in time after a stop.
                cut_ = true;
                return S_FALSE;
            }
#ifdef SIGPIPE
            if (errno == EPIPE) {
                // The reader closed the output: a stop, as the signal would have been.
                sys::RecordStopSignal(SIGPIPE);
                return S_FALSE;
            }
#endif
            return Fail(why);
        }
        if (stamps_ != nullptr) WriteStamp(s);
        ++pictures_;
        return S_OK;
    }

public:
    // Called at the end, after Drain: a run that delivered nothing still gets a valid file.
    bool Finish(const CMediaType& connection, std::string* error) {
        if (failed_) {
            *error = error_;
            return false;
        }
        // After a stop nothing more is begun, not even the header of an empty output.
        if (!opened_ && sys::StopSignal() == 0 && !Open(connection)) {
            *error = error_;
            return false;
        }
        if (!opened_) return true;
        std::string why;
        if (!writer_.Flush(&why)) {
            writeFailed_ = true;
            *error = why;
            return false;
        }
        if (stamps_ != nullptr && std::fflush(stamps_) != 0) {
            *error = stampsName_ + ": cannot write";
            return false;
        }
        return true;
    }

    // The end of the clip on the input's timeline; nothing starting at or after it is written.
    void SetClipEnd(int64_t end) { end_.store(end); }
    uint64_t Pictures() const { return pictures_.load(); }
    const Y4mFormat& Format() const { return format_; }
    const std::string& Error() const { return error_; }
    bool Failed() const { return failed_.load(); }
    bool WriteFailed() const { return writeFailed_; }
    bool Opened() const { return opened_; }
    // A stop came while a picture was going out and the output did not take the rest in time.
    bool CutShort() const { return cut_.load(); }
    // Bytes of the stream up to the end of the last whole picture.
    uint64_t WholeBytes() const {
        return opened_ ? writer_.HeaderBytes() + writer_.FrameBytes() * writer_.PicturesWritten() : 0;
    }

private:
    bool Open(const CMediaType& type) {
        format_ = input_;
        REFERENCE_TIME avg = 0;
        if (const BITMAPINFOHEADER* bmi = HeaderOf(type, &avg)) {
            format_.width = bmi->biWidth;
            format_.height = bmi->biHeight < 0 ? -bmi->biHeight : bmi->biHeight;
        }
        if (!passThrough_ && avg > 0) RateForDuration(avg, &format_.rateNum, &format_.rateDen);
        // Writes wait for a stalled output for as long as no stop comes, then a short while.
        writer_.SetPut([this](const uint8_t* p, size_t n) {
            return sys::WriteAll(file_, p, n, [this] {
                if (sys::StopSignal() == 0) return false;
                const auto now = Clock::now();
                if (!stopSeen_) stopSeen_ = now;
                return now - *stopSeen_ > kStopGrace;
            });
        });
        std::string why;
        if (!writer_.Open(file_, name_, format_, &why)) {
            writeFailed_ = true;
            Fail(why);
            return false;
        }
        opened_ = true;
        return true;
    }

    void WriteStamp(const SinkSample& s) {
        std::string line = std::to_string(pictures_.load());
        line += ' ';
        line += s.hasTime ? std::to_string(s.start) : std::string("-");
        line += ' ';
        line += s.hasStop ? std::to_string(s.stop) : std::string("-");
        auto word = [&](const char* w) {
            line += ' ';
            line += w;
        };
        if (s.sampleFlags & AM_SAMPLE_SPLICEPOINT) word("sync");
        if (s.sampleFlags & AM_SAMPLE_DATADISCONTINUITY) word("discontinuity");
        if (s.sampleFlags & AM_SAMPLE_PREROLL) word("preroll");
        const bool interlaced = kvhost::PictureIsInterlaced(*s.type, s.typeSpecificFlags);
        if (interlaced) word("interlaced");
        if (interlaced && (s.typeSpecificFlags & AM_VIDEO_FLAG_FIELD1FIRST)) word("tff");
        if (s.typeChanged) word("typechange");
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), stamps_);
    }

    HRESULT Fail(const std::string& text) {
        if (!failed_.load()) error_ = text;
        failed_.store(true);
        return E_FAIL;
    }

    Y4mFormat input_;
    bool passThrough_;
    Y4mFormat format_;
    std::FILE* file_;
    std::string name_;
    std::FILE* stamps_;
    std::string stampsName_;
    Y4mWriter writer_;
    bool opened_ = false;
    bool writeFailed_ = false;
    std::atomic<bool> cut_{false};
    std::optional<Clock::time_point> stopSeen_;  // the writing thread's own
    // Set on the writing thread, read by the delivering and the pushing ones.
    std::atomic<bool> failed_{false};
    std::string error_;  // complete before failed_ is set
    std::atomic<uint64_t> pictures_{0};
    std::atomic<int64_t> end_{INT64_MAX};
    std::mutex mutex_;  // guards the three lists and the two flags below
    std::condition_variable changed_;
    std::deque<Job> queue_;
    std::vector<Job> free_;
    bool writing_ = false;
    bool closing_ = false;
    std::thread thread_;
};

// The command line's settings, as the host library applies them: what is not given is left as
// the filter has it.
kvhost::Settings SettingsOf(const Options& o) {
    kvhost::Settings s;
    s.duration = o.duration;
    s.mode = o.mode;
    const DWORD flags = kvhost::FlagsOf({.alignTimeline = o.alignTimeline,
                                         .highspeed = o.highspeed,
                                         .adaptive = o.adaptive,
                                         .refreshRate = o.refreshRate,
                                         .realtime = o.realtime});
    if (flags != 0) s.flags = flags;
    if (o.autoConfig) s.autoConfig = true;
    if (o.splitScreenSet) s.splitScreen = o.splitScreen;
    return s;
}

const char* ModeName(DWORD mode) {
    switch (mode) {
    case KVFR_MODE_STANDARD:
        return "Standard";
    case KVFR_MODE_INTERPOLATE:
        return "Interpolate";
    default:
        return "None";
    }
}

std::string RateText(uint32_t num, uint32_t den) {
    if (den == 1) return std::to_string(num);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.3f", static_cast<double>(num) / den);
    return buf;
}

std::string Rational(uint32_t num, uint32_t den) {
    return den == 1 ? std::to_string(num) : std::to_string(num) + "/" + std::to_string(den);
}

// A file kvfr writes (OUTPUT or the time-stamp list): opened late, cut back to its last whole
// picture after a write error, and removed again when the run fails before its first picture,
// but only when it is a regular file this run created (also through a symbolic link that named
// nothing: the file is removed, the link stays).  A device, a FIFO, a symbolic link or a file
// that was there before is written as given and never removed.
struct OutputFile {
    std::string name;  // as given, or "standard output"
    std::string path;  // the path it was opened by; empty for standard output
    std::string made;  // the file created: the path, or what the symbolic link of that name names
    std::FILE* file = nullptr;
    bool owned = false;    // opened (and closed) here
    bool created = false;  // a regular file that did not exist before this run
    sys::FileIdentity identity;
    int64_t base = 0;  // where the stream starts in the file (standard output may append)

    ~OutputFile() {
        if (owned && file != nullptr) std::fclose(file);
    }
    // unbuffered: every picture's bytes are in the file when a later write fails, so that the
    // file can be cut back to whole pictures.
    bool Create(const std::string& p, bool unbuffered, std::string* error) {
        // What a symbolic link names is what is created, or was there before.
        const bool existed = sys::IdentityOf(p).known;
        std::error_code ec;
        const bool link = std::filesystem::is_symlink(p, ec);
        file = std::fopen(p.c_str(), "wb");
        if (file == nullptr) {
            *error = p + ": cannot create (" + std::strerror(errno) + ")";
            return false;
        }
        owned = true;
        path = p;
        name = p;
        created = !existed && sys::IsRegularFile(file);
        made = p;
        if (link && created) {
            const std::filesystem::path target = std::filesystem::canonical(p, ec);
            if (!ec) made = target.string();
        }
        identity = sys::IdentityOf(file);
        return !unbuffered || Unbuffered(error);
    }
    bool UseStandardOutput(bool unbuffered, std::string* error) {
        file = stdout;
        name = "standard output";
        identity = sys::IdentityOf(stdout);
        return !unbuffered || Unbuffered(error);
    }
    bool Unbuffered(std::string* error) {
        if (std::setvbuf(file, nullptr, _IONBF, 0) != 0) {
            *error = name + ": cannot set up the output";
            return false;
        }
        const int64_t at = sys::Position(file);
        base = at < 0 ? 0 : at;
        return true;
    }
    // True when a file was removed.
    bool Remove() {
        if (!owned || file == nullptr) return false;
        // Only while the name still leads to the file this run made.
        const bool ours = created && sys::IdentityOf(made).SameAs(identity);
        std::fclose(file);
        file = nullptr;
        return ours && std::remove(made.c_str()) == 0;
    }
};

int Fail(const std::string& text, int status = 1) {
    std::fprintf(stderr, "kvfr: %s\n", text.c_str());
    return status;
}

// A stop signal ends the run with 128 + its number, as a shell reports a process it ended.
int Stopped(int signal, const std::string& what) {
    std::fprintf(stderr, "kvfr: stopped by %s%s\n", sys::SignalName(signal).c_str(), what.c_str());
    return 128 + signal;
}

// The engine and deinterlacer a run uses, for the summary.
std::string PathText(DWORD mode, const Y4mFormat& f, const ConversionPlan& plan) {
    const bool fields = f.fieldOrder != FieldOrder::Progressive && f.layout == PixelLayout::Yv12;
    if (mode == KVFR_MODE_INTERPOLATE) {
        if (fields) return "motion-compensated field engine, fields interpolated without a deinterlacer";
        if (plan.highspeed) return "motion-compensated engine";
        return plan.adaptive ? "block interpolator, the motion-compensated engine on the pairs it cannot follow"
                             : "block interpolator";
    }
    if (mode == KVFR_MODE_STANDARD) {
        if (fields)
            return plan.realtime ? "fields repeated or dropped, edge-adaptive deinterlacer (kead)"
                            : "fields repeated or dropped, motion-adaptive deinterlacer (kmad)";
        return "whole pictures repeated or dropped";
    }
    return "pictures passed unchanged";
}

// Options whose effect depends on the clip: what they do with this one.
void NoteClipDependentOptions(const Options& o, DWORD mode, const Y4mFormat& f) {
    const bool interlaced = f.fieldOrder != FieldOrder::Progressive;
    const bool fields = interlaced && f.layout == PixelLayout::Yv12;
    if (o.realtime && mode == KVFR_MODE_STANDARD && !fields)
        std::fprintf(stderr,
                     "kvfr: note: --realtime chooses the deinterlacer of interlaced 4:2:0 input; this clip is "
                     "%s, so it changes nothing\n",
                     interlaced ? "4:2:2" : "progressive");
    if (o.highspeed && mode == KVFR_MODE_INTERPOLATE && interlaced)
        std::fprintf(stderr,
                     "kvfr: note: --highspeed changes nothing on interlaced input: the motion-compensated "
                     "field engine always interpolates it\n");
    if (o.adaptive && mode == KVFR_MODE_INTERPOLATE && interlaced)
        std::fprintf(stderr,
                     "kvfr: note: --adaptive changes nothing on interlaced input: the motion-compensated "
                     "field engine always interpolates it\n");
    if (o.splitScreenSet && o.splitScreen != 0 && mode == KVFR_MODE_INTERPOLATE && interlaced)
        std::fprintf(stderr,
                     "kvfr: note: --split-screen changes nothing on interlaced input: the motion-compensated "
                     "field engine draws no split screen\n");
    if (o.refreshRate && mode != KVFR_MODE_NONE && !fields)
        std::fprintf(stderr,
                     "kvfr: note: --refresh-rate sets the field timeline of interlaced 4:2:0 input (one field per "
                     "target period); this clip is %s, so it changes nothing\n",
                     interlaced ? "4:2:2" : "progressive");
}

// Where a step ends the run: the exit status; empty when the run goes on.
using RunEnd = std::optional<int>;

// The clip to convert: the built-in one or a Y4M stream, read one picture at a time.
struct Input {
    bool demo = false;
    ClipDesc clipDesc;
    std::unique_ptr<SyntheticClip> clip;
    std::FILE* file = nullptr;  // null for the built-in clip
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> owner{nullptr, &std::fclose};
    Y4mReader reader;
    Y4mFormat format;
    std::string name;
    int64_t duration = 0;      // of one input picture, in 100 ns
    int64_t headerBytes = -1;  // where the first picture starts in a file; -1 when unknown

    // The next picture into `dst`, which holds one whole picture.
    Y4mReader::Result Read(uint64_t index, uint8_t* dst, std::string* error) {
        if (!demo) return reader.ReadPicture(dst, format.PictureBytes(), error);
        if (index >= clipDesc.pictures) return Y4mReader::Result::End;
        clip->Render(static_cast<uint32_t>(index), dst);
        return Y4mReader::Result::Picture;
    }
    REFERENCE_TIME StartOf(uint64_t index) const { return PictureStartTime(index, format.rateNum, format.rateDen); }
    std::string LayoutText() const { return format.layout == PixelLayout::Yv12 ? "YV12" : "YUY2"; }
};

// A target without a mode asks for a conversion: Interpolate (the filter itself starts in None,
// which only passes pictures through).  --auto chooses its own mode from None.  The built-in clip
// shows the converter at work: interpolated to 50 pictures per second unless the command line
// says otherwise.
Options WithHostDefaults(const Options& o) {
    Options opt = o;
    if (!opt.mode && !opt.autoConfig && !opt.targetOption.empty()) {
        opt.mode = KVFR_MODE_INTERPOLATE;
        opt.modeImplied = true;
    }
    if (!o.input.empty()) return opt;
    if (!opt.mode) opt.mode = KVFR_MODE_INTERPOLATE;
    if (opt.duration == 0 && *opt.mode != KVFR_MODE_NONE) opt.duration = 200000;
    return opt;
}

// The input's header, and the options and the rate checked against it.
RunEnd OpenInput(const Options& opt, Input* in) {
    std::string error;
    in->demo = opt.input.empty();
    if (in->demo) {
        in->clip = std::make_unique<SyntheticClip>(in->clipDesc);
        in->format = ClipFormat(in->clipDesc);
        in->name = "built-in clip";
    } else {
        in->name = opt.input == "-" ? "standard input" : opt.input;
        if (opt.input == "-" && (gClosedStandard & 1u) != 0)
            return Fail(in->name + ": cannot read (" + std::strerror(EBADF) + "): it is closed");
        if (opt.input == "-") {
            in->file = stdin;
        } else {
            in->file = std::fopen(opt.input.c_str(), "rb");
            if (in->file == nullptr && sys::StopSignal() != 0)
                return Stopped(sys::StopSignal(), " before the input was open; nothing written");
            if (in->file == nullptr) return Fail(opt.input + ": cannot open (" + std::strerror(errno) + ")");
            in->owner.reset(in->file);
        }
        if (sys::IsDirectory(in->file)) return Fail(in->name + ": is a directory, not a Y4M file");
        if (!in->reader.Open(in->file, in->name, &error)) {
            // A read cut short by a stop signal is the stop, not a damaged file.
            if (sys::StopSignal() != 0)
                return Stopped(sys::StopSignal(), " before the input's header arrived; nothing written");
            return Fail(error);
        }
        in->format = in->reader.Format();
        const long at = std::ftell(in->file);
        if (at >= 0 && sys::IsRegularFile(in->file)) in->headerBytes = at;
    }
    // Options that cannot act with the others are refused before anything is written.
    if (const std::string conflict = OptionConflict(opt, in->format.fieldOrder != FieldOrder::Progressive);
        !conflict.empty())
        return Fail(conflict, 2);
    in->duration = FrameDurationFor(in->format.rateNum, in->format.rateDen);
    // Pictures shorter than the shortest target would share their start times, and the clip
    // would end before the first output slot did.
    const bool tooLong = in->duration > kvframerate::kMaxFrameDuration;
    if (tooLong || in->duration < kvframerate::kMinFrameDuration)
        return Fail(in->name + ": frame rate " + std::to_string(in->format.rateNum) + ":" +
                    std::to_string(in->format.rateDen) + " gives pictures of " + std::to_string(in->duration) +
                    " units of 100 ns; the filter serves " +
                    (tooLong ? "at most " + std::to_string(kvframerate::kMaxFrameDuration) + " (1000 s per picture)"
                             : "at least " + std::to_string(kvframerate::kMinFrameDuration) + " (" +
                                   std::to_string(10000000 / kvframerate::kMinFrameDuration) + " pictures/s)"));
    return std::nullopt;
}

// Where the output and the time-stamp list go, as given ("-": standard output; empty: none or
// the demonstration's own file).
struct OutputPaths {
    std::string output, stamps;
};

constexpr const char* kStampsNotOutput = "; the time-stamp list must be another file";

// The output must not be the input under another name: writing it would destroy the input.
RunEnd ChooseOutputPaths(const Options& opt, const Input& in, OutputPaths* paths) {
    paths->output = opt.output;
    if (paths->output.empty() && !in.demo) {
        if (sys::IsTerminal(stdout))
            return Fail(
                "no OUTPUT given and standard output is a terminal: name OUTPUT, or redirect "
                "standard output\nTry 'kvfr --help' for more information.",
                2);
        paths->output = "-";
    }
    paths->stamps = opt.timestampsPath;
    const std::string& outPath = paths->output;
    const std::string& stampsPath = paths->stamps;
    if ((outPath == "-" || stampsPath == "-") && (gClosedStandard & 2u) != 0)
        return Fail(std::string(outPath == "-" ? "OUTPUT" : "--timestamps") + " -: standard output cannot be written (" +
                    std::strerror(EBADF) + "): it is closed");
    if (stampsPath == "-" && outPath == "-")
        return Fail("--timestamps - and the output are both standard output: name a file for one of them", 2);
    // No two of the input, the output and the time-stamp list may be one file: writing one
    // would destroy the other.
    auto identity = [](const std::string& p) { return p == "-" ? sys::IdentityOf(stdout) : sys::IdentityOf(p); };
    auto shown = [](const std::string& p) { return p == "-" ? std::string("standard output") : p; };
    if (in.file != nullptr) {
        const sys::FileIdentity input = sys::IdentityOf(in.file);
        struct Named {
            std::string path, what;
        };
        const Named outputs[] = {{outPath, "the output"}, {stampsPath, "the time-stamp list"}};
        for (const Named& n : outputs) {
            if (!n.path.empty() && identity(n.path).SameAs(input))
                return Fail(shown(n.path) + " is the input file " + in.name + "; " + n.what + " must be another file");
        }
    }
    if (!stampsPath.empty() && !outPath.empty() &&
        (stampsPath == outPath || identity(stampsPath).SameAs(identity(outPath))))
        return Fail(shown(stampsPath) + " is the output file " + shown(outPath) + kStampsNotOutput);
    return std::nullopt;
}

// The pictures read ahead of the conversion, and the one being converted.
constexpr size_t kPicturesRead = 4;

// The reader and its first picture; it starts reading with the conversion.  The reading thread shares the
// input, so that a read that never returns touches nothing freed.
RunEnd AllocatePicture(const Options& opt, const std::shared_ptr<Input>& in, std::unique_ptr<ReadAhead>* ahead) {
    try {
        *ahead = std::make_unique<ReadAhead>(
            [in](uint64_t index, uint8_t* dst, std::string* error) { return in->Read(index, dst, error); },
            static_cast<size_t>(in->format.PictureBytes()), kPicturesRead, opt.maxFrames);
    } catch (const std::bad_alloc&) {
        return Fail(in->name + ": a " + SizeText(in->format) + " picture does not fit in memory");
    }
    return std::nullopt;
}

// The filter and the conversion it will run, as its settings say after the command line's.
struct Conversion {
    kv::ComPtr<IBaseFilter> filter;
    std::string filterPath;
    DWORD mode = KVFR_MODE_NONE;
    REFERENCE_TIME target = 0;
    bool autoApplied = false;  // the automatic configuration chose the mode and the target
    ConversionPlan plan;
    CMediaType inputType;
};

RunEnd PrepareFilter(const Options& opt, const Input& in, Conversion* c) {
    std::string error;
    if (!LoadFilter(opt.filterPath, c->filter.put(), &c->filterPath, &error)) return Fail(error);
    if (FAILED(kvhost::ApplySettings(c->filter.get(), SettingsOf(opt), &error))) return Fail(error);
    kvhost::Reported reported;
    if (!kvhost::ReadSettings(c->filter.get(), &reported))
        return Fail(c->filterPath + ": the filter does not report its settings");
    const kvhost::Prediction p = kvhost::Predict(reported, in.duration);
    c->mode = p.mode;
    c->target = p.target;
    c->autoApplied = p.autoApplied;
    c->plan = p.plan;
    const std::string limit = CheckEngineLimits(in.format, c->plan);
    if (!limit.empty()) return Fail(in.name + ": " + limit);
    if (!kvhost::MakeInputType(in.format, &c->inputType)) return Fail("out of memory");
    if (!opt.quiet) NoteClipDependentOptions(opt, c->mode, in.format);
    return std::nullopt;
}

// The files written and the sink's writer of the output.
struct Output {
    OutputFile out;
    OutputFile stamps;
    std::unique_ptr<OutputWriter> writer;
};

// The demonstration lands in the current directory, or in the system's temporary folder when
// that is not writable.
bool CreateDemoOutput(OutputFile* out, std::string* error) {
    const std::string dir = sys::CurrentDir();
    if (out->Create((dir.empty() ? std::string(".") : dir) + "/" + kDemoFile, true, error)) return true;
    std::error_code ec;
    const std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
    return !ec && out->Create((temp / kDemoFile).string(), true, error);
}

// The output file, the time-stamp list and the writer; called once the filter has taken the
// clip's type, so that a clip it refuses leaves no file.
RunEnd OpenOutput(const OutputPaths& paths, const Input& in, const Conversion& c, Output* o) {
    std::string error;
    if (paths.output == "-") {
        if (!o->out.UseStandardOutput(true, &error)) return Fail(error);
    } else if (paths.output.empty()) {
        if (!CreateDemoOutput(&o->out, &error)) return Fail(error);
    } else if (!o->out.Create(paths.output, true, &error)) {
        // Opening a FIFO waits for its reader; a stop signal ends the wait.
        if (sys::StopSignal() != 0) return Stopped(sys::StopSignal(), " before the output was open; nothing written");
        return Fail(error);
    }
    const std::string& stampsPath = paths.stamps;
    // Another spelling of the output's name is only known to be the output once it exists.
    if (!stampsPath.empty() && stampsPath != "-" && sys::IdentityOf(stampsPath).SameAs(o->out.identity)) {
        o->out.Remove();
        return Fail(stampsPath + " is the output file " + o->out.name + kStampsNotOutput);
    }
    if (stampsPath == "-") {
        o->stamps.UseStandardOutput(false, &error);
    } else if (!stampsPath.empty() && !o->stamps.Create(stampsPath, false, &error)) {
        o->out.Remove();
        if (sys::StopSignal() != 0) return Stopped(sys::StopSignal(), " before the time-stamp list was open");
        return Fail(error);
    }
    o->writer = std::make_unique<OutputWriter>(in.format, c.mode == KVFR_MODE_NONE, o->out.file, o->out.name,
                                               o->stamps.file, o->stamps.name);
    return std::nullopt;
}

// How the pictures went through.
struct PumpResult {
    uint64_t in = 0;  // pictures pushed
    int status = 0;   // 1: failed, with `failure` saying why
    std::string failure;
    Clock::time_point began;
    double cpuBegan = 0;
};

// Prints the progress line at most once a second, on a terminal only: a log file gets the
// summary alone.
class Progress {
public:
    // `total` input pictures, 0 when unknown; `reader` tells whether the count is approximate.
    Progress(bool quiet, Clock::time_point began, uint64_t total, const Y4mReader* reader)
        : show_(!quiet && sys::IsTerminal(stderr)), began_(began), last_(began), total_(total), reader_(reader) {}
    ~Progress() {
        if (shown_) std::fprintf(stderr, "\n");
    }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;
    void Update(uint64_t in, uint64_t out) {
        const auto now = Clock::now();
        if (!show_ || now - last_ < std::chrono::seconds(1)) return;
        const double secs = std::chrono::duration<double>(now - began_).count();
        const bool approximate = reader_ != nullptr && reader_->FrameParameters();
        std::fprintf(stderr, "\r%s   ", ProgressText(in, total_, approximate, out, secs).c_str());
        shown_ = true;
        last_ = now;
    }

private:
    bool show_;
    bool shown_ = false;
    Clock::time_point began_, last_;
    uint64_t total_;
    const Y4mReader* reader_;
};

// How many pictures the run will take: the built-in clip's, or what the size of a regular file
// holds when every picture has a bare frame header (approximate otherwise); 0 when unknown.
uint64_t ExpectedPictures(const Options& opt, const Input& in) {
    uint64_t total = in.demo ? in.clipDesc.pictures : 0;
    if (!in.demo && in.headerBytes >= 0) {
        const int64_t size = sys::RegularFileSize(in.file);
        const uint64_t frame = 6 + in.format.PictureBytes();
        if (size > in.headerBytes) total = static_cast<uint64_t>(size - in.headerBytes) / frame;
    }
    return opt.maxFrames != 0 && total > opt.maxFrames ? opt.maxFrames : total;
}

// Every picture of the clip through the graph, then the clip's end and the end of the stream;
// returns once the writer has everything in its files.
PumpResult Pump(const Options& opt, Input* in, ReadAhead* ahead, const Conversion& c, ConversionGraph* graph,
                OutputWriter* writer) {
    PumpResult r;
    r.began = Clock::now();
    r.cpuBegan = sys::ProcessorSeconds();
    std::string error;
    const DWORD pictureFlags = in->format.fieldOrder == FieldOrder::TopFirst ? AM_VIDEO_FLAG_FIELD1FIRST : 0;
    const auto size = static_cast<uint32_t>(in->format.PictureBytes());
    const uint8_t* picture = nullptr;
    ahead->Start();
    auto stopped = [] { return sys::StopSignal() != 0; };
    auto pushFailed = [&](HRESULT hr, const std::string& where) {
        if (writer->Failed()) {
            r.failure = writer->Error();
        } else if (FAILED(hr)) {
            r.failure = kvhost::FilterFailure(in->format, in->name + ": " + where, hr);
        } else {
            return false;
        }
        r.status = 1;
        return true;
    };
    {
        Progress progress(opt.quiet, r.began, ExpectedPictures(opt, *in), in->demo ? nullptr : &in->reader);
        while (sys::StopSignal() == 0 && (opt.maxFrames == 0 || r.in < opt.maxFrames)) {
            const Y4mReader::Result read = ahead->Next(&picture, &error, stopped);
            if (read == Y4mReader::Result::End) break;
            if (read == Y4mReader::Result::Error) {
                // A read cut short by a stop signal is the stop, not a damaged file.
                if (sys::StopSignal() != 0) break;
                r.failure = error;
                r.status = 1;
                break;
            }
            const HRESULT hr = graph->Push(picture, size, in->StartOf(r.in), in->StartOf(r.in + 1), pictureFlags);
            if (pushFailed(hr, "picture " + std::to_string(r.in))) break;
            ++r.in;
            progress.Update(r.in, writer->Pictures());
        }
        if (r.status == 0 && sys::StopSignal() == 0) {
            if (r.in == 0) {
                r.failure = in->name + " has no pictures";
                r.status = 1;
            } else {
                // The last picture lasts as long as every other: the closing repeats give it its
                // interval, and the writer keeps nothing that starts at or after the clip's end.
                const REFERENCE_TIME end = in->StartOf(r.in);
                const kvhost::ClosingRepeats repeats =
                    kvhost::ClosingRepeatsFor(end, in->StartOf(r.in + 1) - end, c.target);
                writer->SetClipEnd(repeats.clipEnd);
                for (const REFERENCE_TIME at : repeats.at) {
                    const HRESULT hr = graph->Push(picture, size, at, at + repeats.length, pictureFlags);
                    if (pushFailed(hr, "the end of the clip")) break;
                }
            }
        }
        if (!graph->Finish(60000) && r.status == 0) {
            r.failure = "the end of the stream did not come through";
            r.status = 1;
        }
        writer->Drain();
    }
    if (!writer->Finish(graph->OutputType(), &error) && r.status == 0) {
        r.failure = error;
        r.status = 1;
    }
    return r;
}

// A run that failed or was stopped: what was kept of the output, and the status.  Nothing
// converted: no file this run made is left behind to be taken for a result.
int ReportUnfinished(const PumpResult& r, Output* o) {
    const uint64_t kept = o->writer->Pictures();
    auto removeUnconverted = [&]() {
        const bool removed = o->out.Remove();
        o->stamps.Remove();
        return removed ? "; " + o->out.made + " removed" : std::string();
    };
    if (r.status != 0) {
        if (kept == 0) return Fail(r.failure + " (nothing converted" + removeUnconverted() + ")");
        if (o->writer->WriteFailed()) {
            std::string why;
            const bool cut =
                sys::IsRegularFile(o->out.file) &&
                sys::Truncate(o->out.file, static_cast<uint64_t>(o->out.base) + o->writer->WholeBytes(), &why);
            return Fail(r.failure + "; " + o->out.name +
                        (cut ? " cut back to its " + std::to_string(kept) + " whole pictures"
                             : " holds " + std::to_string(kept) + " whole pictures" +
                                   (why.empty() ? std::string() : " and part of the next (" + why + ")")));
        }
        return Fail(r.failure + "; the " + std::to_string(kept) + " output pictures before it are kept in " +
                    o->out.name);
    }
    const int signal = sys::StopSignal();
    if (kept == 0)
        return Stopped(signal, ": " + std::to_string(r.in) + " pictures in, nothing converted" + removeUnconverted());
    std::string cut;
    if (o->writer->CutShort()) {
        // The output stopped taking a picture that was going out when the stop came.
        std::string why;
        cut = sys::IsRegularFile(o->out.file) &&
                      sys::Truncate(o->out.file, static_cast<uint64_t>(o->out.base) + o->writer->WholeBytes(), &why)
                  ? " (the next, cut short, removed again)"
                  : " and part of the next, which the output stopped taking";
    }
    return Stopped(signal, ": " + std::to_string(r.in) + " pictures in, " + std::to_string(kept) +
                               " whole pictures kept in " + o->out.name + cut);
}

// In Interpolate on progressive pictures: which engine computed each input pair, and why made-up
// pictures repeat an input picture when many pairs fell back to a copy.
void ReportPairs(const Conversion& c, const Y4mFormat& f) {
    KvFramerateStatistics s{};
    if (c.mode != KVFR_MODE_INTERPOLATE || f.fieldOrder != FieldOrder::Progressive ||
        !kvhost::ReadStatistics(c.filter.get(), &s))
        return;
    std::fprintf(stderr,
                 "kvfr: input pairs interpolated: %" PRIu64 " by the block interpolator, %" PRIu64
                 " by the motion-compensated engine, %" PRIu64 " fell back to a copy of the nearer picture\n",
                 uint64_t{s.blockPairs}, uint64_t{s.motionCompensatedPairs}, uint64_t{s.copiedPairs});
    const uint64_t pairs = uint64_t{s.blockPairs} + s.motionCompensatedPairs + s.copiedPairs;
    if (s.copiedPairs * 10 > pairs)
        std::fprintf(stderr,
                     "kvfr: note: %" PRIu64 " of %" PRIu64
                     " made-up pictures repeat an input picture: the block interpolator could not follow motion "
                     "of 2 or more pixels per picture over texture; --adaptive or --highspeed interpolate it\n",
                     uint64_t{s.copiedPictures}, uint64_t{s.madeUpPictures});
}

// The summary of a finished run, and what the target turned out to be.
void ReportSummary(const Options& opt, const Input& in, const Conversion& c, const PumpResult& r, const Output& o) {
    const double secs = std::chrono::duration<double>(Clock::now() - r.began).count();
    const double cpu = sys::ProcessorSeconds() - r.cpuBegan;
    const Y4mFormat& of = o.writer->Format();
    std::fprintf(stderr,
                 "kvfr: %s: %" PRIu64 " pictures in, %" PRIu64
                 " out (%s %s, %s -> %s pictures/s, mode %s%s: %s) "
                 "in %.2f s (processor time %.2f s), %.1f pictures/s: %s\n",
                 in.name.c_str(), r.in, o.writer->Pictures(), SizeText(in.format).c_str(), in.LayoutText().c_str(),
                 RateText(in.format.rateNum, in.format.rateDen).c_str(), RateText(of.rateNum, of.rateDen).c_str(),
                 ModeName(c.mode), opt.modeImplied ? " (the mode a target without --mode converts in)" : "",
                 PathText(c.mode, in.format, c.plan).c_str(), secs, cpu,
                 secs > 0 ? static_cast<double>(r.in) / secs : 0.0, o.out.name.c_str());
    uint32_t tn = 0, td = 0;
    RateForDuration(c.target, &tn, &td);
    if (c.autoApplied)
        std::fprintf(stderr, "kvfr: --auto converted in mode Standard at the input's own rate (%s pictures/s)%s\n",
                     Rational(tn, td).c_str(),
                     opt.targetOption.empty() ? "" : (" in place of " + opt.targetOption).c_str());
    else if (c.mode != KVFR_MODE_NONE &&
             (c.target == in.duration || uint64_t{tn} * in.format.rateDen == uint64_t{td} * in.format.rateNum))
        std::fprintf(stderr,
                     "kvfr: the target (%" PRId64
                     " = %s pictures/s%s) equals the input's rate, so the rate is "
                     "unchanged; --fps or --duration sets another\n",
                     c.target, Rational(tn, td).c_str(), opt.duration == 0 ? ", the filter's default" : "");
    if (const std::string note = InexactRateNote(opt); !note.empty() && !c.autoApplied)
        std::fprintf(stderr, "kvfr: %s\n", note.c_str());
    ReportPairs(c, in.format);
    if (in.demo) {
        const std::string targetText =
            c.mode == KVFR_MODE_NONE ? std::string() : "; target " + std::to_string(c.target) + " (100 ns)";
        std::fprintf(stderr,
                     "kvfr: no input given, so the built-in clip was converted: %dx%d at 25 pictures/s, a textured "
                     "object moving %.2f px right and %.2f px down per picture over a textured background%s. "
                     "Output written to %s\n",
                     in.clipDesc.width, in.clipDesc.height, in.clipDesc.speedX256 / 256.0,
                     in.clipDesc.speedY256 / 256.0, targetText.c_str(), o.out.name.c_str());
    }
}

int Run(const Options& given) {
    const Options opt = WithHostDefaults(given);
    sys::InstallStopSignals();
    // Declared in this order so that the graph, whose sink writes through the writer, goes
    // first, and the filter and the input after everything that uses them.
    const auto shared = std::make_shared<Input>();
    Input& in = *shared;
    std::unique_ptr<ReadAhead> ahead;
    OutputPaths paths;
    Conversion conversion;
    Output output;
    ConversionGraph graph;
    if (RunEnd end = OpenInput(opt, &in)) return *end;
    if (RunEnd end = ChooseOutputPaths(opt, in, &paths)) return *end;
    if (RunEnd end = AllocatePicture(opt, shared, &ahead)) return *end;
    if (RunEnd end = PrepareFilter(opt, in, &conversion)) return *end;
    std::string error;
    const std::string what = SizeText(in.format) + " " + in.LayoutText();
    if (!graph.Build(
            conversion.filter.get(), conversion.inputType, static_cast<uint32_t>(in.format.PictureBytes()),
            [&output](const SinkSample& s) { return output.writer->OnSample(s); }, what, &error))
        return Fail(in.name + ": " + error);
    if (RunEnd end = OpenOutput(paths, in, conversion, &output)) return *end;
    HRESULT runCode = S_OK;
    if (!graph.Run(opt.clock, &error, &runCode)) {
        output.out.Remove();
        output.stamps.Remove();
        return Fail(runCode == E_OUTOFMEMORY ? OutOfMemory(in.format) : error);
    }
    const PumpResult result = Pump(opt, &in, ahead.get(), conversion, &graph, output.writer.get());
    if (result.status != 0 || sys::StopSignal() != 0) return ReportUnfinished(result, &output);
    if (!opt.quiet) ReportSummary(opt, in, conversion, result, output);
    return 0;
}

}  // namespace
}  // namespace kvfr

int main(int argc, char** argv) {
    kvfr::gClosedStandard = kvfr::sys::ReserveStandardDescriptors();
    kvfr::sys::UseBinaryStandardStreams();
    std::vector<std::string> args(argv + 1, argv + argc);
    kvfr::Options options;
    std::string error;
    if (!kvfr::ParseOptions(args, &options, &error)) {
        std::fprintf(stderr, "kvfr: %s\nTry 'kvfr --help' for more information.\n", error.c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(kvfr::UsageText().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("kvfr %s (Kova Framerate Converter)\n", KVFR_VERSION);
        return 0;
    }
    try {
        const int status = kvfr::Run(options);
        if (kvfr::ReadAhead::LeftBehind()) {
            // A stop came while the reading thread waited for input that may never come: it
            // still holds the input, so the process ends without closing it.
            std::fflush(stdout);
            std::fflush(stderr);
            std::_Exit(status);
        }
        return status;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kvfr: %s\n", e.what());
        return 1;
    }
}
