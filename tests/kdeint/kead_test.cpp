// Method 8 "kead": its line kernels (SSE2 against portable on every row
// length, reads confined to the row), kernel choice by processor feature and
// width, and the whole method against a reference formula.
#include <gtest/gtest.h>

#include <cpuid.h>

#include <algorithm>
#include <cstring>

#include "DeintKead.h"
#include "DeintTestSupport.h"
#include "platform/cpu.h"

using namespace deinttest;

namespace {

// ---------------------------------------------------------------------------
// Reference of one missing line

std::vector<uint8_t> RefEstimate(const std::vector<uint8_t>& ka, const std::vector<uint8_t>& kb) {
    const int w = int(ka.size());
    std::vector<uint8_t> e(static_cast<size_t>(w));
    for (int x = 0; x < w; ++x) e[size_t(x)] = uint8_t(Avg(ka[size_t(x)], kb[size_t(x)]));
    if (w <= 4) return e;
    auto dval = [&](int j, int x) -> int {
        if (x < 2 || x > w - 3) return j == 0 ? 0 : 255;
        return std::abs(int(ka[size_t(x + j)]) - int(kb[size_t(x - j)]));
    };
    auto s = [&](int j, int x) { return dval(j, x - 1) + dval(j, x) + dval(j, x + 1); };
    for (int x = 3; x <= w - 3; ++x) {
        const int c0 = s(0, x) - 9;
        int d;
        if (s(-1, x) >= c0 && s(1, x) >= c0)
            d = 0;
        else if (s(1, x) < s(-1, x))
            d = s(2, x) <= s(1, x) ? 2 : 1;
        else
            d = s(-2, x) < s(-1, x) ? -2 : -1;
        e[size_t(x)] = uint8_t(Avg(ka[size_t(x + d)], kb[size_t(x - d)]));
    }
    return e;
}

std::vector<uint8_t> RefBlendLine(const std::vector<uint8_t>& p, const std::vector<uint8_t>& ka,
                                  const std::vector<uint8_t>& kb, const std::vector<uint8_t>& n,
                                  const std::vector<uint8_t>& e) {
    const int w = int(e.size());
    std::vector<uint8_t> out = e;
    for (int x = 2; x <= w - 3; ++x) {
        const int t = std::abs(p[size_t(x - 2)] - n[size_t(x - 2)]) + std::abs(p[size_t(x)] - n[size_t(x)]) +
                      std::abs(p[size_t(x + 2)] - n[size_t(x + 2)]);
        const int m = std::clamp(8 * t - 120, 0, 256);
        const int lo = std::min(ka[size_t(x)], kb[size_t(x)]) - 5, hi = std::max(ka[size_t(x)], kb[size_t(x)]) + 5;
        const int tc = std::clamp((p[size_t(x)] + n[size_t(x)] + 1) >> 1, lo, hi);
        const int prod = (e[size_t(x)] - tc) * m + 128;
        out[size_t(x)] = uint8_t(tc + (prod >= 0 ? prod >> 8 : -((-prod + 255) >> 8)));  // floor division
    }
    return out;
}

// Reference luma plane: kept field of current, missing lines between kept
// lines from the estimate blended with the fields before and after.
void RefKeadLuma(PlaneRows& out, const PlaneRows& before, const PlaneRows& cur, const PlaneRows& after, int k,
                 int copy) {
    const int h = int(cur.size());
    const int h2 = h / 2;
    for (int r = 0; r < 2 * h2; ++r) {
        const bool kept = (r & 1) == (k ? 0 : 1);
        if (kept) {
            if (copy) out[size_t(r)] = cur[size_t(r)];
            continue;
        }
        if (r == 0 || r == 2 * h2 - 1) {  // one kept neighbour only
            out[size_t(r)] = cur[size_t(r == 0 ? 1 : r - 1)];
            continue;
        }
        const auto& ka = cur[size_t(r - 1)];
        const auto& kb = cur[size_t(r + 1)];
        out[size_t(r)] = RefBlendLine(before[size_t(r)], ka, kb, after[size_t(r)], RefEstimate(ka, kb));
    }
}

void RefKead(std::vector<PlaneRows>& out, const SweepCtx& ctx) {
    RefBobPicture(out, ctx);
    const std::vector<PlaneRows>* before = ctx.output == 0 ? ctx.prev : &ctx.cur;
    const std::vector<PlaneRows>* after = ctx.output == 0 ? &ctx.cur : ctx.next;
    if (before == nullptr || after == nullptr) return;
    RefKeadLuma(out[0], (*before)[0], ctx.cur[0], (*after)[0], ctx.p, ctx.c);
}

// ---------------------------------------------------------------------------
// Processor features presented to the probe

struct ForcePortable {
    static kv::cpu::CpuidRegs Hook(uint32_t leaf, uint32_t sub) {
        kv::cpu::CpuidRegs r;
        __cpuid_count(leaf, sub, r.eax, r.ebx, r.ecx, r.edx);
        if (leaf == 1) r.edx &= ~kv::cpu::kEdxSse2;
        return r;
    }
    ForcePortable() { kv::cpu::SetCpuidHook(Hook); }
    ~ForcePortable() { kv::cpu::SetCpuidHook(nullptr); }
};

bool MachineHasSse2() { return (DeintGetCpuFlags() & kDeintCpuSse2) != 0; }

// ---------------------------------------------------------------------------

TEST(DeintKead, CreationLimitsAndFormats) {
    for (int w : {-1, 0, 1})
        EXPECT_EQ(DeintCreate(kDeintMethodKead, w, 16, kDeintFourccYV12, nullptr, 0), nullptr) << w;
    for (int h : {-1, 0, 1})
        EXPECT_EQ(DeintCreate(kDeintMethodKead, 16, h, kDeintFourccYV12, nullptr, 0), nullptr) << h;
    EXPECT_EQ(DeintCreate(kDeintMethodKead, 16, 16, kDeintFourccYUY2, nullptr, 0), nullptr);
    const int32_t one[1] = {1};
    for (uint32_t f : {kDeintFourccYV12, kDeintFourccNV12, kDeintFourccY800}) {
        DeintInstance* inst = DeintCreate(kDeintMethodKead, 2, 2, f, one, 1);  // the parameter has no effect
        ASSERT_NE(inst, nullptr);
        const auto* h = static_cast<const DeintKeadHandle*>(inst->method_handle);
        EXPECT_EQ(h->work_stride, 16);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(h->work_lines) % 64, 0u);
        DeintDestroy(inst);
    }
}

