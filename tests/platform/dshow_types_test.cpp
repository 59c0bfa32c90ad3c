// Media types, format structures and published identifiers.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/dshow.h"
#include "platform/graph.h"

namespace {

using kv::com::ScopedAllocationFailure;
using kv::com::TaskMemBlocksOutstanding;

// Compares each constant with the identifier parsed from its text form. A FOURCC based subtype
// holds the code in its first field with the first character in the lowest byte, so YV12, bytes 59
// 56 31 32, is written 32315659.
TEST(DshowIdentifiers, PublishedValues) {
    struct Case {
        GUID got;
        const char* text;
    } cases[] = {
        {MEDIATYPE_Video, "{73646976-0000-0010-8000-00AA00389B71}"},
        {MEDIASUBTYPE_YV12, "{32315659-0000-0010-8000-00AA00389B71}"},
        {MEDIASUBTYPE_YUY2, "{32595559-0000-0010-8000-00AA00389B71}"},
        {MEDIASUBTYPE_IYUV, "{56555949-0000-0010-8000-00AA00389B71}"},
        {FORMAT_VideoInfo, "{05589F80-C356-11CE-BF01-00AA0055595A}"},
        {FORMAT_VideoInfo2, "{F72A76A0-EB0A-11D0-ACE4-0000C0CC16BA}"},
        {IID_IPinConnection, "{4A9A62D3-27D4-403D-91E9-89F540E55534}"},
        {CLSID_OverlayMixer, "{CD8743A1-3736-11D0-9E69-00C04FD7C15B}"},
        {IID_IPin, "{56A86891-0AD4-11CE-B03A-0020AF0BA770}"},
        {IID_IMemInputPin, "{56A8689D-0AD4-11CE-B03A-0020AF0BA770}"},
        {IID_IMediaSample2, "{36B73884-C2C8-11CF-8B46-00805F6CEF60}"},
        {IID_IEnumMediaTypes, "{89C31040-846B-11CE-97D3-00AA0055595A}"},
    };
    // The text is streamed into the assertion so that a mismatch shows which row failed, since the
    // loop body is the same for all of them.
    for (const Case& c : cases) {
        EXPECT_EQ(c.got, kv::com::GuidFromString(c.text)) << c.text;
    }
    EXPECT_EQ(GUID_NULL, GUID{});
}

TEST(DshowIdentifiers, FourccRoundTrip) {
    EXPECT_EQ(MediaSubtypeFromFourcc(MAKEFOURCC('Y', 'V', '1', '2')), MEDIASUBTYPE_YV12);
    EXPECT_EQ(FourccFromMediaSubtype(MEDIASUBTYPE_YUY2), MAKEFOURCC('Y', 'U', 'Y', '2'));
    // A GUID without the common FOURCC tail must give 0, not its first field. FORMAT_VideoInfo
    // would otherwise yield 0x05589F80 and pass for a pixel format.
    EXPECT_EQ(FourccFromMediaSubtype(FORMAT_VideoInfo), 0u);
}

TEST(DshowFormats, FlagValuesTheFilterReads) {
    EXPECT_EQ(AMINTERLACE_IsInterlaced, 0x1u);
    // The display mode is a two-bit field, 0x40 | 0x80 = 0xC0, and not a set of flags. Bob only is
    // 0, so code has to mask first and then compare; testing it with a bitwise and could not find
    // it.
    EXPECT_EQ(AMINTERLACE_DisplayModeMask, 0xC0u);
    EXPECT_EQ(AMINTERLACE_DisplayModeBobOnly, 0x00u);
    EXPECT_EQ(AMINTERLACE_DisplayModeWeaveOnly, 0x40u);
    EXPECT_EQ(AMINTERLACE_DisplayModeBobOrWeave, 0x80u);
    EXPECT_EQ(AM_VIDEO_FLAG_FIELD1FIRST, 0x4u);
    EXPECT_EQ(AM_VIDEO_FLAG_WEAVE, 0x8u);
    EXPECT_EQ(AM_STREAM_MEDIA, 0u);
    // Sample flags are distinct bits.
    const DWORD flags[] = {AM_SAMPLE_SPLICEPOINT, AM_SAMPLE_PREROLL,   AM_SAMPLE_DATADISCONTINUITY,
                           AM_SAMPLE_TYPECHANGED, AM_SAMPLE_TIMEVALID, AM_SAMPLE_STOPVALID};
    // Collects the flags seen so far, so a value that shares a bit with an earlier one shows up as
    // a non-zero intersection.
    DWORD all = 0;
    for (DWORD f : flags) {
        // Clearing the lowest set bit of a one-bit value leaves 0, as in 0x10 & 0x0F, while 0x18 &
        // 0x17 leaves 0x10 and fails.
        EXPECT_EQ(f & (f - 1), 0u);
        EXPECT_EQ(all & f, 0u);
        all |= f;
    }
}

TEST(DshowMediaType, CopiesAreDeepAndShareTheTaskAllocator) {
    // Taken outside the inner scope. The second reading comes after the destructors of a and b
    // have run, so their format blocks must be back with the allocator by then.
    const int64_t before = TaskMemBlocksOutstanding();
    {
        CMediaType a = kv::graph::VideoType(MEDIASUBTYPE_YV12, 64, 48);
        ASSERT_EQ(a.FormatLength(), sizeof(VIDEOINFOHEADER));
        CMediaType b(a);
        EXPECT_TRUE(a == b);
        EXPECT_NE(a.Format(), b.Format());
        // Writes through the copy's block only. With a shared block both types would change
        // together and still compare equal; the inequality below also shows that comparison looks
        // into the format bytes.
        reinterpret_cast<VIDEOINFOHEADER*>(b.Format())->bmiHeader.biWidth = 32;
        EXPECT_FALSE(a == b);

        // Makes two blocks, the structure and its format, and DeleteMediaType has to return both.
        // The cast below views the plain structure as the class to use its comparison.
        AM_MEDIA_TYPE* created = CreateMediaType(&a);
        ASSERT_NE(created, nullptr);
        EXPECT_TRUE(a == *static_cast<CMediaType*>(created));
        DeleteMediaType(created);

        AM_MEDIA_TYPE plain{};
        ASSERT_EQ(CopyMediaType(&plain, &a), S_OK);
        EXPECT_EQ(std::memcmp(plain.pbFormat, a.pbFormat, a.cbFormat), 0);
        // Frees what the structure points to but not the structure, which lives on the stack here.
        // Pointer and length are both cleared, so no length is left without a block.
        FreeMediaType(plain);
        EXPECT_EQ(plain.pbFormat, nullptr);
        EXPECT_EQ(plain.cbFormat, 0u);
    }
    EXPECT_EQ(TaskMemBlocksOutstanding(), before);
}

TEST(DshowMediaType, FailedFormatCopyReportsOutOfMemory) {
    CMediaType a = kv::graph::VideoType(MEDIASUBTYPE_YUY2, 16, 16);
    AM_MEDIA_TYPE target{};
    {
        // Makes the first task memory allocation inside this scope fail. CopyMediaType reaches
        // that point with the format block, and the target must come out with neither a pointer
        // nor a length.
        ScopedAllocationFailure fail(1, kv::com::kAllocTaskMem);
        EXPECT_EQ(CopyMediaType(&target, &a), E_OUTOFMEMORY);
    }
    EXPECT_EQ(target.pbFormat, nullptr);
    EXPECT_EQ(target.cbFormat, 0u);
    {
        // The first allocation is the structure itself and succeeds; the second fails. The caller
        // must get null and not a type that lacks its format.
        ScopedAllocationFailure fail(2, kv::com::kAllocTaskMem);  // the format block
        EXPECT_EQ(CreateMediaType(&a), nullptr);
    }
    {
        ScopedAllocationFailure fail(1, kv::com::kAllocTaskMem);
        // A constructor has no return value, so the failure travels through the pointer. Starting
        // from S_OK proves that the constructor wrote the error.
        HRESULT hr = S_OK;
        CMediaType copy(a, &hr);
        EXPECT_EQ(hr, E_OUTOFMEMORY);
        EXPECT_EQ(copy.FormatLength(), 0u);
    }
    // Null arguments: a missing target is an error code, a missing source gives a null result, and
    // deleting null does nothing.
    EXPECT_EQ(CopyMediaType(nullptr, &a), E_POINTER);
    EXPECT_EQ(CreateMediaType(nullptr), nullptr);
    DeleteMediaType(nullptr);
}

TEST(DshowMediaType, LengthWithoutBlockIsNoBlock) {
    AM_MEDIA_TYPE bad{};
    bad.majortype = MEDIATYPE_Video;
    // The braces above left pbFormat null, so a copy that trusted the length would read 88 bytes
    // from address 0. The pointer decides whether there is a format.
    bad.cbFormat = 88;  // a peer's lie: no block behind it
    AM_MEDIA_TYPE copy{};
    // The copy succeeds and is normalised: the length falls from 88 to 0 to agree with the null
    // pointer.
    ASSERT_EQ(CopyMediaType(&copy, &bad), S_OK);
    EXPECT_EQ(copy.cbFormat, 0u);
    EXPECT_EQ(copy.pbFormat, nullptr);
    FreeMediaType(copy);
}

TEST(DshowMediaType, ALengthWithoutAFormatBlockComparesAsNoBlock) {
    // As a peer may hand over: a format length and no block. Comparing with
    // it reads nothing.
    const CMediaType full = kv::graph::VideoType(MEDIASUBTYPE_YV12, 8, 8);
    // Slices the class down to the plain structure and copies the raw pointer, so liar owns
    // nothing. The block stays with full, which is why liar is not passed to FreeMediaType.
    AM_MEDIA_TYPE liar = full;
    liar.pbFormat = nullptr;
    const CMediaType& asType = *static_cast<const CMediaType*>(&liar);
    // Both orders are tried because the type without a block can be on either side of the
    // comparison.
    EXPECT_FALSE(full == asType);
    EXPECT_FALSE(asType == full);
    EXPECT_FALSE(full.MatchesPartial(&asType));
    EXPECT_FALSE(asType.MatchesPartial(&full));
    // Keeps the identifiers of full but drops the block, so its length is 0 while asType still
    // claims the size of a VIDEOINFOHEADER. They must be equal all the same.
    CMediaType bare(full);
    bare.ResetFormatBuffer();
    EXPECT_TRUE(bare == asType);
    EXPECT_TRUE(bare.MatchesPartial(&asType));
}

TEST(DshowMediaType, PartialMatchAndFormatBuffers) {
    CMediaType full = kv::graph::VideoType(MEDIASUBTYPE_YV12, 8, 8);
    // Sets the major type alone. The null identifiers left in it act as wildcards in
    // MatchesPartial, so full matches until a differing subtype is filled in.
    CMediaType partial(&MEDIATYPE_Video);
    EXPECT_TRUE(partial.IsPartiallySpecified());
    EXPECT_FALSE(full.IsPartiallySpecified());
    EXPECT_TRUE(full.MatchesPartial(&partial));
    partial.SetSubtype(&MEDIASUBTYPE_YUY2);
    EXPECT_FALSE(full.MatchesPartial(&partial));
    // Only the major and format types make a type partial; a given format
    // type with no subtype is tried as it is.
    CMediaType noSubtype(full);
    noSubtype.SetSubtype(&GUID_NULL);
    EXPECT_FALSE(noSubtype.IsPartiallySpecified());
    CMediaType noFormatType(full);
    noFormatType.SetFormatType(&GUID_NULL);
    EXPECT_TRUE(noFormatType.IsPartiallySpecified());

    CMediaType m;
    // A new buffer comes zeroed, and growing it keeps the old bytes, shown by the 7 at index 3.
    // The pointer has to be taken again after growing, since the block may have moved.
    BYTE* p = m.AllocFormatBuffer(10);
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 10; i++) EXPECT_EQ(p[i], 0);
    p[3] = 7;
    p = m.ReallocFormatBuffer(20);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[3], 7);
    EXPECT_EQ(m.FormatLength(), 20u);
    m.ResetFormatBuffer();
    EXPECT_EQ(m.Format(), nullptr);
    // m was not given a major type at any point, which is what makes it invalid; full has one.
    EXPECT_FALSE(m.IsValid());
    EXPECT_TRUE(full.IsValid());
}

