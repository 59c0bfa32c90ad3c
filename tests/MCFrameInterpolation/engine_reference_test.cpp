// The whole engine against a plain model of it: the two-track search with its
// candidates, penalties and tie-breaks, the temporal candidates read through
// the field margins, the 3x3 median, the index rule with its restart pass, the
// block-row compositing with its displacements and clamps, the whole-row
// copies, the lines below the block rows and the chroma. The model samples and
// sums without early stops; the engine's vectors, statistics and pictures must
// match it exactly over a sequence of calls on moving pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <random>
#include <vector>

#include "McfiContext.h"
#include "kernels/MedianCompose.h"
#include "mcfi_pictures.h"

namespace {

using mcfi::BlockKernelArgs;
using mcfi::MotionVector;
using mcfi_test::Engine;
using mcfi_test::Picture;

// Displacements are in quarter pixels. The fields are plain ints, so the places where 16-bit
// wrapping matters show it as explicit int16_t casts.
struct MV {
    int x = 0, y = 0;
    bool operator==(const MV&) const = default;
};

// A vector field with one margin row above, two below, two margin columns left.
struct ModelField {
    int wb = 0, hb = 0, sb = 0;
    std::vector<MV> v;
    int64_t sum = 0;
    int32_t bad = 0;
    void Init(int w, int h, int s) {
        wb = w, hb = h, sb = s;
        // hb + 3 rows hold row -1, the block rows and rows hb and hb + 1. The largest read is
        // At(wb + 1, hb + 1), for the temporal candidate of the last block.
        v.assign(size_t(hb + 3) * size_t(sb), MV{});
    }
    MV& At(int x, int y) { return v[size_t(y + 1) * size_t(sb) + size_t(x + 2)]; }
};

class Model {
public:
    Model(int width, int frame_height, bool field) : width_(width), field_(field) {
        height_ = field ? frame_height >> 1 : frame_height;
        // The block size follows the frame height even in field mode: 752x612 fields have 306
        // lines but still use 16x16 blocks.
        log2_ = (width > 720 && frame_height > 576) ? 4 : 3;
        bs_ = 1 << log2_;
        wb_ = width >> log2_;
        hb_ = height_ >> log2_;
        // Rounds up to a multiple of 64 that is at least wb + 4, so columns -2 to wb + 1 fit in a
        // row without running into the next one: wb = 60 gives 64, wb = 61 gives 128.
        sb_ = ((wb_ + 67) >> 6) << 6;
        max_x_ = width - bs_;
        max_y_ = height_ - bs_;
        const int p = bs_ * bs_;
        // Penalties scale with the pixels in a block and truncate. For 8x8 they are 261 for zero,
        // 130 for spatial and temporal, 65 for update and merge, and a block counts as bad above
        // 3200.
        pen_zero_ = 4080 * p / 1000;
        pen_spatial_ = 2040 * p / 1000;
        pen_update_ = 1020 * p / 1000;
        pen_temporal_ = 2040 * p / 1000;
        merge_ = 1020 * p / 1000;
        bad_ = 50 * p;
        for (auto& f : fields_) f.Init(wb_, hb_, sb_);
        scratch_a_.assign(size_t(sb_), MV{});
        scratch_b_.assign(size_t(sb_), MV{});
        // The update table.
        const MV base[16] = {{0, 1}, {0, -1}, {0, 2}, {0, -2}, {0, 3}, {0, -3}, {0, 4}, {0, -4},
                             {1, 0}, {-1, 0}, {2, 0}, {-2, 0}, {4, 0}, {-4, 0}, {6, 0}, {-6, 0}};
        updates_[0] = base[0];
        // A shift register over 8 bits that runs through the 255 non-zero values once, so together
        // with entry 0 the whole table is filled. From 42 the first states are 84, 168 and 77,
        // which receive base[1], base[2] and base[3].
        unsigned s = 42;
        for (unsigned i = 1; i < 256; ++i) {
            s = s >= 128 ? (((s ^ 0x0E) * 2 + 1) & 0xFF) : ((s * 2) & 0xFF);
            updates_[s] = base[i % 16];
        }
    }

    // Time runs from second to first: time 0 gives second the full weight, and time near time_base
    // favours first. Vectors point from a block in first to its match in second.
    struct Call {
        Picture* first;
        Picture* second;
        Picture* out;
        int32_t time, time_base, index;
        uint32_t flags;
        int precision;  // argument form: 1 half, 2 whole, else quarter
    };

