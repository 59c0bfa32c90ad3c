// kdeint's SIMD forms: the line kernels of the edge-adaptive method, which its
// create operation chooses from the feature word it is given.
#include <cstddef>

#include "DeintKead.h"
#include "checkasm/checkasm.h"

namespace {

using namespace checkasm;

// The kernel pointers lead the handle; anything added before `width` is a
// kernel that needs its check here.
static_assert(offsetof(DeintKeadHandle, width) == 3 * sizeof(void*), "a new kernel of the handle needs its check");

struct KeadKernels {
    DeintKeadAbsDiffFn abs_diff_line;
    DeintKeadBlendFn blend_line;
    DeintCopyLineFn copy_line;
};

// Every width up to 100, then a few beyond; the method hands the SSE2 forms
// rows of 64 bytes and more, but they serve any width.
std::vector<int> Widths() {
    std::vector<int> v;
    for (int x = 1; x <= 100; ++x) v.push_back(x);
    for (int x : {127, 128, 129, 200, 260, 720}) v.push_back(x);
    return v;
}

int Inner(int width) { return width > 4 ? width - 4 : 0; }

// Reads a and b at columns 2 to width - 3 and writes dst there only.
void CheckAbsDiff(Walker& w, DeintKeadAbsDiffFn form, DeintKeadAbsDiffFn portable) {
    for (Layout l : kLayouts)
        for (int width : Widths()) {
            GuardedPlane& a = w.Get(0, 1, Inner(width), l);
            GuardedPlane& b = w.Get(1, 1, Inner(width), l);
            GuardedPlane& dst = w.Get(2, 1, width, l);
            FillPlane(a, w.rng(), FillOfTrial(width));
            FillPlane(b, w.rng(), FillOfTrial(width + 1));
            FillPlane(dst, w.rng(), Fill::kUniform);
            if (!w.Same(
                    form, portable, {{&a, &b}, {&dst}},
                    [&](DeintKeadAbsDiffFn f) { return f(&a.at(0, -2), &b.at(0, -2), dst.origin(), width), 0; },
                    [&] { return Describe(l, 0, "width", width); }))
                return;
        }
}

// Reads p, n and e over the row and the kept lines at columns 2 to width - 3.
void CheckBlend(Walker& w, DeintKeadBlendFn form, DeintKeadBlendFn portable) {
    for (Layout l : kLayouts)
        for (int width : Widths()) {
            GuardedPlane& p = w.Get(0, 1, width, l);
            GuardedPlane& ka = w.Get(1, 1, Inner(width), l);
            GuardedPlane& kb = w.Get(2, 1, Inner(width), l);
            GuardedPlane& n = w.Get(3, 1, width, l);
            GuardedPlane& e = w.Get(4, 1, width, l);
            GuardedPlane& out = w.Get(5, 1, width, l);
            const Io io{{&p, &ka, &kb, &n, &e}, {&out}};
            for (GuardedPlane* q : io.in) FillPlane(*q, w.rng(), FillOfTrial(width + int(w.rng().Below(4))));
            FillPlane(out, w.rng(), Fill::kUniform);
            if (!w.Same(
                    form, portable, io,
                    [&](DeintKeadBlendFn f) {
                        return f(p.origin(), &ka.at(0, -2), &kb.at(0, -2), n.origin(), e.origin(), out.origin(), width),
                               0;
                    },
                    [&] { return Describe(l, 0, "width", width); }))
                return;
        }
}

void CheckCopy(Walker& w, DeintCopyLineFn form, DeintCopyLineFn portable) {
    for (Layout l : kLayouts)
        for (int width : Widths()) {
            GuardedPlane& src = w.Get(0, 1, width, l);
            GuardedPlane& dst = w.Get(1, 1, width, l);
            FillPlane(src, w.rng(), FillOfTrial(width));
            FillPlane(dst, w.rng(), Fill::kUniform);
            if (!w.Same(
                    form, portable, {{&src}, {&dst}},
                    [&](DeintCopyLineFn f) { return f(dst.origin(), src.origin(), width), 0; },
                    [&] { return Describe(l, 0, "width", width); }))
                return;
        }
}

void WalkKead(Walker& w, const KeadKernels& k, const KeadKernels& p) {
    w.Slot("kead abs_diff_line", -1, k.abs_diff_line, p.abs_diff_line,
           [&](DeintKeadAbsDiffFn f, DeintKeadAbsDiffFn q) { CheckAbsDiff(w, f, q); });
    w.Slot("kead blend_line", -1, k.blend_line, p.blend_line,
           [&](DeintKeadBlendFn f, DeintKeadBlendFn q) { CheckBlend(w, f, q); });
    w.Slot("kead copy_line", -1, k.copy_line, p.copy_line,
           [&](DeintCopyLineFn f, DeintCopyLineFn q) { CheckCopy(w, f, q); });
}

// The kernels the method's create operation picks for a picture wide enough
// for every form.
KeadKernels SelectKead(uint32_t features) {
    auto* h = static_cast<DeintKeadHandle*>(
        kDeintKeadOps.create(kDeintKeadSse2MinWidth, 8, kDeintFourccYV12, features, nullptr, 0));
    if (h == nullptr) std::abort();
    const KeadKernels k{h->abs_diff_line, h->blend_line, h->copy_line};
    kDeintKeadOps.destroy(h);
    return k;
}

TEST(CheckAsm, Deinterlacer) {
    Library<KeadKernels> lib{"kdeint", SelectKead, SelectKead(0), DeintGetCpuFlags(), kDeintCpuSse2, 3, WalkKead};
    std::printf("%s\n", Prove(lib, 0xDE1).c_str());
}

}  // namespace
