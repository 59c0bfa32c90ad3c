// The whole block analysis and the field synthesis against plain models
// written from their rules: whole sums instead of early-stopping kernels, one
// loop per rule, over a stream of fields with alternating parity (so the
// counters carry stillness from field to field), on still, moving and noisy
// content, both grids, both parities, with and without the later field, and
// at sizes off the regular block step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "MadPictures.h"

using namespace madtest;

namespace {

// One field as the analysis sees it: three planes, the luma stride, chroma
// rows half of it apart.
struct View {
    // A null luma pointer marks an absent field, which is how a call without the later field is
    // told apart.
    const uint8_t* p[3] = {nullptr, nullptr, nullptr};
    int32_t stride = 0;
    bool present() const { return p[0] != nullptr; }
    // The row is widened before the multiplication, so negative strides of bottom-up pictures
    // address correctly.
    const uint8_t* L(int32_t x, int32_t y) const { return p[0] + std::ptrdiff_t(y) * stride + x; }
    const uint8_t* C(int pl, int32_t x, int32_t y) const { return p[pl] + std::ptrdiff_t(y) * (stride >> 1) + x; }
};

// Sums every sample without stopping early. The strides have no effect when h is 1, so callers
// comparing single rows may pass 0.
int32_t Sad(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb, int w, int h) {
    int32_t s = 0;
    for (int r = 0; r < h; ++r)
        for (int x = 0; x < w; ++x)
            s += std::abs(int(a[std::ptrdiff_t(r) * sa + x]) - int(b[std::ptrdiff_t(r) * sb + x]));
    return s;
}

// Sum of distances from the rounded mean, a measure of how much detail a block has. shift must be
// log2 of w * h: 7 for 16x8, 5 for 8x4. A 16x8 block half 10 and half 20 has mean 15 and gives 128
// * 5 = 640.
int32_t Act(const uint8_t* p, int32_t stride, int w, int h, int shift) {
    int32_t t = 0;
    for (int r = 0; r < h; ++r)
        for (int x = 0; x < w; ++x) t += p[std::ptrdiff_t(r) * stride + x];
    const int32_t m = (t + (1 << (shift - 1))) >> shift;
    int32_t s = 0;
    for (int r = 0; r < h; ++r)
        for (int x = 0; x < w; ++x) s += std::abs(int(p[std::ptrdiff_t(r) * stride + x]) - m);
    return s;
}

// The caller sets the geometry, the views and counter, then Run() fills rec and counter_out.
// Blocks go left to right and top to bottom, because each one reads the finished records of its
// left and upper neighbours. The vectors found for a block feed the row choices in Decide(), and
// the thinned masks and new counters follow once all blocks are done.
struct Model {
    // Geometry.
    int32_t w, h, fh, cw, nbx, nby;
    // cx and cy select the coarse step per axis; top tells that the kept field is the top one.
    bool cx, cy, top;
    // a and b are the reference fields of the missing parity, k is the kept field and est the
    // spatial estimate that the searches match against. b may be absent.
    View a, b, k, est;
    std::vector<int32_t> counter;  // the previous field's
    std::vector<MadBlockRecord> rec;
    std::vector<int32_t> counter_out;

    // Blocks are 16 by 8 but step by 8 and 4, or by 12 and 6 on the coarse grid, so they overlap.
    // The last column is moved back to end at the edge: at w = 100 it starts at 84.
    int32_t X(int32_t bx) const { return bx == nbx - 1 ? w - 16 : (cx ? 12 : 8) * bx; }
    int32_t Y(int32_t by) const { return by == nby - 1 ? fh - 8 : (cy ? 6 : 4) * by; }
    int32_t Xc(int32_t bx) const { return bx == nbx - 1 ? cw - 8 : (cx ? 6 : 4) * bx; }
    // Half of an odd last luma position rounds down: fh = 35 puts the last block at luma row 27
    // and chroma row 13.
    int32_t Yc(int32_t by) const { return by == nby - 1 ? (fh - 8) >> 1 : (cy ? 3 : 2) * by; }

    // Window of a block.
    struct Win {
        int32_t x0, x1, y0, y1;
        bool in(int32_t vx, int32_t vy) const { return vx >= x0 && vx <= x1 && vy >= y0 && vy <= y1; }
    };
    // Limits are inclusive and keep the displaced block inside the field. They are taken from the
    // grid position, not from X() and Y(). A last column at grid position 48 allows vx from -32 to
    // 0, so it cannot look right, and a last row cannot look down.
    Win WindowOf(int32_t bx, int32_t by) const {
        const int32_t xg = (cx ? 12 : 8) * bx, yg = (cy ? 6 : 4) * by;
        const bool last_x = bx == nbx - 1, last_y = by == nby - 1;
        Win wn;
        wn.x0 = last_x ? 16 - xg : -xg;
        wn.x1 = last_x ? 0 : w - 16 - xg;
        wn.y0 = last_y ? 8 - yg : -yg;
        wn.y1 = last_y ? 0 : fh - 8 - yg;
        return wn;
    }

