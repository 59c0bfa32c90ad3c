/*
 * Checks the generated clip that the conversion tests use as input, so that a failure there can be
 * told from a fault in the clip. Each test takes a small description, sizes its buffers from the
 * format derived from it, renders pictures by index and compares bytes. Motion and field timing
 * are checked on the luma plane, which comes first in the buffer with one byte per pixel. The last
 * test sends whole pictures through a file and back.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "SyntheticClip.h"
#include "support/TempDir.h"

using namespace kvfr;

namespace {

ClipDesc Small(PixelLayout layout = PixelLayout::Yv12, FieldOrder order = FieldOrder::Progressive) {
    ClipDesc s;
    s.width = 320;
    s.height = 240;
    s.pictures = 4;
    s.layout = layout;
    s.fieldOrder = order;
    // Speeds are in 1/256 pixel, so 512 / 256 = 2. With no vertical speed a row can be compared
    // with the same row of another picture.
    s.speedX256 = 512;  // two pixels per picture
    s.speedY256 = 0;
    return s;
}

}  // namespace

TEST(SyntheticClip, ObjectMovesAtTheStatedSpeed) {
    const ClipDesc desc = Small();
    SyntheticClip clip(desc);
    const size_t bytes = ClipFormat(desc).PictureBytes();
    std::vector<uint8_t> a(bytes), b(bytes);
    clip.Render(0, a.data());
    clip.Render(1, b.data());
    EXPECT_NE(a, b);
    // Inside the object, picture 1 is picture 0 moved right by two pixels.
    const int32_t x0 = static_cast<int32_t>(clip.ObjectX256(2) >> 8) + 4;
    // The shift drops the 1/256 fraction, and the margin of 4 leaves room for the x - 2 read
    // below.
    const int32_t y0 = static_cast<int32_t>(clip.ObjectY256(2) >> 8) + 4;
    int same = 0, total = 0;
    for (int32_t y = y0; y < y0 + 100; ++y)
        for (int32_t x = x0; x < x0 + 140; ++x) {
            ++total;
            same += a[static_cast<size_t>(y * desc.width + x - 2)] == b[static_cast<size_t>(y * desc.width + x)];
        }
    // All 100 x 140 = 14000 compared pixels must agree; counting them first gives one failure
    // message.
    EXPECT_EQ(same, total);
    // Far from the object the background does not change.
    for (int32_t x = 0; x < desc.width; ++x) EXPECT_EQ(a[static_cast<size_t>(x)], b[static_cast<size_t>(x)]);
}

TEST(SyntheticClip, RenderingIsRepeatableAndTextured) {
    const ClipDesc desc = Small();
    SyntheticClip c1(desc), c2(desc);
    const size_t bytes = ClipFormat(desc).PictureBytes();
    std::vector<uint8_t> a(bytes), b(bytes);
    // Picture 3 is rendered without 0 to 2 before it, in two separate objects, so its bytes may
    // depend only on the description and the index.
    c1.Render(3, a.data());
    c2.Render(3, b.data());
    EXPECT_EQ(a, b);
    int histogram[256] = {};
    for (size_t i = 0; i < static_cast<size_t>(desc.width * desc.height); ++i) histogram[a[i]]++;
    int used = 0;
    for (int v : histogram) used += v > 0;
    EXPECT_GT(used, 64);  // real texture, not a flat field
}

TEST(SyntheticClip, InterlacedFieldsAreHalfAPictureApart) {
    const ClipDesc desc = Small(PixelLayout::Yv12, FieldOrder::TopFirst);
    SyntheticClip clip(desc);
    std::vector<uint8_t> p(ClipFormat(desc).PictureBytes());
    clip.Render(0, p.data());
    // Row 2y+1 (bottom field, one pixel later) equals the progressive
    // rendering of that row one pixel further right.
    ClipDesc prog = desc;
    prog.fieldOrder = FieldOrder::Progressive;
    SyntheticClip reference(prog);
    std::vector<uint8_t> q(ClipFormat(prog).PictureBytes());
    reference.Render(0, q.data());
    // Row y has to be odd, since it is read as a bottom field row and y - 1 as a top field row.
    const int32_t y = static_cast<int32_t>(clip.ObjectY256(0) >> 8) + 11;
    const int32_t x = static_cast<int32_t>(clip.ObjectX256(0) >> 8) + 20;
    for (int32_t i = 0; i < 100; ++i) {
        EXPECT_EQ(p[static_cast<size_t>((y - 1) * desc.width + x + i)],
                  q[static_cast<size_t>((y - 1) * desc.width + x + i)]);
        // Two pixels per picture make one pixel per field, hence the + 1 on the interlaced side
        // only.
        EXPECT_EQ(p[static_cast<size_t>(y * desc.width + x + i + 1)], q[static_cast<size_t>(y * desc.width + x + i)]);
    }
}

TEST(SyntheticClip, WritesAReadableFile) {
    for (PixelLayout layout : {PixelLayout::Yv12, PixelLayout::Yuy2}) {
        const ClipDesc desc = Small(layout);
        const std::string path = kvtest::TempDir() + "/clip.y4m";
        std::string error;
        ASSERT_TRUE(WriteClipFile(desc, path, &error)) << error;
        std::FILE* f = std::fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        Y4mReader reader;
        ASSERT_TRUE(reader.Open(f, path, &error)) << error;
        EXPECT_EQ(reader.Format().layout, layout);
        std::vector<uint8_t> pic(reader.Format().PictureBytes()), expected(pic.size());
        SyntheticClip clip(desc);
        uint32_t k = 0;
        // The loop ends at a read error as well as at the end of the file, so the count after it
        // is what shows that no picture was lost.
        while (reader.ReadPicture(pic.data(), pic.size(), &error) == Y4mReader::Result::Picture) {
            clip.Render(k, expected.data());
            EXPECT_EQ(pic, expected) << k;
            ++k;
        }
        EXPECT_EQ(k, desc.pictures);
        std::fclose(f);
        std::remove(path.c_str());
    }
}
