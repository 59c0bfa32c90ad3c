// Block analysis of one field: per block the activity, the symmetric vector
// between A and B, the searches of A and of B against the spatial estimate
// with per-row refinements, and the row-by-row choice between the
// motion-compensated rows and the estimate; then a pass that drops isolated
// choices and carries each block's stillness into the next field.
#include <algorithm>
#include <cstring>

#include "MadInternal.h"

namespace {

// Thresholds of the analysis. Costs are sums of absolute differences over a
// block's luma and both chroma planes.
// A block flatter than this has no motion worth measuring between A and B.
constexpr int32_t kMinActivityForSymmetric = 100;
// A search whose best cost is at most this has found its match and stops.
constexpr int32_t kCostGoodEnough = 50;
// The symmetric search favours (0, 0): a fixed bonus plus one per unit of the
// block's stillness in the previous field, up to a cap.
constexpr int32_t kStillBonusBase = 50;
constexpr int32_t kStillBonusPerCounter = 16;
constexpr int32_t kStillBonusCounterCap = 5;
// The confidence of the symmetric vector is the activity over at least this
// cost, so a near-perfect match does not give an unbounded confidence.
constexpr int32_t kConfidenceCostFloor = 500;
// Searches against the estimate favour a confident still vector by these
// weights of its confidence, the previous field's stillness and its activity
// (the activity term scaled down by 8 and capped).
constexpr int32_t kStillConfidenceWeight = 500;
constexpr int32_t kStillCounterWeight = 200;
constexpr int32_t kStillActivityShift = 3;
constexpr int32_t kStillActivityCap = 1000;
// Field B is searched only when some luma row of A costs more than this (or
// some chroma row more than half of it) against the estimate.
constexpr int32_t kRowCostGoodEnough = 12;
// Rows of a block with a lower confidence, or with less vertical detail in
// the kept field, all come from the estimate.
constexpr int32_t kMinConfidenceForMotion = 2;
constexpr int32_t kMinDetailForMotion = 100;
// A still block's rows keep their motion-compensated source while the kept
// field's detail is below their cost less this allowance per unit of
// stillness (the previous field's counter plus twice the confidence), and
// always when the detail is below the floor.
constexpr int32_t kStillAllowancePerUnit = 16;
constexpr int32_t kStillRowCostFloor = 30;

struct BlockPlanes {
    const uint8_t* p[3] = {nullptr, nullptr, nullptr};
};

BlockPlanes PlanesOf(const MadContext* c, int32_t bx, int32_t by, uint8_t* const field[3], int32_t stride) {
    BlockPlanes b;
    if (field[0] != nullptr)
        MadBlockPlanes(c, bx, by, stride, field[0], field[1], field[2], c->field_height - 8, &b.p[0], &b.p[1], &b.p[2]);
    return b;
}

BlockPlanes SpatialPlanes(const MadContext* c, int32_t bx, int32_t by) {
    BlockPlanes b;
    MadBlockPlanes(c, bx, by, c->width, c->spatial[0], c->spatial[1], c->spatial[2], c->field_height - 8, &b.p[0],
                   &b.p[1], &b.p[2]);
    return b;
}

void SetRef(MadSearchState* s, const BlockPlanes& b, int32_t stride) {
    for (int i = 0; i < 3; ++i) s->ref[i] = b.p[i];
    s->ref_stride = stride;
}

void SetCur(MadSearchState* s, const BlockPlanes& b, int32_t stride) {
    for (int i = 0; i < 3; ++i) s->cur[i] = b.p[i];
    s->cur_stride = stride;
}

void PresetSearch(MadSearchState* s) {
    s->best_cost = kMadCostInit;
    s->best_vx = 0;
    s->best_vy = 0;
    s->dir_mask = 0;
}

int32_t Counter(const MadContext* c, const MadBlockRecord* rec) {
    return c->counters_zero ? 0 : c->counters[rec - c->blocks];
}

// Stores the search of field A against the estimate: every row from A.
void StoreSearchA(MadBlockRecord* rec, const MadSearchState& s) {
    rec->ref_vx[0] = s.best_vx;
    rec->ref_vy[0] = s.best_vy;
    for (int r = 0; r < 8; ++r) {
        rec->row_dx[r] = s.row_dx[r];
        rec->row_cost[r] = s.row_min[r];
        rec->row_src[r] = 1;
    }
    for (int c = 0; c < 4; ++c) {
        rec->chroma_cost[c] = s.chroma_row_cost[c];
        rec->chroma_src[c] = 1;
    }
}

// Stores the search of field B against the estimate: a row moves to B only
// when strictly cheaper than from A.
void StoreSearchB(MadBlockRecord* rec, const MadSearchState& s) {
    rec->ref_vx[1] = s.best_vx;
    rec->ref_vy[1] = s.best_vy;
    for (int r = 0; r < 8; ++r)
        if (rec->row_cost[r] > s.row_min[r]) {
            rec->row_dx[r] = s.row_dx[r];
            rec->row_cost[r] = s.row_min[r];
            rec->row_src[r] = 2;
        }
    for (int c = 0; c < 4; ++c)
        if (rec->chroma_cost[c] > s.chroma_row_cost[c]) {
            rec->chroma_cost[c] = s.chroma_row_cost[c];
            rec->chroma_src[c] = 2;
        }
}

// Whether field B is worth searching: some row of A matches the estimate
// poorly.
bool NeedsSearchB(const MadBlockRecord* rec) {
    int32_t m = 0;
    for (int r = 0; r < 8; ++r) m = std::max(m, rec->row_cost[r]);
    for (int c = 0; c < 4; ++c) m = std::max(m, 2 * rec->chroma_cost[c]);
    return m > kRowCostGoodEnough;
}

// Chroma row of block row by, and the number of chroma rows of the kept
// field (a top field of an odd chroma height has one more than the estimate).
int32_t ChromaBlockY(const MadContext* c, int32_t by) {
    return by == c->blocks_y - 1 ? (c->field_height - 8) >> 1 : (c->coarse_grid_y ? 3 * by : 2 * by);
}
int32_t KeptChromaRows(const MadContext* c) {
    const int32_t ch = c->height >> 1;
    return c->kept_top ? (ch + 1) >> 1 : ch >> 1;
}

uint32_t DropIsolated(uint32_t mask, uint32_t all) { return mask & ((mask << 1) | (mask >> 1)) & all; }

}  // namespace

