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

#include "Y4m.h"
#include "kvfr/HostRun.h"
#include "support/TempDir.h"

namespace {

uint32_t Hash(int32_t x, int32_t y, uint32_t seed) {
    uint32_t h = static_cast<uint32_t>(x) * 0x8da6b343u ^ static_cast<uint32_t>(y) * 0xd8163841u ^ seed * 0xcb1ab31fu;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return h;
}

// Value noise on a lattice of `cell` pixels with smooth (cubic) steps between lattice values, in
// -1 .. 1: summed over octaves it has the falling spectrum of a photograph, without pixel grain.
double Noise(double x, double y, double cell, uint32_t seed) {
    const double gx = std::floor(x / cell), gy = std::floor(y / cell);
    double fx = x / cell - gx, fy = y / cell - gy;
    fx = fx * fx * (3 - 2 * fx);
    fy = fy * fy * (3 - 2 * fy);
    auto at = [&](double a, double b) {
        return static_cast<double>(Hash(static_cast<int32_t>(a), static_cast<int32_t>(b), seed) & 1023) / 511.5 - 1;
    };
    const double top = at(gx, gy) * (1 - fx) + at(gx + 1, gy) * fx;
    const double bottom = at(gx, gy + 1) * (1 - fx) + at(gx + 1, gy + 1) * fx;
    return top * (1 - fy) + bottom * fy;
}

double Photo(double x, double y, uint32_t seed) {
    double v = 0, amplitude = 1;
    for (double cell = 96; cell >= 3; cell /= 2, amplitude *= 0.6) v += amplitude * Noise(x, y, cell, seed + 17);
    return v;
}

uint8_t Clamp(double v) { return static_cast<uint8_t>(std::lround(std::min(255.0, std::max(0.0, v)))); }

// The scene: a still background, and over it a rectangular object whose texture moves with it;
// its edges are covered by area, so sub-pixel positions render as a camera would see them.
class Scene {
public:
    Scene(int32_t w, int32_t h) : w_(w), h_(h), objectW_(w / 4.5), objectH_(h / 4.8) {
        background_.resize(static_cast<size_t>(w) * h);
        backU_.resize(background_.size());
        backV_.resize(background_.size());
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const size_t i = static_cast<size_t>(y) * w + x;
                background_[i] = 118 + 52 * Photo(x, y, 1);
                backU_[i] = 128 + 14 * Photo(x, y, 2);
                backV_[i] = 128 + 14 * Photo(x, y, 3);
            }
    }

    // The YV12 picture at time t (input pictures apart) for an object moving `speed` pixels
    // per picture to the right and a quarter of that downwards.
    std::vector<uint8_t> Render(double t, double speed) const {
        const double ox = w_ / 16.0 + speed * t, oy = h_ / 3.0 + speed * t / 4;
        std::vector<double> luma(static_cast<size_t>(w_) * h_), u(luma.size()), v(luma.size());
        for (int32_t y = 0; y < h_; ++y)
            for (int32_t x = 0; x < w_; ++x) {
                const size_t i = static_cast<size_t>(y) * w_ + x;
                // Part of the pixel the object covers: the product of its overlaps in x and y.
                const double cx = std::max(0.0, std::min(x + 1.0, ox + objectW_) - std::max<double>(x, ox));
                const double cy = std::max(0.0, std::min(y + 1.0, oy + objectH_) - std::max<double>(y, oy));
                const double cover = std::min(1.0, cx) * std::min(1.0, cy);
                // The object's own texture, fixed to it (sampled at the pixel's centre).
                const double px = x + 0.5 - ox, py = y + 0.5 - oy;
                const double object = 150 + 60 * Photo(px * 1.7 + 1000, py * 1.7 + 1000, 9);
                luma[i] = background_[i] * (1 - cover) + object * cover;
                u[i] = backU_[i] * (1 - cover) + (96 + 0.1 * object) * cover;
                v[i] = backV_[i] * (1 - cover) + (150 + 0.1 * object) * cover;
            }
        std::vector<uint8_t> p(static_cast<size_t>(w_) * h_ * 3 / 2);
        for (size_t i = 0; i < luma.size(); ++i) p[i] = Clamp(luma[i]);
        // YV12: V after luma, then U; each chroma sample the mean of its 2x2 luma positions.
        uint8_t* vPlane = p.data() + luma.size();
        uint8_t* uPlane = vPlane + static_cast<size_t>(w_ / 2) * (h_ / 2);
        for (int32_t y = 0; y < h_ / 2; ++y)
            for (int32_t x = 0; x < w_ / 2; ++x) {
                const size_t a = static_cast<size_t>(2 * y) * w_ + 2 * x, b = a + w_;
                const size_t c = static_cast<size_t>(y) * (w_ / 2) + x;
                uPlane[c] = Clamp((u[a] + u[a + 1] + u[b] + u[b + 1]) / 4);
                vPlane[c] = Clamp((v[a] + v[a + 1] + v[b] + v[b + 1]) / 4);
            }
        return p;
    }

private:
    int32_t w_, h_;
    double objectW_, objectH_;
    std::vector<double> background_, backU_, backV_;
};

double PsnrY(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, size_t luma) {
    double sum = 0;
    for (size_t i = 0; i < luma; ++i) {
        const double d = static_cast<double>(a[i]) - b[i];
        sum += d * d;
    }
    if (sum == 0) return 99.0;
    return 10 * std::log10(255.0 * 255.0 * static_cast<double>(luma) / sum);
}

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

bool Convert(const std::string& in, const std::string& out, bool highspeed) {
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<const char*> argv = {"kvfr", "-q", "--filter", KVFR_FILTER, "--mode", "interpolate", "--fps", "50"};
        if (highspeed) argv.push_back("--highspeed");
        argv.push_back(in.c_str());
        argv.push_back(out.c_str());
        argv.push_back(nullptr);
        execv(KVFR_BINARY, const_cast<char* const*>(argv.data()));
        _exit(127);
    }
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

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
        if (i + 1 >= argc) return Usage();
        const std::string v = argv[++i];
        if (a == "--size") {
            if (std::sscanf(v.c_str(), "%dx%d", &w, &h) != 2 || w < 64 || h < 48 || (w & 1) || (h & 1)) return Usage();
        } else if (a == "--pictures") {
            pictures = static_cast<uint32_t>(std::strtoul(v.c_str(), nullptr, 10));
            if (pictures < 2) return Usage();
        } else if (a == "--speeds") {
            speeds.clear();
            for (size_t at = 0; at < v.size();) {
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
            const auto got = Convert(in, out, highspeed) ? kvfrtest::ReadPictures(out, &format)
                                                         : std::vector<std::vector<uint8_t>>();
            if (got.size() != 2 * pictures) {
                std::fprintf(stderr, "kvfr_quality: %s run gave %zu pictures, not %u\n",
                             highspeed ? "the --highspeed" : "the block interpolator's", got.size(), 2 * pictures);
                status = 1;
                continue;
            }
            // Output 2k + 1 lies half way between input pictures k and k + 1; the last
            // interval holds the last picture itself.
            std::vector<double> psnr;
            for (uint32_t k = 0; k + 1 < pictures; ++k)
                psnr.push_back(PsnrY(got[2 * k + 1], scene.Render(k + 0.5, speed), luma));
            median[highspeed ? 1 : 0] = Median(psnr);
        }
        std::printf("%-22g %20.1f %28.1f\n", speed, median[0], median[1]);
    }
    return status;
}
