// The kernel proof driver: every dispatch table of the libraries, under every
// feature word that gives it a different set of forms, each form that differs
// from the portable one of its slot run against it on identical random data.
//
// Sources and destinations are the paged guarded planes (every row on a page
// of its own, the row's last or first footprint byte next to the inaccessible
// neighbour, the rows just outside the footprint inaccessible as a whole, the
// rest of each row's page pattern bytes), so an over-read faults and an
// over-write faults or shows. After each call the inputs are compared with
// what they held before.
//
// Command line: --seed N draws the data from N instead of the fixed seeds,
// --function PATTERN proves only the slots whose name (or library.name)
// matches, --bench times every proved form against the portable one.
//
// A library describes itself once: how to select its table from a feature
// word, its portable table, and a walk over its slots that hands every slot,
// with the check of its call form, to the Walker. The Walker skips a slot
// whose entry is the portable one, runs each distinct (form, portable) pair
// once, and counts per feature word, so a form added to an existing slot is
// proved without anyone listing it.
#pragma once

#include <gtest/gtest.h>
#include <fnmatch.h>
#include <signal.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <mmintrin.h>
#endif

#include <chrono>
#include <cinttypes>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "support/GuardedMemory.h"

namespace checkasm {

// printf-style text for failure messages.
[[gnu::format(printf, 1, 2)]] inline std::string Text(const char* format, ...) {
    char buf[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    return buf;
}

// ---------------------------------------------------------------------------
// Random data: the kernel harness's generator and fills.

using kvtest::Fill;
using kvtest::Guard;
using kvtest::Rng;

inline int32_t Range(Rng& rng, int32_t lo, int32_t hi) { return lo + int32_t(rng.Below(uint32_t(hi - lo + 1))); }

// How a trial fills its sources: uniform bytes, only 0 and 255, values within
// 3 of either end, or one constant per plane.
inline Fill FillOfTrial(int trial) { return Fill(trial % 4); }

// ---------------------------------------------------------------------------
// Guarded planes: every plane of a call is a paged one (see GuardedMemory.h).

using kvtest::GuardedPlane;
using kvtest::kLayouts;
using kvtest::Layout;

// Fills a plane for one trial; a constant fill takes its value from rng too.
inline void FillPlane(GuardedPlane& p, Rng& rng, Fill fill) {
    const uint8_t constant = rng.Byte();
    p.FillWith(rng, fill, constant);
}

// ---------------------------------------------------------------------------
// What the command line asks for

struct Options {
    bool seeded = false;   // --seed N given: random data from N instead of each library's fixed seed
    uint64_t seed = 0;     //
    std::string function;  // --function PATTERN: only slots whose name matches (shell wildcards)
    bool bench = false;    // --bench: time every proved form against the portable one
};
inline Options& Opt() {
    static Options options;
    return options;
}

// The seed of one library's walk: its fixed one, or one drawn from --seed.
inline uint64_t SeedOf(uint64_t fixed) {
    if (!Opt().seeded) return fixed;
    Rng mix(Opt().seed ^ (fixed * 0x9E3779B97F4A7C15ull));
    return mix.Next();
}

// Whether --function selects a slot, by its name or by library.name.
inline bool Selected(const char* library, const char* slot) {
    const std::string& pattern = Opt().function;
    if (pattern.empty()) return true;
    const std::string qualified = std::string(library) + "." + slot;
    return fnmatch(pattern.c_str(), slot, 0) == 0 || fnmatch(pattern.c_str(), qualified.c_str(), 0) == 0;
}

// The seed to print with a failure, so that the run can be repeated.
inline std::string SeedText() {
    return Opt().seeded ? Text("--seed %" PRIu64, Opt().seed) : std::string("the fixed seeds");
}

// ---------------------------------------------------------------------------
// Comparing one form with the portable one

inline void ClearMmxState() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_empty();
#endif
}

// Results of kernels that return one: equal, unless the slot's forms only
// agree within a limit (see WithinLimit).
struct Equal {
    bool operator()(uint64_t form, uint64_t portable) const { return form == portable; }
};

// Block matching with a limit: a result not above the limit is the exact sum;
// above it, any value above the limit says the same ("worse than the best so
// far"), so a form that always sums the whole block and one that stops early
// agree.
struct WithinLimit {
    int32_t limit;
    bool operator()(uint64_t form, uint64_t portable) const {
        if (int64_t(portable) <= limit) return form == portable;
        return int64_t(form) > limit;
    }
};

// What runs when a form faults (an over-read or over-write hit an
// inaccessible page): the handler names it and hands the fault on to the
// handler that was installed before (the default one, or a sanitizer's).
struct FaultReport {
    static inline char text[200] = "";
    static inline size_t length = 0;
    static inline struct sigaction previous[2];

