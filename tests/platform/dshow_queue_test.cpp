// The output queue in the configuration the filter uses: its own thread, a
// list of 2, one sample at a time.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "dshow_passthrough.h"
#include "platform/dshow.h"
#include "platform/graph.h"

namespace {

using namespace std::chrono_literals;
using kv::graph::FilterGraph;
using kv::graph::SinkFilter;
using kv::graph::SourceFilter;
using kv::graph::VideoType;

// A gate the sink's receive hook waits at.
struct Gate {
    void Close() {
        std::lock_guard<std::mutex> g(m);
        open = false;
    }
    void Open() {
        {
            // The lock ends before the notify, so a woken thread does not run straight into a held
            // mutex.
            std::lock_guard<std::mutex> g(m);
            open = true;
        }
        cv.notify_all();
    }
    // Announces itself before it blocks, which is what WaitForWaiter listens for. Both sides share
    // one condition variable, hence notify_all throughout. With the gate open it passes straight
    // through.
    void Pass() {
        std::unique_lock<std::mutex> l(m);
        waiting++;
        cv.notify_all();
        cv.wait(l, [&] { return open; });
        waiting--;
    }
    // Returns once a delivery is parked in the sink. From then on that sample has left the queue,
    // and further ones pile up behind it.
    void WaitForWaiter() {
        std::unique_lock<std::mutex> l(m);
        cv.wait(l, [&] { return waiting > 0; });
    }
    std::mutex m;
    std::condition_variable cv;
    // Open from the start, so tests that need no blocking can ignore the gate.
    bool open = true;
    int waiting = 0;
};

// A running source -> sink connection; the test feeds the sink through a
// queue with samples from the source's allocator.
struct QueueRig {
    QueueRig() {
        source = new SourceFilter({VideoType(MEDIASUBTYPE_YV12, 8, 8)});
        sink = new SinkFilter();
        graph.AddFilter(source, L"source");
        graph.AddFilter(sink, L"sink");
        // An 8 by 8 YV12 picture takes 64 + 16 + 16 = 96 bytes. Six buffers leave one spare over
        // the five samples the destructor test keeps out at a closed gate; with fewer, Sample
        // would block there.
        source->SetBufferRequest(6, 96);
        EXPECT_EQ(graph.Connect(source->OutputPin(), sink->InputPin()), S_OK);
        EXPECT_EQ(graph.Run(), S_OK);
        // Runs on whichever thread delivers, which is how the tests tell queued from direct
        // delivery. receiveThread is not atomic, so read it after the delivery is finished.
        sink->SetReceiveHook([this](IMediaSample*) {
            receiveThread = std::this_thread::get_id();
            gate.Pass();
            return S_OK;
        });
    }
    ~QueueRig() {
        // Opened before Stop, so that a delivery parked in the hook can finish.
        gate.Open();
        graph.Stop();
    }
    // The filter's configuration; lost types are counted in `lost`.
    std::unique_ptr<COutputQueue> MakeQueue() {
        HRESULT hr = S_OK;
        // FALSE, TRUE switches off the automatic choice and demands a thread.
        auto queue = std::make_unique<COutputQueue>(sink->InputPin(), &hr, FALSE, TRUE, 1, FALSE, 2,
                                                    THREAD_PRIORITY_NORMAL, false);
        EXPECT_EQ(hr, S_OK);
        // The callback gets its counter through the context pointer, so `lost` must outlive the
        // queue. The tests declare the rig first, which destroys the queue before it.
        queue->SetTypeNotDeliveredCallback([](void* ctx) { ++*static_cast<std::atomic<int>*>(ctx); }, &lost);
        return queue;
    }
    // The returned reference goes to the queue: Receive consumes it whatever it returns, so the
    // tests do not release these samples.
    IMediaSample* Sample(REFERENCE_TIME t, const CMediaType* type = nullptr) {
        IMediaSample* s = nullptr;
        EXPECT_EQ(source->Pin()->GetDeliveryBuffer(&s, nullptr, nullptr, 0), S_OK);
        REFERENCE_TIME stop = t + 1;
        s->SetTime(&t, &stop);
        if (type != nullptr) s->SetMediaType(const_cast<CMediaType*>(type));
        return s;
    }
    CBaseAllocator* Allocator() { return static_cast<CBaseAllocator*>(source->Pin()->Allocator()); }

