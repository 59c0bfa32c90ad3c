// How true the interpolated pictures are, for both engines: a photographic-style clip made here
// (a textured object moving over a still, softly textured background) is converted 25 -> 50 by
// the kvfr binary, and each instant half way between two input pictures is compared with the
// scene rendered at that instant. Prints the median PSNR of luma per speed of the object.
//
//     kvfr_quality [--size WxH] [--pictures N] [--speeds 4,8,12,16,24,32]
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "QualityScene.h"
#include "Y4m.h"
#include "kvfr/HostRun.h"
#include "support/TempDir.h"

namespace {

using kvbench::PsnrY;
using kvbench::Scene;

// Renders the scene at the whole instants 0 to pictures - 1 and stores them as a 25 pictures/s
// clip. Once a step fails, `ok` skips the later ones, so the message printed belongs to the step
// that failed. The writer is flushed before the file it was given is closed.
bool WriteClip(const std::string& path, const Scene& scene, int32_t w, int32_t h, uint32_t pictures, double speed) {
    kvfr::Y4mFormat f;
    f.width = w;
    f.height = h;
    f.rateNum = 25;
    f.rateDen = 1;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    kvfr::Y4mWriter writer;
    std::string error;
    bool ok = writer.Open(file, path, f, &error);
    for (uint32_t k = 0; ok && k < pictures; ++k) {
        const std::vector<uint8_t> p = scene.Render(k, speed);
        ok = writer.WritePicture(p.data(), p.size(), &error);
    }
    ok = ok && writer.Flush(&error);
    std::fclose(file);
    if (!ok) std::fprintf(stderr, "kvfr_quality: %s\n", error.c_str());
    return ok;
}

// Runs the converter in a child process and waits for it; true only for a normal exit with status
// 0, so a failed fork or a death by signal counts as failure.
bool Convert(const std::string& in, const std::string& out, bool highspeed) {
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<const char*> argv = {"kvfr", "-q", "--filter", KVFR_FILTER, "--mode", "interpolate", "--fps", "50"};
        if (highspeed) argv.push_back("--highspeed");
        argv.push_back(in.c_str());
        argv.push_back(out.c_str());
        // execv finds the end of the argument list by this null pointer.
        argv.push_back(nullptr);
        execv(KVFR_BINARY, const_cast<char* const*>(argv.data()));
        // Reached only when execv fails. _exit leaves the stdio buffers copied by fork unflushed,
        // so pending table text is not printed twice, and 127 makes the parent report failure.
        _exit(127);
    }
    int status = 0;
    // Testing pid first matters: after a failed fork it is -1, which waitpid would take as any
    // child.
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Sorts its own copy, so the caller's order stays. Eleven values give v[5], four give the mean of
// v[1] and v[2], none gives 0.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

int Usage() {
    std::fprintf(stderr, "usage: kvfr_quality [--size WxH] [--pictures N] [--speeds S,S,...]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    int32_t w = 720, h = 576;
    uint32_t pictures = 12;
    std::vector<double> speeds = {4, 8, 12, 16, 24, 32};
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Each option takes a value, so a last argument standing alone is an error.
        if (i + 1 >= argc) return Usage();
        const std::string v = argv[++i];
        if (a == "--size") {
            if (std::sscanf(v.c_str(), "%dx%d", &w, &h) != 2 || w < 64 || h < 48 || (w & 1) || (h & 1)) return Usage();
        } else if (a == "--pictures") {
            pictures = static_cast<uint32_t>(std::strtoul(v.c_str(), nullptr, 10));
            // Two pictures are the least that have an instant between them to score.
            if (pictures < 2) return Usage();
        } else if (a == "--speeds") {
            speeds.clear();
            for (size_t at = 0; at < v.size();) {
                // Without a further comma, find gives npos and min turns it into the end of the
                // text. For "4,8" the pieces start at 0 and 2, then `at` becomes 4 and the loop
                // ends.
                const size_t comma = std::min(v.find(',', at), v.size());
                speeds.push_back(std::atof(v.substr(at, comma - at).c_str()));
                at = comma + 1;
            }
        } else {
            return Usage();
        }
    }
    const Scene scene(w, h);
    const std::string dir = kvtest::TempDir();
    const size_t luma = static_cast<size_t>(w) * h;
    std::printf(
        "%dx%d, 25 -> 50 pictures/s, %u input pictures; median PSNR-Y (dB) of the instants half way\n"
        "between input pictures against the scene rendered there\n",
        w, h, pictures);
    std::printf("%-22s %20s %28s\n", "px per input picture", "block interpolator", "motion-compensated engine");
    int status = 0;
    for (const double speed : speeds) {
        const std::string in = dir + "/quality_in.y4m";
        if (!WriteClip(in, scene, w, h, pictures, speed)) return 1;
        double median[2] = {0, 0};
        for (const bool highspeed : {false, true}) {
            const std::string out = dir + "/quality_out.y4m";
            kvfr::Y4mFormat format;
            // The output name is reused by every run, so a failed conversion yields an empty list
            // instead of reading an earlier run's file.
            const auto got = Convert(in, out, highspeed) ? kvfrtest::ReadPictures(out, &format)
                                                         : std::vector<std::vector<uint8_t>>();
            if (got.size() != 2 * pictures) {
                std::fprintf(stderr, "kvfr_quality: %s run gave %zu pictures, not %u\n",
                             highspeed ? "the --highspeed" : "the block interpolator's", got.size(), 2 * pictures);
                status = 1;
                // The median stays 0 and the row is still printed, but the exit status becomes 1.
                continue;
            }
            // Output 2k + 1 lies half way between input pictures k and k + 1; the last
            // interval holds the last picture itself.
            std::vector<double> psnr;
            // With 12 input pictures k runs from 0 to 10, giving 11 scores; k = 3 compares output
            // 7 with the scene at 3.5.
            for (uint32_t k = 0; k + 1 < pictures; ++k)
                psnr.push_back(PsnrY(got[2 * k + 1], scene.Render(k + 0.5, speed), luma));
            median[highspeed ? 1 : 0] = Median(psnr);
        }
        std::printf("%-22g %20.1f %28.1f\n", speed, median[0], median[1]);
    }
    return status;
}