    // Cost of ref displaced by v against cur at the block (luma + both chroma).
    int32_t Match(const View& r, const View& c, int32_t bx, int32_t by, int32_t vx, int32_t vy) const {
        // The arithmetic shift halves the vector towards minus infinity for chroma: a vx of 3
        // moves chroma by 1, a vx of -3 by -2.
        const int32_t x = X(bx), y = Y(by), xc = Xc(bx), yc = Yc(by);
        int32_t s = Sad(r.L(x + vx, y + vy), r.stride, c.L(x, y), c.stride, 16, 8);
        for (int pl = 1; pl <= 2; ++pl)
            s += Sad(r.C(pl, xc + (vx >> 1), yc + (vy >> 1)), r.stride >> 1, c.C(pl, xc, yc), c.stride >> 1, 8, 4);
        return s;
    }
    // Reads a at +v and b at -v, so steady motion through the missing field matches at its
    // midpoint.
    int32_t Symmetric(int32_t bx, int32_t by, int32_t vx, int32_t vy) const {
        const int32_t x = X(bx), y = Y(by), xc = Xc(bx), yc = Yc(by);
        int32_t s = Sad(a.L(x + vx, y + vy), a.stride, b.L(x - vx, y - vy), b.stride, 16, 8);
        // Long vectors pay a penalty, and a vertical part costs extra: (1, 0) adds 16 while (0, 1)
        // adds 16 * 5 = 80.
        s += vy != 0 ? 16 * (std::abs(vx) + std::abs(vy) + 4) : 16 * std::abs(vx);
        // The negation comes before the shift for b, which is not the same as negating the shifted
        // value: a vx of 3 moves a by 1 and b by -2.
        for (int pl = 1; pl <= 2; ++pl)
            s += Sad(a.C(pl, xc + (vx >> 1), yc + (vy >> 1)), a.stride >> 1,
                     b.C(pl, xc + ((-vx) >> 1), yc + ((-vy) >> 1)), b.stride >> 1, 8, 4);
        return s;
    }

    struct Best {
        // The start cost lies far above a real match, whose 192 samples give at most 48960 before
        // the penalty, so the first admissible candidate is taken.
        int32_t cost = 1 << 24, vx = 0, vy = 0;
        uint32_t mask = 0;
    };
    template <typename Cost>
    static void Try(Best& bst, bool admissible, int32_t vx, int32_t vy, uint32_t mask, Cost&& cost) {
        // Admissibility comes first because computing the cost of a vector outside the window
        // could read beyond the field.
        if (!admissible) return;
        const int32_t c = cost(vx, vy);
        // The strict comparison keeps the earlier candidate on a tie, so the order in which
        // vectors are tried is part of the rule.
        if (c < bst.cost) bst = {c, vx, vy, mask};
    }
    struct Dir {
        int32_t dx, dy;
        uint32_t m;
    };
    template <typename Adm, typename Cost>
    static void Pattern(Best& bst, const std::vector<Dir>& dirs, Adm&& adm, Cost&& cost) {
        // The mask holds the directions to try in a round, at first all of them. The mask of the
        // winning direction then limits the next round to that direction and those beside it, as
        // points on the far side are mostly behind. A round without improvement leaves mask 0 and
        // ends the loop, which must happen since the cost falls each time.
        uint32_t mask = (1u << dirs.size()) - 1;
        while (mask) {
            // The centre is saved because bst moves during the round, while all points of the
            // round are relative to where it began.
            const int32_t ox = bst.vx, oy = bst.vy;
            bst.mask = 0;
            for (size_t i = 0; i < dirs.size(); ++i)
                if (mask >> i & 1)
                    Try(bst, adm(ox + dirs[i].dx, oy + dirs[i].dy), ox + dirs[i].dx, oy + dirs[i].dy, dirs[i].m, cost);
            mask = bst.mask;
        }
    }