    FilterGraph graph;
    SourceFilter* source;
    SinkFilter* sink;
    Gate gate;
    std::thread::id receiveThread;
    // Atomic because the callback can run on the queue's thread as well as the test's.
    std::atomic<int> lost{0};
    const CMediaType type = VideoType(MEDIASUBTYPE_YV12, 8, 8);
};

TEST(DshowQueue, DeliversEverySampleInOrderOnItsOwnThread) {
    QueueRig rig;
    auto queue = rig.MakeQueue();
    // Twenty samples pass through six buffers, so Sample waits for the sink to return some along
    // the way.
    for (int i = 0; i < 20; i++) ASSERT_EQ(queue->Receive(rig.Sample(i * 10)), S_OK);
    queue->NewSegment(5, 6, 1.0);
    queue->EOS();
    queue->Reset();  // waits for all of it
    EXPECT_TRUE(queue->IsIdle());
    const auto got = rig.sink->Samples();
    ASSERT_EQ(got.size(), 20u);
    for (int i = 0; i < 20; i++) EXPECT_EQ(got[static_cast<size_t>(i)].start, i * 10);
    EXPECT_NE(rig.receiveThread, std::this_thread::get_id());
    EXPECT_EQ(rig.sink->EndOfStreamCount(), 1);
    EXPECT_EQ(rig.sink->SegmentStarts().size(), 1u);
    // With nothing in flight, equal counts mean that no sample reference was lost. The other tests
    // use the same check.
    EXPECT_EQ(rig.Allocator()->FreeCount(), rig.Allocator()->AllocatedCount());
}

TEST(DshowQueue, LatchesADownstreamFailureUntilReset) {
    QueueRig rig;
    auto queue = rig.MakeQueue();
    rig.sink->SetReceiveResult(E_FAIL);
    EXPECT_EQ(queue->Receive(rig.Sample(0)), S_OK);  // queued; fails later
    while (!queue->IsIdle()) std::this_thread::yield();
    // Read after the queue is idle, since Receive returned before the delivery had failed.
    EXPECT_EQ(queue->LastResult(), E_FAIL);
    rig.sink->SetReceiveResult(S_OK);
    // Consumed but not delivered while the failure stands.
    EXPECT_EQ(queue->Receive(rig.Sample(1)), E_FAIL);
    // The sink counts the sample it refused, so 1 is sample 0; sample 1 did not arrive.
    EXPECT_EQ(rig.sink->SampleCount(), 1u);
    EXPECT_EQ(rig.Allocator()->FreeCount(), rig.Allocator()->AllocatedCount());
    queue->Reset();
    EXPECT_EQ(queue->LastResult(), S_OK);
    EXPECT_EQ(queue->Receive(rig.Sample(2)), S_OK);
    queue->Reset();
    EXPECT_EQ(rig.sink->SampleCount(), 2u);
}

TEST(DshowQueue, SamplesQueuedBehindAFailureAreReleasedUndelivered) {
    QueueRig rig;
    auto queue = rig.MakeQueue();
    rig.gate.Close();
    rig.sink->SetReceiveResult(VFW_E_WRONG_STATE);
    ASSERT_EQ(queue->Receive(rig.Sample(0)), S_OK);
    // Sample 0 is now inside the sink, so samples 1 and 2 are certain to be queued when it fails.
    rig.gate.WaitForWaiter();
    ASSERT_EQ(queue->Receive(rig.Sample(1)), S_OK);
    ASSERT_EQ(queue->Receive(rig.Sample(2)), S_OK);
    rig.gate.Open();
    while (!queue->IsIdle()) std::this_thread::yield();
    EXPECT_EQ(rig.sink->SampleCount(), 1u);
    EXPECT_EQ(queue->LastResult(), VFW_E_WRONG_STATE);
    EXPECT_EQ(rig.Allocator()->FreeCount(), rig.Allocator()->AllocatedCount());
}

TEST(DshowQueue, ResetWaitsForEarlierSamples) {
    QueueRig rig;
    auto queue = rig.MakeQueue();
    rig.gate.Close();
    ASSERT_EQ(queue->Receive(rig.Sample(0)), S_OK);
    ASSERT_EQ(queue->Receive(rig.Sample(1)), S_OK);
    rig.gate.WaitForWaiter();
    std::atomic<bool> returned{false};
    std::thread resetter([&] {
        queue->Reset();
        returned = true;
    });
    // Gives the resetter time to return too early. If that thread starts late the check still
    // passes, so a slow machine cannot break the test.
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(returned.load());
    rig.gate.Open();
    resetter.join();
    EXPECT_TRUE(returned.load());
    EXPECT_EQ(rig.sink->SampleCount(), 2u);
}

TEST(DshowQueue, FlushDropsQueuedSamplesAndReportsLostTypes) {
    QueueRig rig;
    auto queue = rig.MakeQueue();
    std::atomic<int>& lost = rig.lost;
    const CMediaType& type = rig.type;
    rig.gate.Close();
    ASSERT_EQ(queue->Receive(rig.Sample(0)), S_OK);
    rig.gate.WaitForWaiter();
    ASSERT_EQ(queue->Receive(rig.Sample(1, &type)), S_OK);
    ASSERT_EQ(queue->Receive(rig.Sample(2)), S_OK);
    queue->BeginFlush();
    // Of the two queued samples dropped here, sample 1 carries a type and sample 2 does not.
    EXPECT_EQ(lost.load(), 1);
    EXPECT_EQ(rig.sink->BeginFlushCount(), 1);
    EXPECT_EQ(queue->Receive(rig.Sample(3)), S_FALSE);  // consumed while flushing
    // Sample 0 is still parked in the sink and has to get through before the queue can be idle
    // after EndFlush.
    rig.gate.Open();
    queue->EndFlush();
    EXPECT_EQ(rig.sink->EndFlushCount(), 1);
    EXPECT_TRUE(queue->IsIdle());
    EXPECT_EQ(rig.sink->SampleCount(), 1u);
    EXPECT_EQ(rig.Allocator()->FreeCount(), rig.Allocator()->AllocatedCount());
    EXPECT_EQ(queue->Receive(rig.Sample(4)), S_OK);
    queue->Reset();
    // Sample 0, which was already in delivery, and sample 4, sent after the flush.
    EXPECT_EQ(rig.sink->SampleCount(), 2u);
}

TEST(DshowQueue, RefusedSampleWithATypeIsReported) {
    QueueRig rig;
    auto queue = rig.MakeQueue();
    std::atomic<int>& lost = rig.lost;
    const CMediaType& type = rig.type;
    ASSERT_EQ(queue->Receive(rig.Sample(0, &type)), S_OK);
    queue->Reset();
    EXPECT_EQ(lost.load(), 0);  // accepted
    // S_FALSE is a success code, but from Receive it means that the sink takes no more samples.
    rig.sink->SetReceiveResult(S_FALSE);
    ASSERT_EQ(queue->Receive(rig.Sample(1)), S_OK);
    // Also clears the latched S_FALSE; otherwise the next sample would be dropped without reaching
    // the sink.
    queue->Reset();
    EXPECT_EQ(lost.load(), 0);  // refused, but carried no type
    ASSERT_EQ(queue->Receive(rig.Sample(2, &type)), S_OK);
    while (!queue->IsIdle()) std::this_thread::yield();
    EXPECT_EQ(lost.load(), 1);
    // The loop above waits for idle without Reset, which would have wiped this result.
    EXPECT_EQ(queue->LastResult(), S_FALSE);
}

TEST(DshowQueue, DestructorStopsTheThreadAndReleasesQueuedSamples) {
    QueueRig rig;
    auto queue = rig.MakeQueue();
    rig.gate.Close();
    ASSERT_EQ(queue->Receive(rig.Sample(0)), S_OK);
    rig.gate.WaitForWaiter();
    for (int i = 1; i < 5; i++) ASSERT_EQ(queue->Receive(rig.Sample(i)), S_OK);
    // The destructor has to wait for the delivery parked at the gate, so another thread must open
    // it meanwhile.
    std::thread opener([&] {
        std::this_thread::sleep_for(5ms);
        rig.gate.Open();
    });
    queue.reset();
    opener.join();
    // How many samples still get through depends on timing, so the count has just an upper bound.
    // The returned buffers are the firm requirement.
    EXPECT_LE(rig.sink->SampleCount(), 5u);
    EXPECT_EQ(rig.Allocator()->FreeCount(), rig.Allocator()->AllocatedCount());
}

TEST(DshowQueue, UnqueuedDeliveryAndBadPins) {
    QueueRig rig;
    HRESULT hr = S_OK;
    COutputQueue direct(rig.sink->InputPin(), &hr, FALSE, FALSE);
    ASSERT_EQ(hr, S_OK);
    ASSERT_EQ(direct.Receive(rig.Sample(7)), S_OK);
    EXPECT_EQ(rig.receiveThread, std::this_thread::get_id());
    rig.sink->SetReceiveResult(E_FAIL);
    // With no queue in between, the sink's result reaches the caller directly, and the sample is
    // still consumed.
    EXPECT_EQ(direct.Receive(rig.Sample(8)), E_FAIL);
    EXPECT_EQ(rig.Allocator()->FreeCount(), rig.Allocator()->AllocatedCount());
    // Automatic mode queues only for a pin that blocks.
    rig.sink->SetReceiveCanBlock(S_OK);
    rig.sink->SetReceiveResult(S_OK);
    // The sink's answer was set beforehand, as the choice between thread and direct delivery
    // depends on it.
    COutputQueue automatic(rig.sink->InputPin(), &hr);
    ASSERT_EQ(automatic.Receive(rig.Sample(9)), S_OK);
    automatic.Reset();
    EXPECT_NE(rig.receiveThread, std::this_thread::get_id());

    HRESULT bad = S_OK;
    COutputQueue noPin(nullptr, &bad);
    EXPECT_EQ(bad, E_POINTER);
    // An output pin has no IMemInputPin.
    COutputQueue wrongPin(rig.source->OutputPin(), &bad);
    EXPECT_EQ(bad, E_NOINTERFACE);
    // Even a queue whose construction failed consumes the sample, as the buffer count below
    // confirms.
    EXPECT_EQ(wrongPin.Receive(rig.Sample(10)), VFW_E_NOT_CONNECTED);
    EXPECT_EQ(rig.Allocator()->FreeCount(), rig.Allocator()->AllocatedCount());
}

}  // namespace
