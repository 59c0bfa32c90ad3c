// The instants of one pair computed side by side: every thread count and every number of output
// buffers (how many instants the filter can take at once) gives the pictures, times and counts of
// the engines driven one instant at a time on one thread, with and without "Adaptive Conversion";
// and flushes, seeks and stops that land while pictures are being computed or queued lose and
// duplicate nothing.
#include <gtest/gtest.h>

#include <sched.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include <BlockFrameInterpolator.h>
#include <MCFrameInterpolation.h>

#include "PanClip.h"
#include "StreamRig.h"

using namespace kvtest;
using kv::graph::ReceivedSample;

namespace {

// 20 pictures per second in, 50 out: pairs of three and two instants, every other pair starting
// with the instant of its earlier picture (phase 0), so a batch meets copies and made-up pictures.
constexpr REFERENCE_TIME kInput = 500000;
constexpr REFERENCE_TIME kTarget = 200000;
// Enough windows for the block interpolator to use its workers.
constexpr int32_t kW = 256, kH = 144;
// Slow pans the block interpolator follows and pans of 4 pixels it falls back on.
const std::vector<int32_t> kSteps = {1, 1, 4, 4, 1, 4, 1, 1};

struct Output {
    REFERENCE_TIME start = 0, stop = 0;
    Picture bytes;
};

struct Counts {
    ULONGLONG block = 0, motion = 0, copiedPairs = 0, madeUp = 0, copies = 0;
    bool operator==(const Counts&) const = default;
};

struct Expected {
    std::vector<Output> pictures;
    Counts counts;
    int fellBack = 0, followed = 0;
};

// What the filter delivers for `clip` (picture k starting at starts[k]) from a fresh timeline at
// starts[0], computed one instant at a time on one thread as the filter drives its engines (the
// block interpolator, and under `adaptive` the motion-compensated engine for the pairs it falls
// back on, which once made also estimates every followed pair): for every picture, each target
// instant from where the timeline stands to the picture's start, between the held picture and
// this one, pair number the picture's. With `clock` a pair longer than 7/4 of the first gap keeps
// only its last instant, stamped from the first. A delivery refused at `refused` (once) ends its
// call: that picture is not held, and the instant comes again with the next picture.
Expected Reference(const std::vector<Picture>& clip, const std::vector<REFERENCE_TIME>& starts, bool adaptive,
                   bool clock = false, REFERENCE_TIME refused = -1) {
    Expected e;
    BfiContext* bfi = BfiCreate(kW, kH, kW);
    BfiSetThreads(bfi, 1);
    mcfi::McfiContext* mc = nullptr;
    enum { kBlock, kMotion, kNearer } maker = kBlock;
    int32_t judged = -1;
    uint64_t n = 0;
    size_t held = 0;
    const REFERENCE_TIME origin = starts[0], measured = starts[1] - starts[0];
    for (size_t k = 1; k < clip.size(); ++k) {
        const int32_t index = static_cast<int32_t>(k);
        const Picture &earlier = clip[held], &later = clip[k];
        const REFERENCE_TIME sh = starts[held], sc = starts[k];
        uint8_t *prev[3], *cur[3];
        Planes(earlier, kW, kH, prev);
        Planes(later, kW, kH, cur);
        const uint8_t* const prevIn[3] = {prev[0], prev[1], prev[2]};
        const uint8_t* const curIn[3] = {cur[0], cur[1], cur[2]};
        uint64_t first = n;
        const bool late = clock && sc - sh > measured * 7 / 4;
        if (late) {
            while (origin + static_cast<REFERENCE_TIME>(n + 1) * kTarget < sc) ++n;
        }
        bool refusedHere = false;
        for (; origin + static_cast<REFERENCE_TIME>(n) * kTarget < sc; ++n, first = n) {
            const REFERENCE_TIME t = origin + static_cast<REFERENCE_TIME>(n) * kTarget;
            const int32_t num = static_cast<int32_t>((t - sh) * 1024 / (sc - sh));
            Output o;
            o.start = origin + static_cast<REFERENCE_TIME>(first) * kTarget;
            o.stop = t + kTarget;
            o.bytes.assign(later.size(), 0);
            uint8_t* out[3];
            Planes(o.bytes, kW, kH, out);
            const bool madeUp = num > 0 && num < 1024;
            if (!madeUp) {
                BfiInterpolate(bfi, out, kW, num, 1024, prevIn, curIn, index);
            } else {
                const bool newPair = judged != index;
                if (newPair) {
                    BfiInterpolate(bfi, out, kW, num, 1024, prevIn, curIn, index);
                    if (BfiFellBack(bfi) != 1) {
                        maker = kBlock;
                        e.followed += 1;
                        if (mc != nullptr) MotionCompensatedAt(mc, earlier, later, kW, kH, num, index, mcfi::kMcfiEstimateOnly);
                    } else {
                        e.fellBack += 1;
                        if (adaptive && mc == nullptr) mc = mcfi::McfiCreate(kW, kH, 0);
                        maker = adaptive && mc != nullptr ? kMotion : kNearer;
                    }
                    (maker == kBlock ? e.counts.block : maker == kMotion ? e.counts.motion : e.counts.copiedPairs) += 1;
                } else if (maker != kMotion) {
                    BfiInterpolate(bfi, out, kW, num, 1024, prevIn, curIn, index);
                }
                judged = index;
                if (maker == kMotion) o.bytes = MotionCompensatedAt(mc, earlier, later, kW, kH, num, index);
            }
            if (t == refused) {
                refused = -1;
                refusedHere = true;
                break;
            }
            if (madeUp) {
                e.counts.madeUp += 1;
                if (maker == kNearer) e.counts.copies += 1;
            }
            e.pictures.push_back(std::move(o));
        }
        if (!refusedHere) held = k;
    }
    if (mc != nullptr) mcfi::McfiDestroy(mc);
    BfiDestroy(bfi);
    return e;
}

std::vector<REFERENCE_TIME> RegularStarts(size_t count, REFERENCE_TIME origin) {
    std::vector<REFERENCE_TIME> starts;
    for (size_t k = 0; k < count; ++k) starts.push_back(origin + kInput * static_cast<REFERENCE_TIME>(k));
    return starts;
}

StreamSettings Settings(bool adaptive, LONG buffers, IReferenceClock* clock = nullptr) {
    StreamSettings s;
    s.mode = KVFR_MODE_INTERPOLATE;
    s.duration = kTarget;
    s.flags = adaptive ? static_cast<DWORD>(KVFR_FLAG_ADAPTIVE) : 0u;
    s.outputBuffers = buffers;
    s.clock = clock;
    return s;
}

HRESULT PushPicture(StreamRig& rig, const Picture& p, REFERENCE_TIME start) {
    kv::graph::SourcePicture s;
    s.bytes = p;
    s.start = start;
    s.stop = start + kInput;
    return rig.source->Push(s);
}

Counts CountsOf(StreamRig& rig) {
    const KvFramerateStatistics s = StatisticsOf(rig);
    return {s.blockPairs, s.motionCompensatedPairs, s.copiedPairs, s.madeUpPictures, s.copiedPictures};
}

// Whether got[0 ..) is expected[0 .. got.size()): the same times and bytes, nothing skipped or
// repeated.
::testing::AssertionResult IsPrefix(const std::vector<ReceivedSample>& got, const std::vector<Output>& expected,
                                    REFERENCE_TIME shift = 0) {
    if (got.size() > expected.size())
        return ::testing::AssertionFailure() << got.size() << " pictures, " << expected.size() << " expected";
    for (size_t n = 0; n < got.size(); ++n) {
        if (got[n].start != expected[n].start + shift || got[n].stop != expected[n].stop + shift)
            return ::testing::AssertionFailure() << "picture " << n << " stamped " << got[n].start << " to "
                                                 << got[n].stop << ", expected " << expected[n].start + shift;
        if (got[n].bytes != expected[n].bytes) return ::testing::AssertionFailure() << "picture " << n << " differs";
    }
    return ::testing::AssertionSuccess();
}

// Pins the calling thread (which creates the filter's engines, and so their workers) to the first
// `count` processors it may run on, for the object's life.
class Pinned {
public:
    explicit Pinned(int count) {
        CPU_ZERO(&saved_);
        if (sched_getaffinity(0, sizeof(saved_), &saved_) != 0) return;
        cpu_set_t set;
        CPU_ZERO(&set);
        int taken = 0;
        for (int cpu = 0; cpu < CPU_SETSIZE && taken < count; ++cpu)
            if (CPU_ISSET(cpu, &saved_)) {
                CPU_SET(cpu, &set);
                ++taken;
            }
        ok_ = taken == count && sched_setaffinity(0, sizeof(set), &set) == 0;
    }
    ~Pinned() {
        if (ok_) sched_setaffinity(0, sizeof(saved_), &saved_);
    }
    bool ok() const { return ok_; }

private:
    cpu_set_t saved_;
    bool ok_ = false;
};

int AvailableCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof(set), &set) == 0 ? CPU_COUNT(&set) : 1;
}

