// Media-type helpers and the filter's type decisions, checked on the filter object itself.
#include <climits>

#include <gtest/gtest.h>

#include "FilterObject.h"
#include "FilterTestTypes.h"

using namespace kvtest;

// Tests the helpers that read a media type and then the filter's decisions built on such types:
// which inputs it takes, and which outputs fit a given input. The types are generated from small
// descriptions, so a case can change one property and leave the rest valid. Helpers given a null
// or incomplete type answer with null or zero, while the filter refuses it with a fixed error
// code. Several decisions depend on the conversion mode, which is therefore set before the check.
TEST(MediaTypeHelpers, BitmapHeaderNeedsTheWholeVideoHeader) {
    // The first video header takes 88 bytes and the second 112, so one byte less must give no
    // bitmap header. The last case has 88 bytes but claims the second format: the limit follows
    // the format type, not the smaller size.
    struct Case {
        bool vih2;
        ULONG bytes;
        bool found;
    } cases[] = {
        {false, 87, false}, {false, 88, true}, {true, 111, false}, {true, 112, true}, {true, 88, false},
    };
    for (const Case& c : cases) {
        VideoTypeDesc s;
        s.vih2 = c.vih2;
        s.formatBytes = c.bytes;
        CMediaType mt = MakeVideoType(s);
        EXPECT_EQ(GetBitmapInfoHeader(&mt) != nullptr, c.found) << c.vih2 << " " << c.bytes;
    }
    CMediaType none;
    EXPECT_EQ(GetBitmapInfoHeader(&none), nullptr);
    EXPECT_EQ(GetBitmapInfoHeader(static_cast<const AM_MEDIA_TYPE*>(nullptr)), nullptr);
}

TEST(MediaTypeHelpers, VideoSizeClipsSourceRectangleToTheBitmap) {
    // The rectangle is given as left, top, right, bottom. A bottom-up bitmap has a negative
    // height, but the reported size is positive, so -576 is expected back as 576.
    struct Case {
        RECT source;
        LONG w, h;
        LONG ew, eh;
    } cases[] = {
        {{0, 0, 0, 0}, 720, -576, 720, 576},        // empty rectangle: the bitmap
        {{10, 0, 5, 100}, 720, 576, 720, 576},      // right not past left: empty
        {{0, 0, 704, 480}, 720, 576, 704, 480},     // inside the bitmap
        {{0, 0, 1000, 1000}, 720, -576, 720, 576},  // clipped to the bitmap
    };
    for (const Case& c : cases) {
        VideoTypeDesc s;
        s.source = c.source;
        s.width = c.w;
        s.height = c.h;
        CMediaType mt = MakeVideoType(s);
        // Start values that no case expects, so an output that is not written fails the
        // comparison.
        LONG w = -1, h = -1;
        GetVideoSize(&mt, &w, &h);
        EXPECT_EQ(w, c.ew);
        EXPECT_EQ(h, c.eh);
    }
    LONG w = -1, h = -1;
    // Without a type, both outputs are still written, as zero.
    GetVideoSize(nullptr, &w, &h);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
}

TEST(MediaTypeHelpers, AspectRatioIsReducedAndDivisorIsUnsigned) {
    VideoTypeDesc s;
    s.width = 720;
    s.height = 576;
    CMediaType plain = MakeVideoType(s);
    DWORD x = 0, y = 0;
    GetPictureAspectRatio(&plain, &x, &y);
    // With no aspect fields in the first header, the ratio comes from the picture size: 720 and
    // 576 share the divisor 144, which gives 5:4.
    EXPECT_EQ(x, 5u);
    EXPECT_EQ(y, 4u);

    s.vih2 = true;
    s.aspectX = 32;
    s.aspectY = 18;
    CMediaType wide = MakeVideoType(s);
    GetPictureAspectRatio(&wide, &x, &y);
    // The second header carries its own ratio, which takes precedence over the size; 32:18 divided
    // by 2 is 16:9.
    EXPECT_EQ(x, 16u);
    EXPECT_EQ(y, 9u);

    // Upstream aspect fields are arbitrary words; the divisor must not trap on them.
    s.aspectX = 0x80000000u;
    s.aspectY = 0xFFFFFFFFu;
    CMediaType odd = MakeVideoType(s);
    GetPictureAspectRatio(&odd, &x, &y);
    // The divisor of 2^31 and an odd number is 1, so both words come back unchanged. Read as
    // signed they would be INT_MIN and -1, a pair whose division overflows and can trap.
    EXPECT_EQ(x, 0x80000000u);
    EXPECT_EQ(y, 0xFFFFFFFFu);
    // A zero operand returns the other one, so no remainder by zero is taken.
    EXPECT_EQ(GreatestCommonDivisor(12, 0), 12u);
    EXPECT_EQ(GreatestCommonDivisor(0x80000000u, 0x40000000u), 0x40000000u);
}

