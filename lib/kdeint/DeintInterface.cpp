// The interface of the library: the registry, instances, the private history
// copy of the current picture and the after-process hook.
#include <cstring>

#include "DeintInternal.h"

// DeintCreate searches this table by method_id, while DeintGetMethodInfo uses the position as its
// index, so moving an entry changes the order callers enumerate but not which method an id
// creates.
const DeintMethodEntry kDeintRegistry[kDeintMethodCount] = {
    {kDeintMethodWeave, kDeintKeyWeave, kDeintNameWeave, &kDeintWeaveOps},
    {kDeintMethodBlend, kDeintKeyBlend, kDeintNameBlend, &kDeintBlendOps},
    {kDeintMethodBob, kDeintKeyBob, kDeintNameBob, &kDeintBobOps},
    {kDeintMethodVtlin, kDeintKeyVtlin, kDeintNameVtlin, &kDeintVtlinOps},
    {kDeintMethodVtmed, kDeintKeyVtmed, kDeintNameVtmed, &kDeintVtmedOps},
    {kDeintMethodKpad, kDeintKeyKpad, kDeintNameKpad, &kDeintKpadOps},
    {kDeintMethodKead, kDeintKeyKead, kDeintNameKead, &kDeintKeadOps},
    {kDeintMethodKmad, kDeintKeyKmad, kDeintNameKmad, &kDeintKmadOps},
    {kDeintMethodKvvideo, kDeintKeyKvvideo, kDeintNameKvvideo, &kDeintKvvideoOps},
};

// The used attribute makes the compiler emit the array even when no code refers to it. The date
// and time macros make its bytes differ from build to build.
[[gnu::used]] const char kDeintVersionRecord[] =
    "\r\n<Kdeint>"
    "\r\n<VersionInformation"
    "\r\nLibraryName = kdeint.lib"
    "\r\nFullName = Kova Deinterlacing Library"
    "\r\nVersionString = 1.4.0.0"
    "\r\n/>"
    "\r\n<BuildInformation"
    "\r\nCompilation Date = " __DATE__ "\r\nCompilation Time = " __TIME__ "\r\nCompiler Version = " __VERSION__
    "\r\nSDK Product Version = none"
    "\r\nCRT Assembly Version = glibc"
    "\r\n/>"
    "\r\n</Kdeint>";

