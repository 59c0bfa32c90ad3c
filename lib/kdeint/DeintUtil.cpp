// Small services of the library: the aligned allocator, row and picture
// copies, row interleaving, the processor probe and the after-process hooks.
#include <emmintrin.h>
#include <mmintrin.h>

#include <cstdlib>
#include <cstring>

#include "DeintInternal.h"
#include "platform/cpu_features.h"

namespace {

// Header in front of every aligned block. The shift is the word right before
// the block.
struct AlignedHeader {
    uint64_t raw;    // the address malloc gave, widened so the header is 16 bytes on every build
    uint32_t size;   // size asked for (saturated at 32 bits; informational)
    uint32_t shift;  // alignment as a power of two
};
// DeintAlignedFree finds the header at exactly block - 16, so a change in its size must stop the
// build.
static_assert(sizeof(AlignedHeader) == 16, "the header fills the 16 bytes before the block");

}  // namespace

// The block must be released with DeintAlignedFree, because its address is generally not the one
// malloc returned.
void* DeintAlignedAlloc(size_t size, uint32_t alignment) {
    if (size < 1) return nullptr;
    // Working from alignment - 1 keeps exact powers of two as they are: 64 gives 63, shift 6 and
    // 64 again, while 48 gives 47 and also ends at 64. Alignments 0 and 1 give shift 0. The cap of
    // 8192 leads to shift 14, that is 16384.
    uint32_t a = alignment == 0 ? 0 : alignment - 1;
    if (a > 8192) a = 8192;
    uint32_t shift = 0;
    while ((a >> shift) != 0) ++shift;
    const size_t align = size_t(1) << shift;
    // Room for the 16-byte header plus at most align - 1 bytes of padding.
    const size_t extra = align + 15;
    if (size > SIZE_MAX / 2 - extra) return nullptr;  // does not fit
    void* raw = std::malloc(size + extra);
    if (raw == nullptr) return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(raw) + 16;
    // Rounding up from raw + 16 leaves at least 16 bytes in front for the header. With raw at
    // 0x1010 and align 64, start is 0x1020, the block 0x1040 and the header 0x1030.
    const uintptr_t block = (start + (align - 1)) & ~uintptr_t(align - 1);
    AlignedHeader h;
    h.raw = reinterpret_cast<uintptr_t>(raw);
    h.size = size > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(size);
    h.shift = shift;
    std::memcpy(reinterpret_cast<void*>(block - 16), &h, sizeof(h));
    return reinterpret_cast<void*>(block);
}

// Accepts null or a pointer from DeintAlignedAlloc; for anything else the bytes in front would not
// be a header. Only the raw address is used to free.
void DeintAlignedFree(void* block) {
    if (block == nullptr) return;
    AlignedHeader h;
    std::memcpy(&h, static_cast<uint8_t*>(block) - 16, sizeof(h));
    std::free(reinterpret_cast<void*>(static_cast<uintptr_t>(h.raw)));
}

// The test also keeps a negative count from turning into a huge size_t.
void DeintCopyLine(uint8_t* dst, const uint8_t* src, int32_t count) {
    if (count >= 1) std::memcpy(dst, src, size_t(count));
}

// Copying row by row lets the strides differ or be negative and leaves the bytes between row end
// and stride untouched. Source and destination rows must not overlap, as memcpy requires.
void DeintCopyPlane(uint8_t* dst, const uint8_t* src, int32_t rows, int32_t dst_stride, int32_t src_stride,
                    int32_t bytes) {
    if (rows < 1 || bytes < 1) return;
    for (int32_t r = 0; r < rows; ++r)
        std::memcpy(DeintRow(dst, r, dst_stride), DeintRow(src, r, src_stride), size_t(bytes));
}

void DeintCopyPictureYV12(const DeintPlanes& dst, const DeintConstPlanes& src, int32_t dst_stride, int32_t src_stride,
                          int32_t width, int32_t height) {
    DeintCopyPlane(dst.y, src.y, height, dst_stride, src_stride, width);
    // Odd sizes round down, so a picture 5 wide and 5 high has 2x2 chroma planes here.
    DeintCopyPlane(dst.v, src.v, height >> 1, dst_stride >> 1, src_stride >> 1, width >> 1);
    DeintCopyPlane(dst.u, src.u, height >> 1, dst_stride >> 1, src_stride >> 1, width >> 1);
}

