// Test fixtures of the deinterlacing library: pictures of any stride sign
// whose planes are the shared guarded planes (a read or write past the first
// or last row faults, a stray write between rows shows), logical copies of planes for the reference
// formulas, and a descriptor builder.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "DeintInternal.h"
#include "kdeint.h"
#include "support/GuardedMemory.h"

namespace deinttest {

using kvtest::GuardedPlane;
using kvtest::Rng;

using PlaneRows = std::vector<std::vector<uint8_t>>;

// A picture of a format (YV12, NV12 or Y800), each plane guarded on its own.
class Picture {
public:
    Picture(uint32_t fourcc, int32_t width, int32_t height, int32_t stride, bool tail) : fourcc_(fourcc) {
        const int n = DeintPlaneCount(fourcc);
        for (int p = 0; p < n; ++p) {
            const DeintPlaneGeom g = DeintGetPlaneGeom(fourcc, p, width, height, stride, stride);
            planes_[p] = std::make_unique<GuardedPlane>(g.height, g.width, g.in_stride,
                                                        tail ? kvtest::Guard::kAfter : kvtest::Guard::kBefore);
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
    // A plane with no rows still has a valid origin (it is never read).
    uint8_t* ptr(int p) const {
        if (!planes_[p]) return nullptr;
        return planes_[p]->origin();
    }
    void Fill(Rng& rng) const {
        for (int p = 0; p < count(); ++p) planes_[p]->FillWith(rng);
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