    void Process(const Call& c) {
        call_ = c;
        // The 64-bit product avoids overflow. 700 of 1000 gives t = 179 and w = 77; 256 of 256 is
        // clamped to 255, so w never falls below 1.
        const int64_t t = int64_t(c.time) * 256 / c.time_base;
        t_ = int(std::clamp<int64_t>(t, 0, 255));
        w_ = 256 - t_;
        // Bit 4 is the split screen, which field mode drops here, so the later tests of flags_
        // need no field check.
        flags_ = field_ ? (c.flags & ~4u) : c.flags;
        // The mask acts when a vector is sampled, not when it is stored: vectors keep their
        // quarter-pixel bits at half or whole precision.
        frac_mask_ = c.precision == 1 ? 2 : (c.precision == 2 ? 0 : 3);
        fo_ = 0, first_off_ = 0, second_off_ = 0;
        out_top_ = c.out->desc().parity != 0;
        if (field_) {
            const bool first_top = c.first->desc().parity != 0;
            // Fields of opposite parity lie half a line apart, which is 2 quarter pixels. fo_ is
            // the vertical vector of a still scene from first to second. The output shares its
            // parity with one source, so just the other source gets an offset.
            fo_ = first_top ? -2 : 2;
            if (out_top_ == first_top)
                second_off_ = fo_;
            else
                first_off_ = -fo_;
        }
        // The same index means the same pair, so the stored vectors are reused and just luma and
        // chroma are made, for a new time or parity. This test comes before the estimate-only
        // flag, which therefore has no effect on a repeated index.
        if (c.index == index_) {
            Run(6);
            return;
        }
        int passes = 1;
        // A jump in the index makes the old vectors useless as temporal candidates. The block
        // entries are zeroed but the margins keep their contents, and later reads see them. The
        // 64-bit sum keeps index_ + 1 from overflowing.
        if (int64_t(c.index) != int64_t(index_) + 1) {
            for (int y = 0; y < hb_; ++y)
                for (int x = 0; x < wb_; ++x) fields_[cur_].At(x, y) = MV{};
            index_ = -2;
            passes = 2;
        }
        // The last result becomes the temporal source. On a restart that is the zeroed field: pass
        // one estimates from it, the second swap makes its result the previous field, and the
        // final run estimates the same pair again from there.
        std::swap(cur_, prev_);
        for (; passes > 1; --passes) {
            Run(1);
            std::swap(cur_, prev_);
        }
        index_ = c.index;
        Run((flags_ & 8) ? 1 : 7);
    }

    ModelField& cur() { return fields_[cur_]; }
    ModelField& prev() { return fields_[prev_]; }

private:
    // Field mode leaves the last block row out of estimation and block compositing. Its pixels
    // come from LinesBelow, and its vectors are whatever the buffer holds there, such as the
    // border copy of an earlier raw field.
    int Rows() const { return hb_ - (field_ ? 1 : 0); }
    uint8_t L(Picture* p, int x, int y) { return p->At(0, x, y); }

    MV Clamp(MV v, int bx, int by) const {
        const int x4 = 4 * bx * bs_, y4 = 4 * by * bs_;
        // The upper limit is one pixel short of the last block position, which leaves room for the
        // extra bilinear sample. With width 64 and 8x8 blocks, column 7 starts at 224 but the
        // limit is 220, so even a zero vector becomes -4 there. The picture must be larger than
        // one block, or the clamp bounds would cross.
        int x = std::clamp(x4 + v.x, 0, 4 * max_x_ - 4);
        int y = std::clamp(y4 + v.y, 0, 4 * max_y_ - 4);
        return {int(int16_t(x - x4)), int(int16_t(y - y4))};
    }

    static int Sample(Picture* p, int x, int y, int fx, int fy) {
        // The four weights sum to 16: fx = 1, fy = 2 gives 6, 2, 6 and 2. Neighbours are read just
        // when their weight is non-zero, so a whole position touches no extra row or column.
        int s = (4 - fx) * (4 - fy) * p->At(0, x, y);
        if (fx) s += fx * (4 - fy) * p->At(0, x + 1, y);
        if (fy) s += (4 - fx) * fy * p->At(0, x, y + 1);
        if (fx && fy) s += fx * fy * p->At(0, x + 1, y + 1);
        return (s + 8) >> 4;
    }

