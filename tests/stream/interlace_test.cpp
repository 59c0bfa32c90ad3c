// The interlace decision of sample intake and the field order the field paths read.
#include <gtest/gtest.h>

#include <cstring>

#include <platform/graph.h>

#include "FrameRateStream.h"
#include "KvFrameRate.h"

namespace {

// A sample with IMediaSample2 whose properties carry the given type-specific flags.
class FlagSample final : public IMediaSample2 {
public:
    // A failing propertiesResult leaves IMediaSample2 available but makes GetProperties fail, so
    // the tests can tell a missing interface from one that gives no answer.
    explicit FlagSample(DWORD flags, HRESULT propertiesResult = S_OK) : m_flags(flags), m_result(propertiesResult) {}
    // Follows the COM rule that a successful query adds a reference the caller must release.
    // IMediaSample2 derives from IMediaSample, so one pointer serves all three ids; another id
    // clears the result.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == IID_IMediaSample || riid == IID_IMediaSample2) {
            *ppv = static_cast<IMediaSample2*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_ref; }
    // Reaching zero deletes nothing: the tests keep these samples on the stack, where scope ends
    // their life, so a delete here would free memory that never came from new.
    STDMETHODIMP_(ULONG) Release() override { return --m_ref; }
    STDMETHODIMP GetPointer(BYTE** p) override {
        *p = nullptr;
        return E_FAIL;
    }
    STDMETHODIMP_(LONG) GetSize() override { return 0; }
    STDMETHODIMP GetTime(REFERENCE_TIME*, REFERENCE_TIME*) override { return VFW_E_SAMPLE_TIME_NOT_SET; }
    STDMETHODIMP SetTime(REFERENCE_TIME*, REFERENCE_TIME*) override { return S_OK; }
    STDMETHODIMP IsSyncPoint() override { return S_OK; }
    STDMETHODIMP SetSyncPoint(BOOL) override { return S_OK; }
    STDMETHODIMP IsPreroll() override { return S_FALSE; }
    STDMETHODIMP SetPreroll(BOOL) override { return S_OK; }
    STDMETHODIMP_(LONG) GetActualDataLength() override { return 0; }
    STDMETHODIMP SetActualDataLength(LONG) override { return S_OK; }
    STDMETHODIMP GetMediaType(AM_MEDIA_TYPE** t) override {
        *t = nullptr;
        return S_FALSE;
    }
    STDMETHODIMP SetMediaType(AM_MEDIA_TYPE*) override { return S_OK; }
    STDMETHODIMP IsDiscontinuity() override { return S_FALSE; }
    STDMETHODIMP SetDiscontinuity(BOOL) override { return S_OK; }
    STDMETHODIMP GetMediaTime(LONGLONG*, LONGLONG*) override { return VFW_E_MEDIA_TIME_NOT_SET; }
    STDMETHODIMP SetMediaTime(LONGLONG*, LONGLONG*) override { return S_OK; }
    // A failing result returns before anything is written, so the caller's block keeps its
    // contents. Otherwise the smaller of the caller's size and the structure is copied: a short
    // buffer gets just the leading bytes and is not overrun. Fields other than cbData and the
    // flags read as zero.
    STDMETHODIMP GetProperties(DWORD cbProperties, BYTE* pbProperties) override {
        if (FAILED(m_result)) return m_result;
        AM_SAMPLE2_PROPERTIES props = {};
        props.cbData = sizeof(props);
        props.dwTypeSpecificFlags = m_flags;
        std::memcpy(pbProperties, &props, cbProperties < sizeof(props) ? cbProperties : sizeof(props));
        return S_OK;
    }
    STDMETHODIMP SetProperties(DWORD, const BYTE*) override { return S_OK; }
    LONG m_ref = 1;

private:
    DWORD m_flags;
    HRESULT m_result;
};

// Builds a 64x48 YV12 type in which only the interlace flags vary between calls, so a different
// answer for two such types comes from those flags.
CMediaType Vih2Type(DWORD interlaceFlags) {
    CMediaType mt;
    mt.majortype = MEDIATYPE_Video;
    mt.subtype = MEDIASUBTYPE_YV12;
    mt.formattype = FORMAT_VideoInfo2;
    VIDEOINFOHEADER2 v = {};
    v.dwInterlaceFlags = interlaceFlags;
    v.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    v.bmiHeader.biWidth = 64;
    v.bmiHeader.biHeight = 48;
    mt.SetFormat(reinterpret_cast<BYTE*>(&v), sizeof(v));
    return mt;
}

}  // namespace

