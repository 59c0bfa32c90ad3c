// The block analysis: its step operations against MadAnalyzeBlocks, the
// thresholds of the symmetric search and the searches against the estimate,
// and the row decisions, on fields and kernels made for each case.
#include <gtest/gtest.h>

#include "MadPictures.h"

using namespace madtest;

namespace {

// A context holding one field call's views of three pictures (A from prev,
// K and B from cur's two fields, as method 9 gives its first output), with
// the estimate built.
struct FieldRig {
    int32_t w, h;
    Pic prev, cur, next, out;
    MadContext* ctx;
    FieldRig(int32_t w_, int32_t h_, int32_t grid, uint32_t flags, uint64_t seed, int motion)
        : w(w_), h(h_), prev(w_, h_, w_), cur(w_, h_, w_), next(w_, h_, w_), out(w_, h_, w_) {
        Rng rng(seed);
        FillTextured(prev, rng, 0);
        FillTextured(cur, rng, motion);
        FillTextured(next, rng, 2 * motion);
        ctx = MadCreate(w, h, grid, grid);
        MadSelectKernelsFor(ctx, flags);
    }
    ~FieldRig() { MadDestroy(ctx); }
    // Runs a whole field call keeping cur's top field.
    void Field(bool with_b) {
        const MadFieldView o = out.Whole(), k = cur.Field(0), a = prev.Field(1), b = cur.Field(1);
        const MadFieldView none{nullptr, nullptr, nullptr, 0};
        MadProcessField(ctx, &o, &k, &a, with_b ? &b : &none, 0);
    }
};

std::vector<MadBlockRecord> Records(const MadContext* c) {
    return std::vector<MadBlockRecord>(c->blocks, c->blocks + c->blocks_x * c->blocks_y);
}
std::vector<int32_t> Counters(const MadContext* c) {
    return std::vector<int32_t>(c->counters, c->counters + c->blocks_x * c->blocks_y);
}
bool SameRecords(const std::vector<MadBlockRecord>& a, const std::vector<MadBlockRecord>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(MadBlockRecord)) == 0;
}

// The analysis composed from the step operations, in raster order.
void AnalyzeBySteps(MadContext* c) {
    MadSearchState s;
    std::memset(&s, 0, sizeof s);
    MadLoadSearchKernels(&s, c);
    const uint8_t *a[3], *b[3];
    for (int32_t by = 0; by < c->blocks_y; ++by)
        for (int32_t bx = 0; bx < c->blocks_x; ++bx) {
            MadBlockRecord* rec = &c->blocks[by * c->blocks_x + bx];
            MadBlockPlanes(c, bx, by, c->field_a_stride, c->field_a[0], c->field_a[1], c->field_a[2],
                           c->field_height - 8, &a[0], &a[1], &a[2]);
            for (int i = 0; i < 3; ++i) s.ref[i] = a[i];
            s.ref_stride = c->field_a_stride;
            MadSymmetricSearch(c, &s, bx, by, rec);
            for (int i = 0; i < 3; ++i) s.ref[i] = a[i];
            s.ref_stride = c->field_a_stride;
            MadSearchAgainstSpatial(c, &s, bx, by, rec, 1);
            rec->ref_vx[0] = s.best_vx;
            rec->ref_vy[0] = s.best_vy;
            for (int r = 0; r < 8; ++r) {
                rec->row_dx[r] = s.row_dx[r];
                rec->row_cost[r] = s.row_min[r];
                rec->row_src[r] = 1;
            }
            for (int i = 0; i < 4; ++i) {
                rec->chroma_cost[i] = s.chroma_row_cost[i];
                rec->chroma_src[i] = 1;
            }
            int32_t m = 0;
            for (int r = 0; r < 8; ++r) m = std::max(m, rec->row_cost[r]);
            for (int i = 0; i < 4; ++i) m = std::max(m, 2 * rec->chroma_cost[i]);
            if (c->field_b[0] != nullptr && m > 12) {
                MadBlockPlanes(c, bx, by, c->field_b_stride, c->field_b[0], c->field_b[1], c->field_b[2],
                               c->field_height - 8, &b[0], &b[1], &b[2]);
                for (int i = 0; i < 3; ++i) s.ref[i] = b[i];
                s.ref_stride = c->field_b_stride;
                MadSearchAgainstSpatial(c, &s, bx, by, rec, 2);
                rec->ref_vx[1] = s.best_vx;
                rec->ref_vy[1] = s.best_vy;
                for (int r = 0; r < 8; ++r)
                    if (rec->row_cost[r] > s.row_min[r]) {
                        rec->row_dx[r] = s.row_dx[r];
                        rec->row_cost[r] = s.row_min[r];
                        rec->row_src[r] = 2;
                    }
                for (int i = 0; i < 4; ++i)
                    if (rec->chroma_cost[i] > s.chroma_row_cost[i]) {
                        rec->chroma_cost[i] = s.chroma_row_cost[i];
                        rec->chroma_src[i] = 2;
                    }
            } else {
                rec->ref_vx[1] = rec->ref_vy[1] = -1;
            }
            MadDecideRows(c, rec, bx, by);
        }
    MadFinishBlocks(c);
}