TEST(MediaTypeHelpers, TypesDifferOnlyInLayoutOrSize) {
    CMediaType a = Yv12(720, 576, false, 400000);
    CMediaType b = Yv12(720, 576, false, 333667);
    // The two types differ just in frame duration, which does not count as a difference.
    EXPECT_FALSE(MediaTypesDiffer(&a, &b));
    CMediaType c = Yv12(720, 480);
    EXPECT_TRUE(MediaTypesDiffer(&a, &c));
    CMediaType d = Yv12(720, 576, true);
    // Same size and subtype, but the second video header in place of the first, which changes the
    // layout of the format block.
    EXPECT_TRUE(MediaTypesDiffer(&a, &d));
    CMediaType e = Yuy2(720, 576);
    EXPECT_TRUE(MediaTypesDiffer(&a, &e));
}

TEST(MediaTypeHelpers, InterlaceFlagsOnlyFromAWholeSecondHeader) {
    VideoTypeDesc s;
    s.vih2 = true;
    s.interlaceFlags = 0x81;
    CMediaType mt = MakeVideoType(s);
    EXPECT_EQ(GetInterlaceFlags(&mt), 0x81u);
    // 100 bytes would hold the first header but not the 112 of the second, so the flags read as 0
    // instead of being taken from a cut-off block.
    s.formatBytes = 100;
    CMediaType shortBlock = MakeVideoType(s);
    EXPECT_EQ(GetInterlaceFlags(&shortBlock), 0u);
    // The format block is whole again here; the wrong major type alone is enough to give 0.
    mt.majortype = GUID_NULL;
    EXPECT_EQ(GetInterlaceFlags(&mt), 0u);
    EXPECT_EQ(GetInterlaceFlags(nullptr), 0u);
}

// ------------------------------------------------------------------------------------------------

struct InputCase {
    const char* what;
    VideoTypeDesc desc;
    DWORD mode;
    HRESULT expected;
};

// Shortens the table rows below. Leaving bytes at 0 gives a whole format block, as the accepted
// rows rely on; a value such as 87 or 111 cuts the block one byte short.
static VideoTypeDesc Desc(GUID subtype, bool vih2, LONG w, LONG h, ULONG bytes = 0) {
    VideoTypeDesc s;
    s.subtype = subtype;
    s.vih2 = vih2;
    s.width = w;
    s.height = h;
    s.formatBytes = bytes;
    return s;
}

TEST(CheckInputType, AcceptsAndRefusesWithTheExactCode) {
    const GUID rgb32 = MediaSubtypeFromFourcc(0xE436EB7E);  // any non-YUV subtype
    // The image size in bytes has to fit a signed 32-bit value. YV12 at 32768 x 43690 x 3/2 is
    // 2147450880 and just fits, while YUY2 at 32768 x 32768 x 2 is 2147483648, one too many.
    // INT32_MIN as a height is refused too: its magnitude has no signed 32-bit value.
    const InputCase cases[] = {
        {"yv12 vih", Desc(MEDIASUBTYPE_YV12, false, 720, 576), 0, S_OK},
        {"yv12 vih2", Desc(MEDIASUBTYPE_YV12, true, 720, 576), 2, S_OK},
        {"yv12 bottom-up", Desc(MEDIASUBTYPE_YV12, false, 720, -576), 1, S_OK},
        {"yuy2 mode 0", Desc(MEDIASUBTYPE_YUY2, false, 720, 576), 0, S_OK},
        {"yuy2 mode 1", Desc(MEDIASUBTYPE_YUY2, true, 720, 576), 1, S_OK},
        {"yuy2 mode 2", Desc(MEDIASUBTYPE_YUY2, false, 720, 576), 2, VFW_E_TYPE_NOT_ACCEPTED},
        {"uyvy", Desc(MEDIASUBTYPE_UYVY, false, 720, 576), 0, VFW_E_TYPE_NOT_ACCEPTED},
        {"rgb", Desc(rgb32, false, 720, 576), 0, VFW_E_TYPE_NOT_ACCEPTED},
        {"vih 87 bytes", Desc(MEDIASUBTYPE_YV12, false, 720, 576, 87), 0, VFW_E_TYPE_NOT_ACCEPTED},
        {"vih2 111 bytes", Desc(MEDIASUBTYPE_YV12, true, 720, 576, 111), 0, VFW_E_TYPE_NOT_ACCEPTED},
        {"width 0", Desc(MEDIASUBTYPE_YV12, false, 0, 576), 0, VFW_E_TYPE_NOT_ACCEPTED},
        {"height 0", Desc(MEDIASUBTYPE_YV12, false, 720, 0), 0, VFW_E_TYPE_NOT_ACCEPTED},
        {"negative width", Desc(MEDIASUBTYPE_YV12, false, -720, 576), 0, VFW_E_TYPE_NOT_ACCEPTED},
        {"INT32_MIN height", Desc(MEDIASUBTYPE_YV12, false, 720, INT32_MIN), 0, VFW_E_TYPE_NOT_ACCEPTED},
        // 46341 x 46341 x 3/2 is above INT32_MAX; x 2 for YUY2 as well.
        {"yv12 too large", Desc(MEDIASUBTYPE_YV12, false, 46341, 46341), 0, VFW_E_TYPE_NOT_ACCEPTED},
        {"yuy2 too large", Desc(MEDIASUBTYPE_YUY2, false, 32768, 32768), 0, VFW_E_TYPE_NOT_ACCEPTED},
        {"yv12 largest", Desc(MEDIASUBTYPE_YV12, false, 32768, 43690), 0, S_OK},
        // Sizes whose pixel count times three leaves the 64-bit range must not wrap to a small size.
        {"yv12 largest fields", Desc(MEDIASUBTYPE_YV12, false, INT32_MAX, INT32_MAX), 0, VFW_E_TYPE_NOT_ACCEPTED},
        {"yv12 largest fields bottom-up", Desc(MEDIASUBTYPE_YV12, true, INT32_MAX, -INT32_MAX), 0,
         VFW_E_TYPE_NOT_ACCEPTED},
        {"yuy2 largest fields", Desc(MEDIASUBTYPE_YUY2, false, INT32_MAX, INT32_MAX), 0, VFW_E_TYPE_NOT_ACCEPTED},
    };
    for (const InputCase& c : cases) {
        FilterObject f;
        ASSERT_TRUE(f);
        // The mode has to be set before the check because it decides on YUY2, which modes 0 and 1
        // accept and mode 2 refuses.
        ASSERT_EQ(f->SetConversionMode(c.mode), S_OK);
        CMediaType mt = MakeVideoType(c.desc);
        EXPECT_EQ(f->CheckInputType(&mt), c.expected) << c.what;
    }
    FilterObject f;
    // A null type gets the same refusal as an unsuitable one, not E_POINTER.
    EXPECT_EQ(f->CheckInputType(nullptr), VFW_E_TYPE_NOT_ACCEPTED);
    CMediaType audio = Yv12(720, 576);
    // Both types here start as an accepted 720 x 576 YV12 type with one field changed, so the
    // refusal can only come from that field.
    audio.majortype = GUID_NULL;
    EXPECT_EQ(f->CheckInputType(&audio), VFW_E_TYPE_NOT_ACCEPTED);
    CMediaType noFormat = Yv12(720, 576);
    noFormat.formattype = FORMAT_None;
    EXPECT_EQ(f->CheckInputType(&noFormat), VFW_E_TYPE_NOT_ACCEPTED);
}