TEST(StreamInstants, EveryThreadCountAndBufferCountGivesThePicturesOfOneInstantAtATime) {
    const std::vector<Picture> clip = Pan(kW, kH, kSteps);
    const std::vector<REFERENCE_TIME> regular = RegularStarts(clip.size(), 0);
    // Under a clock a gap three times the first is late: only its last instant is made.
    std::vector<REFERENCE_TIME> lateGap = regular;
    for (size_t k = 4; k < lateGap.size(); ++k) lateGap[k] += 2 * kInput;
    const struct {
        const char* what;
        bool adaptive;
        const std::vector<REFERENCE_TIME>& starts;
        bool clock;
    } cases[] = {
        {"block interpolator", false, regular, false},
        {"adaptive", true, regular, false},
        {"adaptive, late under a clock", true, lateGap, true},
    };
    for (const auto& c : cases) {
        const Expected expected = Reference(clip, c.starts, c.adaptive, c.clock);
        // The clip is what the test needs: pairs followed and pairs fallen back on.
        ASSERT_GT(expected.fellBack, 0) << c.what;
        ASSERT_GT(expected.followed, 0) << c.what;
        for (const int threads : {1, 2, 4, 8, 15}) {
            if (threads > AvailableCpus()) continue;
            for (const LONG buffers : {1, 3, 8}) {
                SCOPED_TRACE(testing::Message() << c.what << ", " << threads << " threads, " << buffers << " buffers");
                Pinned pinned(threads);
                ASSERT_TRUE(pinned.ok());
                TestClock clock;
                StreamRig rig(Yv12(kW, kH), Settings(c.adaptive, buffers, c.clock ? clock.get() : nullptr));
                ASSERT_TRUE(rig.ok);
                for (size_t k = 0; k < clip.size(); ++k) ASSERT_EQ(PushPicture(rig, clip[k], c.starts[k]), S_OK) << k;
                const std::vector<ReceivedSample> got = rig.Finish();
                EXPECT_EQ(got.size(), expected.pictures.size());
                EXPECT_TRUE(IsPrefix(got, expected.pictures));
                EXPECT_TRUE(CountsOf(rig) == expected.counts);
            }
        }
    }
}