    // Stage 2 (f = 0, field A) or stage 3 (f = 1, field B) up to the row
    // refinement; returns the best vector with the row minima and offsets.
    struct Against {
        // row_min and row_dx belong together: the lowest difference of a row and the horizontal
        // offset that gave it.
        int32_t vx, vy, row_min[8], row_dx[8], chroma[4];
    };
    Against SearchEstimate(int32_t bx, int32_t by, MadBlockRecord& r, int f) {
        const View& ref = f ? b : a;
        const Win wn = WindowOf(bx, by);
        auto adm = [&](int32_t vx, int32_t vy) { return wn.in(vx, vy); };
        auto cost = [&](int32_t vx, int32_t vy) { return Match(ref, est, bx, by, vx, vy); };
        const int32_t cnt = counter[size_t(by * nbx + bx)];
        Best bst;
        std::vector<std::pair<int32_t, int32_t>> list;
        bool straight_to_rows = false;
        if (r.confidence > 0) {
            // The symmetric vector points into a, so its negation is the one to test against b.
            const int32_t vx = f ? -r.sym_vx : r.sym_vx, vy = f ? -r.sym_vy : r.sym_vy;
            Try(bst, adm(vx, vy), vx, vy, 0, cost);
            list.push_back({vx, vy});
            // A match no better than the block's own activity discredits the vector; the cleared
            // confidence stays in the record, so stage 3 and Decide() see it too. A surviving zero
            // vector gets a bonus: confidence 2, counter 1 and activity 1600 lower the cost by
            // 1000 + 200 + 200.
            if (bst.cost >= r.activity)
                r.confidence = 0;
            else if (vx == 0 && vy == 0)
                bst.cost -= 500 * r.confidence + 200 * cnt + std::min(r.activity >> 3, 1000);
            // A cost of 50 or less skips the neighbours and both patterns; the bonus can bring a
            // still block here.
            straight_to_rows = bst.cost <= 50;
        }
        if (!straight_to_rows) {
            // For field b a neighbour that had no stage 3 offers (-1, -1), since that is what its
            // record holds.
            std::vector<std::pair<int32_t, int32_t>> cands = {{0, 0}};
            if (bx > 0)
                cands.push_back({rec[size_t(by * nbx + bx - 1)].ref_vx[f], rec[size_t(by * nbx + bx - 1)].ref_vy[f]});
            if (by > 0)
                cands.push_back(
                    {rec[size_t((by - 1) * nbx + bx)].ref_vx[f], rec[size_t((by - 1) * nbx + bx)].ref_vy[f]});
            for (const auto& cd : cands) {
                // A repeated vector could not win, as its plain cost is not below the one already
                // recorded, so it is left out.
                if (std::find(list.begin(), list.end(), cd) != list.end()) continue;
                Try(bst, adm(cd.first, cd.second), cd.first, cd.second, 0, cost);
                list.push_back(cd);
            }
            if (bst.cost > 50) {
                // A six-point pattern with wide steps finds the region, then four points one step
                // away refine the result.
                Pattern(bst, {{-2, 0, 0x23}, {-1, 2, 0x07}, {1, 2, 0x0e}, {2, 0, 0x1c}, {1, -2, 0x38}, {-1, -2, 0x31}},
                        adm, cost);
                Pattern(bst, {{-1, 0, 0x0b}, {0, 1, 0x07}, {1, 0, 0x0e}, {0, -1, 0x0d}}, adm, cost);
            }
        }
        Against out;
        out.vx = bst.vx;
        out.vy = bst.vy;
        const int32_t x = X(bx), y = Y(by), xc = Xc(bx), yc = Yc(by);
        for (int i = 0; i < 8; ++i) out.row_min[i] = 1 << 24;
        // Each row picks its own horizontal offset, while the vertical part stays that of the
        // block. The window is checked again because an offset one to the side may leave it.
        auto rows_at = [&](int32_t vx) {
            if (!wn.in(vx, bst.vy)) return;
            for (int i = 0; i < 8; ++i) {
                const int32_t s = Sad(ref.L(x + vx, y + bst.vy + i), ref.stride, est.L(x, y + i), est.stride, 16, 1);
                if (s < out.row_min[i]) {
                    out.row_min[i] = s;
                    out.row_dx[i] = vx;
                }
            }
        };
        // The block's own vector goes first: it is admissible, so it gives every row_dx a value,
        // and the strict comparison lets it win ties against the side offsets.
        rows_at(bst.vx);
        for (int i = 0; i < 4; ++i) {
            out.chroma[i] = 0;
            for (int pl = 1; pl <= 2; ++pl)
                out.chroma[i] += Sad(ref.C(pl, xc + (bst.vx >> 1), yc + (bst.vy >> 1) + i), ref.stride >> 1,
                                     est.C(pl, xc, yc + i), est.stride >> 1, 8, 1);
        }
        // A still block with confidence left skips the side offsets, so its rows all stay at
        // offset 0.
        if (!(bst.vx == 0 && bst.vy == 0 && r.confidence > 0)) {
            rows_at(bst.vx - 1);
            rows_at(bst.vx + 1);
        }
        return out;
    }

    void Decide(int32_t bx, int32_t by, MadBlockRecord& r) {
        const int32_t x = X(bx), y = Y(by), xc = Xc(bx), yc = Yc(by);
        const int32_t cnt = counter[size_t(by * nbx + bx)];
        // Just one row of blocks touches a missing row with a kept row on one side only: the last
        // one when the top field is kept, the first one otherwise.
        const bool edge = top ? by == nby - 1 : by == 0;
        // Kept rows around missing row i: (i + lo, i + lo + 1) relative to Y.
        const int32_t lo = top ? 0 : -1;
        int32_t vd[8], vdc[4];
        for (int i = 0; i < 8; ++i) {
            int32_t ii = i;
            // The row without a second kept neighbour borrows the difference of the row next to
            // it, as reading its own pair would leave the field.
            if (edge && top && i == 7) ii = 6;
            if (edge && !top && i == 0) ii = 1;
            // Half the difference of the surrounding kept rows is how far their average lies from
            // either: for 100 and 120 the average 110 is 10 away from both.
            vd[i] = Sad(k.L(x, y + ii + lo), k.stride, k.L(x, y + ii + lo + 1), k.stride, 16, 1) >> 1;
        }
        for (int i = 0; i < 4; ++i) {
            int32_t ii = i;
            if (edge && top && i == 3) ii = 2;
            if (edge && !top && i == 0) ii = 1;
            vdc[i] = 0;
            for (int pl = 1; pl <= 2; ++pl)
                vdc[i] +=
                    Sad(k.C(pl, xc, yc + ii + lo), k.stride >> 1, k.C(pl, xc, yc + ii + lo + 1), k.stride >> 1, 8, 1);
            vdc[i] >>= 1;
        }
        int32_t d = 0;
        for (int32_t v : vd) d += v;
        for (int32_t v : vdc) d += v;
        // Lowering against the kept rows next to each missing row.
        const int32_t other = top ? 1 : -1;
        // A compensated row that resembles a kept neighbour is plausible even if the estimate
        // disagrees, so its cost drops to the lowest of the three differences. At the edge the
        // second kept row may not exist and is not read.
        for (int i = 0; i < 8; ++i) {
            const View& f = r.row_src[i] == 1 ? a : b;
            const uint8_t* mc = f.L(x + r.row_dx[i], y + r.ref_vy[r.row_src[i] - 1] + i);
            r.row_cost[i] = std::min(r.row_cost[i], Sad(mc, 0, k.L(x, y + i), 0, 16, 1));
            if (!edge) r.row_cost[i] = std::min(r.row_cost[i], Sad(mc, 0, k.L(x, y + i + other), 0, 16, 1));
        }
        // The same lowering for chroma, with the halved block vector, since chroma rows have no
        // offsets of their own.
        for (int i = 0; i < 4; ++i) {
            const int s = r.chroma_src[i];
            const View& f = s == 1 ? a : b;
            auto vs = [&](int32_t row) {
                int32_t t = 0;
                for (int pl = 1; pl <= 2; ++pl)
                    t += Sad(f.C(pl, xc + (r.ref_vx[s - 1] >> 1), yc + (r.ref_vy[s - 1] >> 1) + i), 0, k.C(pl, xc, row),
                             0, 8, 1);
                return t;
            };
            r.chroma_cost[i] = std::min(r.chroma_cost[i], vs(yc + i));
            if (!edge) r.chroma_cost[i] = std::min(r.chroma_cost[i], vs(yc + i + other));
        }
        // A set bit means that the row is taken from the spatial estimate instead of from a
        // reference field.
        uint32_t l = 0, c = 0;
        // Low confidence or nearly equal kept rows send the whole block to the estimate, where
        // averaging costs little or the motion is doubtful.
        if (r.confidence < 2 || d < 100) {
            l = 0xff;
            c = 0xf;
        } else if (r.sym_vx == 0 && r.sym_vy == 0) {
            // Stillness over time raises t and so favours the reference field. With counter 3 and
            // confidence 4, t is 176; a row cost of 200 leaves 24, the floor of 30 applies, and
            // the row goes spatial just when vd is below 15.
            const int32_t t = 16 * (cnt + 2 * r.confidence);
            for (int i = 0; i < 8; ++i) l |= (2 * vd[i] < std::max(r.row_cost[i] - t, 30) ? 1u : 0u) << i;
            for (int i = 0; i < 4; ++i) c |= (2 * vdc[i] < std::max(r.chroma_cost[i] - t, 30) ? 1u : 0u) << i;
        } else {
            // A moving block gets no such allowance, so its row cost is compared as it is.
            for (int i = 0; i < 8; ++i) l |= (2 * vd[i] < r.row_cost[i] ? 1u : 0u) << i;
            for (int i = 0; i < 4; ++i) c |= (2 * vdc[i] < r.chroma_cost[i] ? 1u : 0u) << i;
        }
        r.spatial_rows = l;
        r.spatial_chroma_rows = c;
    }