TEST(CheckTransform, OutputMayBeWiderOrFlippedButNeverSmaller) {
    FilterObject f;
    CMediaType in = Yv12(720, 576);
    struct Case {
        const char* what;
        CMediaType out;
        HRESULT expected;
    };
    VideoTypeDesc otherBits = Desc(MEDIASUBTYPE_YV12, false, 720, 576);
    // Size and subtype match the input, so this row is decided by the bit count alone.
    otherBits.bitCount = 16;
    Case cases[] = {
        {"same", Yv12(720, 576), S_OK},
        {"stride and flipped", Yv12(768, -576, true), S_OK},
        {"narrower", Yv12(704, 576), VFW_E_TYPE_NOT_ACCEPTED},
        {"lower", Yv12(720, -480), VFW_E_TYPE_NOT_ACCEPTED},
        {"other subtype", Yuy2(720, 576), VFW_E_TYPE_NOT_ACCEPTED},
        {"other bit count", MakeVideoType(otherBits), VFW_E_TYPE_NOT_ACCEPTED},
    };
    // The output is compared by magnitude: 768 x -576 has room for 720 x 576 and passes, while 704
    // is too narrow and -480 too low despite the sign.
    for (const Case& c : cases) EXPECT_EQ(f->CheckTransform(&in, &c.out), c.expected) << c.what;

    CMediaType yuy2 = Yuy2(720, 576);
    EXPECT_EQ(f->CheckTransform(&yuy2, &yuy2), S_OK);
    ASSERT_EQ(f->SetConversionMode(2), S_OK);
    // The identical pair passed a moment ago in mode 0, so the pair is judged by the current mode
    // and not just by how the two types compare.
    EXPECT_EQ(f->CheckTransform(&yuy2, &yuy2), VFW_E_TYPE_NOT_ACCEPTED);
}

TEST(GetMediaType, OffersNothingOfItsOwn) {
    FilterObject f;
    CMediaType mt;
    // The exact code is left open; what counts is that no type is offered and that mt still has no
    // format block.
    EXPECT_NE(f->GetMediaType(0, &mt), S_OK);
    EXPECT_EQ(mt.pbFormat, nullptr);
}

TEST(DecideBufferSize, RefusesWhileUnconnected) {
    FilterObject f;
    ALLOCATOR_PROPERTIES props{};
    // The allocator is null on purpose: the refusal has to come from the missing connection,
    // before the allocator would be needed.
    EXPECT_EQ(f->DecideBufferSize(nullptr, &props), E_UNEXPECTED);
}