// A counted object to see FreeMediaType release pUnk.
struct CountedUnknown : IUnknown {
    // Starts at 1 for the test's own reference. Release does not delete, because the object is a
    // local variable whose count is read after the media types are gone.
    int refs = 1;
    STDMETHODIMP QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++refs); }
    STDMETHODIMP_(ULONG) Release() override { return static_cast<ULONG>(--refs); }
};

TEST(DshowMediaType, UnknownIsCountedByCopiesAndReleasedByFree) {
    CountedUnknown unk;
    {
        CMediaType a;
        a.majortype = MEDIATYPE_Video;
        a.pUnk = &unk;
        // Assigning pUnk directly counts nothing, so the reference that a's destructor will give
        // back is added by hand. The count then goes 1, 2, 3 with the copy b, 2 after b and 1
        // after a.
        unk.AddRef();
        {
            CMediaType b(a);
            EXPECT_EQ(unk.refs, 3);
        }
        EXPECT_EQ(unk.refs, 2);
    }
    EXPECT_EQ(unk.refs, 1);
}

TEST(DshowMediaType, VideoTypeHelperDescribesThePicture) {
    // The fifth argument selects the VIDEOINFOHEADER2 layout, which has room for interlace flags.
    // The negative height means a top-down picture.
    CMediaType t = kv::graph::VideoType(MEDIASUBTYPE_YV12, 720, -480, true, 333667, AMINTERLACE_IsInterlaced);
    ASSERT_EQ(t.formattype, FORMAT_VideoInfo2);
    ASSERT_EQ(t.cbFormat, sizeof(VIDEOINFOHEADER2));
    // The cast is valid only for this format type and block size, so both are asserted first.
    const auto* vih = reinterpret_cast<const VIDEOINFOHEADER2*>(t.pbFormat);
    EXPECT_EQ(vih->bmiHeader.biWidth, 720);
    EXPECT_EQ(vih->bmiHeader.biHeight, -480);
    EXPECT_EQ(vih->bmiHeader.biBitCount, 12);
    // The size uses the height without its sign: 720 * 480 = 345600 pixels at 12 bits each give
    // 518400 bytes. The negative height itself stays in the header.
    EXPECT_EQ(vih->bmiHeader.biSizeImage, 720u * 480u * 3u / 2u);
    EXPECT_EQ(vih->bmiHeader.biCompression, MAKEFOURCC('Y', 'V', '1', '2'));
    EXPECT_EQ(vih->AvgTimePerFrame, 333667);
    EXPECT_EQ(vih->dwInterlaceFlags, AMINTERLACE_IsInterlaced);
    EXPECT_EQ(t.lSampleSize, 720u * 480u * 3u / 2u);
}

