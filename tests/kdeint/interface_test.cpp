// The library's interface: registry, instances, flush, the history copy,
// descriptor checks, the aligned allocator, copies and the processor probe.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "DeintTestSupport.h"
#include "platform/cpu.h"

using namespace deinttest;

namespace {

// Wraps the UTF-16 text in a string object so that EXPECT_EQ compares characters. On two bare
// const char16_t pointers it would compare the addresses.
std::u16string Str(const char16_t* s) { return std::u16string(s); }

// The table is in index order, which is not id order: index 5 answers id 7 and index 8 answers id
// 6. Code that treats index + 1 as the id is right for the first five rows and wrong for the
// remaining four.
TEST(DeintRegistry, AnswersEveryIndexInStoredOrder) {
    struct Row {
        uint32_t id;
        const char16_t* key;
        const char16_t* name;
    };
    const Row expect[] = {
        {1, u"weave", u"Weave"},
        {2, u"blend", u"Field Blending"},
        {3, u"bob", u"Line Averaging (Bob)"},
        {4, u"vtlin", u"Vertical Temporal Linear Filter"},
        {5, u"vtmed", u"Vertical Temporal Median Filter"},
        {7, u"kpad", u"Kova Pixel Adaptive Deinterlacer"},
        {8, u"kead", u"Kova Edge Adaptive Deinterlacer"},
        {9, u"kmad", u"Kova Motion Adaptive Deinterlacer"},
        {6, u"kvvideo", u"Kova Video Decoder Software Deinterlacer"},
    };
    for (uint32_t i = 0; i < 9; ++i) {
        DeintMethodInfo info;
        // Filling the record with 0xEE first means a method_id left unwritten reads as 0xEEEEEEEE
        // and can't pass for a real id by luck.
        std::memset(&info, 0xEE, sizeof(info));
        ASSERT_EQ(DeintGetMethodInfo(i, &info), 0);
        EXPECT_EQ(info.method_id, expect[i].id);
        EXPECT_EQ(Str(info.key), Str(expect[i].key));
        EXPECT_EQ(Str(info.display_name), Str(expect[i].name));
    }
}

// Index 9 is the first one past the table. The two largest values would be negative if the index
// were handled as a signed number, so a signed "less than count" check would let them through.
TEST(DeintRegistry, RefusesOtherIndices) {
    DeintMethodInfo info;
    std::memset(&info, 0xEE, sizeof(info));
    for (uint32_t i : {9u, 10u, 100u, 0x80000000u, 0xFFFFFFFFu}) EXPECT_EQ(DeintGetMethodInfo(i, &info), -1);
    EXPECT_EQ(info.method_id, 0xEEEEEEEEu);  // nothing written
    // A null record is allowed: the call then just answers whether the index exists, here for the
    // first and the last entry.
    EXPECT_EQ(DeintGetMethodInfo(0, nullptr), 0);
    EXPECT_EQ(DeintGetMethodInfo(8, nullptr), 0);
}

TEST(DeintRegistry, VersionAndRecord) {
    EXPECT_EQ(DeintGetVersion(), 0x01040000u);
    const std::string rec(kDeintVersionRecord);
    // Searching backwards from position 0 can match at position 0 alone, so this is a "starts
    // with" check that doesn't scan the rest of the text.
    EXPECT_EQ(rec.rfind("\r\n<Kdeint>", 0), 0u);
    EXPECT_NE(rec.find("\r\nVersionString = 1.4.0.0\r\n"), std::string::npos);
    EXPECT_NE(rec.find("\r\nLibraryName = kdeint.lib\r\n"), std::string::npos);
    // The closing mark is 11 characters long: CR, LF and the nine of the tag. Comparing the tail
    // also shows that nothing follows it.
    EXPECT_EQ(rec.substr(rec.size() - 11), "\r\n</Kdeint>");
}

TEST(DeintCreate, UnknownMethodsAndRefusals) {
    // Ids 1 to 9 are in use, so 0 and 10 are the nearest values on either side of the range.
    for (uint32_t id : {0u, 10u, 11u, 255u, 0xFFFFFFFFu})
        EXPECT_EQ(DeintCreate(id, 64, 64, kDeintFourccYV12, nullptr, 0), nullptr) << id;
    // Each refusal has its own cause: a pixel format the method doesn't take, or a creation
    // parameter given to a method that has none. The result is a null instance, with no error code
    // to tell the causes apart.
    const int32_t one[1] = {1};
    EXPECT_EQ(DeintCreate(kDeintMethodBob, 64, 64, kDeintFourccYUY2, nullptr, 0), nullptr);
    EXPECT_EQ(DeintCreate(kDeintMethodWeave, 64, 64, kDeintFourccYV12, one, 1), nullptr);
    EXPECT_EQ(DeintCreate(kDeintMethodWeave, 64, 64, kDeintFourccNV12, nullptr, 0), nullptr);
    EXPECT_EQ(DeintCreate(kDeintMethodBlend, 64, 64, kDeintFourccY800, nullptr, 0), nullptr);
    // A count of zero or below is no parameter at all.
    DeintInstance* w = DeintCreate(kDeintMethodWeave, 64, 64, kDeintFourccYV12, nullptr, -4);
    EXPECT_NE(w, nullptr);
    DeintDestroy(w);
    // Bob takes these three formats, while the calls above show weave refusing NV12 and blend
    // refusing Y800. Format support therefore belongs to the method and not to the library as a
    // whole.
    for (uint32_t f : {kDeintFourccYV12, kDeintFourccNV12, kDeintFourccY800}) {
        DeintInstance* b = DeintCreate(kDeintMethodBob, 64, 64, f, nullptr, 0);
        EXPECT_NE(b, nullptr);
        DeintDestroy(b);
    }
    // Destroying null has to be harmless, so callers can release the result of a failed create
    // without a check.
    DeintDestroy(nullptr);
}

// Every id reaches its own entry's operations.
TEST(DeintCreate, EveryIdReachesItsMethod) {
    // Walks the registry by index and creates by id, so a lookup that mixed up the two would be
    // caught at the entries whose id differs from index + 1. The instance's function pointers are
    // then compared with the entry's own.
    for (uint32_t index = 0; index < kDeintMethodCount; ++index) {
        const DeintMethodEntry& e = kDeintRegistry[index];
        DeintMethodInfo info;
        ASSERT_EQ(DeintGetMethodInfo(index, &info), 0);
        ASSERT_EQ(info.method_id, e.method_id);
        const int32_t one[1] = {1};
        // Methods 6, 8 and 9 accept one creation parameter, the others none.
        const bool param =
            e.method_id == kDeintMethodKvvideo || e.method_id == kDeintMethodKead || e.method_id == kDeintMethodKmad;
        DeintInstance* inst = DeintCreate(e.method_id, 64, 32, kDeintFourccYV12, param ? one : nullptr, param ? 1 : 0);
        ASSERT_NE(inst, nullptr) << e.method_id;
        EXPECT_EQ(inst->process, e.ops->process) << e.method_id;
        EXPECT_EQ(inst->destroy, e.ops->destroy) << e.method_id;
        // An entry may leave its flush operation empty. The instance then gets DeintDefaultFlush,
        // so its flush pointer can be called without a null check.
        EXPECT_EQ(inst->flush, e.ops->flush ? e.ops->flush : &DeintDefaultFlush) << e.method_id;
        DeintDestroy(inst);
    }
}

TEST(DeintCreate, InstanceRecordsItsSetup) {
    DeintInstance* inst = DeintCreate(kDeintMethodBob, 32, 18, kDeintFourccNV12, nullptr, 0);
    ASSERT_NE(inst, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(inst) % 16, 0u);
    EXPECT_EQ(inst->width, 32);
    EXPECT_EQ(inst->height, 18);
    EXPECT_EQ(inst->fourcc, kDeintFourccNV12);
    // A new instance counts as already flushed because it has seen no picture. DeintFlush relies
    // on this to return 0 without calling the method.
    EXPECT_EQ(inst->flushed, 1u);
    EXPECT_EQ(inst->history_planes.y, nullptr);
    EXPECT_EQ(inst->flush, &DeintDefaultFlush);
    // This test runs on the real processor, with no fake installed, so the expected hook is worked
    // out from the reported flags instead of being fixed.
    const uint32_t flags = DeintGetCpuFlags();
    EXPECT_EQ(inst->after_process, (flags & kDeintCpuMmx) ? &DeintEmptyMmxState : &DeintNoHook);
    DeintDestroy(inst);
}

// The instance is checked before the descriptor: with both null the answer is -1, and -2 appears
// only when the instance is valid.
TEST(DeintProcess, NullArguments) {
    DeintFrameDesc d = EmptyDesc();
    EXPECT_EQ(DeintProcess(nullptr, &d), -1);
    EXPECT_EQ(DeintProcess(nullptr, nullptr), -1);
    DeintInstance* inst = DeintCreate(kDeintMethodBob, 16, 16, kDeintFourccYV12, nullptr, 0);
    ASSERT_NE(inst, nullptr);
    EXPECT_EQ(DeintProcess(inst, nullptr), -2);
    EXPECT_EQ(DeintFlush(nullptr), -1);
    DeintDestroy(inst);
}

// A method record whose operations count their calls, put into an instance
// in place of a real method's so the interface's own behaviour shows.
int g_flush_calls = 0;
int g_process_calls = 0;
// Keeps a copy by value of the descriptor the method received. Tests read it after DeintProcess
// has returned to see whether previous was replaced on the way in.
DeintFrameDesc g_seen;
// Returns 7 because DeintFlush answers 0 when it skips the method, so the result alone tells
// whether the call got through.
int32_t CountingFlush(void*) {
    ++g_flush_calls;
    return 7;
}
// Returns 5, which differs from the 0 of a real method and from the interface's own -1, -2 and -3.
// It reads no pixels, which lets tests pass pictures that must not be touched.
int32_t RecordingProcess(void*, const DeintFrameDesc* d) {
    ++g_process_calls;
    g_seen = *d;
    return 5;
}

// Follows the flushed flag through its whole cycle: set at creation, cleared by a processed
// picture and set again by a flush.
TEST(DeintFlush, OnlyAfterAPicture) {
    const int w = 16, h = 8;
    DeintInstance* inst = DeintCreate(kDeintMethodBob, w, h, kDeintFourccYV12, nullptr, 0);
    ASSERT_NE(inst, nullptr);
    // Replaced after creation and for flush alone. The real bob method still processes the
    // pictures below, which is why those calls return 0.
    inst->flush = CountingFlush;
    g_flush_calls = 0;
    EXPECT_EQ(DeintFlush(inst), 0);
    EXPECT_EQ(g_flush_calls, 0);
    Picture cur(kDeintFourccYV12, w, h, w, true), out(kDeintFourccYV12, w, h, w, true);
    DeintFrameDesc d = EmptyDesc();
    d.current = cur.In();
    d.output1 = out.Out();
    d.in_stride = d.out_stride = w;
    EXPECT_EQ(DeintProcess(inst, &d), 0);
    EXPECT_EQ(inst->flushed, 0u);
    EXPECT_EQ(DeintFlush(inst), 7);
    EXPECT_EQ(g_flush_calls, 1);
    // The first flush set the flag again although the method returned 7, so a second flush in a
    // row doesn't reach the method.
    EXPECT_EQ(DeintFlush(inst), 0);
    EXPECT_EQ(g_flush_calls, 1);
    // Two pictures followed by one flush give one method call. The state is a flag, not a count of
    // pending pictures.
    EXPECT_EQ(DeintProcess(inst, &d), 0);
    EXPECT_EQ(DeintProcess(inst, &d), 0);
    EXPECT_EQ(DeintFlush(inst), 7);
    EXPECT_EQ(g_flush_calls, 2);
    DeintDestroy(inst);
}

// Only current and its stride are filled in after EmptyDesc, and the call still reaches the
// method, whose result comes back unchanged.
TEST(DeintProcess, ReturnsTheMethodsResult) {
    DeintInstance* inst = DeintCreate(kDeintMethodWeave, 16, 8, kDeintFourccYV12, nullptr, 0);
    ASSERT_NE(inst, nullptr);
    inst->process = RecordingProcess;
    Picture cur(kDeintFourccYV12, 16, 8, 16, true);
    DeintFrameDesc d = EmptyDesc();
    d.current = cur.In();
    d.in_stride = 16;
    g_process_calls = 0;
    EXPECT_EQ(DeintProcess(inst, &d), 5);
    EXPECT_EQ(g_process_calls, 1);
    DeintDestroy(inst);
}

// A missing current picture, or a missing plane of a picture that is given,
// is refused before anything is written.
TEST(DeintProcess, MissingPlanesAreABadArgument) {
    const int w = 16, h = 8;
    for (uint32_t fourcc : {kDeintFourccYV12, kDeintFourccNV12, kDeintFourccY800}) {
        DeintInstance* inst = DeintCreate(kDeintMethodBob, w, h, fourcc, nullptr, 0);
        ASSERT_NE(inst, nullptr);
        inst->process = RecordingProcess;
        Picture cur(fourcc, w, h, w, true), out(fourcc, w, h, w, true), prev(fourcc, w, h, w, true);
        const int n = DeintPlaneCount(fourcc);
        DeintFrameDesc base = EmptyDesc();
        base.current = cur.In();
        base.previous = prev.In();
        base.output1 = out.Out();
        base.output2 = out.Out();
        base.in_stride = base.out_stride = w;
        // Asks for a history copy on purpose. Without this flag the later check that no copy was
        // made would pass even if the planes were checked too late.
        base.deint_flags = kDeintFlagKeepHistory;
        g_process_calls = 0;
        {
            DeintFrameDesc d = base;
            // current is the one picture that must be there, so its missing luma is an error. In
            // the other pictures a null y means the picture is absent, which is why the loop below
            // starts at plane 1.
            d.current.y = nullptr;
            EXPECT_EQ(DeintProcess(inst, &d), -3);
        }
        // Clears one chroma plane at a time in each of the four pictures, on a fresh copy of the
        // valid descriptor so that failures can't mask each other. A format with a single plane
        // skips the loop.
        for (int p = 1; p < n; ++p) {
            for (int which = 0; which < 4; ++which) {
                DeintFrameDesc d = base;
                // Two pointers are needed because input planes are const and output planes are
                // not. Exactly one of them is set for each value of which.
                const uint8_t** in = nullptr;
                uint8_t** o = nullptr;
                if (which == 0) in = p == 1 ? &d.current.u : &d.current.v;
                if (which == 1) in = p == 1 ? &d.previous.u : &d.previous.v;
                if (which == 2) o = p == 1 ? &d.output1.u : &d.output1.v;
                if (which == 3) o = p == 1 ? &d.output2.u : &d.output2.v;
                if (in) *in = nullptr;
                if (o) *o = nullptr;
                EXPECT_EQ(DeintProcess(inst, &d), -3) << fourcc << " plane " << p << " picture " << which;
            }
        }
        EXPECT_EQ(g_process_calls, 0);
        EXPECT_EQ(inst->history_planes.y, nullptr);  // no copy made either
        // A refused call doesn't count as a picture, so a flush right after it would still have
        // nothing to do.
        EXPECT_EQ(inst->flushed, 1u);
        // Planes a format does not have are not needed.
        DeintFrameDesc d = base;
        if (n < 3) d.current.v = d.output1.v = d.output2.v = nullptr;
        if (n < 2) d.current.u = d.output1.u = d.output2.u = nullptr;
        // The luma pointer alone decides whether a picture is present. With next.y null, the bad
        // address in next.u must be neither checked nor read.
        d.next.y = nullptr;
        d.next.u = reinterpret_cast<const uint8_t*>(1);  // absent pictures are not looked at
        EXPECT_EQ(DeintProcess(inst, &d), 5);
        DeintDestroy(inst);
    }
}

// ---------------------------------------------------------------------------
// History

struct HistoryFixture {
    int w, h, stride;
    Picture a, b, prev, out;
    DeintInstance* inst;
    HistoryFixture(int w_, int h_, int stride_, uint32_t method = kDeintMethodWeave)
        : w(w_),
          h(h_),
          stride(stride_),
          a(kDeintFourccYV12, w_, h_, stride_, true),
          b(kDeintFourccYV12, w_, h_, stride_, false),
          prev(kDeintFourccYV12, w_, h_, stride_, true),
          out(kDeintFourccYV12, w_, h_, w_, true),
          inst(DeintCreate(method, w_, h_, kDeintFourccYV12, nullptr, 0)) {
        // The seed depends on the geometry alone, so a failing case can be run again with the same
        // seed. For 33x10 with stride 40 it is 4323 + 70 + 40 = 4433.
        Rng rng(uint64_t(w_ * 131 + h_ * 7 + stride_));
        a.Fill(rng);
        b.Fill(rng);
        prev.Fill(rng);
    }
    ~HistoryFixture() { DeintDestroy(inst); }
    // in_stride applies to current and previous alike and is taken from the fixture. A test that
    // passes a picture with another stride has to overwrite it afterwards.
    DeintFrameDesc Desc(const Picture& cur, int32_t seq, uint32_t flags) const {
        DeintFrameDesc d = EmptyDesc();
        d.current = cur.In();
        d.previous = prev.In();
        d.output1 = out.Out();
        d.in_stride = stride;
        d.out_stride = w;
        d.deint_flags = flags;
        d.sequence = seq;
        return d;
    }
};

// Compares every plane of a stored copy with a picture.
void ExpectSamePicture(const DeintConstPlanes& got, int32_t got_stride, const Picture& want, int w, int h) {
    for (int p = 0; p < 3; ++p) {
        const DeintPlaneGeom g = DeintGetPlaneGeom(kDeintFourccYV12, p, w, h, got_stride, got_stride);
        const uint8_t* base = DeintPlane(got, p);
        for (int r = 0; r < g.height; ++r)
            ASSERT_EQ(std::memcmp(DeintRow(base, r, g.in_stride), want.plane(p).row(r), size_t(g.width)), 0)
                << "plane " << p << " row " << r;
    }
}

// Each case sends two pictures and looks at the previous picture the method gets with the second.
// The stored copy is used when the first call kept one, the second also has bit 8 set, the number
// is one higher, and parity bit and stride are unchanged. Each failing case breaks one of these
// conditions.
TEST(DeintHistory, StandsInForPreviousExactlyOnTheSuccessor) {
    struct Case {
        int32_t seq1, seq2;
        uint32_t flags1, flags2;
        // Added to the size of the stride and not to its signed value, so stride -40 with a delta
        // of 16 becomes -56 and the rows still don't overlap.
        int32_t stride2_delta;
        bool substituted;
    };
    // In the flags, 0x100 asks for the copy to be kept and 0x001 is the parity. The successor is
    // counted modulo 2^32: 0x7FFFFFFF + 1 is 0x80000000, which is INT32_MIN, so a numbering that
    // wraps doesn't break the chain.
    const Case cases[] = {
        {5, 6, 0x101, 0x101, 0, true},
        {5, 6, 0x100, 0x100, 0, true},
        {5, 7, 0x101, 0x101, 0, false},                 // a gap
        {5, 5, 0x101, 0x101, 0, false},                 // same number
        {6, 5, 0x101, 0x101, 0, false},                 // backwards
        {5, 6, 0x101, 0x100, 0, false},                 // parity flipped
        {5, 6, 0x101, 0x001, 0, false},                 // bit 8 clear on the second call
        {5, 6, 0x001, 0x101, 0, false},                 // nothing stored by the first call
        {5, 6, 0x101, 0x101, 16, false},                // stride changed
        {INT32_MAX, INT32_MIN, 0x101, 0x101, 0, true},  // wrap-around
        {-1, 0, 0x101, 0x101, 0, true},
    };
    for (const Case& c : cases) {
        // Covers rows running up and down in memory and both stride parities. Halving an odd
        // stride by a shift rounds down, so 37 gives 18 but -37 gives -19, and copy and comparison
        // have to agree on that.
        for (int32_t stride : {40, -40, 37, -37}) {
            const int w = 33, h = 10;
            HistoryFixture f(w, h, stride);
            ASSERT_NE(f.inst, nullptr);
            f.inst->process = RecordingProcess;
            DeintFrameDesc d1 = f.Desc(f.a, c.seq1, c.flags1);
            EXPECT_EQ(DeintProcess(f.inst, &d1), 5);
            // Saves the plane pointers before the second call stores its own picture over them.
            // Afterwards they are compared as addresses only, as the bytes behind them may have
            // changed by then.
            const DeintPlanes stored = f.inst->history_planes;
            if (c.flags1 & 0x100) {
                ASSERT_NE(stored.y, nullptr);
                ExpectSamePicture({stored.y, stored.u, stored.v, nullptr}, stride, f.a, w, h);
            }
            // Second picture, possibly with another stride.
            const int32_t stride2 = stride + (stride < 0 ? -c.stride2_delta : c.stride2_delta);
            Picture b2(kDeintFourccYV12, w, h, stride2, false);
            Rng rng(99);
            b2.Fill(rng);
            DeintFrameDesc d2 = f.Desc(b2, c.seq2, c.flags2);
            d2.in_stride = stride2;
            EXPECT_EQ(DeintProcess(f.inst, &d2), 5);
            if (c.substituted) {
                // The substitution puts in y, u and v of the stored copy. The reserved entry, the
                // current picture and the sequence number must still be those the caller passed.
                ASSERT_NE(g_seen.previous.y, f.prev.In().y);
                EXPECT_EQ(g_seen.previous.reserved, d2.previous.reserved);
                EXPECT_EQ(g_seen.current.y, d2.current.y);
                EXPECT_EQ(g_seen.sequence, d2.sequence);
                EXPECT_EQ(g_seen.previous.y, stored.y);
                EXPECT_EQ(g_seen.previous.u, stored.u);
                EXPECT_EQ(g_seen.previous.v, stored.v);
            } else {
                EXPECT_EQ(g_seen.previous.y, f.prev.In().y) << c.seq1 << " " << c.seq2 << " stride " << stride;
                EXPECT_EQ(g_seen.previous.u, f.prev.In().u);
                EXPECT_EQ(g_seen.previous.v, f.prev.In().v);
            }
            // Storing doesn't depend on whether the substitution took place. After a gap or a
            // change of stride the new picture starts a fresh history that the next call can use.
            if (c.flags2 & 0x100) {
                // The second call's picture is stored now, with its own stride.
                ASSERT_NE(f.inst->history_planes.y, nullptr);
                EXPECT_EQ(f.inst->history_stride, stride2);
                EXPECT_EQ(f.inst->history_sequence, c.seq2);
                ExpectSamePicture(
                    {f.inst->history_planes.y, f.inst->history_planes.u, f.inst->history_planes.v, nullptr}, stride2,
                    b2, w, h);
            }
        }
    }
}

// The stored picture lies inside its block for either stride sign and any
// stride parity, in luma, V, U memory order.
TEST(DeintHistory, StoredPictureInsideItsBlock) {
    for (int h : {1, 2, 3, 7, 8, 17}) {
        for (int w : {1, 2, 5, 16}) {
            for (int32_t extra : {0, 1, 3}) {
                for (int sign : {1, -1}) {
                    const int32_t stride = sign * (w + extra);
                    HistoryFixture f(w, h, stride);
                    ASSERT_NE(f.inst, nullptr);
                    DeintFrameDesc d = f.Desc(f.a, 1, 0x101);
                    ASSERT_EQ(DeintProcess(f.inst, &d), 0);
                    const DeintInstance* inst = f.inst;
                    // The limit applies to stride times height of the luma plane. A 1x3 picture
                    // with stride 1 has 3 bytes and isn't kept, while 1x2 with stride 2 has 4 and
                    // is.
                    if (((int64_t(w + extra) * h) >> 2) == 0) {  // below four bytes nothing is kept
                        EXPECT_EQ(inst->history_planes.y, nullptr);
                        continue;
                    }
                    ASSERT_NE(inst->history_planes.y, nullptr);
                    // The block size is rounded to a multiple of 1024 bytes and the block starts
                    // on a 64-byte boundary. The block can therefore be larger than the picture,
                    // and the row checks use its full size as the upper bound.
                    EXPECT_EQ(inst->history_block_size % 1024, 0u);
                    EXPECT_EQ(reinterpret_cast<uintptr_t>(inst->history_block) % 64, 0u);
                    const uint8_t* lo = inst->history_block;
                    const uint8_t* hi = lo + inst->history_block_size;
                    for (int p = 0; p < 3; ++p) {
                        const DeintPlaneGeom g = DeintGetPlaneGeom(kDeintFourccYV12, p, w, h, stride, stride);
                        const uint8_t* base =
                            DeintPlane(DeintConstPlanes{inst->history_planes.y, inst->history_planes.u,
                                                        inst->history_planes.v, nullptr},
                                       p);
                        // Rows are checked one by one because with a negative stride the plane
                        // pointer marks the highest row in memory, not the start of the plane.
                        // Planes whose rows have no bytes are skipped.
                        for (int r = 0; r < g.height && g.width > 0; ++r) {
                            const uint8_t* row = DeintRow(base, r, g.in_stride);
                            EXPECT_GE(row, lo);
                            EXPECT_LE(row + g.width, hi);
                        }
                    }
                    const int32_t ys = stride;
                    // The offsets carry the sign of the stride, so a negative one mirrors the
                    // whole layout downwards. For 16x8 with stride -17, V starts 136 bytes below
                    // luma. The chroma stride is -17 >> 1 = -9, so U starts four rows, or 36
                    // bytes, below V.
                    EXPECT_EQ(inst->history_planes.v, inst->history_planes.y + std::ptrdiff_t(h) * ys);
                    EXPECT_EQ(inst->history_planes.u,
                              inst->history_planes.v + std::ptrdiff_t(h >> 1) * std::ptrdiff_t(ys >> 1));
                    ExpectSamePicture({inst->history_planes.y, inst->history_planes.u, inst->history_planes.v, nullptr},
                                      stride, f.a, w, h);
                }
            }
        }
    }
}

TEST(DeintHistory, NotStoredWhenTheStrideIsShorterThanARow) {
    const int w = 16, h = 8;
    // A picture whose rows overlap (stride 8 < width 16): no copy is kept.
    std::vector<uint8_t> overlapped(size_t(8 * (h + 1) + 16 + 16 * 8), 3);
    Picture out(kDeintFourccYV12, w, h, w, true);
    DeintInstance* inst = DeintCreate(kDeintMethodBob, w, h, kDeintFourccYV12, nullptr, 0);
    ASSERT_NE(inst, nullptr);
    inst->process = RecordingProcess;
    DeintFrameDesc d = EmptyDesc();
    d.current = {overlapped.data(), overlapped.data() + 8 * h + 64, overlapped.data() + 8 * h + 16, nullptr};
    d.output1 = out.Out();
    d.in_stride = 8;
    d.out_stride = w;
    d.deint_flags = 0x101;
    EXPECT_EQ(DeintProcess(inst, &d), 5);
    EXPECT_EQ(inst->history_planes.y, nullptr);
    // A stride of zero is refused by the same rule, as it is shorter than a row too.
    d.in_stride = 0;
    EXPECT_EQ(DeintProcess(inst, &d), 5);
    EXPECT_EQ(inst->history_planes.y, nullptr);
    // A stored picture is forgotten when a later call's stride is too short.
    Picture cur(kDeintFourccYV12, w, h, w, true);
    d.current = cur.In();
    d.in_stride = w;
    EXPECT_EQ(DeintProcess(inst, &d), 5);
    EXPECT_NE(inst->history_planes.y, nullptr);
    // The pointers aren't moved to the last row for the negative stride. That works because the
    // replaced method reads nothing and the copy is refused before any row is read.
    d.current = {overlapped.data(), overlapped.data() + 8 * h + 64, overlapped.data() + 8 * h + 16, nullptr};
    d.in_stride = -8;
    // The old copy has to be dropped and not just left unused, or a later call could be given a
    // picture that is no longer its direct predecessor.
    d.sequence = 1;
    EXPECT_EQ(DeintProcess(inst, &d), 5);
    EXPECT_EQ(inst->history_planes.y, nullptr);
    DeintDestroy(inst);
}

// The size limit, without touching that much memory: the method is replaced
// and current is a large zero-filled mapping.
TEST(DeintHistory, SizeLimit) {
    struct Case {
        int32_t width, height, stride;
        bool stored;
    };
    // |stride| * height of 12,000,000 is the largest picture kept.
    const Case cases[] = {
        {3000, 4000, 3000, true}, {3000, 4000, -3000, true}, {3000, 4000, 3001, false}, {4, 3000001, 4, false}};
    for (const Case& c : cases) {
        const int64_t mag = c.stride < 0 ? -int64_t(c.stride) : c.stride;
        const int64_t sq = mag * c.height;
        // Luma plus two quarter-size chroma planes make one and a half times the luma size, with
        // 4096 bytes to spare. For 3000x4000 that is 18,004,096 bytes.
        const size_t bytes = size_t(sq * 3 / 2 + 4096);
        // The mapping is read-only, so a write into the input picture would fault instead of
        // passing unnoticed.
        void* m = mmap(nullptr, bytes, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(m, MAP_FAILED);
        const uint8_t* base = static_cast<const uint8_t*>(m);
        // With a negative stride the top row is the last one in memory, here 3999 * 3000 =
        // 11,997,000 bytes in.
        const uint8_t* y = c.stride < 0 ? base + (c.height - 1) * mag : base;
        const uint8_t* v = base + sq;
        const uint8_t* u = v + sq / 4;
        DeintInstance* inst = DeintCreate(kDeintMethodWeave, c.width, c.height, kDeintFourccYV12, nullptr, 0);
        ASSERT_NE(inst, nullptr);
        inst->process = RecordingProcess;
        DeintFrameDesc d = EmptyDesc();
        if (c.stride < 0) {
            // Chroma rows go down from their top row too; both planes may share
            // memory since the copy only reads.
            v = base + sq + (c.height / 2 - 1) * (mag / 2);
            u = v;
        }
        d.current = {y, u, v, nullptr};
        d.in_stride = c.stride;
        d.deint_flags = 0x100;
        EXPECT_EQ(DeintProcess(inst, &d), 5);
        EXPECT_EQ(inst->history_planes.y != nullptr, c.stored) << c.width << "x" << c.height;
        // Destroy the instance before unmapping, so that it doesn't outlive the picture it was
        // last given.
        DeintDestroy(inst);
        munmap(m, bytes);
    }
}

// |stride| * height beyond 32 bits: sized in 64 bits the picture is far over
// the limit, so nothing is stored and current is never read (it lies on an
// inaccessible page here). A 32-bit product would wrap to 65536 and copy
// gigabytes into a small block.
TEST(DeintHistory, SizedIn64Bits) {
    void* m = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(m, MAP_FAILED);
    const uint8_t* none = static_cast<const uint8_t*>(m);
    for (int32_t stride : {65536, -65536}) {
        DeintInstance* inst = DeintCreate(kDeintMethodWeave, 65536, 65537, kDeintFourccYV12, nullptr, 0);
        ASSERT_NE(inst, nullptr);
        // The replacement is essential here: a real method would read current and fault on the
        // protected page.
        inst->process = RecordingProcess;
        DeintFrameDesc d = EmptyDesc();
        d.current = {none, none, none, nullptr};
        d.in_stride = stride;
        d.deint_flags = 0x100;
        EXPECT_EQ(DeintProcess(inst, &d), 5);
        EXPECT_EQ(inst->history_planes.y, nullptr);
        // Not even a block was allocated, so the size was turned down before memory was requested.
        EXPECT_EQ(inst->history_block, nullptr);
        DeintDestroy(inst);
    }
    munmap(m, 4096);
}

TEST(DeintHistory, OtherFormats) {
    const int w = 8, h = 6;
    // Y800 never stores a picture.
    DeintInstance* y800 = DeintCreate(kDeintMethodBob, w, h, kDeintFourccY800, nullptr, 0);
    Picture cur(kDeintFourccY800, w, h, w, true), out(kDeintFourccY800, w, h, w, true);
    DeintFrameDesc d = EmptyDesc();
    d.current = cur.In();
    d.output1 = out.Out();
    d.in_stride = d.out_stride = w;
    // The copy is asked for, so its absence below comes from the format and not from the flags.
    d.deint_flags = 0x101;
    EXPECT_EQ(DeintProcess(y800, &d), 0);
    EXPECT_EQ(y800->history_planes.y, nullptr);
    EXPECT_EQ(y800->history_block, nullptr);
    DeintDestroy(y800);
    // NV12 stores luma followed by the interleaved chroma plane.
    for (int32_t stride : {w, -w - 3}) {
        DeintInstance* nv = DeintCreate(kDeintMethodBob, w, h, kDeintFourccNV12, nullptr, 0);
        Picture c2(kDeintFourccNV12, w, h, stride, true), o2(kDeintFourccNV12, w, h, w, true);
        Rng rng(5);
        c2.Fill(rng);
        d.current = c2.In();
        d.output1 = o2.Out();
        d.in_stride = stride;
        EXPECT_EQ(DeintProcess(nv, &d), 0);
        ASSERT_NE(nv->history_planes.y, nullptr);
        // Chroma follows luma by six strides, which is 48 bytes forward for stride 8 and 66 bytes
        // back for stride -11.
        EXPECT_EQ(nv->history_planes.u, nv->history_planes.y + std::ptrdiff_t(h) * stride);
        for (int r = 0; r < h; ++r)
            EXPECT_EQ(std::memcmp(DeintRow(nv->history_planes.y, r, stride), c2.plane(0).row(r), w), 0);
        // NV12 chroma keeps the full luma stride and has w bytes per row, because U and V share
        // each row. Only the number of rows is halved.
        for (int r = 0; r < h / 2; ++r)
            EXPECT_EQ(std::memcmp(DeintRow(nv->history_planes.u, r, stride), c2.plane(1).row(r), w), 0);
        DeintDestroy(nv);
    }
}

// ---------------------------------------------------------------------------
// Utilities

TEST(DeintAlignedAlloc, AlignmentsAndHeader) {
    EXPECT_EQ(DeintAlignedAlloc(0, 16), nullptr);
    // Sizes this close to the top of the range would overflow once room for header and alignment
    // is added. They must give null and not a small block.
    EXPECT_EQ(DeintAlignedAlloc(size_t(-5), 16), nullptr);
    EXPECT_EQ(DeintAlignedAlloc(SIZE_MAX, 1), nullptr);
    struct Case {
        // expect is the alignment really applied: the request rounded up to a power of two, with
        // zero treated as 1 and 16384 as the ceiling. So 17 becomes 32, and 20000 is cut to 16384
        // instead of rising to 32768.
        uint32_t align, expect;
    };
    const Case cases[] = {{0, 1},
                          {1, 1},
                          {2, 2},
                          {3, 4},
                          {16, 16},
                          {17, 32},
                          {64, 64},
                          {8192, 8192},
                          {8193, 16384},
                          {20000, 16384},
                          {0xFFFFFFFFu, 16384}};
    for (const Case& c : cases) {
        for (size_t size : {size_t(1), size_t(100), size_t(4097)}) {
            auto* p = static_cast<uint8_t*>(DeintAlignedAlloc(size, c.align));
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % c.expect, 0u) << c.align;
            // The 16 bytes before the returned pointer hold what is needed to free it: the address
            // of the raw block at -16, the size asked for at -8 and the alignment as a power of
            // two at -4. For a request of 17 the stored shift is 5, since 1 << 5 is 32.
            void* raw;
            uint32_t shift, asked;
            std::memcpy(&raw, p - 16, sizeof(raw));
            std::memcpy(&asked, p - 8, 4);
            std::memcpy(&shift, p - 4, 4);
            EXPECT_EQ(uint32_t(1) << shift, c.expect);
            EXPECT_EQ(asked, size);
            // The gap is at least 16 bytes, so the header lies inside the raw block. With
            // alignment 1 there is no padding and the gap is exactly 16.
            EXPECT_GE(p - static_cast<uint8_t*>(raw), 16);
            if (c.expect <= 1) {
                EXPECT_EQ(p, static_cast<uint8_t*>(raw) + 16);
            }
            std::memset(p, 0xAB, size);  // the whole block is usable
            DeintAlignedFree(p);
        }
    }
    DeintAlignedFree(nullptr);
}

TEST(DeintUtil, InterleaveRows) {
    const int w = 5;
    // Each source holds four rows that lie 2 * w bytes apart, as the rows of one field do inside a
    // full frame. Even rows carry 10 to 13 and odd rows 100 to 103, so a byte in the output names
    // the row it came from.
    std::vector<uint8_t> even(size_t(w * 2 * 4), 0), odd(size_t(w * 2 * 4), 0);
    for (int r = 0; r < 4; ++r) {
        std::memset(&even[size_t(r * 2 * w)], 10 + r, w);
        std::memset(&odd[size_t(r * 2 * w)], 100 + r, w);
    }
    struct Case {
        bool e, o;
        // Counts output rows, not rows per field. With 7, four come from the even source and three
        // from the odd one.
        int rows;
    };
    // A null source leaves its rows in the output as they were. With one row and only the odd
    // source nothing is written at all, since row 0 belongs to the even field.
    for (const Case c : {Case{true, false, 7}, Case{false, true, 7}, Case{true, true, 7}, Case{false, true, 1},
                         Case{false, false, 4}, Case{true, true, 0}}) {
        std::vector<uint8_t> dst(size_t(w * 8), 0xEE);
        DeintInterleaveRows(dst.data(), c.e ? even.data() : nullptr, c.o ? odd.data() : nullptr, w, w, 2 * w, c.rows);
        for (int r = 0; r < 8; ++r) {
            // Starts from the fill value, so skipped rows and the rows beyond the count must still
            // be 0xEE. Output row 5, for example, is odd source row 2 and holds 102.
            int want = 0xEE;
            if (r < c.rows && (r & 1) == 0 && c.e) want = 10 + r / 2;
            if (r < c.rows && (r & 1) == 1 && c.o) want = 100 + r / 2;
            for (int x = 0; x < w; ++x) EXPECT_EQ(dst[size_t(r * w + x)], want) << r;
        }
    }
    std::vector<uint8_t> dst(4, 0xEE);
    // A width of zero or below copies nothing. If it were converted to an unsigned size, -3 would
    // turn into an enormous length.
    DeintInterleaveRows(dst.data(), even.data(), odd.data(), 0, 1, 1, 4);
    DeintInterleaveRows(dst.data(), even.data(), odd.data(), -3, 1, 1, 4);
    EXPECT_EQ(dst, std::vector<uint8_t>(4, 0xEE));
}

TEST(DeintUtil, CopyPictureOrderAndReservedEntry) {
    const int w = 6, h = 4;
    Picture src(kDeintFourccYV12, w, h, w + 1, true), dst(kDeintFourccYV12, w, h, -(w + 3), false);
    Rng rng(11);
    src.Fill(rng);
    DeintPlanes o = dst.Out();
    o.reserved = nullptr;  // never touched: a null would fault
    // The destination stride comes before the source stride, in line with the order of the
    // pictures. Here they are -9 and 7, so the copy also turns the row order in memory around.
    DeintCopyPictureYV12(o, src.In(), -(w + 3), w + 1, w, h);
    EXPECT_EQ(dst.Rows(), src.Rows());
    EXPECT_TRUE(dst.Intact());
    // The odd luma strides give chroma strides of w/2 + 0 and -(w + 4) / 2.
    Picture yuy_src(kDeintFourccY800, 2 * w, h, 2 * w + 2, true), yuy_dst(kDeintFourccY800, 2 * w, h, 2 * w, true);
    yuy_src.Fill(rng);
    DeintCopyPictureYUY2(yuy_dst.Out().y, yuy_src.In().y, 2 * w, 2 * w + 2, w, h);
    EXPECT_EQ(yuy_dst.Rows(), yuy_src.Rows());
    EXPECT_TRUE(yuy_dst.Intact());
}

// Chroma rows of one field lie two halved strides apart; with an odd stride
// stepping by the luma stride would drift and leave the plane.
TEST(DeintUtil, WeavePictureOddStride) {
    // With stride 17 the chroma stride is 8, so rows of one field are 16 bytes apart and a step of
    // 17 would slip one byte per field row. With -17 the chroma stride is -9 and the step is -18.
    for (int32_t stride : {17, -17, 19, 16, -16}) {
        const int w = 16, h = 10;
        Picture a(kDeintFourccYV12, w, h, stride, true), b(kDeintFourccYV12, w, h, stride, false),
            out(kDeintFourccYV12, w, h, w, true);
        Rng rng(3);
        a.Fill(rng);
        b.Fill(rng);
        // With 1 as the third argument the even rows come from the first picture and the odd rows
        // from the second, which is what the comparison below expects in each plane.
        const DeintFieldSources s = DeintGetFieldSources(a.In(), b.In(), 1, stride);
        DeintWeavePicture(out.Out(), &s.even, &s.odd, w, stride, w, h);
        const auto ar = a.Rows(), br = b.Rows(), orows = out.Rows();
        for (int p = 0; p < 3; ++p)
            for (size_t r = 0; r < orows[size_t(p)].size(); ++r)
                EXPECT_EQ(orows[size_t(p)][r], (r & 1) ? br[size_t(p)][r] : ar[size_t(p)][r]) << stride << " " << p;
        EXPECT_TRUE(out.Intact());
    }
}

// ---------------------------------------------------------------------------
// Processor probe, through the platform's test seams

struct FakeCpu {
    const char* vendor;
    uint32_t edx1, ecx1, max_ext, edx_ext;
};
FakeCpu g_cpu;
uint32_t g_trial_sse = kv::cpu::kTrialExecuted, g_trial_sse2 = kv::cpu::kTrialExecuted;

// Answers the leaves the probe needs from g_cpu and ignores the second argument.
kv::cpu::CpuidRegs FakeCpuid(uint32_t leaf, uint32_t) {
    kv::cpu::CpuidRegs r;
    if (leaf == 0) {
        // CPUID returns the vendor text in the order EBX, EDX, ECX. "GenuineIntel" is split into
        // "Genu", "ineI" and "ntel".
        std::memcpy(&r.ebx, g_cpu.vendor + 0, 4);
        std::memcpy(&r.edx, g_cpu.vendor + 4, 4);
        std::memcpy(&r.ecx, g_cpu.vendor + 8, 4);
        r.eax = 1;
    } else if (leaf == 1) {
        r.edx = g_cpu.edx1;
        r.ecx = g_cpu.ecx1;
    } else if (leaf == 0x80000000u) {
        r.eax = g_cpu.max_ext;
    } else if (leaf == 0x80000001u) {
        // Answered even when max_ext is lower than this leaf. A probe that failed to check the
        // highest extended leaf first would pick up these bits and fail the row that ends at
        // 0x80000000.
        r.edx = g_cpu.edx_ext;
    }
    return r;
}
uint32_t FakeTrial(kv::cpu::Trial t) { return t == kv::cpu::Trial::Sse ? g_trial_sse : g_trial_sse2; }

// Puts the fake processor in place for one test and takes it out again, so later tests see the
// real one. g_cpu isn't reset here: each test has to set it before its first probe or create,
// since FakeCpuid reads through its vendor pointer.
class DeintProbe : public ::testing::Test {
protected:
    void SetUp() override {
        kv::cpu::SetCpuidHook(FakeCpuid);
        kv::cpu::SetTrialHook(FakeTrial);
        // The trial results are globals that a test may leave changed, so each test starts with
        // both instructions reported as working.
        g_trial_sse = g_trial_sse2 = kv::cpu::kTrialExecuted;
    }
    void TearDown() override {
        kv::cpu::SetCpuidHook(nullptr);
        kv::cpu::SetTrialHook(nullptr);
    }
};

TEST_F(DeintProbe, FeatureTable) {
    const uint32_t all_edx = (1u << 0) | (1u << 23) | (1u << 15) | (1u << 25) | (1u << 26) | (1u << 28);
    const uint32_t all_ecx = (1u << 0) | (1u << 9);
    const uint32_t all_ext = (1u << 31) | (1u << 30) | (1u << 29) | (1u << 24);
    struct Case {
        FakeCpu cpu;
        uint32_t expect;
    };
    // The flags expected from the leaf 1 bits alone, whatever the vendor. The extended bits add
    // flags according to the vendor: three for AuthenticAMD, one other for CyrixInstead and none
    // for GenuineIntel, though all three report the same bits.
    const uint32_t base = 0x4 | 0x8 | 0x10 | 0x80 | 0x200 | 0x400 | 0x800 | 0x10000;
    const Case cases[] = {
        {{"GenuineIntel", all_edx, all_ecx, 0x80000008u, all_ext}, base},
        {{"AuthenticAMD", all_edx, all_ecx, 0x80000008u, all_ext}, base | 0x20 | 0x100 | 0x1000},
        {{"AuthenticAMD", all_edx, all_ecx, 0x80000000u, all_ext}, base},  // no leaf 0x80000001
        {{"CyrixInstead", all_edx, all_ecx, 0x80000001u, all_ext}, base | 0x40},
        {{"GenuineIntel", 1u << 23, 0, 0, 0}, 0x8},
        {{"GenuineIntel", 1u << 26, 1u << 9, 0, 0}, 0x200 | 0x10000},
        {{"GenuineIntel", 0, 0, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        g_cpu = c.cpu;
        EXPECT_EQ(DeintGetCpuFlags(), c.expect) << c.cpu.vendor << " " << c.cpu.edx1;
    }
    g_cpu = {"GenuineIntel", all_edx, all_ecx, 0, 0};
    uint32_t flags = DeintGetCpuFlags();
    // These five flags stay clear even though every leaf 1 bit used in this test is set.
    EXPECT_EQ(flags & (0x1u | 0x2u | 0x2000u | 0x4000u | 0x8000u), 0u);
}

// A feature needs both the cpuid bit and a trial that doesn't end in an illegal instruction. The
// MMX flag, 0x8, has no such trial and stays set throughout.
TEST_F(DeintProbe, TrialsClearOnlyOnIllegalInstruction) {
    g_cpu = {"GenuineIntel", (1u << 25) | (1u << 26) | (1u << 23), 0, 0, 0};
    g_trial_sse = g_trial_sse2 = kv::cpu::kExceptionIllegalInstruction;
    EXPECT_EQ(DeintGetCpuFlags(), 0x8u);  // cpuid says SSE2, the system does not enable it
    // Another kind of exception doesn't count against the feature: SSE keeps its 0x80, while SSE2
    // loses 0x200 to the illegal instruction.
    g_trial_sse = kv::cpu::kExceptionPrivilegedInstruction;
    g_trial_sse2 = kv::cpu::kExceptionIllegalInstruction;
    EXPECT_EQ(DeintGetCpuFlags(), 0x8u | 0x80u);
    g_trial_sse = kv::cpu::kTrialExecuted;
    g_trial_sse2 = kv::cpu::kTrialExecuted;
    EXPECT_EQ(DeintGetCpuFlags(), 0x8u | 0x80u | 0x200u);
    // A trial that succeeds does not invent a feature cpuid does not report.
    g_cpu = {"GenuineIntel", 0, 0, 0, 0};
    EXPECT_EQ(DeintGetCpuFlags(), 0u);
}

// The hook is picked while the instance is created, from the flags probed at that moment, so g_cpu
// has to be set before DeintCreate. Bit 23 of EDX, the MMX bit, is all that differs between the
// two instances.
TEST_F(DeintProbe, HookFollowsMmx) {
    g_cpu = {"GenuineIntel", 0, 0, 0, 0};
    DeintInstance* a = DeintCreate(kDeintMethodBob, 8, 8, kDeintFourccYV12, nullptr, 0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->after_process, &DeintNoHook);
    EXPECT_EQ(a->cpu_flags, 0u);
    DeintDestroy(a);
    g_cpu = {"GenuineIntel", 1u << 23, 0, 0, 0};
    DeintInstance* b = DeintCreate(kDeintMethodBob, 8, 8, kDeintFourccYV12, nullptr, 0);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->after_process, &DeintEmptyMmxState);
    DeintDestroy(b);
}

}  // namespace