    int Sad(int bx, int by, MV v) {
        const int X = bx * bs_, Y = by * bs_;
        // The shift rounds down and the mask gives the matching positive remainder: -5 is -2 whole
        // pixels plus 3 quarters. At half precision the 3 becomes 2, so the block is read at -1.5.
        const int fx = (v.x & 3) & frac_mask_, fy = (v.y & 3) & frac_mask_;
        const int rx = X + (v.x >> 2), ry = Y + (v.y >> 2);
        int sum = 0;
        for (int y = 0; y < bs_; ++y)
            for (int x = 0; x < bs_; ++x)
                sum += std::abs(Sample(call_.second, rx + x, ry + y, fx, fy) - L(call_.first, X + x, Y + y));
        return sum;
    }

    // Two searches run side by side along the row, and the cheaper result becomes the block's
    // vector. Track a inherits from the upper-left block and track b from the upper-right one.
    // Scratch vectors include the parity offset fo_, while field vectors are stored without it.
    void EstimateRow(int r) {
        ModelField& cf = fields_[cur_];
        ModelField& pf = fields_[prev_];
        auto sa = [&](int x) -> MV& { return scratch_a_[size_t(x + 1)]; };
        auto sbv = [&](int x) -> MV& { return scratch_b_[size_t(x + 1)]; };
        MV ta{0, fo_}, tb{0, fo_};
        for (int x = 0; x < wb_; ++x) {
            // Both reads must come before the writes below. sa(x - 1) still holds the row above,
            // and the write then replaces it with this row's result for column x - 1. sbv(x + 1)
            // has not been reached yet in this row; past the last column it is an entry that is
            // never written and stays zero.
            const MV a0 = Clamp(sa(x - 1), x, r), b0 = Clamp(sbv(x + 1), x, r);
            sa(x - 1) = ta;
            sbv(x - 1) = tb;
            // The counter restarts with each estimation and advances once per block, so the
            // sequence of updates is repeatable. Track b reads the table 42 entries ahead of track
            // a.
            const MV ua = updates_[counter_ & 255], ub = updates_[(counter_ + 42) & 255];
            const MV a1 = Clamp({int(int16_t(a0.x + ua.x)), int(int16_t(a0.y + ua.y))}, x, r);
            const MV b1 = Clamp({int(int16_t(b0.x + ub.x)), int(int16_t(b0.y + ub.y))}, x, r);
            // The previous field supplies motion from two rows below, where this pass has no
            // results yet. Near the edges these reads land in the margins, and fo_ is added
            // because stored vectors lack it.
            MV a2 = pf.At(x + 2, r + 2), b2 = pf.At(x - 2, r + 2);
            a2 = Clamp({a2.x, a2.y + fo_}, x, r);
            b2 = Clamp({b2.x, b2.y + fo_}, x, r);
            const MV z = Clamp({0, fo_}, x, r);
            const int cz = Sad(x, r, z) + pen_zero_;
            MV best_a = a0, best_b = b0;
            int ca = Sad(x, r, a0) + pen_spatial_, cb = Sad(x, r, b0) + pen_spatial_;
            // A track that is clearly worse is restarted from the other one's vector. With a merge
            // limit of 65, costs of 300 and 230 merge, while 300 and 240 leave the tracks apart.
            // The update candidates were already built from the unmerged vectors.
            if (ca > cb + merge_) {
                best_a = b0;
                ca = cb;
            } else if (cb > ca + merge_) {
                best_b = a0;
                cb = ca;
            }
            // The comparison is strict, so on equal cost the spatial candidate stays. The
            // candidates tried below follow the same rule, which makes their order part of the
            // result.
            if (cz < ca) best_a = z, ca = cz;
            if (cz < cb) best_b = z, cb = cz;
            auto tryc = [&](MV v, int pen, MV& best, int& cost) {
                const int c = Sad(x, r, v) + pen;
                if (c < cost) best = v, cost = c;
            };
            tryc(a1, pen_update_, best_a, ca);
            tryc(a2, pen_temporal_, best_a, ca);
            tryc(b1, pen_update_, best_b, cb);
            tryc(b2, pen_temporal_, best_b, cb);
            // On equal cost track b wins.
            const MV win = ca < cb ? best_a : best_b;
            const int wc = ca < cb ? ca : cb;
            cf.At(x, r) = {win.x, int(int16_t(win.y - fo_))};
            // The statistic sums the winning costs with their penalties, not the bare differences.
            // The bad count goes to the filter output, since that buffer becomes the current field
            // after the run.
            sum_ += wc;
            if (wc > bad_) ++fields_[filt_].bad;
            ++counter_;
            ta = best_a;
            tb = best_b;
        }
        // The loop stores a result one column late, so the last column is written here.
        sa(wb_ - 1) = ta;
        sbv(wb_ - 1) = tb;
        // Border copies of the raw field.
        cf.At(-1, r) = cf.At(0, r);
        // These copies give the median its neighbours at the edges; the corners are not written
        // and stay zero. The median fills block positions alone, so the copies also survive when
        // this buffer later holds a filtered field, and temporal candidates then read them.
        cf.At(wb_, r) = cf.At(wb_ - 1, r);
        if (r == 0)
            for (int x = 0; x < wb_; ++x) cf.At(x, -1) = cf.At(x, 0);
        if (r == Rows() - 1)
            for (int x = 0; x < wb_; ++x) cf.At(x, r + 1) = cf.At(x, r);
    }

