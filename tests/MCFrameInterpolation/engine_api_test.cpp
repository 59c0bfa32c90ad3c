// Engine creation, the checks of the process calls, the index rule, the
// engine-owned output and the aligned allocator.
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <limits>

#include "McfiContext.h"
#include "kernels/SubpelKernels.h"
#include "mcfi_pictures.h"

namespace {

using mcfi::McfiContext;
using mcfi::PictureDesc;
using mcfi_test::Picture;

using mcfi_test::Engine;

// SAD kernels that count their calls, installed in place of the engine's.
std::atomic<int> g_sad_calls{0};
// Counts one call, then forwards to the real 8x8 SAD for the same position, so the engine still
// gets true costs while the test measures the work. It suits engines with 8-pixel blocks only,
// because the block size 8 is fixed here.
template <unsigned Pos>
uint32_t CountingSad(const uint8_t* cur, const uint8_t* ref, int32_t stride, int32_t limit) {
    ++g_sad_calls;
    return mcfi::SubpelSad<8, Pos>(cur, ref, stride, limit);
}
// Expands the indices 0 to 15 into sixteen instantiations, so entry i of the table runs
// SubpelSad<8, i>. The order matters because the engine looks up a kernel by its position number.
template <std::size_t... P>
constexpr std::array<mcfi::SadKernel, 16> CountingMembers(std::index_sequence<P...>) {
    return {&CountingSad<unsigned(P)>...};
}
// Has static storage because InstallCountingSad leaves raw pointers to its entries in the engine;
// a local array would dangle after that function returns.
constexpr std::array<mcfi::SadKernel, 16> kCounting = CountingMembers(std::make_index_sequence<16>());

// Replaces the views rather than sad_table, since a process call points sad_table at one of the
// views according to the precision. All three views get the same table, so the count does not
// depend on which one is picked.
void InstallCountingSad(McfiContext* c) {
    c->kernels.sad_views = {kCounting.data(), kCounting.data(), kCounting.data()};
}

TEST(McfiCreate, SizeLimitsAndBlockSize) {
    struct Case {
        int32_t w, h, field;
        bool ok;
        // Both are expected values and are read only when ok is true. The height is that of the
        // pictures processed, so 1080 lines in field mode become 540.
        int32_t block, height;
    };
    // The accepted sizes run from 64x48 to 4000x3000, with a refused neighbour just outside each
    // limit. Blocks of 16 need a width above 720 and a height above 576: 721x577 gets 16, while
    // 720x577 and 721x576 stay at 8. The height compared is the one passed in, as 1920x1080 in
    // field mode still gets 16 although its fields have 540 lines.
    const Case cases[] = {
        {64, 48, 0, true, 8, 48},
        {63, 48, 0, false, 0, 0},
        {4001, 480, 0, false, 0, 0},
        {640, 47, 0, false, 0, 0},
        {640, 3001, 0, false, 0, 0},
        {4000, 3000, 0, true, 16, 3000},
        {720, 577, 0, true, 8, 577},
        {721, 577, 0, true, 16, 577},
        {721, 576, 0, true, 8, 576},
        {1920, 1080, 1, true, 16, 540},
        {720, 3000, 1, true, 8, 1500},
        {-1, 480, 0, false, 0, 0},
        {INT32_MIN, INT32_MIN, 1, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " field " << c.field);
        Engine e(mcfi::McfiCreate(c.w, c.h, c.field));
        // Stops the test on a mismatch, so a null engine is not dereferenced by the checks below.
        ASSERT_EQ(e != nullptr, c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(e->cur_field->blockwidth, c.block);
        EXPECT_EQ(e->height, c.height);
        // The starting index is -2 because process calls refuse negative indices: neither -2 nor
        // its successor -1 can equal a valid index, so the first call cannot pass for a repeat or
        // a continuation.
        EXPECT_EQ(e->index, -2);
        EXPECT_EQ(e->precision, 2);
        const mcfi::VectorField& f = *e->cur_field;
        // Integer division, so only whole blocks count: 577 lines in blocks of 8 give 72 rows, and
        // the last line belongs to none.
        EXPECT_EQ(f.width_b, c.w / c.block);
        EXPECT_EQ(f.height_b, c.height / c.block);
        // Rows of vectors are padded to a multiple of 64 entries with at least four to spare
        // beyond the used width.
        EXPECT_EQ(f.stride_b % 64, 0);
        EXPECT_GE(f.stride_b, f.width_b + 4);
        // The largest position at which a block still lies wholly inside the picture, for example
        // 64 - 8 = 56.
        EXPECT_EQ(f.max_x, c.w - c.block);
        EXPECT_EQ(f.max_y, c.height - c.block);
    }
    // Destroying a null engine must be harmless.
    mcfi::McfiDestroy(nullptr);
}

// A pair of pictures and an output for an engine of the given size.
struct Call {
    // The format code applies to the two sources only; the output keeps the default of Picture.
    Call(int w, int h, uint32_t fourcc = mcfi::kFourccYV12) : first(w, h, fourcc), second(w, h, fourcc), out(w, h) {
        // The two sources hold different ramps and different flat chroma (100 and 200), so they
        // cannot be mistaken for each other. The cast wraps the luma modulo 256: x = 100, y = 0
        // gives 300, stored as 44.
        first.Fill([](int x, int y) { return uint8_t(x * 3 + y); }, [](int, int) { return 100; });
        second.Fill([](int x, int y) { return uint8_t(x + y * 5); }, [](int, int) { return 200; });
    }
    Picture first, second, out;
};

// Each case starts from a valid call and spoils one aspect of it, then runs on a frame engine and
// a field engine. A refused call must leave both the output luma and the stored index as they
// were.
TEST(McfiProcess, ChecksInOrderAndChangeNothingOnFailure) {
    Engine frame(mcfi::McfiCreate(128, 96, 0));
    Engine field(mcfi::McfiCreate(128, 96, 1));
    ASSERT_TRUE(frame && field);
    struct Case {
        const char* what;
        // Edits copies of the descriptors and the scalar arguments, so the pictures themselves
        // stay intact.
        std::function<void(PictureDesc& f, PictureDesc& s, PictureDesc& o, int32_t& time, int32_t& base,
                           int32_t& index)>
            edit;
        int32_t frame_code;  // also for the field engine unless field_code is set
        // 1 marks "not set", which works because no case expects 1 as a result.
        int32_t field_code = 1;
    };
    // Where a stride or source code is spoiled, both sources usually change together, so the check
    // for differing sources does not answer first: an unknown code in both gives -3, while codes
    // that merely differ give -2. Equal parities are fine for frames but refused for fields.
    // INT32_MIN is included because its magnitude does not fit in 32 bits.
    const Case cases[] = {
        {"valid", [](auto&, auto&, auto&, auto&, auto&, auto&) {}, 0, 0},
        {"null first luma", [](PictureDesc& f, auto&, auto&, auto&, auto&, auto&) { f.planes[0] = nullptr; }, -2},
        {"null second V", [](auto&, PictureDesc& s, auto&, auto&, auto&, auto&) { s.planes[2] = nullptr; }, -2},
        {"null first U", [](PictureDesc& f, auto&, auto&, auto&, auto&, auto&) { f.planes[1] = nullptr; }, -2},
        {"same parity", [](PictureDesc& f, PictureDesc& s, auto&, auto&, auto&, auto&) { f.parity = s.parity = 5; }, 0,
         -2},
        {"short first stride",
         [](PictureDesc& f, PictureDesc& s, auto&, auto&, auto&, auto&) { f.stride = s.stride = 127; }, -2},
        {"min stride",
         [](PictureDesc& f, PictureDesc& s, auto&, auto&, auto&, auto&) { f.stride = s.stride = INT32_MIN; }, -2},
        {"short output stride", [](auto&, auto&, PictureDesc& o, auto&, auto&, auto&) { o.stride = -127; }, -2},
        {"strides differ", [](auto&, PictureDesc& s, auto&, auto&, auto&, auto&) { s.stride = 129; }, -2},
        {"codes differ", [](auto&, PictureDesc& s, auto&, auto&, auto&, auto&) { s.fourcc = mcfi::kFourccNV12; }, -2},
        {"bad source code",
         [](PictureDesc& f, PictureDesc& s, auto&, auto&, auto&, auto&) { f.fourcc = s.fourcc = 0x32595559; }, -3},
        {"bad output code", [](auto&, auto&, PictureDesc& o, auto&, auto&, auto&) { o.fourcc = 0; }, -3},
        {"output without U", [](auto&, auto&, PictureDesc& o, auto&, auto&, auto&) { o.planes[1] = nullptr; }, -2},
        {"output without V", [](auto&, auto&, PictureDesc& o, auto&, auto&, auto&) { o.planes[2] = nullptr; }, -2},
        {"negative time", [](auto&, auto&, auto&, int32_t& t, auto&, auto&) { t = -1; }, -2},
        {"time past base", [](auto&, auto&, auto&, int32_t& t, int32_t& b, auto&) { t = b + 1; }, -2},
        {"zero base", [](auto&, auto&, auto&, int32_t& t, int32_t& b, auto&) { t = 0, b = 0; }, -2},
        {"negative index", [](auto&, auto&, auto&, auto&, auto&, int32_t& i) { i = -1; }, -2},
    };
    for (const Case& c : cases)
        for (McfiContext* e : {frame.get(), field.get()}) {
            SCOPED_TRACE(::testing::Message() << c.what << (e->field_mode ? " field" : " frame"));
            // The field engine was created for 96 lines and works on pictures of 48.
            const int h = e->field_mode ? 48 : 96;
            Call call(128, h);
            // Field processing needs sources of opposite parity, so the baseline sets them apart;
            // the "same parity" case overrides this.
            call.first.desc().parity = 1;
            call.second.desc().parity = 0;
            // Copies of the descriptors still point at the pixels of call, so any write by the
            // engine shows up in call.out.
            PictureDesc f = call.first.desc(), s = call.second.desc(), o = call.out.desc();
            int32_t time = 1, base = 2, index = 7;
            c.edit(f, s, o, time, base, index);
            const std::vector<uint8_t> before = call.out.Plane(0);
            const int32_t index_before = e->index;
            const int32_t code = e->field_mode ? mcfi::McfiProcessField(e, &f, &s, &o, time, base, index, 0, 0)
                                               : mcfi::McfiProcessFrame(e, &f, &s, &o, time, base, index, 0, 0);
            const int32_t want = (e->field_mode && c.field_code != 1) ? c.field_code : c.frame_code;
            EXPECT_EQ(code, want);
            if (code != 0) {
                EXPECT_EQ(call.out.Plane(0), before);
                EXPECT_EQ(e->index, index_before);
            } else {
                EXPECT_EQ(e->index, 7);
                // Puts the index back to its starting value. If 7 stayed stored, a later failing
                // call that wrongly stored its own index 7 would go unnoticed.
                e->index = -2;
            }
        }
    Call call(128, 96);
    EXPECT_EQ(mcfi::McfiProcessFrame(nullptr, &call.first.desc(), &call.second.desc(), &call.out.desc(), 0, 1, 0, 0, 0),
              -2);
    // An engine of the wrong mode is reported as -4, apart from the -2 for bad arguments.
    EXPECT_EQ(
        mcfi::McfiProcessField(frame.get(), &call.first.desc(), &call.second.desc(), &call.out.desc(), 0, 1, 0, 0, 0),
        -4);
    EXPECT_EQ(
        mcfi::McfiProcessFrame(field.get(), &call.first.desc(), &call.second.desc(), &call.out.desc(), 0, 1, 0, 0, 0),
        -4);
    EXPECT_EQ(mcfi::McfiProcessFrame(frame.get(), nullptr, &call.second.desc(), &call.out.desc(), 0, 1, 0, 0, 0), -2);
    EXPECT_EQ(mcfi::McfiProcessFrame(frame.get(), &call.first.desc(), &call.second.desc(), nullptr, 0, 1, 0, 0, 0), -2);
}

// The fraction is time * 256 / base, rounded down and capped at 255: 1/2 gives 128, 1023/1024
// gives 255.75 and so 255, and 1/1 would give 256 but is held at 255.
TEST(McfiProcess, TimeFractionAndPrecision) {
    Engine e(mcfi::McfiCreate(128, 96, 0));
    Call call(128, 96);
    struct Case {
        int32_t time, base, t;
    };
    // Products of 2^23 and more are formed in 64 bits.
    const Case cases[] = {{0, 1, 0},
                          {1, 1, 255},
                          {1, 2, 128},
                          {1023, 1024, 255},
                          {10000000, 20000000, 128},
                          {INT32_MAX, INT32_MAX, 255},
                          {INT32_MAX / 3, INT32_MAX, 85}};
    // Increases with each call of the first loop, so the calls form a continuous sequence from 0
    // to 6.
    int32_t index = 0;
    for (const Case& c : cases) {
        ASSERT_EQ(mcfi::McfiProcessFrame(e.get(), &call.first.desc(), &call.second.desc(), &call.out.desc(), c.time,
                                         c.base, index++, 0, 0),
                  0);
        EXPECT_EQ(e->timefraction_x256, c.t) << c.time << "/" << c.base;
    }
    // Pairs of argument and stored value. The scale is reversed, with argument 0 stored as 2 and 2
    // as 0, and values outside 0 to 2 are treated like 0.
    const std::pair<int32_t, int32_t> precisions[] = {{0, 2}, {1, 1}, {2, 0}, {3, 2}, {-1, 2}};
    for (auto [arg, stored] : precisions) {
        // The index stays at 7 for all these calls, so from the second one on the vectors are
        // reused. The views must follow the precision even then.
        ASSERT_EQ(mcfi::McfiProcessFrame(e.get(), &call.first.desc(), &call.second.desc(), &call.out.desc(), 1, 2,
                                         index, 0, arg),
                  0);
        EXPECT_EQ(e->precision, stored);
        // The stored precision is the subscript of the view in each of the three kernel families.
        EXPECT_EQ(e->kernels.sad_table, e->kernels.sad_views[stored]);
        EXPECT_EQ(e->kernels.compose_table, e->kernels.compose_views[stored]);
        EXPECT_EQ(e->kernels.fetch_table, e->kernels.fetch_views[stored]);
    }
}

TEST(McfiProcess, IndexRuleDecidesTheEstimationPasses) {
    Engine e(mcfi::McfiCreate(128, 96, 0));
    InstallCountingSad(e.get());
    Call call(128, 96);
    // One pass makes seven SAD calls per block. With 16 by 12 blocks that is 7 * 192 = 1344 calls.
    const int per_pass = 7 * e->cur_field->width_b * e->cur_field->height_b;
    struct Step {
        int32_t index;
        int passes;
    };
    // The same index reuses, the next one estimates once, any other restarts.
    const Step steps[] = {{5, 2}, {5, 0}, {6, 1}, {8, 2}, {7, 2}, {INT32_MAX, 2}, {0, 2}, {1, 1}};
    for (const Step& s : steps) {
        // Reset before each call, because the counter is shared by the whole file and would
        // otherwise add up across steps.
        g_sad_calls = 0;
        ASSERT_EQ(mcfi::McfiProcessFrame(e.get(), &call.first.desc(), &call.second.desc(), &call.out.desc(), 1, 2,
                                         s.index, 0, 0),
                  0);
        // Compares exact counts: a restart must cost 2688 calls, a continuation 1344 and a repeat
        // none. Index 0 after INT32_MAX is a restart, not a wrapped continuation.
        EXPECT_EQ(g_sad_calls.load(), s.passes * per_pass) << "index " << s.index;
        EXPECT_EQ(e->index, s.index);
    }
    // Estimation only: vectors estimated, no output written; the same index then composes.
    Call fresh(128, 96);
    // The last step used index 1, so the call with index 2 below is a continuation and costs one
    // pass.
    const std::vector<uint8_t> before = fresh.out.Plane(0);
    g_sad_calls = 0;
    ASSERT_EQ(mcfi::McfiProcessFrame(e.get(), &fresh.first.desc(), &fresh.second.desc(), &fresh.out.desc(), 1, 2, 2,
                                     mcfi::kMcfiEstimateOnly, 0),
              0);
    EXPECT_EQ(g_sad_calls.load(), per_pass);
    EXPECT_EQ(fresh.out.Plane(0), before);
    // Compares against a newly built picture, which shows that the chroma plane still has its
    // initial content.
    EXPECT_EQ(fresh.out.Plane(1), Picture(128, 96).Plane(1));
    g_sad_calls = 0;
    // The flag is still set, but the vectors for index 2 already exist, so this call estimates
    // nothing and writes the output instead.
    ASSERT_EQ(mcfi::McfiProcessFrame(e.get(), &fresh.first.desc(), &fresh.second.desc(), &fresh.out.desc(), 1, 2, 2,
                                     mcfi::kMcfiEstimateOnly, 0),
              0);
    EXPECT_EQ(g_sad_calls.load(), 0);
    EXPECT_NE(fresh.out.Plane(0), before);
}

TEST(McfiProcess, SummariesOfBothFields) {
    Engine e(mcfi::McfiCreate(128, 96, 0));
    Call call(128, 96);
    // Zeroed first, so a null vectors pointer later proves that a summary was not filled.
    mcfi::VectorFieldInfo cur{}, prev{};
    PictureDesc out = call.out.desc();
    // Summaries are requested through the output descriptor; the same pointer in a source
    // descriptor has no effect, as ignored shows.
    out.info_cur = &cur;
    out.info_prev = &prev;
    PictureDesc first = call.first.desc();
    mcfi::VectorFieldInfo ignored{};
    first.info_cur = &ignored;
    ASSERT_EQ(mcfi::McfiProcessFrame(e.get(), &first, &call.second.desc(), &out, 1, 2, 0, 0, 0), 0);
    // The summary holds the engine's own vector pointers, not copies, so it must not be used after
    // the engine is destroyed.
    EXPECT_EQ(cur.vectors, e->cur_field->vectors);
    EXPECT_EQ(prev.vectors, e->prev_field->vectors);
    EXPECT_NE(cur.vectors, prev.vectors);
    EXPECT_EQ(cur.blockwidth, 8);
    EXPECT_EQ(cur.width_b, 16);
    EXPECT_EQ(cur.height_b, 12);
    EXPECT_EQ(cur.stride_b, 64);
    EXPECT_EQ(ignored.vectors, nullptr);
    // A failing call still fills nothing it was not asked for.
    mcfi::VectorFieldInfo late{};
    out.info_cur = &late;
    EXPECT_EQ(mcfi::McfiProcessFrame(e.get(), &first, &call.second.desc(), &out, -1, 2, 0, 0, 0), -2);
    EXPECT_EQ(late.vectors, nullptr);
}

TEST(McfiAllocOutput, OwnBufferGrowsOnly) {
    Engine e(mcfi::McfiCreate(100, 70, 0));
    Call call(100, 70);
    // All plane pointers and the stride are zero, which asks the engine to supply the buffer and
    // choose the stride.
    PictureDesc out{};
    out.fourcc = mcfi::kFourccYV12;
    ASSERT_EQ(mcfi::McfiProcessFrame(e.get(), &call.first.desc(), &call.second.desc(), &out, 1, 2, 0, 0, 0), 0);
    // A width of 100 is padded to a stride of 128. V comes directly after the 70 luma lines and U
    // after V, each with 35 lines of 64 bytes, so the total is 8960 + 2 * 2240 = 13440 bytes.
    EXPECT_EQ(out.stride, 128);
    EXPECT_EQ(out.planes[0], e->own_output);
    EXPECT_EQ(out.planes[2], out.planes[0] + 70 * 128);
    EXPECT_EQ(out.planes[1], out.planes[2] + 35 * 64);
    EXPECT_EQ(e->own_output_size, 6 * 35 * 64);
    uint8_t* first_buffer = e->own_output;

    PictureDesc smaller{};
    smaller.fourcc = mcfi::kFourccNV12;
    // This layout needs 110 * 70 * 3 / 2 = 11550 bytes, which fits in the 13440 already held, so
    // the buffer and its recorded size stay.
    smaller.stride = 110;
    ASSERT_EQ(mcfi::McfiAllocOutput(e.get(), &smaller), 0);
    EXPECT_EQ(smaller.planes[0], first_buffer);
    EXPECT_EQ(e->own_output_size, 6 * 35 * 64);

    PictureDesc larger{};
    larger.fourcc = mcfi::kFourccYV12;
    larger.stride = 1000;
    ASSERT_EQ(mcfi::McfiAllocOutput(e.get(), &larger), 0);
    // Growth to 105000 bytes may move the buffer, so pointers from earlier calls are no longer
    // compared; larger must match the current own_output.
    EXPECT_EQ(e->own_output_size, 6 * 35 * 500);
    EXPECT_EQ(larger.planes[0], e->own_output);

    PictureDesc bad{};
    bad.fourcc = mcfi::kFourccYV12;
    // One below the width of 100. The next value, -200, is refused although its magnitude would
    // suffice: an engine-owned buffer takes no negative stride.
    bad.stride = 99;
    EXPECT_EQ(mcfi::McfiAllocOutput(e.get(), &bad), -2);
    bad.stride = -200;
    EXPECT_EQ(mcfi::McfiAllocOutput(e.get(), &bad), -2);
    // A valid stride again, so that only the format code can be the cause of the -3.
    bad.stride = 128;
    bad.fourcc = 0;
    EXPECT_EQ(mcfi::McfiAllocOutput(e.get(), &bad), -3);
    // A size past the 32-bit range is refused, not wrapped.
    PictureDesc huge{};
    huge.fourcc = mcfi::kFourccYV12;
    huge.stride = INT32_MAX;
    EXPECT_EQ(mcfi::McfiAllocOutput(e.get(), &huge), -1);
    // A refused request leaves the descriptor without planes and the existing buffer at its former
    // size.
    EXPECT_EQ(huge.planes[0], nullptr);
    EXPECT_EQ(e->own_output_size, 6 * 35 * 500);
    PictureDesc huge_out{};
    huge_out.fourcc = mcfi::kFourccYV12;
    // Needs 30000000 * 105 = 3150000000 bytes, which is more than INT32_MAX but less than 2^32.
    // The process call must pass on the -1 of the allocation.
    huge_out.stride = 30000000;
    EXPECT_EQ(mcfi::McfiProcessFrame(e.get(), &call.first.desc(), &call.second.desc(), &huge_out, 1, 2, 1, 0, 0), -1);
}

TEST(McfiAllocAligned, AlignmentAndHeader) {
    struct Case {
        uint32_t request;
        // Exponent of the alignment granted: the request is rounded up to a power of two, so 33
        // gives 2^6 = 64, and 0 counts as 1.
        unsigned k;
    };
    const Case cases[] = {{0, 0}, {1, 0}, {2, 1}, {3, 2}, {32, 5}, {33, 6}, {64, 6}, {4096, 12}};
    for (const Case& c : cases) {
        void* p = mcfi::McfiAllocAligned(100, c.request);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % (uintptr_t(1) << c.k), 0u);
        uint64_t header[4];
        // Four 64-bit words sit in the 32 bytes directly before the returned pointer. They are
        // copied out with memcpy because for small alignments that address need not suit a
        // uint64_t.
        std::memcpy(header, static_cast<uint8_t*>(p) - 32, sizeof(header));
        // The total covers the payload, the worst-case alignment gap and the header: a request of
        // 33 gives 100 + 63 + 32 = 195.
        EXPECT_EQ(header[1], 100u + (uint64_t(1) << c.k) - 1 + 32);
        EXPECT_EQ(header[2], 100u);
        EXPECT_EQ(header[3], c.k);
        // The first word is the start of the underlying block, and the header must fit between it
        // and the payload.
        EXPECT_LE(header[0] + 32, reinterpret_cast<uintptr_t>(p));
        // Fills the whole payload before freeing, since the free has to work whatever the user
        // wrote there.
        std::memset(p, 0xCD, 100);
        mcfi::McfiFreeAligned(p);
    }
    EXPECT_EQ(mcfi::McfiAllocAligned(0, 32), nullptr);
    EXPECT_EQ(mcfi::McfiAllocAligned(-5, 32), nullptr);
    // Adding the gap and the header to this size would overflow, so it must be refused before any
    // allocation.
    EXPECT_EQ(mcfi::McfiAllocAligned(PTRDIFF_MAX, 64), nullptr);
    mcfi::McfiFreeAligned(nullptr);
}

// The new value comes before the expected one. The first call finds the expected 0 and stores 1;
// the second expects 0 but finds 1, so it stores nothing and returns 1.
TEST(McfiCompareExchange, ReturnsThePreviousValue) {
    std::atomic<int32_t> word{0};
    EXPECT_EQ(mcfi::McfiCompareExchange(&word, 1, 0), 0);
    EXPECT_EQ(word.load(), 1);
    EXPECT_EQ(mcfi::McfiCompareExchange(&word, 2, 0), 1);
    EXPECT_EQ(word.load(), 1);
}

}  // namespace
