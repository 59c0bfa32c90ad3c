// The worker block of an engine: one thread that blends the chroma planes while
// the calling thread estimates and composes the luma.
#pragma once
#include <cstdint>

namespace mcfi {

struct McfiContext;

using McfiHandle = void*;

struct McfiWorker {
    McfiContext* engine;
    McfiHandle thread;  // empty when there is no worker
    uint32_t thread_id;
    McfiHandle go_event;    // auto-reset, caller to worker: a job or the end command is ready
    McfiHandle done_event;  // auto-reset, worker to caller: the job is finished
    int32_t command;        // -1 ends the worker
    uint32_t job;           // kMcfiJobChroma: produce the chroma planes
};

inline constexpr uint32_t kMcfiJobChroma = 4;

void McfiStartWorker(McfiContext* ctx);
void McfiStopWorker(McfiContext* ctx);
uint32_t McfiWorkerThread(McfiWorker* worker);
bool McfiHasWorker(const McfiContext* ctx);
// Hands the job to the worker; without a worker the job waits for McfiWaitWorker.
void McfiSignalWorker(McfiContext* ctx, uint32_t job);
// Waits for the worker's job; without a worker runs the job on this thread.
void McfiWaitWorker(McfiContext* ctx);

}  // namespace mcfi