    // Picks the one of nine vectors with the least summed squared distance to the others, so the
    // result is an existing vector and not an average. For eight (4, 0) and one (40, 0) the costs
    // are 1296 and 10368, and the odd one loses. Ties go to the first in column order. Note the
    // argument order: y before x.
    void Median(ModelField& raw, ModelField& out, int y, int x) {
        MV best{};
        int64_t best_cost = -1;
        for (int cx = x - 1; cx <= x + 1; ++cx)
            for (int cy = y - 1; cy <= y + 1; ++cy) {
                const MV k = raw.At(cx, cy);
                int64_t cost = 0;
                for (int nx = x - 1; nx <= x + 1; ++nx)
                    for (int ny = y - 1; ny <= y + 1; ++ny) {
                        const MV n = raw.At(nx, ny);
                        cost += int64_t(k.x - n.x) * (k.x - n.x) + int64_t(k.y - n.y) * (k.y - n.y);
                    }
                if (best_cost < 0 || cost < best_cost) best = k, best_cost = cost;
            }
        out.At(x, y) = best;
    }

    // The shift rounds down, also for negative differences: at w = 128, both 10 over 13 and 13
    // over 10 give 11.
    static uint8_t Blend(int a, int b, int w) { return uint8_t(b + (((a - b) * w) >> 8)); }

    // Output line y, columns [x0, x1), by the rule of the lines below the block rows.
    void BlendLine(int y, int x0, int x1) {
        Picture* out = call_.out;
        Picture* first = call_.first;
        Picture* second = call_.second;
        if (!field_) {
            // This split is at half the width, while whole blocks split at half the block count:
            // for width 132 that is column 66 here and column 64 in the block rows.
            const int split = (flags_ & 4) ? width_ >> 1 : 0;
            for (int x = x0; x < x1; ++x)
                out->At(0, x, y) = x < split ? second->At(0, x, y) : Blend(second->At(0, x, y), first->At(0, x, y), w_);
            return;
        }
        // A bottom output field interpolates with the line below, which the last line lacks, so it
        // is copied from second.
        if (!out_top_ && y == height_ - 1) {
            for (int x = x0; x < x1; ++x) out->At(0, x, y) = second->At(0, x, y);
            return;
        }
        // The source of the output's own parity gives one line, c; the other gives two lines that
        // lie around it. k is the weight of that other source.
        const bool other_second = second_off_ != 0;
        Picture* other = other_second ? second : first;
        Picture* same = other_second ? first : second;
        const int k = other_second ? w_ : t_;
        const int off = other_second ? second_off_ : first_off_;
        const int y2 = std::clamp(off < 0 ? y - 1 : y + 1, 0, height_ - 1);
        for (int x = x0; x < x1; ++x) {
            const int a = other->At(0, x, y), b = other->At(0, x, y2), c = same->At(0, x, y);
            // Moves c towards the mean of a and b by k/256; the ninth shift bit does the
            // averaging. With a = 100, b = 104, c = 90 and k = 128 the result is 90 + 6 = 96.
            out->At(0, x, y) = uint8_t(c + (((a + b - 2 * c) * k) >> 9));
        }
    }