    static void Handler(int sig) {
        if (length && write(2, text, length) < 0) length = 0;
        sigaction(sig, &previous[sig == SIGSEGV ? 0 : 1], nullptr);  // the fault repeats under it
    }
    static void Install() {
        static const bool installed = [] {
            struct sigaction a {};
            a.sa_handler = Handler;
            sigemptyset(&a.sa_mask);
            sigaction(SIGSEGV, &a, &previous[0]);
            sigaction(SIGBUS, &a, &previous[1]);
            return true;
        }();
        (void)installed;
    }
    static void Set(const std::string& what) {
        length =
            size_t(std::snprintf(text, sizeof text, "checkasm: fault in %s (%s)\n", what.c_str(), SeedText().c_str()));
        if (length >= sizeof text) length = sizeof text - 1;
    }
    static void Clear() { length = 0; }
};

class Walker;

// The planes one call reads and writes.
struct Io {
    std::vector<GuardedPlane*> in;
    std::vector<GuardedPlane*> out;
};

// ---------------------------------------------------------------------------
// The walk over one library's tables

class Walker {
public:
    explicit Walker(const char* library, uint64_t seed) : library_(library), rng_(seed) { FaultReport::Install(); }

    Rng& rng() { return rng_; }

    // A plane of the current check; `id` tells apart planes of the same shape
    // that one call uses at once.
    GuardedPlane& Get(int id, int rows, int cols, Layout layout) {
        const auto key = std::make_tuple(id, rows, cols, int(layout.negative) * 2 + int(layout.guard));
        auto& p = planes_[key];
        if (!p) p = std::make_unique<GuardedPlane>(rows < 1 ? 1 : rows, cols, layout);
        return *p;
    }

    // One slot of a table: `form` as the feature word selects it, `portable` as
    // the portable table holds it. `check(form, portable)` proves them equal.
    template <typename Fn, typename Check>
    void Slot(const char* slot, int index, Fn form, Fn portable, Check&& check) {
        ++current_.slots;
        if (form == portable) return;
        ++current_.differing;
        if (!Selected(library_, slot)) return;
        const auto key = std::make_pair(reinterpret_cast<uintptr_t>(form), reinterpret_cast<uintptr_t>(portable));
        if (!proved_.insert(key).second) return;
        ++current_.run;
        slot_ = slot;
        index_ = index;
        // Planes are kept for the next forms of the same shapes, but not without
        // bound: a plane takes two mappings per row and a process has a limited
        // number of them.
        if (planes_.size() > 128) planes_.clear();
        benched_ = false;
        FaultReport::Set(Text("%s %s[%d] under feature word 0x%x", library_, slot, index, current_.mask));
        check(form, portable);
        FaultReport::Clear();
    }