void DeintCopyPictureNV12(const DeintPlanes& dst, const DeintConstPlanes& src, int32_t dst_stride, int32_t src_stride,
                          int32_t width, int32_t height) {
    DeintCopyPlane(dst.y, src.y, height, dst_stride, src_stride, width);
    // NV12 chroma interleaves U and V in one plane, so a row has as many bytes as a luma row and
    // uses the full stride; dst.v is not touched.
    DeintCopyPlane(dst.u, src.u, height >> 1, dst_stride, src_stride, width);
}

void DeintCopyPictureYUY2(uint8_t* dst, const uint8_t* src, int32_t dst_stride, int32_t src_stride, int32_t width,
                          int32_t height) {
    // The upper bound is tested before doubling, as 2 * width would overflow a 32-bit int beyond
    // it.
    if (width < 1 || width > INT32_MAX / 2) return;
    DeintCopyPlane(dst, src, height, dst_stride, src_stride, 2 * width);
}

void DeintInterleaveRows(uint8_t* dst, const uint8_t* even_src, const uint8_t* odd_src, int32_t width,
                         int32_t dst_stride, int32_t src_step, int32_t rows) {
    if (width < 1 || rows < 1) return;
    for (int32_t r = 0; r < rows; ++r) {
        const uint8_t* src = (r & 1) ? odd_src : even_src;
        if (src == nullptr) continue;
        // Each source holds a single field, so its row number is half the output's: output row 5
        // is row 2 of odd_src.
        std::memcpy(DeintRow(dst, r, dst_stride), DeintRow(src, r >> 1, src_step), size_t(width));
    }
}

void DeintWeavePicture(const DeintPlanes& out, const DeintConstPlanes* even, const DeintConstPlanes* odd,
                       int32_t out_stride, int32_t in_stride, int32_t width, int32_t height) {
    const DeintConstPlanes none{nullptr, nullptr, nullptr, nullptr};
    // A group without luma is replaced as a whole, so its chroma rows are left alone too, even if
    // its chroma pointers are set.
    const DeintConstPlanes& e = (even != nullptr && even->y != nullptr) ? *even : none;
    const DeintConstPlanes& o = (odd != nullptr && odd->y != nullptr) ? *odd : none;
    if (e.y == nullptr && o.y == nullptr) return;
    // Two rows of one field lie two strides apart; for chroma that is twice the
    // halved stride, which differs from the luma stride when it is odd.
    const int64_t luma_step = 2 * int64_t(in_stride);
    // With in_stride 15 the chroma stride is 7 and the step 14, while the luma step is 30.
    const int64_t chroma_step = 2 * int64_t(in_stride >> 1);
    // The steps are passed on as 32-bit values. Only luma needs the test, since the chroma step
    // never exceeds the magnitude of in_stride.
    if (luma_step < INT32_MIN || luma_step > INT32_MAX) return;
    DeintInterleaveRows(out.y, e.y, o.y, width, out_stride, int32_t(luma_step), height);
    DeintInterleaveRows(out.u, e.u, o.u, width >> 1, out_stride >> 1, int32_t(chroma_step), height >> 1);
    DeintInterleaveRows(out.v, e.v, o.v, width >> 1, out_stride >> 1, int32_t(chroma_step), height >> 1);
}