    void ComposeRow(ModelField& pf, ModelField& ff, int y) {
        Picture* out = call_.out;
        // Near either end of the interval a frame row is copied whole, for t below 13 or above
        // 244. This comes before the split-screen test, so the left half follows the same copy.
        if (!field_ && (w_ > 243 || w_ < 12)) {
            Picture* src = w_ > 243 ? call_.second : call_.first;
            for (int line = y * bs_; line < (y + 1) * bs_; ++line)
                for (int x = 0; x < width_; ++x) out->At(0, x, line) = src->At(0, x, line);
            return;
        }
        // Block pixels come from the library's own kernel table, so what the model works out by
        // itself is the slot, pointers and weight handed to it.
        const mcfi::ComposeTable& table = log2_ == 4 ? mcfi::MedianCompose16x16Table : mcfi::MedianCompose8x8Table;
        // One source stride serves both inputs, so first and second must share it.
        const int32_t si = call_.first->desc().stride, so = out->desc().stride;
        for (int x = 0; x < wb_; ++x) {
            const int X = x * bs_, Y = y * bs_;
            if ((flags_ & 4) && x < (wb_ >> 1)) {
                for (int yy = 0; yy < bs_; ++yy)
                    for (int xx = 0; xx < bs_; ++xx) out->At(0, X + xx, Y + yy) = call_.second->At(0, X + xx, Y + yy);
                continue;
            }
            const MV vp = pf.At(x, y), vf = ff.At(x, y);
            // Second is reached along the previous field's vector scaled by t, first along the
            // current one scaled by -w. For a vector of 8 in both fields at t = 64 the results are
            // 2 and -6. The parity offset is added before clamping, so the clamp covers it too.
            MV a{int(int16_t((vp.x * t_ + 128) >> 8)), int(int16_t(((vp.y * t_ + 128) >> 8) + second_off_))};
            MV b{int(int16_t((vf.x * -w_ + 128) >> 8)), int(int16_t(((vf.y * -w_ + 128) >> 8) + first_off_))};
            a = Clamp(a, x, y);
            b = Clamp(b, x, y);
            // Each source gives a phase of 4 * fx + fy, from 0 to 15. Fractions (1, 2) and (3, 0)
            // give 6 and 12, and so slot 16 * 6 + 12 = 108.
            const int pa = 4 * ((a.x & 3) & frac_mask_) + ((a.y & 3) & frac_mask_);
            const int pb = 4 * ((b.x & 3) & frac_mask_) + ((b.y & 3) & frac_mask_);
            BlockKernelArgs args{};
            args.dst = &out->At(0, X, Y);
            args.coloc_a = &call_.second->At(0, X, Y);
            args.coloc_b = &call_.first->At(0, X, Y);
            args.ref_a = &call_.second->At(0, X + (a.x >> 2), Y + (a.y >> 2));
            args.ref_b = &call_.first->At(0, X + (b.x >> 2), Y + (b.y >> 2));
            args.dst_stride = so;
            args.src_stride = si;
            args.slot = unsigned(16 * pa + pb);
            for (auto& l : args.weight) l = int16_t(w_);
            table.QuarterPixelView()[args.slot](&args);
        }
        // Columns to the right of the last whole block have no vector and are blended in place; at
        // width 100 these are columns 96 to 99.
        for (int line = y * bs_; line < (y + 1) * bs_; ++line) BlendLine(line, wb_ * bs_, width_);
    }

    // Chroma is blended without motion and, for fields, without a parity shift. The layout of both
    // inputs is taken from second.
    void Chroma() {
        const int rows = height_ >> 1, cw = width_ >> 1;
        const int left = (flags_ & 4) ? cw >> 1 : 0;
        Picture* a_pic = call_.second;
        Picture* b_pic = call_.first;
        Picture* out = call_.out;
        const bool nv12_in = a_pic->desc().fourcc == mcfi::kFourccNV12;
        const bool nv12_out = out->desc().fourcc == mcfi::kFourccNV12;
        // Chroma pixel i of plane p (1 U, 2 V) of a source.
        auto src = [&](Picture* pic, int p, int i, int y) {
            return nv12_in ? int(pic->At(2, 2 * i + (p == 2 ? 1 : 0), y)) : int(pic->At(p, i, y));
        };
        for (int y = 0; y < rows; ++y) {
            if (nv12_in && nv12_out) {
                // Interleaved rows are handled by byte over the full width, so an odd width of 101
                // includes its last single byte. The converting path below covers cw pairs
                // instead.
                for (int j = 0; j < width_; ++j) {
                    const int a = a_pic->At(2, j, y), b = b_pic->At(2, j, y);
                    out->At(2, j, y) = j < 2 * left ? uint8_t(a) : Blend(a, b, w_);
                }
                continue;
            }
            for (int p = 1; p <= 2; ++p)
                for (int i = 0; i < cw; ++i) {
                    const int a = src(a_pic, p, i, y), b = src(b_pic, p, i, y);
                    const uint8_t v = i < left ? uint8_t(a) : Blend(a, b, w_);
                    if (nv12_out)
                        out->At(2, 2 * i + (p == 2 ? 1 : 0), y) = v;
                    else
                        out->At(p, i, y) = v;
                }
        }
    }