// Delivered on the streaming thread (an Overlay Mixer downstream), a refusal comes back to the
// push; a source that goes on pushing then gets what one instant at a time gives, including
// where the refused picture is the copy at an input picture's own time ahead of the pair's
// made-up pictures, which the block interpolator has not yet estimated.
TEST(StreamInstants, ARefusedDeliveryLeavesTheEnginesAsOneInstantAtATimeWould) {
    // Pictures 2 to 4 move little (and 3 differs from 2), so the pair the refusal leaves, (2, 4),
    // is interpolated, not copied: which pictures the engine takes for it shows.
    const std::vector<Picture> clip = Pan(kW, kH, {1, 1, 1, 0, 4, 4, 1, 1});
    const std::vector<REFERENCE_TIME> starts = RegularStarts(clip.size(), 0);
    // Slot 5 (1,000,000) is picture 2's own instant, the first of pair 3; slot 6 is made up.
    for (const REFERENCE_TIME refused : {REFERENCE_TIME{1000000}, REFERENCE_TIME{1200000}}) {
        for (const bool adaptive : {false, true}) {
            SCOPED_TRACE(testing::Message() << "refused at " << refused << (adaptive ? ", adaptive" : ""));
            const Expected expected = Reference(clip, starts, adaptive, false, refused);
            StreamSettings s = Settings(adaptive, 8);
            s.sinkClass = &CLSID_OverlayMixer;
            StreamRig rig(Yv12(kW, kH), s);
            ASSERT_TRUE(rig.ok);
            std::atomic<bool> once{true};
            rig.sink->SetReceiveHook([&](IMediaSample* sample) {
                REFERENCE_TIME a = 0, b = 0;
                sample->GetTime(&a, &b);
                return a == refused && once.exchange(false) ? S_FALSE : S_OK;
            });
            for (size_t k = 0; k < clip.size(); ++k)
                EXPECT_EQ(PushPicture(rig, clip[k], starts[k]), k == 3 ? S_FALSE : S_OK) << k;
            const std::vector<ReceivedSample> got = rig.Finish();
            EXPECT_EQ(got.size(), expected.pictures.size());
            EXPECT_TRUE(IsPrefix(got, expected.pictures));
        }
    }
}