TEST(DeintKead, KernelChoice) {
    // SSE2 is part of x86-64, so its forms are always there to prove.
    ASSERT_TRUE(MachineHasSse2());
    struct Case {
        int w;
        bool portable_forced;
        bool sse2;
    };
    for (const Case c : {Case{63, false, false}, Case{64, false, true}, Case{1920, false, true}, Case{64, true, false},
                         Case{1920, true, false}}) {
        std::unique_ptr<ForcePortable> force;
        if (c.portable_forced) force = std::make_unique<ForcePortable>();
        DeintInstance* inst = DeintCreate(kDeintMethodKead, c.w, 8, kDeintFourccYV12, nullptr, 0);
        ASSERT_NE(inst, nullptr);
        const auto* h = static_cast<const DeintKeadHandle*>(inst->method_handle);
        EXPECT_EQ(h->abs_diff_line, c.sse2 ? &DeintKeadAbsDiffLineSse2 : &DeintKeadAbsDiffLine) << c.w;
        EXPECT_EQ(h->blend_line, c.sse2 ? &DeintKeadBlendLineSse2 : &DeintKeadBlendLine) << c.w;
        EXPECT_EQ(h->copy_line, &DeintCopyLine);
        DeintDestroy(inst);
    }
}

// A row of `n` bytes against an inaccessible page on one side.
struct GuardedRow {
    GuardedPlane plane;
    GuardedRow(int n, bool tail) : plane(1, n, n, tail ? kvtest::Guard::kAfter : kvtest::Guard::kBefore) {}
    uint8_t* p() const { return plane.row(0); }
};