TEST(MadAnalysis, StepOperationsGiveTheRecordsOfTheWholeAnalysis) {
    for (int grid = 0; grid <= 1; ++grid)
        for (int motion : {0, 3})
            for (bool with_b : {true, false}) {
                FieldRig r(96, 64, grid, kMadCpuMmx | kMadCpuSse | kMadCpuSse2, 40 + uint64_t(motion), motion);
                r.Field(with_b);  // warms the counters up
                r.Field(with_b);  // same parity: counters cleared before this analysis
                const std::vector<int32_t> counters_before = Counters(r.ctx);
                const auto whole = Records(r.ctx);
                const auto whole_counters = Counters(r.ctx);
                // Redo the analysis of the last call step by step from the same
                // counters it started with (zero: same parity).
                std::memset(r.ctx->counters, 0, whole_counters.size() * sizeof(int32_t));
                std::memset(r.ctx->blocks, 0x7f, whole.size() * sizeof(MadBlockRecord));
                AnalyzeBySteps(r.ctx);
                EXPECT_TRUE(SameRecords(Records(r.ctx), whole)) << grid << " " << motion << " " << with_b;
                EXPECT_EQ(Counters(r.ctx), whole_counters);
                (void)counters_before;
            }
}

TEST(MadAnalysis, WithoutFieldBEveryRowComesFromTheEstimate) {
    FieldRig r(64, 48, 1, 0, 41, 2);
    r.Field(false);
    for (const MadBlockRecord& rec : Records(r.ctx)) {
        EXPECT_EQ(rec.sym_vx, 0);
        EXPECT_EQ(rec.sym_vy, 0);
        EXPECT_EQ(rec.confidence, 0);
        EXPECT_EQ(rec.ref_vx[1], -1);
        EXPECT_EQ(rec.ref_vy[1], -1);
        for (int32_t s : rec.row_src) EXPECT_EQ(s, 1);
        for (int32_t s : rec.chroma_src) EXPECT_EQ(s, 1);
        EXPECT_EQ(rec.spatial_rows, 0xffu);
        EXPECT_EQ(rec.spatial_chroma_rows, 0xfu);
    }
    for (int32_t c : Counters(r.ctx)) EXPECT_EQ(c, 0);
}

// ---------------------------------------------------------------------------
// Stage 1 on kernels that return what the case needs

uint32_t g_activity = 0, g_sad = 0;
uint32_t FixedActivity(const uint8_t*, int32_t) { return g_activity; }
uint32_t NoActivity(const uint8_t*, int32_t) { return 0; }
uint32_t FixedSad(const uint8_t*, const uint8_t*, int32_t, int32_t, int32_t) { return g_sad; }
uint32_t ZeroSad(const uint8_t*, const uint8_t*, int32_t, int32_t, int32_t) { return 0; }

struct Stage1Result {
    int32_t sym_vx, sym_vy, confidence, best;
};

Stage1Result RunStage1(FieldRig& r, int32_t counter, int32_t bx = 1, int32_t by = 1) {
    MadContext* c = r.ctx;
    // The views of a field call, without running one.
    const MadFieldView k = r.cur.Field(0), a = r.prev.Field(1), b = r.cur.Field(1);
    c->field_a[0] = a.luma, c->field_a[1] = a.chroma1, c->field_a[2] = a.chroma2, c->field_a_stride = a.stride;
    c->field_b[0] = b.luma, c->field_b[1] = b.chroma1, c->field_b[2] = b.chroma2, c->field_b_stride = b.stride;
    c->kept[0] = k.luma, c->kept[1] = k.chroma1, c->kept[2] = k.chroma2, c->kept_stride = k.stride;
    c->kept_top = 1;
    MadBlockRecord* rec = &c->blocks[by * c->blocks_x + bx];
    std::memset(c->blocks, 0, sizeof(MadBlockRecord) * size_t(c->blocks_x * c->blocks_y));
    c->counters[by * c->blocks_x + bx] = counter;
    MadSearchState s;
    std::memset(&s, 0, sizeof s);
    MadLoadSearchKernels(&s, c);
    MadBlockPlanes(c, bx, by, a.stride, a.luma, a.chroma1, a.chroma2, c->field_height - 8, &s.ref[0], &s.ref[1],
                   &s.ref[2]);
    s.ref_stride = a.stride;
    MadSymmetricSearch(c, &s, bx, by, rec);
    return {rec->sym_vx, rec->sym_vy, rec->confidence, s.best_cost};
}

