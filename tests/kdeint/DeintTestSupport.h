// Test fixtures of the deinterlacing library: planes placed against
// inaccessible pages (a read or write past the first or last row faults),
// pictures of any stride sign, logical copies of planes for the reference
// formulas, and a descriptor builder.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <stdexcept>
#include <vector>

#include "DeintInternal.h"
#include "kdeint.h"

namespace deinttest {

class Rng {
public:
    explicit Rng(uint64_t seed) : s_(seed ? seed : 1) {}
    uint64_t Next() {
        s_ ^= s_ >> 12;
        s_ ^= s_ << 25;
        s_ ^= s_ >> 27;
        return s_ * 0x2545F4914F6CDD1Dull;
    }
    uint8_t Byte() { return uint8_t(Next() >> 56); }
    uint32_t Below(uint32_t n) { return uint32_t((Next() >> 32) % n); }

private:
    uint64_t s_;
};

// A plane of `rows` rows of `width` bytes, `stride` apart (either sign). The
// bytes it spans sit against an inaccessible page at the high end (tail) or
// the low end (head), with an inaccessible page on the other side beyond a
// margin. Bytes between rows and the margin hold a pattern, so a stray write
// shows in Intact().
class GuardedPlane {
public:
    static constexpr uint8_t kPattern = 0x5A;
    GuardedPlane(int32_t width, int32_t rows, int32_t stride, bool tail) : width_(width), rows_(rows), stride_(stride) {
        const size_t page = size_t(sysconf(_SC_PAGESIZE));
        const int64_t mag = stride < 0 ? -int64_t(stride) : stride;
        span_ = (rows > 0 && width > 0) ? size_t(int64_t(rows - 1) * mag + width) : 1;
        body_ = (span_ + 64 + page - 1) / page * page;
        total_ = body_ + 2 * page;
        void* m = mmap(nullptr, total_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m == MAP_FAILED) throw std::runtime_error("mmap");
        base_ = static_cast<uint8_t*>(m);
        mprotect(base_, page, PROT_NONE);
        mprotect(base_ + page + body_, page, PROT_NONE);
        std::memset(base_ + page, kPattern, body_);
        low_ = tail ? base_ + page + body_ - span_ : base_ + page;
        origin_ = stride >= 0 ? low_ : low_ + size_t(int64_t(rows > 0 ? rows - 1 : 0) * mag);
        body_start_ = base_ + page;
    }
    ~GuardedPlane() { munmap(base_, total_); }
    GuardedPlane(const GuardedPlane&) = delete;
    GuardedPlane& operator=(const GuardedPlane&) = delete;

    uint8_t* origin() const { return width_ > 0 && rows_ > 0 ? origin_ : nullptr; }
    uint8_t* row(int32_t r) const { return origin_ + std::ptrdiff_t(r) * stride_; }
    int32_t width() const { return width_; }
    int32_t rows() const { return rows_; }

    // True when no byte outside the plane's rows changed, from 64 bytes before
    // the lowest row to 64 bytes after the highest (the pages beyond fault).
    bool Intact() const {
        const uint8_t* lo = low_ - 64 < body_start_ ? body_start_ : low_ - 64;
        const uint8_t* hi = low_ + span_ + 64 > body_start_ + body_ ? body_start_ + body_ : low_ + span_ + 64;
        if (width_ <= 0 || rows_ <= 0) {
            for (const uint8_t* p = lo; p < hi; ++p)
                if (*p != kPattern) return false;
            return true;
        }
        const int64_t mag = stride_ < 0 ? -int64_t(stride_) : stride_;
        for (const uint8_t* p = lo; p < hi; ++p) {
            if (*p == kPattern) continue;
            const int64_t off = p - low_;
            const bool in_rows = off >= 0 && off < int64_t(span_) && (mag == 0 || off % mag < width_);
            if (!in_rows) return false;
        }
        return true;
    }
    std::vector<std::vector<uint8_t>> Rows() const {
        std::vector<std::vector<uint8_t>> out(size_t(rows_ > 0 ? rows_ : 0));
        for (int32_t r = 0; r < rows_; ++r) out[size_t(r)].assign(row(r), row(r) + width_);
        return out;
    }
    void SetRows(const std::vector<std::vector<uint8_t>>& rows) const {
        for (int32_t r = 0; r < rows_; ++r) std::memcpy(row(r), rows[size_t(r)].data(), size_t(width_));
    }
    void Fill(Rng& rng) const {
        for (int32_t r = 0; r < rows_; ++r)
            for (int32_t x = 0; x < width_; ++x) row(r)[x] = rng.Byte();
    }
    void FillConst(uint8_t v) const {
        for (int32_t r = 0; r < rows_; ++r) std::memset(row(r), v, size_t(width_));
    }

private:
    int32_t width_, rows_, stride_;
    size_t span_ = 0, body_ = 0, total_ = 0;
    uint8_t* base_ = nullptr;
    uint8_t* body_start_ = nullptr;
    uint8_t* low_ = nullptr;
    uint8_t* origin_ = nullptr;
};

using PlaneRows = std::vector<std::vector<uint8_t>>;

// A picture of a format (YV12, NV12 or Y800), each plane guarded on its own.
class Picture {
public:
    Picture(uint32_t fourcc, int32_t width, int32_t height, int32_t stride, bool tail) : fourcc_(fourcc) {
        const int n = DeintPlaneCount(fourcc);
        for (int p = 0; p < n; ++p) {
            const DeintPlaneGeom g = DeintGetPlaneGeom(fourcc, p, width, height, stride, stride);
            planes_[p] = std::make_unique<GuardedPlane>(g.width, g.height, g.in_stride, tail);
        }
        stride_ = stride;
    }
    int count() const { return DeintPlaneCount(fourcc_); }
    const GuardedPlane& plane(int p) const { return *planes_[p]; }
    int32_t stride() const { return stride_; }