namespace {

// Pictures larger than this (in the sizing below) get no private copy.
constexpr int64_t kHistoryLimit = 18000000;

// The handle goes first, because both it and the destroy pointer are read from the instance freed
// last. DeintCreate also comes here after a refused creation, when the handle is still null and
// destroy must not run.
void ReleaseInstance(DeintInstance* inst) {
    if (inst->method_handle != nullptr) inst->destroy(inst->method_handle);
    DeintAlignedFree(inst->history_block);
    DeintAlignedFree(inst);
}

// Whether a picture that is present carries every plane the format needs.
bool HasPlanes(const uint8_t* y, const uint8_t* u, const uint8_t* v, int planes) {
    if (y == nullptr) return false;
    if (planes >= 2 && u == nullptr) return false;
    if (planes >= 3 && v == nullptr) return false;
    return true;
}

// Only current is mandatory. Any other picture counts as absent when its luma is null, and its
// chroma pointers are then not looked at. For NV12, an output1 with y set but u null makes the
// whole descriptor incomplete.
bool DescriptorComplete(const DeintFrameDesc& d, uint32_t fourcc) {
    const int n = DeintPlaneCount(fourcc);
    if (!HasPlanes(d.current.y, d.current.u, d.current.v, n)) return false;
    if (d.output1.y && !HasPlanes(d.output1.y, d.output1.u, d.output1.v, n)) return false;
    if (d.output2.y && !HasPlanes(d.output2.y, d.output2.u, d.output2.v, n)) return false;
    if (d.previous.y && !HasPlanes(d.previous.y, d.previous.u, d.previous.v, n)) return false;
    if (d.next.y && !HasPlanes(d.next.y, d.next.u, d.next.v, n)) return false;
    return true;
}

// Where the planes of a stored picture lie relative to its luma pointer, for
// either sign of the stride: the lowest and the highest-plus-one offsets any
// byte of any row can take.
struct Span {
    int64_t low = 0, high = 0;
    bool any = false;
    // Step may be negative, in which case the last row is the lowest one. Add(0, 4, -16, 16) gives
    // last = -48, so the range is -48 to 16, 64 bytes in all.
    void Add(int64_t base, int64_t rows, int64_t step, int64_t bytes) {
        if (rows < 1 || bytes < 1) return;
        const int64_t last = base + (rows - 1) * step;
        const int64_t lo = base < last ? base : last;
        const int64_t hi = (base > last ? base : last) + bytes;
        // Until the first range is added, low and high are only placeholders; the any test keeps
        // their zeros from being taken for a real bound.
        if (!any || lo < low) low = lo;
        if (!any || hi > high) high = hi;
        any = true;
    }
};

// Offsets of the chroma planes from luma in the stored picture's memory order
// (luma, then V, then U).
struct HistoryLayout {
    int64_t size = 0;         // bytes the stored picture spans
    int64_t luma_offset = 0;  // luma pointer relative to the block
    int64_t v_offset = 0;     // relative to luma
    int64_t u_offset = 0;
};

// Size the copy of a picture of this format and stride needs, in 64 bits. 0
// when no copy is kept: another format, an empty picture, a stride smaller
// than one row or a size beyond the limit.
int64_t HistorySize(uint32_t fourcc, int32_t width, int32_t height, int32_t stride, HistoryLayout* layout) {
    if (width < 1 || height < 1) return 0;
    // Widening comes before the negation and the products, so the most negative 32-bit stride
    // still has a magnitude and stride times height cannot overflow.
    const int64_t s = stride, h = height, w = width;
    const int64_t mag = s < 0 ? -s : s;
    int64_t row_bytes, nominal;
    switch (fourcc) {
    case kDeintFourccYV12:
    case kDeintFourccNV12:
        row_bytes = w;
        // One and a half bytes per byte of luma stride area. A 1920x1080 picture with stride 1920
        // gives (2073600 >> 2) * 6 = 3110400, well under the limit.
        nominal = ((mag * h) >> 2) * 6;
        break;
    case kDeintFourccYUY2:
        row_bytes = 2 * w;
        nominal = ((mag * h) >> 1) * 4;
        break;
    default:
        return 0;
    }
    if (mag < row_bytes || nominal == 0 || nominal > kHistoryLimit) return 0;
    Span span;
    span.Add(0, h, s, row_bytes);
    layout->v_offset = layout->u_offset = 0;
    if (fourcc == kDeintFourccYV12) {
        // The shift rounds down, so a stride of -15 gives -8. DeintCopyPictureYV12 halves the
        // stride in the same way, and the two must agree or rows would be written outside the span
        // computed here.
        const int64_t cs = int64_t(stride >> 1);
        layout->v_offset = h * s;
        layout->u_offset = layout->v_offset + (h >> 1) * cs;
        span.Add(layout->v_offset, h >> 1, cs, w >> 1);
        span.Add(layout->u_offset, h >> 1, cs, w >> 1);
    } else if (fourcc == kDeintFourccNV12) {
        layout->u_offset = h * s;
        span.Add(layout->u_offset, h >> 1, s, w);
    }
    layout->size = span.high - span.low;
    // The luma range contains offset 0, so low is never positive and this is the distance from the
    // block's start to luma row 0. YV12 at 16x4 with stride -16 puts V at -64 and U at -80; the
    // span runs from -88 to 16, so size is 104 and luma_offset 88.
    layout->luma_offset = -span.low;
    // With a negative stride the span can exceed the nominal size (104 against 96 in that
    // example), hence the larger of the two, rounded up to a multiple of 1024.
    const int64_t need = layout->size > nominal ? layout->size : nominal;
    return (need + 1023) & ~int64_t(1023);
}

// Stores d.current for the next call. It must run after the method's process operation, since
// d.previous may point into the very block that is overwritten here.
void UpdateHistory(DeintInstance* inst, const DeintFrameDesc& d) {
    // Planes laid out for one stride are useless for another. Clearing luma marks the history as
    // empty and sends the code below through the layout step again.
    if (inst->history_planes.y != nullptr && inst->history_stride != d.in_stride) inst->history_planes.y = nullptr;
    HistoryLayout layout;
    const int64_t need = HistorySize(inst->fourcc, inst->width, inst->height, d.in_stride, &layout);
    if (need == 0) {
        // Nothing can be stored for this stride; a stored picture must not stand
        // in for a later call either.
        inst->history_planes.y = nullptr;
        return;
    }
    // Size and format are fixed for the life of the instance, so while the stride stays the same
    // the existing pointers remain valid and only the copy is needed.
    if (inst->history_planes.y == nullptr) {
        // A block that is already large enough is kept across a stride change; only a larger need
        // frees it and allocates anew.
        if (inst->history_block != nullptr && inst->history_block_size < size_t(need)) {
            DeintAlignedFree(inst->history_block);
            inst->history_block = nullptr;
            inst->history_block_size = 0;
        }
        if (inst->history_block == nullptr) {
            inst->history_block = static_cast<uint8_t*>(DeintAlignedAlloc(size_t(need), 64));
            inst->history_block_size = inst->history_block != nullptr ? size_t(need) : 0;
        }
        // The luma pointer is still null here, so DeintProcess will not use the history, and the
        // next keeping call tries the allocation again.
        if (inst->history_block == nullptr) return;
        uint8_t* y = inst->history_block + layout.luma_offset;
        inst->history_stride = d.in_stride;
        inst->history_planes.y = y;
        inst->history_planes.u = nullptr;
        inst->history_planes.v = nullptr;
        if (inst->fourcc == kDeintFourccYV12) {
            inst->history_planes.v = y + layout.v_offset;
            inst->history_planes.u = y + layout.u_offset;
        } else if (inst->fourcc == kDeintFourccNV12) {
            inst->history_planes.u = y + layout.u_offset;
        }
    }
    const DeintPlanes& hp = inst->history_planes;
    switch (inst->fourcc) {
    case kDeintFourccYV12:
        DeintCopyPictureYV12(hp, d.current, inst->history_stride, d.in_stride, inst->width, inst->height);
        break;
    case kDeintFourccNV12:
        DeintCopyPictureNV12(hp, d.current, inst->history_stride, d.in_stride, inst->width, inst->height);
        break;
    // Only YUY2 gets here, because HistorySize returned 0 for the remaining formats.
    default:
        DeintCopyPictureYUY2(hp.y, d.current.y, inst->history_stride, d.in_stride, inst->width, inst->height);
        break;
    }
    // Sequence and parity describe the picture just copied; DeintProcess compares both before it
    // lets the copy stand in for previous.
    inst->history_sequence = d.sequence;
    inst->history_parity = d.deint_flags & kDeintFlagTopFirst;
}

}  // namespace

