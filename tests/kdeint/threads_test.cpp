// Separate instances share nothing: several threads, each with its own
// instance of each method, give the same pictures as one thread alone.
#include <gtest/gtest.h>

#include <thread>

#include "DeintTestSupport.h"

using namespace deinttest;

namespace {

// Each call creates, drives and destroys its own instance and owns both output pictures, so
// parallel calls share just the three input pictures. Every round writes into the same two
// outputs, so the returned rows are those of the last round. A failed creation gives an empty
// result.
std::vector<std::vector<PlaneRows>> RunMethod(uint32_t id, const Picture& prev, const Picture& cur, const Picture& next,
                                              int w, int h, int rounds) {
    DeintInstance* inst = DeintCreate(id, w, h, kDeintFourccYV12, nullptr, 0);
    if (inst == nullptr) return {};
    Picture o1(kDeintFourccYV12, w, h, w, true), o2(kDeintFourccYV12, w, h, w, false);
    for (int i = 0; i < rounds; ++i) {
        DeintFrameDesc d = EmptyDesc();
        d.previous = prev.In();
        d.current = cur.In();
        d.next = next.In();
        d.output1 = o1.Out();
        d.output2 = o2.Out();
        d.in_stride = cur.stride();
        d.out_stride = w;
        d.deint_flags = 0x101;  // with the private history copy as well
        d.sequence = i;
        DeintProcess(inst, &d);
        DeintFlush(inst);
    }
    DeintDestroy(inst);
    return {o1.Rows(), o2.Rows()};
}

TEST(DeintThreads, InstancesAreIndependent) {
    const int w = 96, h = 32;
    Picture prev(kDeintFourccYV12, w, h, w, true), cur(kDeintFourccYV12, w, h, w, true),
        next(kDeintFourccYV12, w, h, w, true);
    Rng rng(21);
    prev.Fill(rng);
    cur.Fill(rng);
    next.Fill(rng);
    const uint32_t methods[] = {kDeintMethodBob, kDeintMethodVtlin, kDeintMethodKpad, kDeintMethodKead,
                                kDeintMethodKvvideo};
    std::vector<std::vector<std::vector<PlaneRows>>> alone;
    for (uint32_t m : methods) alone.push_back(RunMethod(m, prev, cur, next, w, h, 3));
    // Five methods give ten slots, so each method runs in two instances: slots 0 and 5 both use
    // methods[0]. The vector has its full size before a thread starts and thread i assigns got[i]
    // alone, so no lock is needed.
    std::vector<std::vector<std::vector<PlaneRows>>> got(2 * std::size(methods));
    std::vector<std::thread> threads;
    for (size_t i = 0; i < got.size(); ++i)
        threads.emplace_back([&, i] { got[i] = RunMethod(methods[i % std::size(methods)], prev, cur, next, w, h, 3); });
    // Joining comes before got is read and before the captured pictures go away; destroying a
    // joinable std::thread would end the program.
    for (auto& t : threads) t.join();
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], alone[i % std::size(methods)]) << i;
}

}  // namespace