    void LinesBelow() {
        for (int y = Rows() * bs_; y < height_; ++y) BlendLine(y, 0, width_);
    }

    // The split-screen divider: four black columns around the first
    // interpolated block column.
    void Divider(int mask) {
        // Drawn after all compositing, which would otherwise overwrite it, and skipped when the
        // run made no picture. Just luma is set to zero.
        if ((mask & 6) == 0 || (flags_ & 4) == 0) return;
        const int X = (wb_ >> 1) * bs_;
        for (int y = 0; y < height_; ++y)
            for (int x = X - 2; x < X + 2; ++x) call_.out->At(0, x, y) = 0;
    }

    void Run(int mask) {
        RunParts(mask);
        Divider(mask);
    }

    // Bit 1 estimates, bit 2 makes luma and bit 4 makes chroma. Without estimation the current
    // field is already the filtered one, and the buffers keep their roles.
    void RunParts(int mask) {
        if ((mask & 1) == 0) {
            if (mask & 2) {
                for (int y = 0; y < Rows(); ++y) ComposeRow(fields_[prev_], fields_[cur_], y);
                LinesBelow();
            }
            if (mask & 4) Chroma();
            return;
        }
        ModelField& ff = fields_[filt_];
        ff.sum = 0;
        ff.bad = 0;
        // Entry -1 is not cleared: it keeps the starting vector that track a stored in the last
        // run, and the first block of row 0 reads it.
        for (int x = 0; x < wb_; ++x) scratch_a_[size_t(x + 1)] = scratch_b_[size_t(x + 1)] = MV{};
        counter_ = 0;
        sum_ = 0;
        const int rows = Rows();
        // The median of row r - 2 needs raw rows up to r - 1, so it trails the estimation by two
        // rows, and two extra turns finish the last rows. The median must write to a separate
        // buffer because later rows still need the raw vectors.
        for (int r = 0; r <= rows + 1; ++r) {
            if (r >= 2) {
                for (int x = 0; x < wb_; ++x) Median(fields_[cur_], ff, r - 2, x);
                if (mask & 2) ComposeRow(fields_[prev_], ff, r - 2);
            }
            if (r < rows) EstimateRow(r);
        }
        if (mask & 2) LinesBelow();
        if (mask & 4) Chroma();
        ff.sum = std::min<int64_t>(sum_, INT32_MAX);
        // The filtered field becomes current, and the raw buffer is free to take the next filter
        // output.
        std::swap(cur_, filt_);
    }