void MadSymmetricSearch(MadContext* c, MadSearchState* s, int32_t bx, int32_t by, MadBlockRecord* rec) {
    const MadKernelTable& k = c->kernels;
    const int32_t cs = s->ref_stride >> 1;
    rec->activity = int32_t(k.activity_16x8(s->ref[0], s->ref_stride) + k.activity_8x4(s->ref[1], cs) +
                            k.activity_8x4(s->ref[2], cs));
    if (c->field_b[0] == nullptr || rec->activity < kMinActivityForSymmetric) {
        rec->sym_vx = rec->sym_vy = 0;
        rec->confidence = 0;
        return;
    }
    PresetSearch(s);
    MadSetSearchWindow(s, c, bx, by);
    SetCur(s, PlanesOf(c, bx, by, c->field_b, c->field_b_stride), c->field_b_stride);
    MadSymmetricMatchCost(s, 0, 0, 0);
    s->best_cost -= kStillBonusBase + kStillBonusPerCounter * std::min(Counter(c, rec), kStillBonusCounterCap);
    const MadBlockRecord* neighbours[2] = {bx > 0 ? rec - 1 : nullptr, by > 0 ? rec - c->blocks_x : nullptr};
    for (const MadBlockRecord* nb : neighbours) {
        if (s->best_cost <= kCostGoodEnough) break;
        if (nb != nullptr && nb->confidence > 0 && (nb->sym_vx != 0 || nb->sym_vy != 0))
            MadSymmetricMatchCost(s, nb->sym_vx, nb->sym_vy, 0);
    }
    if (s->best_cost > kCostGoodEnough) MadSquareSearch(s);
    rec->sym_vx = s->best_vx;
    rec->sym_vy = s->best_vy;
    rec->confidence = rec->activity / std::max(s->best_cost, kConfidenceCostFloor);
}