// Sizes whose bytes do not fit 31 bits, or that describe no picture, give no
// picture size instead of a wrapped one.
TEST(DshowMediaType, VideoTypeGivesNoPictureSizeWhereTheBytesDoNotFit) {
    const GUID kRgb32Like = MediaSubtypeFromFourcc(MAKEFOURCC('R', 'G', 'B', 'A'));  // 32 bits
    struct Case {
        const char* name;
        GUID subtype;
        LONG width, height;
        DWORD bytes;
    };
    // The limit is 2^31 - 1 bytes. 23170 * 23170 * 4 = 2147395600 fits and 23171 squared times 4 =
    // 2147580964 does not. For YUY2, 32767 * 32768 * 2 = 2147418112 fits, and one more column
    // gives exactly 2^31. The INT32_MIN row also needs care with the sign, as its magnitude does
    // not fit a 32-bit LONG.
    const Case cases[] = {
        {"largest 32-bit square that fits", kRgb32Like, 23170, 23170, 23170u * 23170u * 4u},
        {"next square", kRgb32Like, 23171, 23171, 0},
        // w * h * 32 wraps 64 bits to 4 * (2^29 - 1), which looks like a size.
        {"product wrapping 64 bits", kRgb32Like, (1 << 30) - 1, (1 << 29) + 1, 0},
        {"YV12 at the largest width and height", MEDIASUBTYPE_YV12, INT32_MAX, INT32_MAX, 0},
        {"YUY2 bottom-up at the smallest height", MEDIASUBTYPE_YUY2, INT32_MAX, INT32_MIN, 0},
        {"YUY2 just below 2^31 bytes", MEDIASUBTYPE_YUY2, 32767, 32768, 32767u * 32768u * 2u},
        {"YUY2 at 2^31 bytes", MEDIASUBTYPE_YUY2, 32768, 32768, 0},
        {"width 0", MEDIASUBTYPE_YV12, 0, 8, 0},
        {"negative width", MEDIASUBTYPE_YV12, -16, 8, 0},
        {"height 0", MEDIASUBTYPE_YV12, 16, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CMediaType t = kv::graph::VideoType(c.subtype, c.width, c.height);
        // The format block is expected for refused sizes too; only the picture size in it is 0.
        const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(t.pbFormat);
        EXPECT_EQ(vih->bmiHeader.biSizeImage, c.bytes);
        if (c.bytes > 0) {
            EXPECT_EQ(t.lSampleSize, c.bytes);
        } else {
            // With no usable byte count the type must not promise samples of a fixed size.
            EXPECT_FALSE(t.bFixedSizeSamples);
        }
    }
}

}  // namespace