    int width_, height_;
    bool field_;
    int log2_, bs_, wb_, hb_, sb_, max_x_, max_y_;
    int pen_zero_, pen_spatial_, pen_update_, pen_temporal_, merge_, bad_;
    ModelField fields_[3];
    int cur_ = 0, prev_ = 1, filt_ = 2;
    std::vector<MV> scratch_a_, scratch_b_;  // entries -1 .. sb - 2
    MV updates_[256];
    int32_t index_ = -2;
    uint32_t counter_ = 0;
    int64_t sum_ = 0;
    Call call_{};
    int t_ = 0, w_ = 256, fo_ = 0, first_off_ = 0, second_off_ = 0, frac_mask_ = 3;
    bool out_top_ = true;
    uint32_t flags_ = 0;
};

// A textured picture moving by (dx, dy) pixels per step, with a patch moving the
// other way and a little noise, so that the search meets real motion, flat
// areas and disagreeing neighbours.
void FillMoving(Picture& p, int step, double dx, double dy, int line_offset, int line_step, uint32_t seed) {
    // The caller ties the seed to the picture step, so a picture gets the same noise as first of
    // one pair and as second of the next.
    std::mt19937 rng(seed);
    const int w = p.width(), h = p.height();
    p.FillPlane(0, [&](int x, int y) {
        const double fy = double(line_step * y + line_offset);
        double v = mcfi_test::Texture(x - dx * step, fy - dy * step);
        // The patch window moves 2.5 pixels left and 1.5 frame lines down per step, but its
        // pattern is fixed to picture coordinates, so its contents do not move with it.
        const double px = x + 2.5 * step - w * 0.6, py = fy - 1.5 * step - h * 0.5;
        if (std::fabs(px) < w * 0.12 && std::fabs(py) < h * 0.15) v = 40 + 3 * std::fmod(x * 7 + fy * 3, 60.0);
        if (x < w / 8 && fy < h / 3) v = 90;  // a flat corner
        return uint8_t(std::clamp(v + int(rng() % 7) - 3, 0.0, 255.0));
    });
    if (p.desc().fourcc == mcfi::kFourccYV12)
        p.FillPlane(1, [&](int x, int y) { return uint8_t((x * 5 + y * 3 + step * 11) & 0xFF); });
    p.FillPlane(2, [&](int x, int y) { return uint8_t((x * 2 + y * 9 + step * 29 + 100) & 0xFF); });
}

struct Case {
    int width, frame_height;
    bool field;
    int precision;
    uint32_t flags;
    bool bottom_up = false;
    uint32_t in = mcfi::kFourccYV12, out = mcfi::kFourccYV12;
};

class McfiModel : public ::testing::TestWithParam<Case> {};

TEST_P(McfiModel, VectorsStatisticsAndPicturesMatchThePlainModel) {
    const Case c = GetParam();
    Engine e(mcfi::McfiCreateEx(c.width, c.frame_height, c.field ? 1 : 0, 0));
    ASSERT_TRUE(e);
    Model model(c.width, c.frame_height, c.field);
    const int h = e->height;
    const int line_step = c.field ? 2 : 1;

    // (picture step, time, index, extra flags): a restart, the same pair again,
    // the next pair, both ends of the interval, a restart by a jump, an
    // estimation-only call followed by the same pair.
    struct Step {
        int pic;
        int32_t time, base, index;
        uint32_t flags;
    };
    // Times 13 and 243 give weights 243 and 13, which are still interpolated for frames, while 255
    // and 2 reach the whole-row copies.
    const Step steps[] = {{1, 128, 256, 5, 0},  {1, 30, 256, 5, 0},   {2, 200, 256, 6, 0},
                          {3, 255, 256, 7, 0},  {4, 2, 256, 8, 0},    {5, 700, 1000, 12, 0},
                          {6, 13, 256, 13, 0},  {7, 243, 256, 14, 0}, {8, 99, 256, 15, mcfi::kMcfiEstimateOnly},
                          {8, 160, 256, 15, 0}, {9, 256, 256, 16, 0}};
    int n = 0, moving = 0, blocks = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.frame_height << " field " << c.field << " step " << n);
        // The padding differs between input and output, so a mixed-up stride would show. An input
        // width of 100 gives a stride of -103 and a chroma stride of -52.
        const int32_t in_stride = c.bottom_up ? -(c.width + 3) : c.width;
        const int32_t out_stride = c.bottom_up ? -(c.width + 5) : c.width + 5;
        Picture first(c.width, h, c.in, in_stride), second(c.width, h, c.in, in_stride);
        Picture out_e(c.width, h, c.out, out_stride), out_m(c.width, h, c.out, out_stride);
        // Fields alternate parity like an interlaced stream: pair k has its later
        // field of parity k & 1.
        const int first_top = c.field ? (s.pic & 1) : 1;
        // The background should give about (-7, 1) for frames, where second is also filled one
        // line further down, and (-7, -1) for fields once the parity offset is removed.
        const double dx = 1.75, dy = c.field ? 0.5 : -1.25;
        FillMoving(first, s.pic, dx, dy, first_top ? 0 : 1, line_step, 1000u + uint32_t(s.pic));
        FillMoving(second, s.pic - 1, dx, dy, first_top ? 1 : 0, line_step, 999u + uint32_t(s.pic));
        first.desc().parity = first_top;
        second.desc().parity = !first_top;
        for (Picture* o : {&out_e, &out_m}) {
            // Both outputs start with the same bytes, so the estimate-only call can be checked for
            // leaving its picture alone.
            o->FillPlane(0, [](int, int) { return uint8_t(0x33); });
            o->FillPlane(2, [](int, int) { return uint8_t(0x44); });
            if (c.out == mcfi::kFourccYV12) o->FillPlane(1, [](int, int) { return uint8_t(0x55); });
            o->desc().parity = c.field ? (n % 3 == 0 ? 0 : (n & 1)) : 0;
        }
        mcfi::VectorFieldInfo info_cur{}, info_prev{};
        out_e.desc().info_cur = &info_cur;
        out_e.desc().info_prev = &info_prev;
        const uint32_t flags = c.flags | s.flags;
        const int32_t status = c.field ? mcfi::McfiProcessField(e.get(), &first.desc(), &second.desc(), &out_e.desc(),
                                                                s.time, s.base, s.index, flags, c.precision)
                                       : mcfi::McfiProcessFrame(e.get(), &first.desc(), &second.desc(), &out_e.desc(),
                                                                s.time, s.base, s.index, flags, c.precision);
        ASSERT_EQ(status, 0);
        // The model keeps its own state through the sequence, so it must see the same calls in the
        // same order as the engine.
        model.Process({&first, &second, &out_m, s.time, s.base, s.index, flags, c.precision});