int32_t MadSearchAgainstSpatial(MadContext* c, MadSearchState* s, int32_t bx, int32_t by, MadBlockRecord* rec,
                                int32_t which) {
    PresetSearch(s);
    MadSetSearchWindow(s, c, bx, by);
    SetCur(s, SpatialPlanes(c, bx, by), c->width);
    const int f = which == 2 ? 1 : 0;
    int32_t list[4][2];  // the symmetric vector, (0, 0), left, upper
    int32_t count = 0;
    bool refine_now = false;
    if (rec->confidence > 0) {
        const int32_t vx = f ? -rec->sym_vx : rec->sym_vx, vy = f ? -rec->sym_vy : rec->sym_vy;
        MadMatchCost(s, vx, vy, 0);
        list[count][0] = vx;
        list[count][1] = vy;
        ++count;
        if (s->best_cost >= rec->activity) {
            rec->confidence = 0;
        } else if (vx == 0 && vy == 0) {
            s->best_cost -= kStillConfidenceWeight * rec->confidence + kStillCounterWeight * Counter(c, rec) +
                            std::min(rec->activity >> kStillActivityShift, kStillActivityCap);
        }
        refine_now = s->best_cost <= kCostGoodEnough;
    }
    if (!refine_now) {
        int32_t cand[3][2] = {{0, 0}, {0, 0}, {0, 0}};
        int32_t n = 0;
        ++n;
        if (bx > 0) {
            cand[n][0] = (rec - 1)->ref_vx[f];
            cand[n][1] = (rec - 1)->ref_vy[f];
            ++n;
        }
        if (by > 0) {
            cand[n][0] = (rec - c->blocks_x)->ref_vx[f];
            cand[n][1] = (rec - c->blocks_x)->ref_vy[f];
            ++n;
        }
        for (int32_t i = 0; i < n; ++i) {
            if (MadCandidateSeen(list, count, cand[i][0], cand[i][1])) continue;
            MadMatchCost(s, cand[i][0], cand[i][1], 0);
            list[count][0] = cand[i][0];
            list[count][1] = cand[i][1];
            ++count;
        }
        if (s->best_cost > kCostGoodEnough) {
            MadHexagonSearch(s);
            MadDiamondSearch(s);
        }
    }
    // Per-row refinement at the best vector.
    for (int32_t& m : s->row_min) m = kMadCostInit;
    const int32_t vx = s->best_vx, vy = s->best_vy;
    MadRowMatchCosts(s, vx, vy);
    MadChromaRowCosts(s, vx, vy);
    if (!(vx == 0 && vy == 0 && rec->confidence > 0)) {
        MadRowMatchCosts(s, vx - 1, vy);
        MadRowMatchCosts(s, vx + 1, vy);
    }
    return s->best_cost;
}

void MadLowerRowCosts(MadContext* c, MadBlockRecord* rec, int32_t by, const uint8_t* const kept[3],
                      const uint8_t* const field_a[3], const uint8_t* const field_b[3]) {
    const MadKernelTable& k = c->kernels;
    const bool top = c->kept_top != 0;
    // The second kept row around each missing row exists except at the field's
    // edge: below the last block row of a top field, above the first of a
    // bottom one.
    const bool both = top ? by != c->blocks_y - 1 : by != 0;
    const int32_t other = top ? 1 : -1;
    const int32_t ks = c->kept_stride, kcs = ks >> 1;
    // At some heights the kept chroma row below a block's last chroma row lies
    // past the field although the luma one does not.
    const int32_t chroma_rows_left = KeptChromaRows(c) - ChromaBlockY(c, by);
    for (int r = 0; r < 8; ++r) {
        const int32_t s = rec->row_src[r];
        const uint8_t* fl = s == 1 ? field_a[0] : field_b[0];
        const int32_t fs = s == 1 ? c->field_a_stride : c->field_b_stride;
        const uint8_t* mc = MadRow(fl, rec->ref_vy[s - 1] + r, fs) + rec->row_dx[r];
        int32_t cost = std::min(rec->row_cost[r], int32_t(k.sad_row_16(mc, MadRow(kept[0], r, ks))));
        if (both) cost = std::min(cost, int32_t(k.sad_row_16(mc, MadRow(kept[0], r + other, ks))));
        rec->row_cost[r] = cost;
    }
    for (int ci = 0; ci < 4; ++ci) {
        const int32_t f = rec->chroma_src[ci];
        const uint8_t* const* fp = f == 1 ? field_a : field_b;
        const int32_t fcs = (f == 1 ? c->field_a_stride : c->field_b_stride) >> 1;
        const int32_t vx = rec->ref_vx[f - 1] >> 1, vy = rec->ref_vy[f - 1] >> 1;
        const uint8_t* m1 = MadRow(fp[1], vy + ci, fcs) + vx;
        const uint8_t* m2 = MadRow(fp[2], vy + ci, fcs) + vx;
        auto against = [&](int32_t row) {
            return int32_t(k.sad_row_8(m1, MadRow(kept[1], row, kcs)) + k.sad_row_8(m2, MadRow(kept[2], row, kcs)));
        };
        int32_t cost = std::min(rec->chroma_cost[ci], against(ci));
        if (both && ci + other < chroma_rows_left) cost = std::min(cost, against(ci + other));
        rec->chroma_cost[ci] = cost;
    }
}