TEST(MadAnalysis, SymmetricSearchThresholds) {
    FieldRig r(64, 48, 1, 0, 42, 0);
    r.ctx->kernels.activity_16x8 = FixedActivity;
    r.ctx->kernels.activity_8x4 = NoActivity;
    r.ctx->kernels.sad_8x4 = ZeroSad;
    r.ctx->kernels.sad_16x8 = FixedSad;
    struct Case {
        uint32_t activity, sad;
        int32_t counter, confidence, best;
    };
    const Case cases[] = {
        {99, 0, 0, 0, 0},        // below 100: no search
        {100, 0, 5, 0, -130},    // 100 searches; A equal to B: bonus 50 + 16 x 5
        {2500, 0, 5, 5, -130},   // confidence activity / 500
        {2500, 0, 9, 5, -130},   // counters above 5 give the bonus of 5
        {2000, 450, 0, 4, 400},  // final cost 400
        {2000, 950, 0, 2, 900},  // final cost 900
        {499, 950, 0, 0, 900},
    };
    for (const Case& c : cases) {
        g_activity = c.activity;
        g_sad = c.sad;
        const Stage1Result res = RunStage1(r, c.counter);
        EXPECT_EQ(res.sym_vx, 0) << c.activity;
        EXPECT_EQ(res.sym_vy, 0);
        EXPECT_EQ(res.confidence, c.confidence) << c.activity << " " << c.sad;
        if (c.activity >= 100) {
            EXPECT_EQ(res.best, c.best) << c.activity << " " << c.sad;
        }
    }
}

// Vectors the luma SAD was asked about, relative to the block in field A or B.
std::vector<std::pair<const uint8_t*, int32_t>> g_sad_calls;
uint32_t LoggingSad(const uint8_t* a, const uint8_t*, int32_t, int32_t, int32_t) {
    g_sad_calls.push_back({a, 0});
    return g_sad;
}

TEST(MadAnalysis, SearchAgainstEstimateFirstCandidates) {
    FieldRig r(64, 48, 1, 0, 43, 0);
    MadContext* c = r.ctx;
    r.Field(true);  // views and estimate in place
    c->kernels.sad_16x8 = LoggingSad;
    c->kernels.sad_8x4 = ZeroSad;
    MadSearchState s;
    std::memset(&s, 0, sizeof s);
    MadLoadSearchKernels(&s, c);
    const int32_t bx = 2, by = 2, stride = c->field_b_stride;
    MadBlockRecord* rec = &c->blocks[by * c->blocks_x + bx];
    const uint8_t* block;
    MadBlockPlanes(c, bx, by, stride, c->field_b[0], c->field_b[1], c->field_b[2], c->field_height - 8, &s.ref[0],
                   &s.ref[1], &s.ref[2]);
    block = s.ref[0];
    s.ref_stride = stride;
    // Confidence 3 and field B: the negated symmetric vector comes first.
    rec->confidence = 3;
    rec->activity = 5000;
    rec->sym_vx = 2;
    rec->sym_vy = -1;
    g_sad = 10;
    g_sad_calls.clear();
    MadSearchAgainstSpatial(c, &s, bx, by, rec, 2);
    ASSERT_FALSE(g_sad_calls.empty());
    EXPECT_EQ(g_sad_calls[0].first, block + 1 * stride - 2);
    EXPECT_EQ(rec->confidence, 3);
    // A first candidate costing at least the activity withdraws the confidence.
    g_sad = 6000;
    g_sad_calls.clear();
    const int32_t best = MadSearchAgainstSpatial(c, &s, bx, by, rec, 2);
    EXPECT_EQ(rec->confidence, 0);
    EXPECT_EQ(best, 6000);
    // Confidence 0: (0, 0) first, the symmetric vector never.
    g_sad_calls.clear();
    MadSearchAgainstSpatial(c, &s, bx, by, rec, 2);
    EXPECT_EQ(g_sad_calls[0].first, block);
    for (const auto& call : g_sad_calls) EXPECT_NE(call.first, block + 1 * stride - 2);
}

// ---------------------------------------------------------------------------
// Row decisions on row SADs given by the case: the first calls measure the
// kept field's detail, the later ones compare motion-compensated rows with
// kept rows.