        ModelField& mc = model.cur();
        ModelField& mp = model.prev();
        ASSERT_EQ(info_cur.width_b, mc.wb);
        ASSERT_EQ(info_cur.height_b, mc.hb);
        int vector_mismatches = 0;
        // All block rows are compared, including the last one in field mode that estimation skips,
        // so its leftover contents must match too.
        for (int y = 0; y < mc.hb; ++y)
            for (int x = 0; x < mc.wb; ++x) {
                const MotionVector& vc = info_cur.vectors[y * info_cur.stride_b + x];
                const MotionVector& vp = info_prev.vectors[y * info_prev.stride_b + x];
                if (vc.x != mc.At(x, y).x || vc.y != mc.At(x, y).y || vp.x != mp.At(x, y).x || vp.y != mp.At(x, y).y) {
                    if (vector_mismatches++ < 5)
                        ADD_FAILURE() << "block " << x << "," << y << " cur " << vc.x << "," << vc.y << " want "
                                      << mc.At(x, y).x << "," << mc.At(x, y).y << " prev " << vp.x << "," << vp.y
                                      << " want " << mp.At(x, y).x << "," << mp.At(x, y).y;
                }
                EXPECT_EQ(vc.reserved, 0u);
            }
        ASSERT_EQ(vector_mismatches, 0);
        for (int y = 0; y < mc.hb; ++y)
            for (int x = 0; x < mc.wb; ++x) moving += mc.At(x, y).x != 0 || mc.At(x, y).y != 0;
        blocks += mc.wb * mc.hb;
        EXPECT_EQ(e->cur_field->sum_SAD, int32_t(mc.sum));
        EXPECT_EQ(e->cur_field->num_bad_blocks, mc.bad);
        EXPECT_EQ(e->prev_field->sum_SAD, int32_t(mp.sum));
        EXPECT_EQ(e->prev_field->num_bad_blocks, mp.bad);
        for (int p = 0; p < 3; ++p) {
            // NV12 has no separate U plane; the check is that the engine left the placeholder
            // behind that pointer untouched.
            if (p == 1 && c.out == mcfi::kFourccNV12) {
                EXPECT_TRUE(out_e.UnusedUntouched());
                continue;
            }
            const std::vector<uint8_t> pe = out_e.Plane(p), pm = out_m.Plane(p);
            const int pw = p == 0 ? c.width : out_e.ChromaWidth();
            for (size_t i = 0; i < pe.size(); ++i)
                ASSERT_EQ(int(pe[i]), int(pm[i]))
                    << "plane " << p << " x " << i % size_t(pw) << " y " << i / size_t(pw);
        }
        ++n;
    }
    // The pictures move: most blocks carry a non-zero vector.
    EXPECT_GT(2 * moving, blocks);
}

// The sizes cover whole blocks (64x48), leftover columns and lines (100x70), 16x16 blocks (752
// wide), an odd field height of 63 (106x126) and an odd width with NV12 on both sides (101x60).
// The split flag on the 752x612 fields must have no effect.
INSTANTIATE_TEST_SUITE_P(
    Sizes, McfiModel,
    ::testing::Values(Case{64, 48, false, 0, 0}, Case{100, 70, false, 0, 0}, Case{100, 70, false, 1, 0},
                      Case{100, 70, false, 2, 0}, Case{132, 90, false, 0, mcfi::kMcfiSplitScreen},
                      Case{752, 600, false, 0, 0}, Case{96, 100, true, 0, 0}, Case{106, 126, true, 1, 0},
                      Case{752, 612, true, 0, mcfi::kMcfiSplitScreen},
                      Case{100, 70, false, 0, mcfi::kMcfiSplitScreen, true}, Case{96, 100, true, 0, 0, true},
                      Case{102, 60, false, 0, mcfi::kMcfiSplitScreen, false, mcfi::kFourccNV12, mcfi::kFourccYV12},
                      Case{101, 60, false, 0, mcfi::kMcfiSplitScreen, true, mcfi::kFourccNV12, mcfi::kFourccNV12},
                      Case{102, 60, false, 0, mcfi::kMcfiSplitScreen, false, mcfi::kFourccYV12, mcfi::kFourccNV12},
                      Case{98, 124, true, 0, 0, false, mcfi::kFourccNV12, mcfi::kFourccYV12}));

}  // namespace