    // Runs `call` with the portable form and with `form` on identical contents
    // of every plane of `io` and compares the results and the outputs, checks
    // that neither writes outside the planes, and that the inputs hold what
    // they held before. `detail` describes the call for a failure message.
    template <typename Fn, typename Call, typename Accept = Equal>
    bool Same(Fn form, Fn portable, const Io& io, Call&& call, const std::function<std::string()>& detail,
              Accept accept = Accept{}) {
        std::vector<std::vector<uint8_t>> in0, out0;
        for (GuardedPlane* p : io.in) in0.push_back(p->Content());
        for (GuardedPlane* p : io.out) out0.push_back(p->Content());

        const uint64_t want = call(portable);
        ClearMmxState();
        std::vector<std::vector<uint8_t>> want_out;
        for (GuardedPlane* p : io.out) {
            if (!p->Intact())
                return Fail(io, "the portable form writes outside the footprint the check gives it", detail);
            want_out.push_back(p->Content());
        }
        if (const int i = ChangedInput(io, in0); i >= 0)
            return Fail(io, Text("the portable form changes input %d", i), detail);
        for (size_t i = 0; i < io.out.size(); ++i) io.out[i]->SetContent(out0[i]);

        const uint64_t got = call(form);
        ClearMmxState();
        if (const int i = ChangedInput(io, in0); i >= 0) return Fail(io, Text("changes input %d", i), detail);
        for (size_t i = 0; i < io.out.size(); ++i) {
            if (!io.out[i]->Intact()) return Fail(io, Text("output %zu: writes outside the footprint", i), detail);
            const std::vector<uint8_t> got_out = io.out[i]->Content();
            if (got_out != want_out[i]) {
                size_t at = 0;
                while (got_out[at] == want_out[i][at]) ++at;
                const size_t cols = size_t(io.out[i]->width());
                return Fail(io,
                            Text("output %zu differs at row %zu, column %zu: %d instead of %d", i, at / cols, at % cols,
                                 got_out[at], want_out[i][at]),
                            detail);
            }
        }
        if (!accept(got, want))
            return Fail(io, Text("returns %" PRIu64 ", the portable form %" PRIu64, got, want), detail);
        ++calls_;
        if (Opt().bench && !benched_) {
            benched_ = true;
            Bench(form, portable, call);
        }
        return true;
    }

    // Per feature word.
    struct MaskCount {
        uint32_t mask = 0;
        int slots = 0;      // entries walked
        int differing = 0;  // entries that are not the portable one
        int run = 0;        // of those, pairs proved for the first time
    };
    void BeginMask(uint32_t mask) {
        EndMask();
        current_ = MaskCount{};
        current_.mask = mask;
        open_ = true;
    }
    void EndMask() {
        if (open_) counts_.push_back(current_);
        open_ = false;
    }
    const std::vector<MaskCount>& counts() const { return counts_; }
    size_t forms_proved() const { return proved_.size(); }
    uint64_t calls() const { return calls_; }
    const char* library() const { return library_; }

private:
    // The first input whose content or surroundings changed, or -1.
    static int ChangedInput(const Io& io, const std::vector<std::vector<uint8_t>>& before) {
        for (size_t i = 0; i < io.in.size(); ++i)
            if (!io.in[i]->Intact() || io.in[i]->Content() != before[i]) return int(i);
        return -1;
    }

    // Reports a failure and puts the pattern back around every plane, so the
    // next check starts clean.
    bool Fail(const Io& io, const std::string& what, const std::function<std::string()>& detail) {
        ADD_FAILURE() << library_ << " " << slot_ << (index_ >= 0 ? Text("[%d]", index_) : std::string())
                      << " under feature word 0x" << std::hex << current_.mask << std::dec << ": " << what << " ("
                      << detail() << "; " << SeedText() << ")";
        for (GuardedPlane* p : io.in) p->ResetGuards();
        for (GuardedPlane* p : io.out) p->ResetGuards();
        return false;
    }

    // Times both forms on the planes of the first call that proved them.
    template <typename Fn, typename Call>
    void Bench(Fn form, Fn portable, Call& call) {
        const auto time = [&](Fn fn) {
            constexpr int kRuns = 256;
            double best = 0;
            for (int round = 0; round < 8; ++round) {
                const auto t0 = std::chrono::steady_clock::now();
                for (int i = 0; i < kRuns; ++i) call(fn);
                ClearMmxState();
                const double ns =
                    std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count() / kRuns;
                if (round == 0 || ns < best) best = ns;
            }
            return best;
        };
        const double p = time(portable), f = time(form);
        std::printf("  bench %s %s[%d] word 0x%x: %.1f ns, portable %.1f ns (%.2fx)\n", library_, slot_, index_,
                    current_.mask, f, p, f > 0 ? p / f : 0.0);
    }

