// The processor probe through the platform layer's seams, the kernel sets it
// selects, and whole pictures that must not depend on the processor.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "BfiContext.h"
#include "BfiCpu.h"
#include "BlockFrameInterpolator/picture.h"
#include "platform/cpu.h"
#include "support/X87Probe.h"

namespace {

using bfitest::Picture;
using bfitest::Texture;

// The processor the hooks present.
struct FakeCpu {
    // Twelve vendor characters and the terminator. A fresh FakeCpu reports no feature bits, so a
    // test sets only the words it is about.
    char vendor[13] = "GenuineIntel";
    uint32_t edx = 0, ecx = 0;
    uint32_t max_ext = 0x80000001u;
    uint32_t ext_edx = 0, ext_ecx = 0;
    // Both trials succeed unless a test says otherwise, so the register bits alone decide the
    // default result.
    uint32_t sse_trial = kv::cpu::kTrialExecuted, sse2_trial = kv::cpu::kTrialExecuted;
};
// The hooks are plain functions without a context argument, so the processor they describe has to
// live at namespace scope.
FakeCpu g_fake;

kv::cpu::CpuidRegs FakeCpuid(uint32_t leaf, uint32_t) {
    kv::cpu::CpuidRegs r;
    if (leaf == 0) {
        r.eax = 1;
        // CPUID returns the vendor text in the order EBX, EDX, ECX: "Genu", "ineI", "ntel" for the
        // default.
        std::memcpy(&r.ebx, g_fake.vendor, 4);
        std::memcpy(&r.edx, g_fake.vendor + 4, 4);
        std::memcpy(&r.ecx, g_fake.vendor + 8, 4);
    } else if (leaf == 1) {
        r.edx = g_fake.edx;
        r.ecx = g_fake.ecx;
    } else if (leaf == 0x80000000u) {
        r.eax = g_fake.max_ext;
    } else if (leaf == 0x80000001u) {
        r.edx = g_fake.ext_edx;
        r.ecx = g_fake.ext_ecx;
    }
    return r;
}

uint32_t FakeTrial(kv::cpu::Trial t) { return t == kv::cpu::Trial::Sse ? g_fake.sse_trial : g_fake.sse2_trial; }

class BfiProbe : public ::testing::Test {
protected:
    // The fake is reset before the hooks go in, so nothing a previous test wrote to it is seen by
    // the next probe.
    void SetUp() override {
        g_fake = FakeCpu{};
        kv::cpu::SetCpuidHook(&FakeCpuid);
        kv::cpu::SetTrialHook(&FakeTrial);
    }
    // The hooks outlive the fixture object. Left in place they would also answer for the
    // whole-picture test below, which does not use this fixture.
    void TearDown() override {
        kv::cpu::SetCpuidHook(nullptr);
        kv::cpu::SetTrialHook(nullptr);
    }
};

TEST_F(BfiProbe, EachReportedBitMapsToItsFeature) {
    struct Case {
        // A pointer to member picks the register word, so one table covers edx, ecx and ext_ecx.
        uint32_t FakeCpu::*reg;
        int bit;
        uint32_t feature;
    };
    const Case cases[] = {
        {&FakeCpu::edx, 0, kBfiFeatureFpu},      {&FakeCpu::edx, 23, kBfiFeatureMmx},
        {&FakeCpu::edx, 15, kBfiFeatureCmov},    {&FakeCpu::edx, 25, kBfiFeatureSse},
        {&FakeCpu::edx, 26, kBfiFeatureSse2},    {&FakeCpu::edx, 28, kBfiFeatureHtt},
        {&FakeCpu::ecx, 0, kBfiFeatureSse3},     {&FakeCpu::ecx, 9, kBfiFeatureSsse3},
        {&FakeCpu::ecx, 19, kBfiFeatureSse41},   {&FakeCpu::ecx, 20, kBfiFeatureSse42},
        {&FakeCpu::ext_ecx, 11, kBfiFeatureXop},
    };
    EXPECT_EQ(BfiGetCpuFlags(), 0u);
    for (const Case& c : cases) {
        // Each case starts from a blank processor, and the comparison is for equality: a bit must
        // set its own feature and no other. Bit 23 of edx, for instance, gives kBfiFeatureMmx
        // alone, and bit 26 gives SSE2 without implying SSE.
        g_fake = FakeCpu{};
        g_fake.*c.reg = 1u << c.bit;
        EXPECT_EQ(BfiGetCpuFlags(), c.feature) << "bit " << c.bit;
    }
}

TEST_F(BfiProbe, VendorBitsNeedTheirVendor) {
    g_fake.ext_edx = 0xFFFFFFFFu;
    EXPECT_EQ(BfiGetCpuFlags(), 0u);  // an Intel part sets none of them
    std::memcpy(g_fake.vendor, "AuthenticAMD", 13);
    EXPECT_EQ(BfiGetCpuFlags(), kBfiFeature3dnow | kBfiFeature3dnowExt | kBfiFeatureLongMode);
    // Bit 30 alone gives the extended 3DNow! feature without the basic one, so neither is derived
    // from the other.
    g_fake.ext_edx = 1u << 30;
    EXPECT_EQ(BfiGetCpuFlags(), kBfiFeature3dnowExt);
    std::memcpy(g_fake.vendor, "CyrixInstead", 13);
    g_fake.ext_edx = 0xFFFFFFFFu;
    EXPECT_EQ(BfiGetCpuFlags(), kBfiFeatureMmxExt);
    // Without leaf 0x80000001 the extended words stay 0.
    std::memcpy(g_fake.vendor, "AuthenticAMD", 13);
    g_fake.ext_ecx = 0xFFFFFFFFu;
    // The highest extended leaf is now one below 0x80000001. Both extended words are still all
    // ones in the fake, so a probe that read the leaf regardless would report features here.
    g_fake.max_ext = 0x80000000u;
    EXPECT_EQ(BfiGetCpuFlags(), 0u);
    BfiCpuInfo info{};
    ASSERT_EQ(BfiCpuid(&info), 1);
    EXPECT_STREQ(info.vendor, "AuthenticAMD");
    EXPECT_EQ(info.ext_features_edx, 0u);
    EXPECT_EQ(info.ext_features_ecx, 0u);
}

TEST_F(BfiProbe, OnlyAnIllegalInstructionWithdrawsSseAndSse2) {
    g_fake.edx = kv::cpu::kEdxMmx | kv::cpu::kEdxSse | kv::cpu::kEdxSse2;
    EXPECT_EQ(BfiGetCpuFlags(), kBfiFeatureMmx | kBfiFeatureSse | kBfiFeatureSse2);
    // The two trials count separately: losing SSE leaves SSE2 reported.
    g_fake.sse_trial = kv::cpu::kExceptionIllegalInstruction;
    EXPECT_EQ(BfiGetCpuFlags(), kBfiFeatureMmx | kBfiFeatureSse2);
    g_fake.sse2_trial = kv::cpu::kExceptionIllegalInstruction;
    EXPECT_EQ(BfiGetCpuFlags(), kBfiFeatureMmx);
    // Another exception code keeps both features. They also come back after being withdrawn above,
    // which shows that the flags are worked out afresh on each call.
    g_fake.sse_trial = g_fake.sse2_trial = kv::cpu::kExceptionPrivilegedInstruction;
    EXPECT_EQ(BfiGetCpuFlags(), kBfiFeatureMmx | kBfiFeatureSse | kBfiFeatureSse2);
}

// Compares raw bytes, so tables match only if every member is identical.
bool SameTable(const BfiKernels& a, const BfiKernels& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Builds the expected table straight from a feature word, without the probe. It starts zeroed, so
// an entry that BfiFillKernels leaves alone stays null.
BfiKernels Table(uint32_t features) {
    BfiKernels k{};
    BfiFillKernels(&k, features);
    return k;
}

// An instance runs the kernels of the features both found and allowed.
TEST_F(BfiProbe, InstanceSelectsTheFormsOfItsFeatureWord) {
    struct Case {
        uint32_t edx, mask;
        uint32_t sse_trial;
        uint32_t used;
    };
    const uint32_t all = kv::cpu::kEdxMmx | kv::cpu::kEdxSse | kv::cpu::kEdxSse2;
    // The used word is the found features and the mask, bit by bit. With all three found and a
    // mask of kBfiFeatureSse, only SSE remains; MMX is not added back.
    const Case cases[] = {
        {all, 0xFFFFFFFFu, kv::cpu::kTrialExecuted, kBfiFeatureMmx | kBfiFeatureSse | kBfiFeatureSse2},
        {all, 0, kv::cpu::kTrialExecuted, 0},
        {all, kBfiFeatureMmx, kv::cpu::kTrialExecuted, kBfiFeatureMmx},
        {all, kBfiFeatureSse, kv::cpu::kTrialExecuted, kBfiFeatureSse},
        {all, 0xFFFFFFFFu, kv::cpu::kExceptionIllegalInstruction, kBfiFeatureMmx | kBfiFeatureSse2},
        {kv::cpu::kEdxMmx, 0xFFFFFFFFu, kv::cpu::kTrialExecuted, kBfiFeatureMmx},
        {0, 0xFFFFFFFFu, kv::cpu::kTrialExecuted, 0},
    };
    for (const Case& c : cases) {
        g_fake = FakeCpu{};
        // The fake must be complete before BfiCreateEx, because the checks read the flags and
        // kernels that creation stored in the context.
        g_fake.edx = c.edx;
        g_fake.sse_trial = c.sse_trial;
        std::unique_ptr<BfiContext, void (*)(BfiContext*)> ctx(BfiCreateEx(32, 32, 32, c.mask), &BfiDestroy);
        ASSERT_TRUE(ctx);
        EXPECT_EQ(ctx->cpu_mask, c.mask);
        EXPECT_EQ(ctx->cpu_flags_used, c.used);
        EXPECT_EQ(ctx->cpu_flags_used, ctx->cpu_flags & c.mask);
        EXPECT_TRUE(SameTable(ctx->kernels, Table(c.used)));
        if (c.used == 0) {
            EXPECT_TRUE(SameTable(ctx->kernels, Table(0)));
            EXPECT_EQ(ctx->kernels.end_hook, nullptr);
        }
        // Where SIMD kernels are built in, MMX without SSE must select a different table from MMX
        // with SSE. Otherwise the comparisons above could pass with a selection that ignores the
        // SSE bit.
        if (BfiHasSimdKernels() && (c.used & kBfiFeatureSse) == 0 && (c.used & kBfiFeatureMmx)) {
            EXPECT_FALSE(SameTable(ctx->kernels, Table(kBfiFeatureMmx | kBfiFeatureSse)));
        }
    }
}

// A clip with pans, a diagonal drift and local detail: an instance with every
// feature and one with none give the same bytes, call after call.
TEST(BfiWholePictures, AllFeaturesAndNoneGiveIdenticalPictures) {
    struct Size {
        int w, h, stride, out_stride;
    };
    for (const Size s : {Size{176, 144, 176, 192}, Size{93, 61, 96, 94}, Size{720, 96, 720, 720}}) {
        std::unique_ptr<BfiContext, void (*)(BfiContext*)> fast(BfiCreate(s.w, s.h, s.stride), &BfiDestroy);
        std::unique_ptr<BfiContext, void (*)(BfiContext*)> plain(BfiCreateEx(s.w, s.h, s.stride, 0), &BfiDestroy);
        ASSERT_TRUE(fast && plain);
        // Texture offsets per picture, not steps: from picture 2 to picture 3 the background moves
        // by (0.75, 1).
        const double moves[][2] = {{0, 0}, {1, 0}, {1.5, 0.5}, {2.25, 1.5}, {2.5, 3}, {4, 3}, {4.5, 2.5}};
        std::vector<Picture> clip;
        for (int f = 0; f < 7; ++f) {
            Picture p(s.w, s.h, s.stride);
            const auto tex = Texture(moves[f][0], moves[f][1], 1);
            p.Fill([&](int plane, double x, double y) {
                // A block that moves against the background exercises the choice
                // between sides and the averages.
                const bool inside = x * (plane ? 2 : 1) > 30 + 3 * f && x * (plane ? 2 : 1) < 70 + 3 * f && y > 10;
                return inside ? 255 - tex(plane, y, x) : tex(plane, x, y);
            });
            clip.push_back(p);
        }
        int composed = 0;
        for (int f = 0; f + 1 < 7; ++f) {
            for (int num : {0, 100, 341, 512, 683, 1000, 1024}) {
                // The outputs start with different fills, so a pixel that neither instance writes
                // shows up as a mismatch. SamePixels skips the stride padding, which differs for
                // the same reason.
                Picture o1(s.w, s.h, s.out_stride, 1), o2(s.w, s.h, s.out_stride, 2);
                // Both instances get the same calls in the same order, since a context carries
                // state from one call to the next.
                BfiInterpolate(fast.get(), o1.planes, s.out_stride, num, 1024, clip[f].in(), clip[f + 1].in(), f);
                BfiInterpolate(plain.get(), o2.planes, s.out_stride, num, 1024, clip[f].in(), clip[f + 1].in(), f);
                ASSERT_TRUE(o1.SamePixels(o2)) << s.w << "x" << s.h << " frame " << f << " phase " << num;
                ASSERT_EQ(fast->fallback, plain->fallback);
                // Counts phases strictly between the pictures that did not fall back; 0 and 1024
                // both leave remainder 0. Six pairs with five such phases give at most 30.
                composed += num % 1024 != 0 && fast->fallback == 0;
            }
        }
        // Copies and fall-backs could match without running the composition kernels, so a minimum
        // of composed pictures is required for each size.
        EXPECT_GE(composed, 10) << s.w << "x" << s.h;
        // The MMX state is left cleared: x87 arithmetic works after a call.
        EXPECT_TRUE(kvtest::X87Usable());
    }
}

}  // namespace