    DeintPlanes Out() const {
        DeintPlanes g{nullptr, nullptr, nullptr, nullptr};
        g.y = ptr(0);
        g.u = ptr(1);
        g.v = ptr(2);
        return g;
    }
    DeintConstPlanes In() const {
        const DeintPlanes o = Out();
        return {o.y, o.u, o.v, nullptr};
    }
    // A plane with no rows still needs a non-null pointer (it is never read).
    uint8_t* ptr(int p) const {
        if (!planes_[p]) return nullptr;
        uint8_t* o = planes_[p]->origin();
        return o != nullptr ? o : planes_[p]->row(0);
    }
    void Fill(Rng& rng) const {
        for (int p = 0; p < count(); ++p) planes_[p]->Fill(rng);
    }
    void FillConst(uint8_t v) const {
        for (int p = 0; p < count(); ++p) planes_[p]->FillConst(v);
    }
    bool Intact() const {
        for (int p = 0; p < count(); ++p)
            if (!planes_[p]->Intact()) return false;
        return true;
    }
    std::vector<PlaneRows> Rows() const {
        std::vector<PlaneRows> out;
        for (int p = 0; p < count(); ++p) out.push_back(planes_[p]->Rows());
        return out;
    }

private:
    uint32_t fourcc_;
    int32_t stride_ = 0;
    std::unique_ptr<GuardedPlane> planes_[3];
};

inline DeintFrameDesc EmptyDesc() {
    DeintFrameDesc d;
    std::memset(&d, 0, sizeof(d));
    return d;
}

// The rows of the kept field of parity P in a plane (row 2k + 1 - P).
inline const std::vector<uint8_t>& KeptRow(const PlaneRows& cur, int kept_parity, int k) {
    return cur[size_t(2 * k + 1 - kept_parity)];
}

// The woven plane of an output: rows of parity P from current, the others
// from the partner picture.
inline PlaneRows WovenRows(const PlaneRows& cur, const PlaneRows& partner, int p) {
    PlaneRows w = cur;
    for (size_t r = 0; r < w.size(); ++r)
        if (int(r & 1) == p) w[r] = partner[r];  // P = 1 keeps the even rows: the odd ones are the partner's
    return w;
}

inline int Avg(int a, int b) { return (a + b + 1) >> 1; }

// Reference line averaging of one plane, written into `out` (which holds the
// output plane's previous content).
inline void RefBob(PlaneRows& out, const PlaneRows& cur, int kept_parity, int copy_kept) {
    const int h = int(cur.size());
    const int f = h >> 1;
    if (f < 1) return;
    const size_t w = cur[0].size();
    for (int r = 0; r < 2 * f; ++r) {
        const bool kept = (r & 1) == (kept_parity ? 0 : 1);
        if (kept) {
            if (copy_kept) out[size_t(r)] = cur[size_t(r)];
            continue;
        }
        // Synthesised: average of the kept rows above and below, or a copy of the
        // one that exists.
        const int above = r - 1, below = r + 1;
        const bool has_above = above >= 0, has_below = below < 2 * f;
        for (size_t x = 0; x < w; ++x) {
            if (has_above && has_below)
                out[size_t(r)][x] = uint8_t(Avg(cur[size_t(above)][x], cur[size_t(below)][x]));
            else
                out[size_t(r)][x] = has_above ? cur[size_t(above)][x] : cur[size_t(below)][x];
        }
    }
}

// What a reference formula of a whole output is given.
struct SweepCtx {
    const std::vector<PlaneRows>& cur;
    const std::vector<PlaneRows>* prev;  // null: absent
    const std::vector<PlaneRows>* next;  // null: absent
    int output;                          // 0 or 1
    int p;                               // kept parity
    int c;                               // copy-kept
};
// Writes the expected output into `out`, which holds the output's previous
// content (a sentinel).
using RefPicture = std::function<void(std::vector<PlaneRows>& out, const SweepCtx& ctx)>;

struct SweepSetup {
    uint32_t id;
    uint32_t fourcc;
    int min_rows = 1, max_rows = 40, row_step = 1;
    std::vector<int> widths{1, 3, 8, 17};
    bool vary_next = false;
    const int32_t* create_params = nullptr;
    int32_t create_count = 0;
    const int32_t* call_params = nullptr;
    int32_t call_count = 0;
};

// Runs one method over every geometry and flag combination and compares each
// output with the reference; checks that nothing outside the planes changed.
// Returns a description of the first mismatch, or an empty string.
inline std::string SweepMethod(const SweepSetup& m, const RefPicture& ref) {
    for (int h = m.min_rows; h <= m.max_rows; h += m.row_step) {
        for (int w : m.widths) {
            // Both stride signs, and each picture against a guard page at its high
            // end and at its low end, so that a row read or written above the
            // first or below the last faults in either layout.
            for (int layout = 0; layout < 4; ++layout) {
                const int sign = (layout & 1) ? -1 : 1;
                const bool t = (layout & 2) != 0;
                const int32_t in_stride = sign * (w + 3);
                const int32_t out_stride = -sign * (w + 1);
                DeintInstance* inst = DeintCreate(m.id, w, h, m.fourcc, m.create_params, m.create_count);
                if (inst == nullptr) return "create failed at " + std::to_string(w) + "x" + std::to_string(h);
                Picture cur(m.fourcc, w, h, in_stride, t), prev(m.fourcc, w, h, in_stride, !t),
                    next(m.fourcc, w, h, in_stride, t);
                Picture out1(m.fourcc, w, h, out_stride, t), out2(m.fourcc, w, h, out_stride, !t);
                Rng rng(uint64_t(h * 1000 + w * 10 + layout));
                cur.Fill(rng);
                prev.Fill(rng);
                next.Fill(rng);
                const auto cur_rows = cur.Rows(), prev_rows = prev.Rows(), next_rows = next.Rows();
                for (uint32_t flags = 0; flags < 8; ++flags) {
                    for (int with_prev = 0; with_prev < 2; ++with_prev) {
                        for (int with_next = m.vary_next ? 0 : 1; with_next < 2; ++with_next) {
                            for (int which = 1; which <= 3; ++which) {  // which outputs are asked for
                                out1.FillConst(0xC3);                   // sentinels: rows left alone keep them
                                out2.FillConst(0x3C);
                                DeintFrameDesc d = EmptyDesc();
                                d.current = cur.In();
                                if (with_prev) d.previous = prev.In();
                                if (with_next) d.next = next.In();
                                if (which & 1) d.output1 = out1.Out();
                                if (which & 2) d.output2 = out2.Out();
                                d.in_stride = in_stride;
                                d.out_stride = out_stride;
                                d.deint_flags = flags;
                                d.params = m.call_params;
                                d.param_count = m.call_count;
                                if (DeintProcess(inst, &d) != 0) return "process failed";
                                for (int i = 0; i < 2; ++i) {
                                    const Picture& out = i == 0 ? out1 : out2;
                                    const auto got = out.Rows();
                                    auto want = got;
                                    for (auto& plane : want)
                                        for (auto& row : plane) row.assign(row.size(), i == 0 ? 0xC3 : 0x3C);
                                    if (which & (1 << i)) {
                                        const SweepCtx ctx{cur_rows,
                                                           with_prev ? &prev_rows : nullptr,
                                                           with_next ? &next_rows : nullptr,
                                                           i,
                                                           DeintKeptParity(flags, i),
                                                           DeintCopyKept(flags, i)};
                                        ref(want, ctx);
                                    }
                                    std::ostringstream where;
                                    where << "method " << m.id << " " << w << "x" << h << " stride " << in_stride
                                          << " flags " << flags << " prev " << with_prev << " next " << with_next
                                          << " output " << i + 1;
                                    if (!out.Intact()) {
                                        DeintDestroy(inst);
                                        return "write outside the planes: " + where.str();
                                    }
                                    for (size_t pl = 0; pl < got.size(); ++pl)
                                        for (size_t r = 0; r < got[pl].size(); ++r)
                                            for (size_t x = 0; x < got[pl][r].size(); ++x)
                                                if (got[pl][r][x] != want[pl][r][x]) {
                                                    DeintDestroy(inst);
                                                    where << ": plane " << pl << " row " << r << " column " << x
                                                          << " got " << int(got[pl][r][x]) << " want "
                                                          << int(want[pl][r][x]);
                                                    return where.str();
                                                }
                                }
                            }
                        }
                    }
                }
                DeintDestroy(inst);
            }
        }
    }
    return "";
}

// Reference line averaging of every plane of an output.
inline void RefBobPicture(std::vector<PlaneRows>& out, const SweepCtx& ctx) {
    for (size_t pl = 0; pl < out.size(); ++pl) RefBob(out[pl], ctx.cur[pl], ctx.p, ctx.c);
}

}  // namespace deinttest
