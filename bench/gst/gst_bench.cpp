// Two seconds of the photographic clip at 1080 lines (bench/PhotoClip.h), 24 -> 60 pictures per
// second in Interpolate, converted once by kvfr (Y4M in, Y4M to /dev/null) and once by the element
// in gst-launch-1.0 (filesrc ! y4mdec ! kvframerate ! fakesink): whole runs, start-up included,
// seconds of wall time per second of video for each.  The element is to cost at most 5% more:
// ElementOverKvfr runs the two in turn and gives the ratio of their median wall times.
//
// Playback plays the same clip through the element into a synchronised fakesink that drops a
// picture later than 20 ms, and counts the pictures rendered and dropped as late.
//
// --kv_lines=N uses N-line pictures instead (the smoke run takes a small one).
#include <gst/gst.h>
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "PhotoClip.h"
#include "support/TempDir.h"

namespace {

int32_t gLines = 1080;
constexpr uint32_t kInRate = 24, kOutRate = 60, kSeconds = 2;

const std::string& Clip() {
    static const std::string path = [] {
        const std::string p = kvtest::TempDir() + "/photo_" + std::to_string(gLines) + ".y4m";
        kvbench::WriteY4m(kvbench::PhotoClip(gLines * 16 / 9 / 2 * 2, gLines), p, kInRate, kInRate * kSeconds, false);
        return p;
    }();
    return path;
}

// Runs the program with the arguments and returns its wall time, negative when it failed.
double TimeRun(const char* program, const std::vector<std::string>& args) {
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<const char*> argv = {program};
        for (const std::string& a : args) argv.push_back(a.c_str());
        argv.push_back(nullptr);
        execvp(program, const_cast<char* const*>(argv.data()));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

void Report(benchmark::State& state, double wall) {
    state.counters["s_per_video_s"] = wall / static_cast<double>(state.iterations()) / kSeconds;
}

double RunKvfr() {
    return TimeRun(KVFR_BINARY, {"-q", "--filter", KVFR_FILTER, "--mode", "interpolate", "--fps",
                                 std::to_string(kOutRate), Clip(), "/dev/null"});
}

double RunElement() {
    return TimeRun("gst-launch-1.0", {"-q", "filesrc", "location=" + Clip(), "!", "y4mdec", "!", "kvframerate",
                                      "mode=interpolate", "fps=" + std::to_string(kOutRate) + "/1", "!", "fakesink"});
}

void Host(benchmark::State& state, double (*run)()) {
    double wall = 0;
    for (auto _ : state) {
        const double t = run();
        if (t < 0) {
            state.SkipWithError("the conversion failed");
            return;
        }
        state.SetIterationTime(t);
        wall += t;
    }
    Report(state, wall);
}

void Kvfr(benchmark::State& state) { Host(state, RunKvfr); }
void Element(benchmark::State& state) { Host(state, RunElement); }

// The two hosts in turn, so that a machine shared with other work loads both alike: the median
// of the element's wall time over the median of kvfr's.
void ElementOverKvfr(benchmark::State& state) {
    std::vector<double> kvfr, element;
    for (auto _ : state) {
        const double a = RunKvfr(), b = RunElement();
        if (a < 0 || b < 0) {
            state.SkipWithError("a conversion failed");
            return;
        }
        kvfr.push_back(a);
        element.push_back(b);
        state.SetIterationTime(a + b);
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    state.counters["kvfr_s"] = median(kvfr);
    state.counters["element_s"] = median(element);
    state.counters["ratio"] = median(element) / median(kvfr);
}

void Playback(benchmark::State& state, bool highspeed) {
    gst_init(nullptr, nullptr);
    guint64 rendered = 0, dropped = 0;
    for (auto _ : state) {
        const std::string description = "filesrc location=" + Clip() +
                                        " ! y4mdec ! queue ! kvframerate mode=interpolate fps=" +
                                        std::to_string(kOutRate) +
                                        "/1" + (highspeed ? " highspeed=true" : "") +
                                        " ! fakesink name=out sync=true qos=true max-lateness=20000000";
        GstElement* pipeline = gst_parse_launch(description.c_str(), nullptr);
        if (pipeline == nullptr) {
            state.SkipWithError("no pipeline");
            return;
        }
        gst_element_set_state(pipeline, GST_STATE_PLAYING);
        GstBus* bus = gst_element_get_bus(pipeline);
        GstMessage* end = gst_bus_timed_pop_filtered(bus, GST_CLOCK_TIME_NONE,
                                                     static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
        const bool failed = end == nullptr || GST_MESSAGE_TYPE(end) == GST_MESSAGE_ERROR;
        if (end != nullptr) gst_message_unref(end);
        GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
        GstStructure* stats = nullptr;
        g_object_get(sink, "stats", &stats, nullptr);
        guint64 r = 0, d = 0;
        gst_structure_get_uint64(stats, "rendered", &r);
        gst_structure_get_uint64(stats, "dropped", &d);
        rendered += r;
        dropped += d;
        gst_structure_free(stats);
        gst_object_unref(sink);
        gst_object_unref(bus);
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
        if (failed) {
            state.SkipWithError("the playback failed");
            return;
        }
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["rendered"] = static_cast<double>(rendered) / runs;
    state.counters["late_dropped"] = static_cast<double>(dropped) / runs;
}

}  // namespace

BENCHMARK(Kvfr)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(Element)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(ElementOverKvfr)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Playback, block, false)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Playback, highspeed, true)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--kv_lines=", 11) == 0) gLines = std::atoi(argv[i] + 11);
    }
    setenv("GST_PLUGIN_PATH", KV_GST_PLUGIN_DIR, 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