TEST(DeintKeadKernels, Sse2MatchesPortableEveryLength) {
    // SSE2 is part of x86-64, so its forms are always there to prove.
    ASSERT_TRUE(MachineHasSse2());
    Rng rng(77);
    for (int w = 1; w <= 260; ++w) {
        for (int tail = 0; tail < 2; ++tail) {
            for (int fill = 0; fill < 3; ++fill) {
                auto gen = [&](uint8_t* p, int n) {
                    for (int x = 0; x < n; ++x) {
                        uint8_t v = rng.Byte();
                        if (fill == 1) v = (v & 1) ? 255 : 0;        // extremes
                        if (fill == 2) v = uint8_t(120 + (v & 15));  // small motion and differences
                        p[x] = v;
                    }
                };
                // Absolute differences read a[2..w-3] and b[2..w-3] only: the rows
                // handed over hold just those columns.
                if (w > 4) {
                    GuardedRow a(w - 4, tail), b(w - 4, !tail);
                    gen(a.p(), w - 4);
                    gen(b.p(), w - 4);
                    std::vector<uint8_t> d1(size_t(w) + 32, 0xEE), d2(size_t(w) + 32, 0xEE);
                    DeintKeadAbsDiffLine(a.p() - 2, b.p() - 2, d1.data() + 16, w);
                    DeintKeadAbsDiffLineSse2(a.p() - 2, b.p() - 2, d2.data() + 16, w);
                    ASSERT_EQ(d1, d2) << "abs diff width " << w;
                    for (int x = -16; x < w + 16; ++x) {
                        const bool inside = x >= 2 && x <= w - 3;
                        if (!inside) {
                            ASSERT_EQ(d2[size_t(x + 16)], 0xEE) << w << " column " << x;
                        }
                    }
                }
                // Blend reads p, n and e over the row, ka and kb at 2..w-3.
                GuardedRow p(w, tail), n(w, !tail), e(w, tail);
                const int kw = std::max(w - 4, 1);
                GuardedRow ka(kw, tail), kb(kw, !tail);
                gen(p.p(), w);
                gen(n.p(), w);
                gen(e.p(), w);
                gen(ka.p(), kw);
                gen(kb.p(), kw);
                GuardedRow o1(w, tail), o2(w, !tail);
                std::memset(o1.p(), 0xEE, size_t(w));
                std::memset(o2.p(), 0x11, size_t(w));
                DeintKeadBlendLine(p.p(), ka.p() - 2, kb.p() - 2, n.p(), e.p(), o1.p(), w);
                DeintKeadBlendLineSse2(p.p(), ka.p() - 2, kb.p() - 2, n.p(), e.p(), o2.p(), w);
                ASSERT_EQ(std::memcmp(o1.p(), o2.p(), size_t(w)), 0) << "blend width " << w;
                ASSERT_TRUE(o1.plane.Intact() && o2.plane.Intact()) << "blend writes outside the row, width " << w;
                // And the portable form against the reference formula.
                auto vec = [](const uint8_t* q, int m) { return std::vector<uint8_t>(q, q + m); };
                std::vector<uint8_t> kav(size_t(w), 0), kbv(size_t(w), 0);
                for (int x = 2; x <= w - 3; ++x) {
                    kav[size_t(x)] = ka.p()[x - 2];
                    kbv[size_t(x)] = kb.p()[x - 2];
                }
                ASSERT_EQ(vec(o1.p(), w), RefBlendLine(vec(p.p(), w), kav, kbv, vec(n.p(), w), vec(e.p(), w)));
            }
        }
    }
}

TEST(DeintKead, MatchesReference) {
    SweepSetup setup{kDeintMethodKead, kDeintFourccYV12};
    setup.min_rows = 2;
    setup.max_rows = 24;
    setup.widths = {2, 3, 4, 5, 6, 9, 17, 64, 77};
    setup.vary_next = true;
    EXPECT_EQ(SweepMethod(setup, RefKead), "");
}

TEST(DeintKead, MatchesReferencePortableForced) {
    ForcePortable force;
    SweepSetup setup{kDeintMethodKead, kDeintFourccYV12};
    setup.min_rows = 2;
    setup.max_rows = 12;
    setup.widths = {5, 64, 77, 130};
    setup.vary_next = true;
    EXPECT_EQ(SweepMethod(setup, RefKead), "");
}

TEST(DeintKead, OtherFormats) {
    for (uint32_t f : {kDeintFourccNV12, kDeintFourccY800}) {
        SweepSetup setup{kDeintMethodKead, f};
        setup.min_rows = 2;
        setup.max_rows = 11;
        setup.widths = {2, 7, 66};
        setup.vary_next = true;
        EXPECT_EQ(SweepMethod(setup, RefKead), "") << f;
    }
}

// Static content: the result is the average of the fields before and after,
// kept within 5 of the range of the kept neighbours.
TEST(DeintKead, StaticAndStrongMotion) {
    const int w = 80;
    for (int motion = 0; motion < 2; ++motion) {
        std::vector<uint8_t> p(w), n(w), ka(w), kb(w), e(w), out(w);
        Rng rng(5 + uint64_t(motion));
        for (int x = 0; x < w; ++x) {
            ka[size_t(x)] = rng.Byte();
            kb[size_t(x)] = rng.Byte();
            e[size_t(x)] = rng.Byte();
            p[size_t(x)] = rng.Byte();
            n[size_t(x)] = motion ? uint8_t(p[size_t(x)] ^ 0x80) : p[size_t(x)];  // |p - n| = 128: T >= 47
        }
        for (auto blend : {&DeintKeadBlendLine, &DeintKeadBlendLineSse2}) {
            if (blend == &DeintKeadBlendLineSse2 && !MachineHasSse2()) continue;
            blend(p.data(), ka.data(), kb.data(), n.data(), e.data(), out.data(), w);
            for (int x = 2; x <= w - 3; ++x) {
                const int lo = std::min(ka[size_t(x)], kb[size_t(x)]) - 5,
                          hi = std::max(ka[size_t(x)], kb[size_t(x)]) + 5;
                const int want = motion ? e[size_t(x)] : std::clamp(int(p[size_t(x)]), lo, hi);
                ASSERT_EQ(out[size_t(x)], want) << x;
            }
        }
    }
}