int g_row16_calls = 0, g_row8_calls = 0;
uint32_t g_detail16 = 0, g_detail8 = 0;
uint32_t DetailRow16(const uint8_t*, const uint8_t*) { return g_row16_calls++ < 8 ? g_detail16 : 4080; }
uint32_t DetailRow8(const uint8_t*, const uint8_t*) { return g_row8_calls++ < 8 ? g_detail8 : 2040; }

struct DecideCase {
    int32_t confidence, counter, sym_vx;
    uint32_t detail16, detail8;
    std::vector<int32_t> row_cost;  // 8 entries
    int32_t chroma_cost;
    uint32_t expect_rows, expect_chroma;
};

TEST(MadAnalysis, RowDecisions) {
    FieldRig r(64, 48, 1, 0, 44, 0);
    MadContext* c = r.ctx;
    r.Field(true);
    c->kernels.sad_row_16 = DetailRow16;
    c->kernels.sad_row_8 = DetailRow8;
    const DecideCase cases[] = {
        // confidence below 2: every row from the estimate
        {1, 0, 3, 400, 400, {0, 0, 0, 0, 0, 0, 0, 0}, 0, 0xff, 0xf},
        // D = 8 x 12 + 4 x 1 = 100 would decide per row; 99 does not
        {5, 0, 3, 24, 1, {0, 0, 0, 0, 0, 0, 0, 0}, 0, 0x00, 0x0},
        {5, 0, 3, 24, 0, {0, 0, 0, 0, 0, 0, 0, 0}, 0, 0xff, 0xf},
        // moving block, vd = 20: a row goes to the estimate when 40 < row cost
        {2, 0, 3, 40, 0, {41, 40, 39, 100, 41, 41, 0, 0}, 0, 0x39, 0x0},
        // still block, counter 5, confidence 4: T = 208, floor 30 (vd 20, vdc 14)
        {4, 5, 0, 40, 14, {250, 249, 248, 100, 300, 0, 0, 0}, 238, 0x13, 0xf},
        {4, 5, 0, 28, 30, {100, 100, 100, 100, 100, 100, 100, 100}, 0, 0xff, 0x0},
    };
    MadBlockRecord* rec = &c->blocks[1 * c->blocks_x + 1];
    for (const DecideCase& k : cases) {
        for (int i = 0; i < 8; ++i) rec->row_cost[i] = k.row_cost[size_t(i)];
        for (int i = 0; i < 4; ++i) rec->chroma_cost[i] = k.chroma_cost;
        rec->confidence = k.confidence;
        rec->sym_vx = k.sym_vx;
        rec->sym_vy = 0;
        c->counters[1 * c->blocks_x + 1] = k.counter;
        g_detail16 = k.detail16;
        g_detail8 = k.detail8;
        g_row16_calls = g_row8_calls = 0;
        MadDecideRows(c, rec, 1, 1);
        EXPECT_EQ(rec->spatial_rows, k.expect_rows) << k.confidence << " " << k.detail16;
        EXPECT_EQ(rec->spatial_chroma_rows, k.expect_chroma) << k.confidence << " " << k.detail16;
    }
}

TEST(MadAnalysis, RowCostsDropToAKeptRowTheyMatch) {
    FieldRig r(64, 48, 1, 0, 45, 0);
    MadContext* c = r.ctx;
    r.Field(true);
    MadBlockRecord* rec = &c->blocks[1 * c->blocks_x + 1];
    for (int i = 0; i < 8; ++i) {
        rec->row_src[i] = 1;
        rec->row_dx[i] = 0;
        rec->row_cost[i] = 5000;
    }
    for (int i = 0; i < 4; ++i) {
        rec->chroma_src[i] = 1;
        rec->chroma_cost[i] = 5000;
    }
    rec->ref_vx[0] = rec->ref_vy[0] = 0;
    // Field A equal to the kept field: every row cost falls to 0.
    const uint8_t* k[3] = {c->kept[0], c->kept[1], c->kept[2]};
    const uint8_t *kp[3], *ap[3];
    MadBlockPlanes(c, 1, 1, c->kept_stride, k[0], k[1], k[2], c->field_height - 8, &kp[0], &kp[1], &kp[2]);
    MadBlockPlanes(c, 1, 1, c->kept_stride, k[0], k[1], k[2], c->field_height - 8, &ap[0], &ap[1], &ap[2]);
    c->field_a_stride = c->kept_stride;
    const uint8_t* none[3] = {nullptr, nullptr, nullptr};
    MadLowerRowCosts(c, rec, 1, kp, ap, none);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(rec->row_cost[i], 0);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(rec->chroma_cost[i], 0);
}