    const char* library_;
    Rng rng_;
    std::map<std::tuple<int, int, int, int>, std::unique_ptr<GuardedPlane>> planes_;
    std::set<std::pair<uintptr_t, uintptr_t>> proved_;
    MaskCount current_;
    bool open_ = false;
    std::vector<MaskCount> counts_;
    const char* slot_ = "";
    int index_ = -1;
    uint64_t calls_ = 0;
    bool benched_ = false;
};

// The layout and trial of a call, and up to two named values.
inline std::string Describe(Layout l, int trial, const char* name1 = nullptr, long value1 = 0,
                            const char* name2 = nullptr, long value2 = 0) {
    std::string s = Text("%s stride, guard %s, trial %d", l.negative ? "negative" : "positive",
                         l.guard == Guard::kAfter ? "after" : "before", trial);
    if (name1) s += Text(", %s %ld", name1, value1);
    if (name2) s += Text(", %s %ld", name2, value2);
    return s;
}

// A check for slots with no result to compare (hooks, prefetches): the form
// runs, may not fault, and leaves its inputs alone.
template <typename Fn>
void CheckHook(Walker& w, Fn form, Fn) {
    if (form) form();
    ClearMmxState();
    (void)w;
}

// ---------------------------------------------------------------------------
// Feature words

// What the driver knows of one library.
template <typename Table>
struct Library {
    const char* name;
    std::function<Table(uint32_t)> select;  // the table a feature word selects
    Table portable;                         // the portable form of every slot
    uint32_t machine;                       // the library's own probe on this machine
    uint32_t simd_bits;                     // bits each of which alone must select another form
    int entries;                            // entries the walk visits in every table
    std::function<void(Walker&, const Table&, const Table&)> walk;
};

template <typename Table>
bool SameTable(const Table& a, const Table& b) {
    return std::memcmp(&a, &b, sizeof(Table)) == 0;
}

// The bits that change the table, alone or taken away from all others.
template <typename Table>
uint32_t SelectingBits(const Library<Table>& lib) {
    const Table none = lib.select(0), all = lib.select(~0u);
    uint32_t bits = 0;
    for (int b = 0; b < 32; ++b) {
        const uint32_t bit = 1u << b;
        if (!SameTable(lib.select(bit), none) || !SameTable(lib.select(~bit), all)) bits |= bit;
    }
    return bits;
}

// Walks the table of every combination of the selecting bits that this
// machine can run, once per distinct table, and returns a summary line.
template <typename Table>
std::string Prove(const Library<Table>& lib, uint64_t seed) {
    const uint32_t selecting = SelectingBits(lib);
    const uint32_t runnable = selecting & lib.machine;
    // Each SIMD bit the machine has must select at least one other form.
    for (int b = 0; b < 32; ++b) {
        const uint32_t bit = 1u << b;
        if ((lib.simd_bits & bit) && (lib.machine & bit)) {
            EXPECT_NE(selecting & bit, 0u) << lib.name << ": feature bit 0x" << std::hex << bit << " selects nothing";
        }
    }
    Walker w(lib.name, SeedOf(seed));
    std::vector<Table> seen;
    std::vector<uint32_t> masks;
    uint32_t s = 0;
    do {
        const Table t = lib.select(s);
        bool dup = false;
        for (const Table& u : seen) dup = dup || SameTable(t, u);
        if (!dup) {
            seen.push_back(t);
            masks.push_back(s);
            w.BeginMask(s);
            lib.walk(w, t, lib.portable);
            w.EndMask();
        }
        s = (s - runnable) & runnable;  // next combination in increasing order
    } while (s != 0);

    char line[160];
    std::snprintf(line, sizeof line, "%s: selecting bits 0x%" PRIx32 " (0x%" PRIx32 " runnable here)", lib.name,
                  selecting, runnable);
    std::string summary = line;
    for (const auto& c : w.counts()) {
        std::snprintf(line, sizeof line, "\n  word 0x%08" PRIx32 ": %d entries, %d not portable, %d newly proved",
                      c.mask, c.slots, c.differing, c.run);
        summary += line;
        EXPECT_EQ(c.slots, lib.entries) << lib.name << ": the walk missed entries of word 0x" << std::hex << c.mask;
        // A word that holds a SIMD bit must really have run other forms.
        if (c.mask & lib.simd_bits) {
            EXPECT_GT(c.differing, 0) << lib.name << ": word 0x" << std::hex << c.mask
                                      << " selects only portable forms";
        }
    }
    std::snprintf(line, sizeof line, "\n  %zu distinct tables, %zu forms proved in %" PRIu64 " calls", seen.size(),
                  w.forms_proved(), w.calls());
    summary += line;
    if (runnable != selecting) {
        std::snprintf(line, sizeof line, "\n  not runnable on this machine: bits 0x%" PRIx32, selecting & ~runnable);
        summary += line;
    }
    return summary;
}

}  // namespace checkasm