// Direction search on a clean diagonal edge: the estimate follows the edge
// where a one-step diagonal is at least 10 better than vertical.
TEST(DeintKead, DiagonalEdgeFollowed) {
    const int w = 40;
    std::vector<uint8_t> ka(w), kb(w);
    // An edge moving one column right per row: ka has it at 20, kb at 18.
    for (int x = 0; x < w; ++x) {
        ka[size_t(x)] = x < 20 ? 0 : 200;
        kb[size_t(x)] = x < 18 ? 0 : 200;
    }
    const std::vector<uint8_t> e = RefEstimate(ka, kb);
    // Vertical averaging would give 100 at columns 18 and 19; the direction +1
    // (ka[x + 1] with kb[x - 1]) is 400 better there and +2 is not better still.
    EXPECT_EQ(e[18], 0);
    EXPECT_EQ(e[19], 200);
    EXPECT_EQ(e[10], 0);
    EXPECT_EQ(e[30], 200);
    // Through the method's own estimate:
    DeintInstance* inst = DeintCreate(kDeintMethodKead, w, 4, kDeintFourccY800, nullptr, 0);
    ASSERT_NE(inst, nullptr);
    std::vector<uint8_t> cur(size_t(w * 4)), prev(size_t(w * 4), 255), next(size_t(w * 4), 255), out(size_t(w * 4), 1);
    std::memcpy(cur.data(), ka.data(), w);
    std::memcpy(cur.data() + 2 * w, kb.data(), w);
    DeintFrameDesc d = EmptyDesc();
    d.current = {cur.data(), nullptr, nullptr, nullptr};
    d.previous = {prev.data(), nullptr, nullptr, nullptr};
    d.output1 = {out.data(), nullptr, nullptr, nullptr};
    d.in_stride = d.out_stride = w;
    d.deint_flags = 1;  // keep the top field; previous and current give strong motion
    ASSERT_EQ(DeintProcess(inst, &d), 0);
    const std::vector<uint8_t> want = RefBlendLine(std::vector<uint8_t>(prev.begin() + w, prev.begin() + 2 * w), ka, kb,
                                                   std::vector<uint8_t>(cur.begin() + w, cur.begin() + 2 * w), e);
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + w, out.begin() + 2 * w), want);
    EXPECT_EQ(out[size_t(w + 18)], 0);  // strong motion: the estimate itself
    EXPECT_EQ(out[size_t(w + 19)], 200);
    DeintDestroy(inst);
}

// The tie rules of the direction search, through the method: the kept line
// below is black, so every difference line is the line above itself and the
// window sums are sums of three of its pixels. Strong motion between the
// fields before and after makes the output the spatial estimate alone.
TEST(DeintKead, DirectionTieRules) {
    struct Case {
        const char* what;
        int ka[7];  // the line above at columns x0 - 3 to x0 + 3
        int want;   // the estimate at x0
    };
    const Case cases[] = {
        {"one-step sum exactly 9 below vertical: vertical", {30, 70, 49, 60, 50, 40, 30}, 30},
        {"10 below on the plus side: +1", {30, 70, 50, 60, 50, 40, 61}, 25},
        {"two-step sum equal to one-step on the plus side: +2", {30, 70, 50, 60, 50, 40, 60}, 20},
        {"equal one-step sums below vertical, minus side, two-step equal: -1", {100, 10, 60, 100, 40, 30, 30}, 30},
        {"minus side, two-step sum 1 below: -2", {99, 10, 60, 100, 40, 30, 30}, 5},
    };
    for (int w : {16, 80}) {
        const int x0 = w / 2;
        for (const Case& c : cases) {
            std::vector<uint8_t> cur(size_t(w * 4), 0), prev(size_t(w * 4), 0), out(size_t(w * 4), 1);
            for (int x = 0; x < w; ++x) cur[size_t(x)] = 30;
            for (int i = 0; i < 7; ++i) cur[size_t(x0 - 3 + i)] = uint8_t(c.ka[i]);
            std::memset(cur.data() + w, 200, size_t(w));  // the missing field now; previous has 0 there
            DeintInstance* inst = DeintCreate(kDeintMethodKead, w, 4, kDeintFourccY800, nullptr, 0);
            ASSERT_NE(inst, nullptr);
            DeintFrameDesc d = EmptyDesc();
            d.current = {cur.data(), nullptr, nullptr, nullptr};
            d.previous = {prev.data(), nullptr, nullptr, nullptr};
            d.output1 = {out.data(), nullptr, nullptr, nullptr};
            d.in_stride = d.out_stride = w;
            d.deint_flags = 1;
            ASSERT_EQ(DeintProcess(inst, &d), 0);
            EXPECT_EQ(out[size_t(w + x0)], c.want) << c.what << ", width " << w;
            DeintDestroy(inst);
        }
    }
}

}  // namespace
