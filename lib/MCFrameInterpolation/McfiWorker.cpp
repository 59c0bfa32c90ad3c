// The engine's worker thread and its two auto-reset events. Without a worker
// (events or thread not created) the chroma job runs on the calling thread
// after the luma, so a run never returns with its chroma unwritten.
#include "McfiWorker.h"

#include <platform/sync.h>

#include "McfiContext.h"

namespace mcfi {

namespace {

// Passes one job at a time to a second thread. McfiSignalWorker stores command and job before
// setting go_event, so the woken thread finds them complete. Each signal needs its McfiWaitWorker
// before the next, since the fields are shared and an auto-reset event remembers only one signal.
DWORD WorkerEntry(LPVOID param) { return McfiWorkerThread(static_cast<McfiWorker*>(param)); }

void CloseEvents(McfiWorker& wk) {
    if (wk.done_event != nullptr) CloseHandle(wk.done_event);
    if (wk.go_event != nullptr) CloseHandle(wk.go_event);
    wk.done_event = nullptr;
    wk.go_event = nullptr;
}

}  // namespace

void McfiStartWorker(McfiContext* ctx) {
    McfiWorker& wk = ctx->worker;
    wk.engine = ctx;
    wk.go_event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    wk.done_event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (wk.go_event == nullptr || wk.done_event == nullptr) {
        // Either event may exist here. wk.thread is not written on this path, so it must be null
        // on entry for the fallback to work.
        CloseEvents(wk);
        return;
    }
    wk.command = 0;
    DWORD id = 0;
    wk.thread = CreateThread(nullptr, 0, WorkerEntry, &wk, 0, &id);
    if (wk.thread == nullptr) {
        CloseEvents(wk);
        return;
    }
    wk.thread_id = id;
}

void McfiStopWorker(McfiContext* ctx) {
    McfiWorker& wk = ctx->worker;
    if (wk.thread != nullptr) {
        wk.command = -1;
        SetEvent(wk.go_event);
        // The ending thread does not set done_event, so its handle is awaited; only then may the
        // events it uses be closed.
        WaitForSingleObject(wk.thread, INFINITE);
        CloseHandle(wk.thread);
        wk.thread = nullptr;
    }
    CloseEvents(wk);
    wk.thread_id = 0;
    wk.command = -1;
}

uint32_t McfiWorkerThread(McfiWorker* wk) {
    for (;;) {
        WaitForSingleObject(wk->go_event, INFINITE);
        if (wk->command < 0) return 0;
        if (wk->job & kMcfiJobChroma) McfiChromaPlanes(wk->engine);
        // Set even when the job held no chroma, or the caller would wait forever.
        SetEvent(wk->done_event);
    }
}

bool McfiHasWorker(const McfiContext* ctx) { return ctx->worker.thread != nullptr; }

void McfiSignalWorker(McfiContext* ctx, uint32_t job) {
    McfiWorker& wk = ctx->worker;
    wk.command = 0;
    wk.job = job;
    if (wk.thread != nullptr) SetEvent(wk.go_event);
}

void McfiWaitWorker(McfiContext* ctx) {
    McfiWorker& wk = ctx->worker;
    if (wk.thread != nullptr) {
        WaitForSingleObject(wk.done_event, INFINITE);
        return;
    }
    if (wk.job & kMcfiJobChroma) McfiChromaPlanes(ctx);
}

}  // namespace mcfi