// Row SADs of the case's size; notes whether field B was ever searched.
int32_t g_row_sad = 0, g_chroma_row_sad = 0;
const uint8_t* g_b_lo = nullptr;
const uint8_t* g_b_hi = nullptr;
bool g_b_searched = false;
void FixedRowSads(const uint8_t* a, const uint8_t*, int32_t, int32_t, int32_t* sums) {
    if (a >= g_b_lo && a < g_b_hi) g_b_searched = true;
    for (int r = 0; r < 8; ++r) sums[r] = g_row_sad;
}
void FixedChromaRowSads(const uint8_t*, const uint8_t*, int32_t, int32_t, int32_t* sums) {
    for (int r = 0; r < 4; ++r) sums[r] += g_chroma_row_sad;
}

TEST(MadAnalysis, FieldBIsSearchedOnlyWhenSomeRowOfAIsPoor) {
    struct Case {
        int32_t row, chroma;  // row SAD, chroma SAD per plane
        bool searched;
    };
    // M is the largest row cost or twice a chroma cost: 12 stays with A.
    const Case cases[] = {{12, 3, false}, {13, 3, true}, {12, 4, true}, {0, 0, false}};
    for (const Case& c : cases) {
        FieldRig r(64, 48, 1, 0, 46, 2);
        r.ctx->kernels.row_sads_16x8 = FixedRowSads;
        r.ctx->kernels.row_sads_add_8x4 = FixedChromaRowSads;
        const MadFieldView b = r.cur.Field(1);
        g_b_lo = b.luma - 64;
        g_b_hi = b.luma + 24 * b.stride;
        g_row_sad = c.row;
        g_chroma_row_sad = c.chroma;
        g_b_searched = false;
        r.Field(true);
        EXPECT_EQ(g_b_searched, c.searched) << c.row << " " << c.chroma;
        for (const MadBlockRecord& rec : Records(r.ctx)) {
            if (!c.searched) {
                EXPECT_EQ(rec.ref_vx[1], -1);
                EXPECT_EQ(rec.ref_vy[1], -1);
            }
            // B's rows cost the same as A's: every row stays with A, and at the
            // offset tried first (the block vector itself).
            for (int i = 0; i < 8; ++i) {
                EXPECT_EQ(rec.row_src[i], 1);
                EXPECT_EQ(rec.row_dx[i], rec.ref_vx[0]);
            }
            for (int i = 0; i < 4; ++i) EXPECT_EQ(rec.chroma_src[i], 1);
        }
    }
}

TEST(MadAnalysis, FinishingDropsIsolatedRowsAndCarriesStillness) {
    MadContext* c = MadCreate(64, 48, 1, 1);
    const struct {
        uint32_t rows, chroma, rows_after, chroma_after;
        int32_t sym_vx, confidence, counter;
    } cases[] = {{0x5a, 0x9, 0x18, 0x0, 0, 3, 3}, {0x01, 0x6, 0x00, 0x6, 1, 3, 0}, {0x05, 0x1, 0x00, 0x0, 0, 0, 0},
                 {0x81, 0xf, 0x00, 0xf, 0, 7, 7}, {0x03, 0x3, 0x03, 0x3, 2, 9, 0}, {0xff, 0x5, 0xff, 0x0, 0, 1, 1}};
    const int32_t n = c->blocks_x * c->blocks_y;
    for (int32_t i = 0; i < n; ++i) {
        const auto& k = cases[size_t(i) % 6];
        c->blocks[i].spatial_rows = k.rows;
        c->blocks[i].spatial_chroma_rows = k.chroma;
        c->blocks[i].sym_vx = k.sym_vx;
        c->blocks[i].sym_vy = 0;
        c->blocks[i].confidence = k.confidence;
    }
    MadFinishBlocks(c);
    for (int32_t i = 0; i < n; ++i) {
        const auto& k = cases[size_t(i) % 6];
        EXPECT_EQ(c->blocks[i].spatial_rows, k.rows_after) << i;
        EXPECT_EQ(c->blocks[i].spatial_chroma_rows, k.chroma_after) << i;
        EXPECT_EQ(c->counters[i], k.counter) << i;
    }
    // An empty grid does nothing.
    const int32_t bx = c->blocks_x;
    c->blocks_x = 0;
    c->counters[0] = 99;
    MadFinishBlocks(c);
    MadAnalyzeBlocks(c);
    EXPECT_EQ(c->counters[0], 99);
    c->blocks_x = bx;
    MadDestroy(c);
}

}  // namespace