void MadDecideRows(MadContext* c, MadBlockRecord* rec, int32_t bx, int32_t by) {
    BlockPlanes kp = PlanesOf(c, bx, by, c->kept, c->kept_stride);
    const BlockPlanes ap = PlanesOf(c, bx, by, c->field_a, c->field_a_stride);
    const BlockPlanes bp = PlanesOf(c, bx, by, c->field_b, c->field_b_stride);
    const bool top = c->kept_top != 0;
    const bool edge = top ? by == c->blocks_y - 1 : by == 0;
    // Start row of the detail: the kept row above the block's first missing
    // row, moved one row down (top field's last block row) or taken at the
    // block's own row (bottom field's first block row) so no read leaves the
    // field. At some heights the kept chroma row below a top field's block
    // lies past the field although the luma one does not: the chroma then
    // takes the edge rule of the last block row.
    const bool chroma_edge = edge || (top && ChromaBlockY(c, by) + 4 >= KeptChromaRows(c));
    const int32_t start = top ? (edge ? -1 : 0) : (edge ? 0 : -1);
    const int32_t chroma_start = top ? (chroma_edge ? -1 : 0) : (edge ? 0 : -1);
    const int32_t ks = c->kept_stride, kcs = ks >> 1;
    int32_t detail[8], cdetail[4], vd[8], vdc[4];
    MadKeptFieldDetail(c, MadRow(kp.p[0], start, ks), MadRow(kp.p[1], chroma_start, kcs),
                       MadRow(kp.p[2], chroma_start, kcs), ks, detail, cdetail);
    // Map the measured pairs to the missing rows; at an edge the outermost row
    // takes the detail of its neighbour.
    if (!edge) {
        std::memcpy(vd, detail, sizeof vd);
    } else if (top) {
        for (int r = 0; r < 7; ++r) vd[r] = detail[r + 1];
        vd[7] = vd[6];
    } else {
        for (int r = 1; r < 8; ++r) vd[r] = detail[r - 1];
        vd[0] = vd[1];
    }
    if (!chroma_edge) {
        std::memcpy(vdc, cdetail, sizeof vdc);
    } else if (top) {
        for (int i = 0; i < 3; ++i) vdc[i] = cdetail[i + 1];
        vdc[3] = vdc[2];
    } else {
        for (int i = 1; i < 4; ++i) vdc[i] = cdetail[i - 1];
        vdc[0] = vdc[1];
    }
    int32_t d = 0;
    for (int32_t& v : vd) d += (v >>= 1);
    for (int32_t& v : vdc) d += (v >>= 1);
    MadLowerRowCosts(c, rec, by, kp.p, ap.p, bp.p);
    uint32_t l = 0, ch = 0;
    const int32_t conf = rec->confidence;
    if (conf < kMinConfidenceForMotion || d < kMinDetailForMotion) {
        l = kMadAllLumaRows;
        ch = kMadAllChromaRows;
    } else if (rec->sym_vx == 0 && rec->sym_vy == 0) {
        const int32_t t = kStillAllowancePerUnit * (Counter(c, rec) + 2 * conf);
        for (int r = 0; r < 8; ++r)
            if (2 * vd[r] < std::max(rec->row_cost[r] - t, kStillRowCostFloor)) l |= 1u << r;
        for (int i = 0; i < 4; ++i)
            if (2 * vdc[i] < std::max(rec->chroma_cost[i] - t, kStillRowCostFloor)) ch |= 1u << i;
    } else {
        for (int r = 0; r < 8; ++r)
            if (2 * vd[r] < rec->row_cost[r]) l |= 1u << r;
        for (int i = 0; i < 4; ++i)
            if (2 * vdc[i] < rec->chroma_cost[i]) ch |= 1u << i;
    }
    rec->spatial_rows = l;
    rec->spatial_chroma_rows = ch;
}