int32_t DeintDefaultFlush(void*) { return 0; }

DeintInstance* DeintCreate(uint32_t method_id, int32_t width, int32_t height, uint32_t fourcc, const int32_t* params,
                           int32_t param_count) {
    const DeintMethodEntry* entry = nullptr;
    for (const DeintMethodEntry& e : kDeintRegistry)
        if (e.method_id == method_id) {
            entry = &e;
            break;
        }
    if (entry == nullptr) return nullptr;
    auto* inst = static_cast<DeintInstance*>(DeintAlignedAlloc(sizeof(DeintInstance), 16));
    if (inst == nullptr) return nullptr;
    // ReleaseInstance and DeintProcess rely on these zeros: a null handle, a null history block
    // and a null history luma all mean "nothing there yet".
    std::memset(static_cast<void*>(inst), 0, sizeof(DeintInstance));
    inst->create = entry->ops->create;
    inst->destroy = entry->ops->destroy;
    inst->process = entry->ops->process;
    inst->flush = entry->ops->flush != nullptr ? entry->ops->flush : DeintDefaultFlush;
    inst->queue = entry->ops->queue;
    inst->settle = entry->ops->settle;
    inst->cpu_flags = DeintGetCpuFlags();
    inst->after_process = (inst->cpu_flags & kDeintCpuMmx) ? DeintEmptyMmxState : DeintNoHook;
    // The method itself judges size, format and parameters, and a null handle is its refusal. The
    // instance is then released and the caller gets null.
    inst->method_handle = inst->create(width, height, fourcc, inst->cpu_flags, params, param_count);
    if (inst->method_handle == nullptr) {
        ReleaseInstance(inst);
        return nullptr;
    }
    inst->width = width;
    inst->height = height;
    inst->fourcc = fourcc;
    // Nothing has been processed yet, so a DeintFlush at this point returns 0 without calling the
    // method.
    inst->flushed = 1;
    return inst;
}