// The expected rule has three steps. Without bit 0x01 the answer is false, whatever else is set,
// as 0x80 shows. With 0x01 and 0x80 together the sample's weave flag decides. With 0x01 but not
// 0x80 the format alone makes it true, woven or not.
TEST(Interlace, DecisionFollowsTheFormatAndTheSample) {
    struct Case {
        DWORD formatFlags;
        DWORD sampleFlags;
        bool interlaced;
    };
    const Case cases[] = {
        {0x81, 0, true},                     // bob or weave, a field sample
        {0x81, AM_VIDEO_FLAG_WEAVE, false},  // bob or weave, woven
        {0x41, 0, true},                     // weave only: every sample
        {0x41, AM_VIDEO_FLAG_WEAVE, true},
        {0x01, AM_VIDEO_FLAG_WEAVE, true},  // bob only
        {0x80, 0, false},                   // not interlaced at all
        {0x00, 0, false},
        {0xC1, 0, true},  // the bob-or-weave bit decides, by the sample
    };
    for (const Case& c : cases) {
        FlagSample sample(c.sampleFlags);
        const CMediaType type = Vih2Type(c.formatFlags);
        EXPECT_EQ(IsSampleInterlaced(&sample, &type), c.interlaced)
            << std::hex << c.formatFlags << " " << c.sampleFlags;
    }
}

TEST(Interlace, BobOrWeaveWithoutSampleProperties) {
    const CMediaType type = Vih2Type(0x81);
    // The same format with flags 0 gives true when the properties can be read, so false here comes
    // from the failing call: a sample that cannot tell counts as progressive.
    FlagSample failing(0, E_FAIL);
    EXPECT_FALSE(IsSampleInterlaced(&failing, &type));
    // A sample without IMediaSample2 at all.
    kv::graph::PlainSample plain(16, 16);
    EXPECT_FALSE(IsSampleInterlaced(&plain, &type));
}

TEST(Interlace, VideoInfoHeaderIsAlwaysProgressive) {
    CMediaType mt;
    mt.majortype = MEDIATYPE_Video;
    mt.subtype = MEDIASUBTYPE_YV12;
    mt.formattype = FORMAT_VideoInfo;
    VIDEOINFOHEADER v = {};
    v.bmiHeader.biWidth = 64;
    v.bmiHeader.biHeight = 48;
    mt.SetFormat(reinterpret_cast<BYTE*>(&v), sizeof(v));
    // Flags 0 mean not woven, which a bob-or-weave format would turn into interlaced; false
    // therefore follows from the format type, whose header has no interlace flags.
    FlagSample sample(0);
    EXPECT_FALSE(IsSampleInterlaced(&sample, &mt));
    // A VIDEOINFOHEADER2 block cut short is not read.
    CMediaType shortType = Vih2Type(0x01);
    // Only the recorded length shrinks, by one byte. At full length 0x01 counts as interlaced, so
    // false shows that the length matters and not just the format type.
    shortType.cbFormat = sizeof(VIDEOINFOHEADER2) - 1;
    EXPECT_FALSE(IsSampleInterlaced(&sample, &shortType));
    shortType.cbFormat = sizeof(VIDEOINFOHEADER2);
}

// GetFieldInfo differs from IsSampleInterlaced on weave formats: 0x41 is interlaced there but
// reports 0 here, and so does 0xC1 on a sample that is not woven. The two results are also
// separate: 0x81 with a woven sample gives interlaced 0 yet keeps tff 1.
TEST(Interlace, FieldInfo) {
    struct Case {
        DWORD formatFlags;
        DWORD sampleFlags;
        LONG interlaced;
        LONG tff;
    };
    const Case cases[] = {
        {0x01, AM_VIDEO_FLAG_FIELD1FIRST, 1, 1}, {0x01, 0, 1, 0},
        {0x81, AM_VIDEO_FLAG_FIELD1FIRST, 1, 1}, {0x81, AM_VIDEO_FLAG_FIELD1FIRST | AM_VIDEO_FLAG_WEAVE, 0, 1},
        {0x41, AM_VIDEO_FLAG_FIELD1FIRST, 0, 0},  // weave only counts as bottom field first
        {0xC1, AM_VIDEO_FLAG_FIELD1FIRST, 0, 0}, {0x80, AM_VIDEO_FLAG_FIELD1FIRST, 0, 0},
    };
    for (const Case& c : cases) {
        const CMediaType type = Vih2Type(c.formatFlags);
        AM_SAMPLE2_PROPERTIES props = {};
        props.dwTypeSpecificFlags = c.sampleFlags;
        // -1 is neither valid answer, so a result left unwritten fails the comparison.
        LONG interlaced = -1, tff = -1;
        GetFieldInfo(&type, &props, &interlaced, &tff);
        EXPECT_EQ(interlaced, c.interlaced) << std::hex << c.formatFlags << " " << c.sampleFlags;
        EXPECT_EQ(tff, c.tff) << std::hex << c.formatFlags << " " << c.sampleFlags;
        GetFieldInfo(&type, &props, nullptr, &tff);  // either result may be left out
        GetFieldInfo(&type, &props, &interlaced, nullptr);
    }
    LONG interlaced = -1, tff = -1;
    const CMediaType type = Vih2Type(0x01);
    // Without properties even the bob-only format, interlaced in the table above, yields 0 for
    // both, and both must still be written over the -1.
    GetFieldInfo(&type, nullptr, &interlaced, &tff);
    EXPECT_EQ(interlaced, 0);
    EXPECT_EQ(tff, 0);
}