namespace {

using kv::cpu::Feature;

// Where each bit of the library's feature word comes from; 0x1, 0x2 and
// 0x2000 to 0x8000 have no source and stay clear.
constexpr kv::cpu::FeatureBit kDeintFeatureMap[] = {
    {Feature::Fpu, kDeintCpuFpu},
    {Feature::Mmx, kDeintCpuMmx},
    {Feature::Cmov, kDeintCpuCmov},
    {Feature::Amd3dnow, kDeintCpu3dnow},
    {Feature::CyrixEmmx, kDeintCpuCyrixMmx},
    {Feature::Sse, kDeintCpuSse},
    {Feature::Amd3dnowExt, kDeintCpu3dnowExt},
    {Feature::Sse2, kDeintCpuSse2},
    {Feature::Htt, kDeintCpuHtt},
    {Feature::Sse3, kDeintCpuSse3},
    {Feature::AmdLongMode, kDeintCpuLongMode},
    {Feature::Ssse3, kDeintCpuSsse3},
};

}  // namespace

// Returns 1 with the fields filled, or 0 with info untouched when the registers cannot be read.
// The reserved field is not written in either case.
int32_t DeintReadCpuid(DeintCpuidInfo* info) {
    kv::cpu::FeatureRegs regs;
    if (!kv::cpu::ReadFeatureRegs(&regs)) return 0;
    std::memcpy(info->vendor, regs.vendor, sizeof info->vendor);
    info->features_edx = regs.leaf1_edx;
    info->features_ecx = regs.leaf1_ecx;
    info->ext_features_edx = regs.ext_edx;
    return 1;
}

// Both trials run whatever cpuid says; only an illegal-instruction fault takes
// the bit away.
uint32_t DeintGetCpuFlags() { return kv::cpu::ProbeFeatures(kDeintFeatureMap); }

void DeintNoHook() {}

// MMX and x87 share registers; without this instruction, x87 floating-point code run after MMX
// code can give wrong results.
void DeintEmptyMmxState() { _mm_empty(); }

int DeintPlaneCount(uint32_t fourcc) {
    switch (fourcc) {
    case kDeintFourccYV12:
        return 3;
    case kDeintFourccNV12:
        return 2;
    case kDeintFourccY800:
    case kDeintFourccYUY2:
        return 1;
    default:
        // DescriptorComplete then asks for luma only.
        return 0;
    }
}

DeintPlaneGeom DeintGetPlaneGeom(uint32_t fourcc, int p, int32_t width, int32_t height, int32_t out_stride,
                                 int32_t in_stride) {
    if (p == 0) return {width, height, out_stride, in_stride};
    // For a 720x480 picture with stride 768, NV12 chroma is 720x240 with stride 768, whereas YV12
    // chroma is 360x240 with stride 384.
    if (fourcc == kDeintFourccNV12) return {width, height >> 1, out_stride, in_stride};
    return {width >> 1, height >> 1, out_stride >> 1, in_stride >> 1};
}

// Returning null for another format or for any creation parameter makes DeintCreate fail as well.
void* DeintSimpleCreate(int32_t width, int32_t height, uint32_t fourcc, uint32_t, const int32_t*, int32_t param_count) {
    if (fourcc != kDeintFourccYV12 || param_count > 0) return nullptr;
    auto* h = static_cast<DeintSimpleHandle*>(std::malloc(sizeof(DeintSimpleHandle)));
    if (h == nullptr) return nullptr;
    h->width = width;
    h->height = height;
    return h;
}

// Pairs with the plain malloc in DeintSimpleCreate. A block from DeintAlignedAlloc must not come
// here, since free needs the raw address.
void DeintFreeHandle(void* handle) { std::free(handle); }

DeintFieldSources DeintGetFieldSources(const DeintConstPlanes& current, const DeintConstPlanes& partner,
                                       int kept_parity, int32_t in_stride) {
    // Parity 1 keeps current's even rows and takes the odd ones from partner; parity 0 swaps the
    // roles.
    const DeintConstPlanes& e = kept_parity ? current : partner;
    const DeintConstPlanes& o = kept_parity ? partner : current;
    const std::ptrdiff_t ls = in_stride, cs = in_stride >> 1;
    DeintFieldSources s;
    s.even = e;
    // Absent chroma stays null instead of becoming a small non-null address that later null tests
    // would miss. Luma is offset without a test, so the picture giving the odd rows must have it.
    s.odd = {o.y + ls, o.u ? o.u + cs : nullptr, o.v ? o.v + cs : nullptr, o.reserved};
    return s;
}