    void Run() {
        rec.assign(size_t(nbx * nby), MadBlockRecord{});
        for (int32_t by = 0; by < nby; ++by)
            for (int32_t bx = 0; bx < nbx; ++bx) {
                MadBlockRecord& r = rec[size_t(by * nbx + bx)];
                std::memset(&r, 0, sizeof r);
                const int32_t cnt = counter[size_t(by * nbx + bx)];
                r.activity = Act(a.L(X(bx), Y(by)), a.stride, 16, 8, 7) +
                             Act(a.C(1, Xc(bx), Yc(by)), a.stride >> 1, 8, 4, 5) +
                             Act(a.C(2, Xc(bx), Yc(by)), a.stride >> 1, 8, 4, 5);
                // Stage 1.
                if (!b.present() || r.activity < 100) {
                    // Without a later field there is nothing to match symmetrically, and a flat
                    // block would match anywhere. Confidence 0 then makes Decide() choose the
                    // estimate for all rows.
                    r.sym_vx = r.sym_vy = 0;
                    r.confidence = 0;
                } else {
                    const Win wn = WindowOf(bx, by);
                    // Both v and -v must lie in the window, as the cost reads one field at each.
                    auto adm = [&](int32_t vx, int32_t vy) { return wn.in(vx, vy) && wn.in(-vx, -vy); };
                    auto cost = [&](int32_t vx, int32_t vy) { return Symmetric(bx, by, vx, vy); };
                    Best bst;
                    Try(bst, adm(0, 0), 0, 0, 0, cost);
                    // The bonus for standing still grows with the counter up to 5: counter 3
                    // lowers the cost by 98, counter 5 and above by 130. It can make the cost
                    // negative.
                    bst.cost -= 50 + 16 * std::min(cnt, 5);
                    bool go = true;
                    // Once the best cost is 50 or less, go stays false and neither the neighbours
                    // nor the pattern are tried.
                    if (go && !(bst.cost > 50)) go = false;
                    if (go && bx > 0) {
                        const MadBlockRecord& n = rec[size_t(by * nbx + bx - 1)];
                        // A zero vector of the neighbour is left out because (0, 0) has been tried
                        // already.
                        if (n.confidence > 0 && (n.sym_vx || n.sym_vy))
                            Try(bst, adm(n.sym_vx, n.sym_vy), n.sym_vx, n.sym_vy, 0, cost);
                    }
                    if (go && !(bst.cost > 50)) go = false;
                    if (go && by > 0) {
                        const MadBlockRecord& n = rec[size_t((by - 1) * nbx + bx)];
                        if (n.confidence > 0 && (n.sym_vx || n.sym_vy))
                            Try(bst, adm(n.sym_vx, n.sym_vy), n.sym_vx, n.sym_vy, 0, cost);
                    }
                    if (go && !(bst.cost > 50)) go = false;
                    if (go)
                        Pattern(bst,
                                {{-1, 0, 0x83},
                                 {-1, 1, 0x07},
                                 {0, 1, 0x0e},
                                 {1, 1, 0x1c},
                                 {1, 0, 0x38},
                                 {1, -1, 0x70},
                                 {0, -1, 0xe0},
                                 {-1, -1, 0xc1}},
                                adm, cost);
                    r.sym_vx = bst.vx;
                    r.sym_vy = bst.vy;
                    // Activity 2600 with cost 1300 gives confidence 2, with cost 300 it gives 5,
                    // since costs below 500 count as 500. That floor also rules out a zero or
                    // negative divisor after the bonus.
                    r.confidence = r.activity / std::max(bst.cost, 500);
                }
                // Stage 2.
                const Against sa = SearchEstimate(bx, by, r, 0);
                r.ref_vx[0] = sa.vx;
                r.ref_vy[0] = sa.vy;
                for (int i = 0; i < 8; ++i) {
                    r.row_dx[i] = sa.row_dx[i];
                    r.row_cost[i] = sa.row_min[i];
                    r.row_src[i] = 1;
                }
                for (int i = 0; i < 4; ++i) {
                    r.chroma_cost[i] = sa.chroma[i];
                    r.chroma_src[i] = 1;
                }
                // Stage 3.
                int32_t m = 0;
                // Stage 3 depends on the worst row left by stage 2, with chroma counted twice: a
                // luma cost of 12 does not start it, a chroma cost of 7 does.
                for (int32_t v : r.row_cost) m = std::max(m, v);
                for (int32_t v : r.chroma_cost) m = std::max(m, 2 * v);
                if (!b.present() || m <= 12) {
                    // All sources stay 1 in this case, so the -1 vectors are not used to fetch
                    // rows from the absent field.
                    r.ref_vx[1] = r.ref_vy[1] = -1;
                } else {
                    const Against sb = SearchEstimate(bx, by, r, 1);
                    r.ref_vx[1] = sb.vx;
                    r.ref_vy[1] = sb.vy;
                    // A row changes to field b just when b is strictly better, and then its
                    // offset, cost and source change together, since Decide() reads all three.
                    for (int i = 0; i < 8; ++i)
                        if (r.row_cost[i] > sb.row_min[i]) {
                            r.row_dx[i] = sb.row_dx[i];
                            r.row_cost[i] = sb.row_min[i];
                            r.row_src[i] = 2;
                        }
                    for (int i = 0; i < 4; ++i)
                        if (r.chroma_cost[i] > sb.chroma[i]) {
                            r.chroma_cost[i] = sb.chroma[i];
                            r.chroma_src[i] = 2;
                        }
                }
                // This must follow both searches, as it lowers the costs of the final sources and
                // compares them.
                Decide(bx, by, r);
            }
        counter_out.assign(rec.size(), 0);
        for (size_t i = 0; i < rec.size(); ++i) {
            MadBlockRecord& r = rec[i];
            uint32_t l = 0, c = 0;
            // A bit survives only with a set neighbour, so lone spatial rows return to the
            // reference field: 01001100 becomes 00001100. The result is gathered in l because the
            // test needs the unthinned mask throughout.
            for (int bit = 0; bit < 8; ++bit) {
                const bool lo = bit > 0 && (r.spatial_rows >> (bit - 1) & 1),
                           hi = bit < 7 && (r.spatial_rows >> (bit + 1) & 1);
                if ((r.spatial_rows >> bit & 1) && (lo || hi)) l |= 1u << bit;
            }
            for (int bit = 0; bit < 4; ++bit) {
                const bool lo = bit > 0 && (r.spatial_chroma_rows >> (bit - 1) & 1),
                           hi = bit < 3 && (r.spatial_chroma_rows >> (bit + 1) & 1);
                if ((r.spatial_chroma_rows >> bit & 1) && (lo || hi)) c |= 1u << bit;
            }
            r.spatial_rows = l;
            r.spatial_chroma_rows = c;
            // A still block passes its confidence on to the next field; a moving block passes 0.
            counter_out[i] = r.sym_vx == 0 && r.sym_vy == 0 ? r.confidence : 0;
        }
    }
};

View ViewOf(const uint8_t* const p[3], int32_t stride) {
    View v;
    for (int i = 0; i < 3; ++i) v.p[i] = p[i];
    v.stride = stride;
    return v;
}

// What differs between two records, for the failure message.
std::string Diff(const MadBlockRecord& got, const MadBlockRecord& want) {
    std::string s;
    // Adds one entry per differing element, so an empty result means that the records agree in all
    // compared members.
    auto cmp = [&](const char* name, const int32_t* g, const int32_t* w, int n) {
        for (int i = 0; i < n; ++i)
            if (g[i] != w[i])
                s += std::string(" ") + name + "[" + std::to_string(i) + "] " + std::to_string(g[i]) +
                     "!=" + std::to_string(w[i]);
    };
    cmp("row_dx", got.row_dx, want.row_dx, 8);
    cmp("ref_vy", got.ref_vy, want.ref_vy, 2);
    cmp("ref_vx", got.ref_vx, want.ref_vx, 2);
    cmp("sym_vx", &got.sym_vx, &want.sym_vx, 1);
    cmp("sym_vy", &got.sym_vy, &want.sym_vy, 1);
    cmp("row_src", got.row_src, want.row_src, 8);
    cmp("chroma_src", got.chroma_src, want.chroma_src, 4);
    cmp("row_cost", got.row_cost, want.row_cost, 8);
    cmp("chroma_cost", got.chroma_cost, want.chroma_cost, 4);
    const int32_t gm[2] = {int32_t(got.spatial_rows), int32_t(got.spatial_chroma_rows)};
    const int32_t wm[2] = {int32_t(want.spatial_rows), int32_t(want.spatial_chroma_rows)};
    cmp("masks", gm, wm, 2);
    cmp("activity", &got.activity, &want.activity, 1);
    cmp("confidence", &got.confidence, &want.confidence, 1);
    return s;
}

// Content kinds: still, a textured pan, noise over a pan, a still picture
// with a moving patch.
void FillFrame(const Pic& p, int kind, int t, uint64_t seed) {
    Rng rng(seed);
    for (int pl = 0; pl < 3; ++pl) {
        const deinttest::GuardedPlane& g = p.plane(pl);
        const int sh = pl ? 1 : 0;
        for (int32_t r = 0; r < g.rows(); ++r)
            for (int32_t x = 0; x < g.width(); ++x) {
                // Panning content moves 2 pixels per picture, and kind 1 also 4 rows down; chroma
                // moves half as far.
                const int m = kind == 0 ? 0 : ((2 * t) >> sh);
                const int xx = x - m, yy = r - (kind == 1 ? ((4 * t) >> sh) : 0);
                // The added 64 keeps both dividends positive under the pan, so the truncating
                // division gives checks of even size across the origin.
                int v = ((((xx + 64) / 5) + ((yy + 64) / 7)) & 1) * 120 + 50 + ((xx * 7 + yy * 3) & 15);
                if (kind == 2) v = (v + int(rng.Below(60))) & 255;
                if (kind == 3) {
                    // The patch covers 12 columns from 10 + 4 * t and 10 rows from row 8, in each
                    // plane alike.
                    const int px = 10 + 4 * t - x, py = 8 - r;
                    v = (px > -12 && px <= 0 && py > -10 && py <= 0) ? 230 - 9 * ((x + r) & 7)
                                                                     : ((x / 9 + r / 6) & 1) * 90 + 60;
                }
                g.row(r)[x] = uint8_t(v);
            }
    }
}

struct StreamCase {
    int32_t w, h, grid, stride_extra;
    bool negative;
    int kind;
};

// Four field calls over pictures 1 and 2 of a short clip, each field in turn
// (top first, with the fields around it as method 9 gives them), once per
// kernel set; check(ctx, call, kept_bottom, with_b, out) runs after each.
template <typename Check>
void RunStream(const StreamCase& sc, uint64_t seed, bool first_without_b, Check&& check) {
    // A negative stride stores the rows bottom-up; stride_extra leaves unused bytes after each
    // row.
    const int32_t stride = (sc.negative ? -1 : 1) * (sc.w + sc.stride_extra);
    std::vector<std::unique_ptr<Pic>> pics;
    for (int t = 0; t < 4; ++t) {
        pics.push_back(std::make_unique<Pic>(sc.w, sc.h, stride));
        FillFrame(*pics.back(), sc.kind, t, seed + uint64_t(t));
    }
    Pic out(sc.w, sc.h, stride);
    // Both kernel sets run over the same pictures with a new context each, so call starts at 0
    // again and a check that carries state must reset it there.
    for (uint32_t flags : {0u, kMadCpuMmx | kMadCpuSse | kMadCpuSse2}) {
        SCOPED_TRACE(::testing::Message()
                     << sc.w << "x" << sc.h << " grid " << sc.grid << " kind " << sc.kind << " flags " << flags);
        MadContext* ctx = MadCreate(sc.w, sc.h, sc.grid, sc.grid);
        ASSERT_NE(ctx, nullptr);
        MadSelectKernelsFor(ctx, flags);
        int call = 0;
        for (int t = 1; t <= 2; ++t)
            for (int i = 0; i < 2; ++i, ++call) {
                const Pic& cur = *pics[size_t(t)];
                const MadFieldView o = out.Whole(), kept = cur.Field(i);
                // The top field lies between the bottom fields of the previous and the current
                // picture, the bottom field between the top fields of the current and the next.
                // Pictures 0 and 3 serve only as these outer neighbours.
                const MadFieldView a = i == 0 ? pics[size_t(t - 1)]->Field(1) : cur.Field(0);
                const MadFieldView b = i == 0 ? cur.Field(1) : pics[size_t(t + 1)]->Field(0);
                const MadFieldView none{nullptr, nullptr, nullptr, 0};
                const bool with_b = !(call == 0 && first_without_b);
                MadProcessField(ctx, &o, &kept, &a, with_b ? &b : &none, i);
                // MMX registers share storage with the x87 stack, so they are released before the
                // check runs ordinary code.
                EndKernels();
                check(ctx, call, i, with_b, out);
            }
        MadDestroy(ctx);
    }
}

TEST(MadAnalysisModel, RecordsAndCountersOfEveryFieldMatchThePlainModel) {
    const StreamCase cases[] = {
        {64, 48, 1, 0, false, 1},  {64, 48, 0, 0, false, 1},  {96, 64, 1, 16, true, 2},  {96, 64, 0, 0, false, 0},
        {100, 70, 1, 4, false, 3}, {100, 70, 0, 4, true, 1},  {78, 67, 1, 10, false, 1}, {78, 67, 0, 10, false, 2},
        {120, 88, 1, 0, false, 3}, {120, 88, 0, 0, false, 3}, {84, 90, 0, 2, true, 0},   {72, 62, 1, 6, false, 1},
    };
    for (const StreamCase& sc : cases) {
        // The counters the model starts each field from, kept as the library
        // keeps them: cleared when a field keeps the parity of the one before.
        std::vector<int32_t> counters;
        int32_t last_kb = 0;
        // The pan starts without a later field: every block from the estimate.
        RunStream(sc, 1000, sc.kind == 1, [&](MadContext* ctx, int call, int32_t kb, bool with_b, const Pic&) {
            // Call 0 belongs to a new context, whose counters start from zero.
            if (call == 0) {
                counters.assign(size_t(ctx->blocks_x * ctx->blocks_y), 0);
                last_kb = 0;
            }
            if (kb == last_kb) std::fill(counters.begin(), counters.end(), 0);
            last_kb = kb;
            Model m;
            m.w = sc.w, m.h = sc.h, m.fh = sc.h >> 1, m.cw = sc.w >> 1;
            m.nbx = ctx->blocks_x, m.nby = ctx->blocks_y;
            m.cx = sc.grid == 0, m.cy = sc.grid == 0, m.top = kb == 0;
            // The views are taken from the context after the call, so the model works on the very
            // fields and estimate that the library used.
            m.a = ViewOf(ctx->field_a, ctx->field_a_stride);
            // Left unset, m.b has a null luma pointer and counts as absent.
            if (with_b) m.b = ViewOf(ctx->field_b, ctx->field_b_stride);
            m.k = ViewOf(ctx->kept, ctx->kept_stride);
            m.est = ViewOf(ctx->spatial, sc.w);
            m.counter = counters;
            m.Run();
            int bad = 0, moving = 0;
            for (int32_t n = 0; n < ctx->blocks_x * ctx->blocks_y; ++n) {
                const std::string d = Diff(ctx->blocks[n], m.rec[size_t(n)]);
                // The first three differing blocks are printed; later ones are just counted.
                if (!d.empty() && bad++ < 3) {
                    ADD_FAILURE() << "call " << call << " block " << n % ctx->blocks_x << "," << n / ctx->blocks_x
                                  << ":" << d;
                }
                const MadBlockRecord& q = m.rec[size_t(n)];
                if (q.ref_vx[0] != 0 || q.ref_vy[0] != 0 || q.sym_vx != 0 || q.sym_vy != 0) ++moving;
            }
            EXPECT_EQ(std::vector<int32_t>(ctx->counters, ctx->counters + counters.size()), m.counter_out)
                << "call " << call;
            // Guards against a pan in which all vectors stay zero, where the comparison would
            // prove little.
            if (sc.kind == 1 && call > 0) {
                EXPECT_GT(moving, 0) << "the pan moves some blocks";
            }
            // The model goes on with its own counters and not the library's, so its stream stays
            // independent.
            counters = m.counter_out;
        });
    }
}

// The missing rows of one plane (0 luma, 1 and 2 chroma) as the synthesis
// builds them from the context's records, fields and estimate, for a height
// at the regular block step of the grid.
Rows SynthModel(const MadContext* c, int pl) {
    // Works one row of blocks at a time: the blocks are blended from left to right into cur, then
    // the upper half of cur is joined with the lower half of prev, the row of blocks above. The
    // records must be those of the call that produced the output.
    const bool luma = pl == 0, cxg = c->coarse_grid_x != 0, cyg = c->coarse_grid_y != 0;
    const int n = luma ? 8 : 4;
    const int32_t rows = luma ? c->field_height : c->field_height >> 1, cols = luma ? c->width : c->chroma_width;
    Rows out(size_t(rows), std::vector<uint8_t>(size_t(cols), 0));
    Rows cur(size_t(n), std::vector<uint8_t>(size_t(cols) + 16, 0)), prev = cur;
    // Weights are the new block's share in eighths across its overlap with the left one. With
    // weight 3, an old 80 and a new 160 give (5 * 80 + 3 * 160 + 4) >> 3 = 110.
    std::vector<int> weights;
    if (luma)
        weights = cxg ? std::vector<int>{1, 3, 5, 7} : std::vector<int>{1, 2, 3, 4, 4, 5, 6, 7};
    else
        weights = cxg ? std::vector<int>{3, 5} : std::vector<int>{1, 3, 5, 7};
    // When the left block used the same source for this row, the overlap already holds the right
    // pixels and writing starts at tail.
    const int tail = luma ? (cxg ? 4 : 8) : (cxg ? 2 : 4);
    const int width = luma ? 16 : 8;
    for (int32_t by = 0; by < c->blocks_y; ++by) {
        const bool last_row = by == c->blocks_y - 1;
        const int32_t y0 = luma ? (last_row ? c->field_height - 8 : (cyg ? 6 : 4) * by)
                                : (last_row ? (c->field_height - 8) >> 1 : (cyg ? 3 : 2) * by);
        for (int32_t bx = 0; bx < c->blocks_x; ++bx) {
            const bool last_col = bx == c->blocks_x - 1;
            const int32_t x0 = luma ? (last_col ? c->width - 16 : (cxg ? 12 : 8) * bx)
                                    : (last_col ? c->chroma_width - 8 : (cxg ? 6 : 4) * bx);
            const MadBlockRecord& rec = c->blocks[by * c->blocks_x + bx];
            const MadBlockRecord* left = bx > 0 ? &rec - 1 : nullptr;
            for (int r = 0; r < n; ++r) {
                const uint8_t* src;
                bool same;
                const uint32_t mask = luma ? rec.spatial_rows : rec.spatial_chroma_rows;
                if (mask >> r & 1) {
                    src = c->spatial[pl] + std::ptrdiff_t(y0 + r) * (luma ? c->width : c->chroma_width) + x0;
                    // Both blocks reading the estimate means equal pixels in the overlap, whatever
                    // their vectors are.
                    same = left && ((luma ? left->spatial_rows : left->spatial_chroma_rows) >> r & 1);
                } else {
                    const int s = luma ? rec.row_src[r] : rec.chroma_src[r];
                    const uint8_t* f = (s == 1 ? c->field_a : c->field_b)[pl];
                    const int32_t fs = s == 1 ? c->field_a_stride : c->field_b_stride;
                    if (luma) {
                        src = f + std::ptrdiff_t(y0 + r + rec.ref_vy[s - 1]) * fs + x0 + rec.row_dx[r];
                        // Equal field, offset and vertical vector mean that both blocks read the
                        // same displaced row.
                        same = left && !(left->spatial_rows >> r & 1) && left->row_src[r] == s &&
                               left->row_dx[r] == rec.row_dx[r] && left->ref_vy[s - 1] == rec.ref_vy[s - 1];
                    } else {
                        src = f + std::ptrdiff_t(y0 + r + (rec.ref_vy[s - 1] >> 1)) * (fs >> 1) + x0 +
                              (rec.ref_vx[s - 1] >> 1);
                        same = left && !(left->spatial_chroma_rows >> r & 1) && left->chroma_src[r] == s &&
                               (left->ref_vx[s - 1] >> 1) == (rec.ref_vx[s - 1] >> 1) &&
                               (left->ref_vy[s - 1] >> 1) == (rec.ref_vy[s - 1] >> 1);
                    }
                }
                uint8_t* dst = cur[size_t(r)].data() + x0;
                for (int i = 0; i < width; ++i) {
                    // The first block copies its full width, as cur still holds rows of an earlier
                    // row of blocks after the swap and must not be blended with them.
                    if (bx == 0 || (!same && i >= int(weights.size())) || (same && i >= tail))
                        dst[i] = src[i];
                    else if (!same)
                        dst[i] = uint8_t(((8 - weights[size_t(i)]) * dst[i] + weights[size_t(i)] * src[i] + 4) >> 3);
                }
            }
        }
        auto put = [&](int32_t y, auto&& value) {
            for (int32_t x = 0; x < cols; ++x) out[size_t(y)][size_t(x)] = uint8_t(value(size_t(x)));
        };
        const size_t h = size_t(n / 2);
        if (by == 0) {
            // Nothing lies above the first row of blocks, so its upper half goes out unblended.
            for (size_t i = 0; i < h; ++i) put(y0 + int32_t(i), [&](size_t x) { return cur[i][x]; });
        } else if (!cyg) {
            // On the fine grid, half of each block overlaps the one above, and the new row's share
            // rises from 1 to 7 eighths over four luma rows.
            const int w8[] = {1, 3, 5, 7}, w4[] = {3, 5};
            for (size_t i = 0; i < h; ++i)
                put(y0 + int32_t(i), [&](size_t x) {
                    const int w = luma ? w8[i] : w4[i];
                    return ((8 - w) * prev[h + i][x] + w * cur[i][x] + 4) >> 3;
                });
        } else if (luma) {
            // The coarse step of 6 leaves two overlapping rows: prev rows 6 and 7 meet cur rows 0
            // and 1, blended 5 to 3 and 3 to 5. Rows 4 and 5 of prev and 2 and 3 of cur are
            // copied.
            put(y0 - 2, [&](size_t x) { return prev[4][x]; });
            put(y0 - 1, [&](size_t x) { return prev[5][x]; });
            put(y0, [&](size_t x) { return (5 * prev[6][x] + 3 * cur[0][x] + 4) >> 3; });
            put(y0 + 1, [&](size_t x) { return (3 * prev[7][x] + 5 * cur[1][x] + 4) >> 3; });
            put(y0 + 2, [&](size_t x) { return cur[2][x]; });
            put(y0 + 3, [&](size_t x) { return cur[3][x]; });
        } else {
            // Coarse chroma steps by 3 with 4 rows per block, so a single row overlaps and is
            // averaged evenly.
            put(y0 - 1, [&](size_t x) { return prev[2][x]; });
            put(y0, [&](size_t x) { return (prev[3][x] + cur[0][x] + 1) >> 1; });
            put(y0 + 1, [&](size_t x) { return cur[1][x]; });
        }
        std::swap(cur, prev);
    }
    // After the last swap prev holds the bottom row of blocks, whose lower half has no successor
    // and is copied out.
    for (size_t i = 0; i < size_t(n / 2); ++i)
        for (int32_t x = 0; x < cols; ++x)
            out[size_t(rows - n / 2) + i][size_t(x)] = prev[size_t(n / 2) + i][size_t(x)];
    return out;
}

TEST(MadSynthesisModel, MissingRowsMatchThePlainModelOfTheBlockRows) {
    // Heights at the regular vertical step of each grid (8 lines, or 4 more
    // than a multiple of 12); widths on and off the horizontal step.
    const StreamCase cases[] = {
        {64, 48, 1, 0, false, 1},  {78, 64, 1, 6, true, 2}, {70, 40, 1, 0, false, 3},
        {100, 64, 0, 4, false, 1}, {86, 76, 0, 0, true, 2}, {96, 40, 0, 8, false, 3},
    };
    for (const StreamCase& sc : cases)
        RunStream(sc, 2000, false, [&](MadContext* ctx, int call, int32_t kb, bool, const Pic& out) {
            for (int pl = 0; pl < 3; ++pl) {
                const Rows want = SynthModel(ctx, pl);
                // The missing rows have the parity opposite to the kept field; kept rows are not
                // compared here.
                const Rows got = FieldRows(out.PlaneRows(pl), 1 - kb);
                ASSERT_GE(got.size(), want.size());
                for (size_t y = 0; y < want.size(); ++y)
                    ASSERT_EQ(got[y], want[y]) << "call " << call << " plane " << pl << " row " << y;
            }
            EXPECT_TRUE(out.Intact());
        });
}

}  // namespace