// A seek, a flush or a stop from another thread, landing anywhere: inside a picture's
// computation, between the instants of a pair, with pictures queued for the sink. What each
// stretch of stream delivered before it is the start of what that stretch gives undisturbed, and
// the stretch after the last one is whole.
TEST(StreamInstants, FlushesSeeksAndStopsWithPicturesInFlightLoseAndDuplicateNothing) {
    const std::vector<Picture> clip = Pan(kW, kH, kSteps);
    for (const bool adaptive : {false, true}) {
        SCOPED_TRACE(adaptive ? "adaptive" : "block interpolator");
        // Each stretch starts at one of the first pictures of the clip, with its own origin.
        constexpr size_t kStartsAt = 3;
        std::vector<Expected> expected;
        for (size_t first = 0; first < kStartsAt; ++first) {
            const std::vector<Picture> part(clip.begin() + static_cast<std::ptrdiff_t>(first), clip.end());
            expected.push_back(Reference(part, RegularStarts(part.size(), 0), adaptive));
        }
        StreamRig rig(Yv12(kW, kH), Settings(adaptive, 4));
        ASSERT_TRUE(rig.ok);

        constexpr REFERENCE_TIME kStretch = 1000000000;  // origin of stretch s: s * kStretch
        std::mutex pushing;  // held by the streaming thread for each push and its stretch check
        std::atomic<int> stretch{0};
        std::atomic<bool> done{false};
        std::thread disturber([&] {
            std::mt19937 random(adaptive ? 7u : 3u);
            for (int round = 0; round < 24; ++round) {
                std::this_thread::sleep_for(std::chrono::microseconds(random() % 4000));
                if (random() % 3 != 0) {
                    // A seek: the flush begins while a picture may be on its way through the filter;
                    // the source starts again elsewhere only once its push returned.
                    rig.source->DeliverBeginFlush();
                    std::lock_guard<std::mutex> lock(pushing);
                    rig.source->DeliverEndFlush();
                    stretch.fetch_add(1);
                } else {
                    EXPECT_EQ(rig.graph.Stop(), S_OK);
                    std::lock_guard<std::mutex> lock(pushing);
                    EXPECT_EQ(rig.graph.Run(), S_OK);
                    stretch.fetch_add(1);
                }
            }
            done.store(true);
        });
        // The streaming thread: each stretch from its first picture on, over and over, until the
        // disturber is through; then one stretch undisturbed.
        int last = -1;
        size_t first = 0, k = 0;
        while (true) {
            std::unique_lock<std::mutex> lock(pushing);
            const int s = stretch.load();
            if (s != last) {
                last = s;
                first = static_cast<size_t>(s) % kStartsAt;
                k = first;
            }
            if (k == clip.size()) {
                if (done.load()) break;
                lock.unlock();
                std::this_thread::yield();
                continue;
            }
            const REFERENCE_TIME origin = static_cast<REFERENCE_TIME>(s) * kStretch;
            PushPicture(rig, clip[k], origin + kInput * static_cast<REFERENCE_TIME>(k - first));
            ++k;
            lock.unlock();
            std::this_thread::yield();
        }
        disturber.join();
        const std::vector<ReceivedSample> got = rig.Finish();
        const int stretches = stretch.load() + 1;
        size_t seen = 0;
        for (int s = 0; s < stretches; ++s) {
            const REFERENCE_TIME origin = static_cast<REFERENCE_TIME>(s) * kStretch;
            std::vector<ReceivedSample> part;
            for (const ReceivedSample& r : got)
                if (r.start >= origin && r.start < origin + kStretch) part.push_back(r);
            seen += part.size();
            const Expected& e = expected[static_cast<size_t>(s) % kStartsAt];
            EXPECT_TRUE(IsPrefix(part, e.pictures, origin)) << "stretch " << s;
            if (s == stretches - 1) {
                EXPECT_EQ(part.size(), e.pictures.size()) << "the undisturbed stretch";
            }
        }
        EXPECT_EQ(seen, got.size());
        // In order across stretches too: nothing of a stretch arrives after the next one began.
        for (size_t n = 1; n < got.size(); ++n) EXPECT_LT(got[n - 1].start, got[n].start) << n;
    }
}

}  // namespace
