// Field calls on several threads give the pictures, block records and
// counters of the calling thread alone: for every feature word, both grids,
// both kinds of field call, and sizes off the block step (heights that are
// not multiples of 8 or 12, odd widths and heights); also when workers cannot
// be started, and when the count changes between calls.
#include <gtest/gtest.h>

#include <platform/sync.h>

#include <algorithm>
#include <cstring>
#include <iterator>

#include "MadPictures.h"
#include "kdeint.h"

using namespace madtest;

namespace {

struct Size {
    int32_t w, h;
};

// A still textured left part and a right part that moves by a few pixels per
// picture, with noise, so that blocks go every way through the analysis.
void FillScene(const Pic& p, int q) {
    Rng noise(uint64_t(1000 + q));
    for (int pl = 0; pl < 3; ++pl) {
        const deinttest::GuardedPlane& g = p.plane(pl);
        const int32_t split = g.width() / 3;
        for (int32_t r = 0; r < g.rows(); ++r)
            for (int32_t x = 0; x < g.width(); ++x) {
                const int shift = x < split ? 0 : 3 * q + (r * q) / 16;
                const int band = ((x + shift + r * ((x / 24) % 3 - 1)) / 5) & 1;
                g.row(r)[x] = uint8_t(band * 150 + 40 + int(noise.Below(x < split ? 4 : 24)));
            }
    }
}

struct StreamResult {
    std::vector<uint8_t> bytes;  // every output plane, records and counters after each call
    int32_t workers = 0;         // workers running after the last call
    bool operator==(const StreamResult& o) const { return bytes == o.bytes; }
};

void Append(std::vector<uint8_t>& v, const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    v.insert(v.end(), b, b + n);
}

// Six field calls over three pictures as method 9 makes them (top field
// first): the first without a field before, the last without one after.
StreamResult RunStream(Size s, int32_t grid, uint32_t flags, int32_t threads, bool missing_only) {
    const int32_t stride = (s.w + 1) & ~1;
    std::vector<std::unique_ptr<Pic>> pics;
    for (int q = 0; q < 3; ++q) {
        pics.push_back(std::make_unique<Pic>(s.w, s.h, stride));
        FillScene(*pics.back(), q);
    }
    Pic out(s.w, s.h, stride);
    for (int p = 0; p < 3; ++p) out.plane(p).FillConst(0x5A);
    MadContext* ctx = MadCreate(s.w, s.h, grid, grid);
    EXPECT_NE(ctx, nullptr);
    StreamResult result;
    if (ctx == nullptr) return result;
    MadSelectKernelsFor(ctx, flags);
    MadSetThreadCount(ctx, threads);
    const MadFieldView none{nullptr, nullptr, nullptr, 0};
    for (int q = 0; q < 3; ++q)
        for (int i = 0; i < 2; ++i) {
            const Pic& cur = *pics[size_t(q)];
            MadFieldView k, a, b;
            if (i == 0) {
                k = cur.Field(0);
                a = q > 0 ? pics[size_t(q - 1)]->Field(1) : cur.Field(1);
                b = q > 0 ? cur.Field(1) : none;
            } else {
                k = cur.Field(1);
                a = cur.Field(0);
                b = q < 2 ? pics[size_t(q + 1)]->Field(0) : none;
            }
            const MadFieldView o = out.Whole();
            (missing_only ? MadProcessFieldMissingOnly : MadProcessField)(ctx, &o, &k, &a, &b, i);
            for (int p = 0; p < 3; ++p)
                for (const auto& row : out.PlaneRows(p)) Append(result.bytes, row.data(), row.size());
            const size_t blocks = size_t(ctx->blocks_x) * size_t(ctx->blocks_y);
            Append(result.bytes, ctx->blocks, blocks * sizeof(MadBlockRecord));
            Append(result.bytes, ctx->counters, blocks * sizeof(int32_t));
        }
    EXPECT_TRUE(out.Intact());
    result.workers = MadWorkerCount(ctx);
    MadDestroy(ctx);
    return result;
}

TEST(MadThreads, EveryThreadCountGivesThePicturesOfOneThread) {
    const Size sizes[] = {{29, 29}, {64, 48}, {97, 61}, {130, 75}, {45, 130}, {203, 117}, {176, 144}};
    for (size_t si = 0; si < std::size(sizes); ++si)
        for (int32_t grid = 0; grid <= 1; ++grid)
            for (uint32_t flags : FeatureWords()) {
                // Both kinds of call over the sizes, one each.
                const Size s = sizes[si];
                const bool missing_only = ((si + size_t(grid)) & 1) != 0;
                {
                    SCOPED_TRACE(::testing::Message() << s.w << "x" << s.h << " grid " << grid << " flags " << flags
                                                      << " missing only " << missing_only);
                    const StreamResult one = RunStream(s, grid, flags, 1, missing_only);
                    EXPECT_EQ(one.workers, 0);
                    for (int32_t threads : {2, 3, 8}) {
                        const StreamResult many = RunStream(s, grid, flags, threads, missing_only);
                        EXPECT_TRUE(many == one) << threads << " threads";
                        EXPECT_EQ(many.workers, threads - 1);
                    }
                }
            }
}

TEST(MadThreads, AStandardPictureOnTheMachineDefaultGivesThePicturesOfOneThread) {
    for (int32_t grid = 0; grid <= 1; ++grid) {
        SCOPED_TRACE(grid);
        const uint32_t flags = MadGetCpuFlags();
        EXPECT_TRUE(RunStream({720, 486}, grid, flags, 0, true) == RunStream({720, 486}, grid, flags, 1, true));
    }
}

TEST(MadThreads, WorkersThatCannotStartLeaveTheWorkToTheOthers) {
    const Size s{97, 61};
    const uint32_t flags = MadGetCpuFlags();
    const StreamResult one = RunStream(s, 1, flags, 1, false);
    const size_t handles = kv::sync::OpenHandleCount();
    // Each worker takes a thread and nothing else: the n-th creation refused
    // leaves n - 1 of the three workers (all three from the fourth on).
    for (uint32_t n = 1; n <= 6; ++n) {
        StreamResult r;
        {
            kv::sync::ScopedCreationFailure fail(n);
            r = RunStream(s, 1, flags, 4, false);
        }
        EXPECT_TRUE(r == one) << n;
        EXPECT_EQ(r.workers, std::min<int32_t>(static_cast<int32_t>(n) - 1, 3)) << n;
        EXPECT_EQ(kv::sync::OpenHandleCount(), handles) << n;
    }
}

TEST(MadThreads, ACountChangedBetweenCallsKeepsThePictures) {
    const Size s{130, 75};
    const int32_t stride = s.w + 6;
    Pic a(s.w, s.h, stride), b(s.w, s.h, stride), one(s.w, s.h, stride), many(s.w, s.h, stride);
    FillScene(a, 0);
    FillScene(b, 1);
    MadContext* c1 = MadCreate(s.w, s.h, 1, 1);
    MadContext* cn = MadCreate(s.w, s.h, 1, 1);
    ASSERT_NE(c1, nullptr);
    ASSERT_NE(cn, nullptr);
    MadSetThreadCount(c1, 1);
    const int32_t counts[] = {3, 1, 5, 0, 2, 2};
    for (int call = 0; call < 6; ++call) {
        const int kb = call & 1;
        MadSetThreadCount(cn, counts[call]);
        const MadFieldView k = b.Field(kb), fa = a.Field(1 - kb), fb = b.Field(1 - kb);
        const MadFieldView o1 = one.Whole(), on = many.Whole();
        MadProcessField(c1, &o1, &k, &fa, &fb, kb);
        MadProcessField(cn, &on, &k, &fa, &fb, kb);
        for (int p = 0; p < 3; ++p) EXPECT_EQ(many.PlaneRows(p), one.PlaneRows(p)) << call << " plane " << p;
        EXPECT_EQ(MadWorkerCount(cn), MadResolvedThreads(cn) - 1) << call;
    }
    MadDestroy(c1);
    MadDestroy(cn);
}

// A long run of field calls on more threads than block rows in flight: every
// call returns (no wake-up is lost between the threads) with the pictures of
// one thread.
TEST(MadThreads, ALongRunOnManyThreadsEndsWithThePicturesOfOneThread) {
    const Size s{176, 144};
    const int32_t stride = s.w + 16;
    Pic a(s.w, s.h, stride), b(s.w, s.h, stride), one(s.w, s.h, stride), many(s.w, s.h, stride);
    FillScene(a, 1);
    FillScene(b, 2);
    MadContext* c1 = MadCreate(s.w, s.h, 1, 1);
    MadContext* cn = MadCreate(s.w, s.h, 1, 1);
    ASSERT_NE(c1, nullptr);
    ASSERT_NE(cn, nullptr);
    MadSetThreadCount(c1, 1);
    MadSetThreadCount(cn, 12);
    for (int call = 0; call < 400; ++call) {
        const int kb = call & 1;
        const MadFieldView k = b.Field(kb), fa = a.Field(1 - kb), fb = b.Field(1 - kb);
        const MadFieldView o1 = one.Whole(), on = many.Whole();
        MadProcessFieldMissingOnly(c1, &o1, &k, &fa, &fb, kb);
        MadProcessFieldMissingOnly(cn, &on, &k, &fa, &fb, kb);
    }
    for (int p = 0; p < 3; ++p) EXPECT_EQ(many.PlaneRows(p), one.PlaneRows(p)) << "plane " << p;
    MadDestroy(c1);
    MadDestroy(cn);
}

// Queued field calls, two at a time side by side, against the same calls done
// one after the other on one thread. The script covers what decides how a
// pair may run: the two fields of one output picture (rows of both parities of
// one buffer), the same kept parity twice in a row (the second reads every
// counter as 0 while the first still writes them), a field without one after
// it, one without a field before it (never queued behind another), a copy of
// the kept field, and a second field that reads the rows the first writes.
struct QueuedCall {
    int out;                  // output picture 0 or 1
    int kept_pic, kept_par;   // input picture (2: output picture 0) and parity
    int a_pic, a_par;         // -1: absent
    int b_pic, b_par;         // -1: absent
    bool copy_kept;
    bool finish;  // MadFinishFields after the call
};

struct QueuedResult {
    std::vector<uint8_t> bytes;  // the output pictures, records and counters at every finish
    bool operator==(const QueuedResult& o) const { return bytes == o.bytes; }
};

// Stripes four pixels wide, slanted by q pixels every two lines, with noise.
void FillStripes(const Pic& p, int q) {
    Rng noise(uint64_t(2000 + q));
    for (int pl = 0; pl < 3; ++pl) {
        const deinttest::GuardedPlane& g = p.plane(pl);
        for (int32_t r = 0; r < g.rows(); ++r)
            for (int32_t x = 0; x < g.width(); ++x)
                g.row(r)[x] = uint8_t(((x + (r / 2) * q) / 4) % 2 * 100 + 70 + int(noise.Below(20)));
    }
}

QueuedResult RunQueued(Size s, int32_t grid, uint32_t flags, int32_t threads, bool queue) {
    const int32_t stride = ((s.w + 1) & ~1) + 4;  // even: a field's chroma rows are then half its stride apart
    std::vector<std::unique_ptr<Pic>> pics;
    for (int q = 0; q < 2; ++q) {
        pics.push_back(std::make_unique<Pic>(s.w, s.h, stride));
        FillStripes(*pics.back(), q);
    }
    // The top fields of both inputs are one: fields around a bottom field then
    // match exactly, and the stillness they leave in the counters steers the
    // next field's choices.
    for (int p = 0; p < 3; ++p) {
        Rows rows = pics[1]->PlaneRows(p);
        const Rows first = pics[0]->PlaneRows(p);
        for (size_t r = 0; r < rows.size(); r += 2) rows[r] = first[r];
        pics[1]->SetPlane(p, rows);
    }
    for (int o = 0; o < 2; ++o) {
        pics.push_back(std::make_unique<Pic>(s.w, s.h, stride));
        FillScene(*pics.back(), 5 + o);
    }
    const auto field = [&](int pic, int par) {
        return pic < 0 ? MadFieldView{nullptr, nullptr, nullptr, 0} : pics[size_t(pic)]->Field(par);
    };
    // Pictures 0 and 1 are inputs, 2 and 3 the outputs.
    const QueuedCall script[] = {
        {0, 0, 0, -1, 0, -1, 0, false, false},  // no field before: goes alone
        {0, 0, 1, 0, 0, 1, 0, false, true},     // the other parity of the same output
        {1, 1, 0, 0, 1, 1, 1, false, false},    // a pair into one picture, alternating parities
        {1, 1, 1, 1, 0, -1, 0, false, true},    // no field after
        {0, 0, 1, 0, 0, 1, 0, false, false},    // the same parity twice in a row
        {1, 1, 1, 1, 0, 0, 0, true, false},     // (a third call runs the two before it)
        {0, 1, 0, 0, 1, 1, 1, false, false},
        {1, 2, 1, 2, 0, 1, 0, false, true},     // reads the output the call before writes
    };
    Pic* outs[2] = {pics[2].get(), pics[3].get()};
    MadContext* ctx = MadCreate(s.w, s.h, grid, grid);
    EXPECT_NE(ctx, nullptr);
    QueuedResult result;
    if (ctx == nullptr) return result;
    MadSelectKernelsFor(ctx, flags);
    MadSetThreadCount(ctx, threads);
    for (const QueuedCall& c : script) {
        const MadFieldView o = outs[c.out]->Whole();
        const int kp = c.kept_pic == 2 ? 2 : c.kept_pic;
        const MadFieldView k = field(kp, c.kept_par), a = field(c.a_pic == 2 ? 2 : c.a_pic, c.a_par),
                           b = field(c.b_pic, c.b_par);
        if (queue)
            (c.copy_kept ? MadQueueField : MadQueueFieldMissingOnly)(ctx, &o, &k, &a, &b, c.kept_par);
        else
            (c.copy_kept ? MadProcessField : MadProcessFieldMissingOnly)(ctx, &o, &k, &a, &b, c.kept_par);
        if (!c.finish) continue;
        MadFinishFields(ctx);
        for (Pic* out : outs)
            for (int p = 0; p < 3; ++p)
                for (const auto& row : out->PlaneRows(p)) Append(result.bytes, row.data(), row.size());
        const size_t blocks = size_t(ctx->blocks_x) * size_t(ctx->blocks_y);
        Append(result.bytes, ctx->blocks, blocks * sizeof(MadBlockRecord));
        Append(result.bytes, ctx->counters, blocks * sizeof(int32_t));
    }
    for (const auto& p : pics) EXPECT_TRUE(p->Intact());
    MadDestroy(ctx);
    return result;
}

TEST(MadThreads, QueuedFieldsSideBySideGiveThePicturesOfTheCallsOneAfterTheOther) {
    const Size sizes[] = {{64, 48}, {97, 61}, {203, 117}, {176, 144}};
    for (size_t si = 0; si < std::size(sizes); ++si)
        for (int32_t grid = 0; grid <= 1; ++grid) {
            const uint32_t flags = FeatureWords()[(si + size_t(grid)) % FeatureWords().size()];
            SCOPED_TRACE(::testing::Message() << sizes[si].w << "x" << sizes[si].h << " grid " << grid << " flags "
                                              << flags);
            const QueuedResult one = RunQueued(sizes[si], grid, flags, 1, false);
            ASSERT_FALSE(one.bytes.empty());
            for (int32_t threads : {1, 2, 3, 4, 8, 15})
                EXPECT_TRUE(RunQueued(sizes[si], grid, flags, threads, true) == one) << threads << " threads";
        }
}

// The Standard field path's calls through the deinterlacing library, queued
// and settled in pairs, against the same calls processed one at a time: the
// held picture's second field and the new picture's first into one output
// picture, with a break in the numbering between the two calls of one pair
// (which restarts kmad's history in the middle of the queue).
TEST(MadThreads, QueuedCallsOfTheMethodGiveThePicturesOfCallsProcessedOneAtATime) {
    const int32_t w = 96, h = 64;
    std::vector<std::unique_ptr<Pic>> pics;
    for (int q = 0; q < 5; ++q) {
        pics.push_back(std::make_unique<Pic>(w, h, w));
        FillScene(*pics.back(), q);
    }
    Pic queued_out(w, h, w), plain_out(w, h, w);
    const int32_t grid = 1;
    DeintInstance* queued = DeintCreate(kDeintMethodKmad, w, h, kDeintFourccYV12, &grid, 1);
    DeintInstance* plain = DeintCreate(kDeintMethodKmad, w, h, kDeintFourccYV12, &grid, 1);
    ASSERT_NE(queued, nullptr);
    ASSERT_NE(plain, nullptr);
    for (int q = 1; q < 5; ++q) {
        const int32_t counter = q == 3 ? q + 1 : q;  // a gap before the new picture of the third pair
        for (int i = 0; i < 2; ++i) {
            for (int v = 0; v < 2; ++v) {
                Pic& out = v == 0 ? queued_out : plain_out;
                DeintFrameDesc d = deinttest::EmptyDesc();
                if (i == 0) {
                    d.output2 = out.pic.Out();
                    d.current = pics[size_t(q - 1)]->pic.In();
                    d.next = pics[size_t(q)]->pic.In();
                    d.sequence = q;
                } else {
                    d.output1 = out.pic.Out();
                    d.previous = pics[size_t(q - 1)]->pic.In();
                    d.current = pics[size_t(q)]->pic.In();
                    d.sequence = counter + 1;
                }
                d.in_stride = d.out_stride = w;
                d.deint_flags = kDeintFlagOut1SynthOnly | kDeintFlagOut2SynthOnly | kDeintFlagTopFirst;
                EXPECT_EQ(v == 0 ? DeintQueue(queued, &d) : DeintProcess(plain, &d), 0);
            }
        }
        EXPECT_EQ(DeintSettle(queued), 0);
        for (int p = 0; p < 3; ++p) EXPECT_EQ(queued_out.PlaneRows(p), plain_out.PlaneRows(p)) << q << " plane " << p;
    }
    EXPECT_EQ(DeintSettle(nullptr), kDeintErrNoInstance);
    DeintDestroy(queued);
    DeintDestroy(plain);
}

// A frame deinterlaced into itself: the output's missing rows are field A's
// rows, which the synthesis reads while it writes them, so the call keeps the
// order of one thread.
TEST(MadThreads, AFrameDeinterlacedInPlaceGivesThePicturesOfOneThread) {
    const Size s{130, 75};
    const int32_t stride = s.w + 2;
    std::vector<Rows> results;
    for (int32_t threads : {1, 4}) {
        // Fields of different instants woven into one frame, the later one moved
        // up, so that vectors reach rows that other block rows write.
        Pic frame(s.w, s.h, stride), scene(s.w, s.h, stride);
        FillScene(scene, 1);
        for (int p = 0; p < 3; ++p) {
            Rows rows = scene.PlaneRows(p);
            const Rows src = rows;
            const size_t up = p == 0 ? 6 : 3;
            for (size_t r = 1; r < rows.size(); r += 2) rows[r] = src[std::min(r + up, rows.size() - 1)];
            frame.SetPlane(p, rows);
        }
        MadContext* ctx = MadCreate(s.w, s.h, 1, 1);
        ASSERT_NE(ctx, nullptr);
        MadSetThreadCount(ctx, threads);
        const MadFieldView whole = frame.Whole();
        for (int call = 0; call < 3; ++call) MadProcessFrame(ctx, &whole, &whole, call & 1);
        Rows all;
        for (int p = 0; p < 3; ++p)
            for (const auto& row : frame.PlaneRows(p)) all.push_back(row);
        results.push_back(all);
        MadDestroy(ctx);
    }
    EXPECT_EQ(results[1], results[0]);
}

}  // namespace