int32_t DeintProcess(DeintInstance* inst, const DeintFrameDesc* desc) {
    if (inst == nullptr) return kDeintErrNoInstance;
    if (desc == nullptr) return kDeintErrNoDescriptor;
    if (!DescriptorComplete(*desc, inst->fourcc)) return kDeintErrBadArgument;
    const bool keep = (desc->deint_flags & kDeintFlagKeepHistory) != 0;
    const DeintFrameDesc* pass = desc;
    // The stored picture replaces the caller's previous only if it directly precedes this one with
    // the same stride and field order: history from sequence 7 serves sequence 8, not 9. The
    // unsigned sum lets the sequence wrap from the largest to the smallest 32-bit value without
    // signed overflow.
    if (keep && inst->history_planes.y != nullptr && inst->history_stride == desc->in_stride &&
        inst->history_parity == (desc->deint_flags & kDeintFlagTopFirst) &&
        uint32_t(inst->history_sequence) + 1u == uint32_t(desc->sequence)) {
        // The descriptor belongs to the caller and is const, so the substitution is made in the
        // instance's own copy.
        inst->desc_copy = *desc;
        inst->desc_copy.previous.y = inst->history_planes.y;
        inst->desc_copy.previous.u = inst->history_planes.u;
        inst->desc_copy.previous.v = inst->history_planes.v;
        pass = &inst->desc_copy;
    }
    const int32_t result = inst->process(inst->method_handle, pass);
    inst->flushed = 0;
    // The history is updated whatever result the method gave, and before the hook runs.
    if (keep) UpdateHistory(inst, *pass);
    inst->after_process();
    return result;
}

int32_t DeintQueue(DeintInstance* inst, const DeintFrameDesc* desc) {
    // The private history copy is made at once from the finished call.
    if (inst == nullptr || desc == nullptr || inst->queue == nullptr || (desc->deint_flags & kDeintFlagKeepHistory) != 0)
        return DeintProcess(inst, desc);
    // This path bypasses DeintProcess and so has to make the plane check itself.
    if (!DescriptorComplete(*desc, inst->fourcc)) return kDeintErrBadArgument;
    const int32_t result = inst->queue(inst->method_handle, desc);
    inst->flushed = 0;
    inst->after_process();
    return result;
}

// A method without a settle operation has nothing pending, so the call succeeds at once. The
// flushed mark is left alone, and a later DeintFlush still reaches the method.
int32_t DeintSettle(DeintInstance* inst) {
    if (inst == nullptr) return kDeintErrNoInstance;
    if (inst->settle != nullptr) {
        inst->settle(inst->method_handle);
        inst->after_process();
    }
    return 0;
}

// Repeated flushes reach the method once; DeintProcess and DeintQueue clear the mark again. It is
// set even if the method reports an error.
int32_t DeintFlush(DeintInstance* inst) {
    if (inst == nullptr) return kDeintErrNoInstance;
    if (inst->flushed != 0) return 0;
    const int32_t result = inst->flush(inst->method_handle);
    inst->flushed = 1;
    return result;
}

void DeintDestroy(DeintInstance* inst) {
    if (inst != nullptr) ReleaseInstance(inst);
}

namespace {
// Capacity counts char16_t elements, including the terminator, and must be at least 1. With
// capacity 4, "abcdef" becomes "abc" plus the zero.
void CopyBounded(char16_t* dst, const char16_t* src, size_t capacity) {
    size_t i = 0;
    for (; i + 1 < capacity && src[i] != 0; ++i) dst[i] = src[i];
    dst[i] = 0;
}
}  // namespace

// The index is a registry position, not a method id. Callers can count up from 0 until -1 comes
// back, and a null info merely tests whether the index exists.
int32_t DeintGetMethodInfo(uint32_t index, DeintMethodInfo* info) {
    if (index >= kDeintMethodCount) return -1;
    if (info == nullptr) return 0;
    const DeintMethodEntry& e = kDeintRegistry[index];
    info->method_id = e.method_id;
    CopyBounded(info->key, e.key, sizeof(info->key) / sizeof(info->key[0]));
    CopyBounded(info->display_name, e.display_name, sizeof(info->display_name) / sizeof(info->display_name[0]));
    return 0;
}

uint32_t DeintGetVersion() { return 0x01040000u; }