namespace {

// The second pass on blocks [first, end): isolated rows dropped, and the
// stillness each block carries into the next field.
void FinishBlocks(MadContext* c, int32_t first, int32_t end) {
    for (int32_t i = first; i < end; ++i) {
        MadBlockRecord& rec = c->blocks[i];
        rec.spatial_rows = DropIsolated(rec.spatial_rows, kMadAllLumaRows);
        rec.spatial_chroma_rows = DropIsolated(rec.spatial_chroma_rows, kMadAllChromaRows);
        c->counters[i] = rec.sym_vx == 0 && rec.sym_vy == 0 ? rec.confidence : 0;
    }
}

void AnalyzeBlock(MadContext* c, MadSearchState& s, int32_t bx, int32_t by) {
    MadBlockRecord* rec = &c->blocks[by * c->blocks_x + bx];
    const BlockPlanes ap = PlanesOf(c, bx, by, c->field_a, c->field_a_stride);
    SetRef(&s, ap, c->field_a_stride);
    MadSymmetricSearch(c, &s, bx, by, rec);
    SetRef(&s, ap, c->field_a_stride);
    MadSearchAgainstSpatial(c, &s, bx, by, rec, 1);
    StoreSearchA(rec, s);
    if (c->field_b[0] != nullptr && NeedsSearchB(rec)) {
        SetRef(&s, PlanesOf(c, bx, by, c->field_b, c->field_b_stride), c->field_b_stride);
        MadSearchAgainstSpatial(c, &s, bx, by, rec, 2);
        StoreSearchB(rec, s);
    } else {
        rec->ref_vx[1] = rec->ref_vy[1] = -1;
    }
    MadDecideRows(c, rec, bx, by);
}

void InitSearch(MadSearchState& s, const MadContext* c) {
    std::memset(&s, 0, sizeof s);
    MadLoadSearchKernels(&s, c);
}

}  // namespace

void MadFinishBlocks(MadContext* c) {
    if (c->blocks_x <= 0 || c->blocks_y <= 0) return;
    FinishBlocks(c, 0, c->blocks_x * c->blocks_y);
}

void MadAnalyzeBlocks(MadContext* c) {
    if (c->blocks_x <= 0 || c->blocks_y <= 0) return;
    MadSearchState s;
    InitSearch(s, c);
    for (int32_t by = 0; by < c->blocks_y; ++by)
        for (int32_t bx = 0; bx < c->blocks_x; ++bx) AnalyzeBlock(c, s, bx, by);
    MadFinishBlocks(c);
}

// The rows go as a wavefront on this thread: at each step every row takes
// one block, a row one column behind the row above it, so a block's left and
// upper neighbours are always done, and a thread waits for another only at
// the first row of its range instead of at every row.
void MadAnalyzeRows(MadContext* c, int32_t first, int32_t end, MadRowProgress* progress, MadRowProgress* before) {
    if (c->blocks_x <= 0 || first >= end) return;
    MadSearchState s;
    InitSearch(s, c);
    const int32_t rows = end - first, bxs = c->blocks_x;
    // The count of the row above is read again only when the blocks known to
    // be done run out: it lies in another processor's cache.
    int32_t above_done = first > 0 && progress != nullptr ? 0 : bxs;
    for (int32_t step = 0; step < bxs + rows - 1; ++step) {
        if (step < bxs && above_done < step + 1) {
            MadProgress& above = progress[first - 1].blocks;
            above_done = above.Load();
            if (above_done < step + 1) {
                above.WaitAtLeast(step + 1, bxs);
                above_done = above.Load();
            }
        }
        for (int32_t r = 0; r < rows && r <= step; ++r) {
            const int32_t bx = step - r, by = first + r;
            if (bx >= bxs) continue;
            if (bx == 0 && before != nullptr) before[by].finished.WaitAtLeast(1, 1);
            AnalyzeBlock(c, s, bx, by);
            if (progress != nullptr && r == rows - 1) progress[by].blocks.PublishItem(bx + 1, bxs);
            if (bx == bxs - 1) {
                // Each block reads only its own counter and the blocks below
                // read nothing that the second pass changes, so the row can be
                // finished at once.
                FinishBlocks(c, by * bxs, (by + 1) * bxs);
                if (progress != nullptr) progress[by].finished.Publish(1);
            }
        }
    }
}

void MadAssignAllSpatial(MadContext* c) {
    const int32_t n = c->blocks_x * c->blocks_y;
    for (int32_t i = 0; i < n; ++i) {
        MadBlockRecord& rec = c->blocks[i];
        std::memset(&rec, 0, sizeof rec);
        for (int32_t& s : rec.row_src) s = 1;
        for (int32_t& s : rec.chroma_src) s = 1;
        rec.ref_vx[1] = rec.ref_vy[1] = -1;
        rec.spatial_rows = kMadAllLumaRows;
        rec.spatial_chroma_rows = kMadAllChromaRows;
        c->counters[i] = 0;
    }
}
