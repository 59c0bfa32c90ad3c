/*
 * Turns the command line into an Options value and words the messages that refuse or explain a
 * choice. ParseOptions walks the arguments once and hands each to SetFlag or SetValue, which write
 * straight into Options; the first error ends the walk and leaves the earlier options set. How
 * options fit together is judged afterwards by OptionConflict, so their order on the command line
 * does not matter to it. The rate path runs from SetFps through ParseRate to a duration, and
 * InexactRateNote later reads the fields SetFps kept.
 */
#include "Options.h"

#include <cstdio>
#include <numeric>

#include <platform/int128.h>

#include "Y4m.h"

namespace kvfr {

namespace {

// Accepts an optional sign and decimal digits, with nothing before, between or after them. Both
// bounds are inclusive, and *value is written only on success, so a caller's default survives a
// failure.
bool ParseInt(const std::string& s, int64_t lo, int64_t hi, int64_t* value) {
    // Twenty characters are enough for a sign and the 19 digits of the largest 64-bit magnitude.
    // Longer text is refused even when it is only padded with leading zeros.
    if (s.empty() || s.size() > 20) return false;
    size_t i = 0;
    bool negative = false;
    if (s[0] == '-' || s[0] == '+') {
        negative = s[0] == '-';
        i = 1;
        if (s.size() == 1) return false;
    }
    kv::Int128 v = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        v = v * 10 + (s[i] - '0');
        // The magnitude may go one past INT64_MAX because the sign is applied after the loop:
        // -9223372036854775808 passes through 9223372036854775808 here. Checking at each digit
        // also keeps the 128-bit value far from overflow.
        if (v > kv::Int128(INT64_MAX) + 1) return false;
    }
    if (negative) v = -v;
    if (v < lo || v > hi) return false;
    *value = static_cast<int64_t>(v);
    return true;
}

// The decimal digits of s as a number; false for anything else or more than 18 of them.
bool Digits(const std::string& s, uint64_t* value) {
    // Eighteen digits stay below 10^18, so the 64-bit sum below cannot wrap.
    if (s.empty() || s.size() > 18) return false;
    uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    *value = v;
    return true;
}

}  // namespace

bool ParseRate(const std::string& text, uint32_t* num, uint32_t* den) {
    int64_t n = 0, d = 1;
    const size_t slash = text.find('/');
    if (slash != std::string::npos) {
        // The fraction is kept as typed and not reduced: 50/2 gives 50 and 2. A second slash ends
        // up in the denominator's text, where ParseInt refuses it, and a zero on either side fails
        // the lower bound of 1.
        if (!ParseInt(text.substr(0, slash), 1, UINT32_MAX, &n) || !ParseInt(text.substr(slash + 1), 1, UINT32_MAX, &d))
            return false;
        *num = static_cast<uint32_t>(n);
        *den = static_cast<uint32_t>(d);
        return true;
    }
    const size_t point = text.find('.');
    if (point == std::string::npos) {
        if (!ParseInt(text, 1, UINT32_MAX, &n)) return false;
        *num = static_cast<uint32_t>(n);
        *den = 1;
        return true;
    }
    // One side of the point may be empty and then counts as 0, so "25." and ".5" are rates while
    // "." alone is not. Digits takes no sign, so "+29.97" is refused although "+30" passes the
    // branch above.
    const std::string whole = text.substr(0, point), places = text.substr(point + 1);
    uint64_t w = 0, f = 0;
    // At most nine places keep scale at 10^9 or less, so the reduced denominator needs no range
    // check of its own. The bound on the whole part keeps the product with scale within 64 bits
    // for the gcd below.
    if ((whole.empty() && places.empty()) || (!whole.empty() && !Digits(whole, &w)) ||
        (!places.empty() && !Digits(places, &f)) || places.size() > 9 || w > UINT32_MAX)
        return false;
    uint64_t scale = 1;
    for (size_t i = 0; i < places.size(); ++i) scale *= 10;
    // Everything from here on is integer arithmetic, free of binary rounding: 29.97 becomes value
    // 2997 with scale 100.
    const kv::Int128 value = kv::Int128(w) * scale + f;  // the rate times scale
    if (value == 0) return false;
    // One place is too coarse to name a member of the family: 59.9 would match k = 60 as well, but
    // it stays exactly 599/10.
    if (places.size() >= 2) {
        // k * 1000 / 1001 rounded half up to the places given, for the k nearest to the rate.
        const kv::Int128 k = (value * 1001 + kv::Int128(scale) * 500) / (kv::Int128(scale) * 1000);
        // For 29.97, k is (2997 * 1001 + 50000) / 100000 = 30. The check then gives (30 * 1000 *
        // 100 * 2 + 1001) / 2002 = 2997, equal to value, so the rate is 30000/1001.
        const kv::Int128 rounded = (k * 1000 * scale * 2 + 1001) / (2 * 1001);
        // A whole number never takes the family rate: 1001.00 matches k = 1002 after rounding, yet
        // it has to stay 1001. The bound on k * 1000 protects the 32-bit cast.
        if (k > 0 && k * 1000 <= UINT32_MAX && rounded == value && value % scale != 0) {
            *num = static_cast<uint32_t>(k * 1000);
            *den = 1001;
            return true;
        }
    }
    // Reducing first lets more rates fit: 12.5 is 125/10 and becomes 25/2. Only the numerator can
    // still exceed 32 bits, and it is tested after the reduction.
    const uint64_t g = std::gcd(static_cast<uint64_t>(value), scale);
    const kv::Int128 rn = value / g, rd = kv::Int128(scale / g);
    if (rn > UINT32_MAX) return false;
    *num = static_cast<uint32_t>(rn);
    *den = static_cast<uint32_t>(rd);
    return true;
}

std::string InexactRateNote(const Options& o) {
    // A --duration that follows an inexact --fps clears this flag, so no note appears for a rate
    // that was replaced.
    if (!o.fpsInexact) return std::string();
    auto fraction = [](uint32_t n, uint32_t d) {
        return d == 1 ? std::to_string(n) : std::to_string(n) + "/" + std::to_string(d);
    };
    // The rate shown is computed back from the stored duration, so it describes what the filter
    // was given and not what was asked for.
    uint32_t n = 0, d = 1;
    RateForDuration(o.duration, &n, &d);
    // The bracketed remark appears only when the text differs from the fraction: "29.97" is
    // explained as 30000/1001, while "30000/1001" would merely repeat itself.
    const std::string named = fraction(o.fpsNum, o.fpsDen);
    char ran[32];
    std::snprintf(ran, sizeof ran, "%.3f", static_cast<double>(n) / d);
    return "note: no target duration gives exactly " + named + " pictures/s" +
           (named == o.fpsText ? std::string() : " (what --fps " + o.fpsText + " names)") +
           "; the filter ran at the nearest it can, " + fraction(n, d) + " = " + ran + " (duration " +
           std::to_string(o.duration) + ")";
}

// The tests run in a fixed order and the first hit is returned, so a command line with several
// conflicts reports them one at a time.
std::string OptionConflict(const Options& o, bool interlacedInput) {
    // An absent mode is judged as none. ParseOptions does not derive a mode from --fps or
    // --duration, so a caller that implies interpolate must store it in o.mode before this call;
    // otherwise "--fps 50" alone is reported as having no effect.
    const DWORD mode = o.mode.value_or(KVFR_MODE_NONE);
    const bool interpolate = mode == KVFR_MODE_INTERPOLATE;
    if (o.autoConfig && mode != KVFR_MODE_NONE)
        return "--auto configures a filter in mode none only; it has no effect with --mode " +
               std::string(mode == KVFR_MODE_STANDARD ? "standard" : "interpolate") + ": leave out one of them";
    // --auto turns mode None into Standard, where the timeline options act.
    if (mode == KVFR_MODE_NONE && !o.autoConfig) {
        // The target option is named ahead of the three flags, and among those only the first that
        // is set is named.
        const char* none = !o.targetOption.empty() ? nullptr
                           : o.alignTimeline       ? "--align-timeline"
                           : o.refreshRate         ? "--refresh-rate"
                           : o.realtime            ? "--realtime"
                                                   : nullptr;
        // targetOption carries its value too, so the text is cut at the first space: "--fps 50" is
        // reported as "--fps".
        const std::string what = !o.targetOption.empty() ? o.targetOption.substr(0, o.targetOption.find(' '))
                                 : none != nullptr       ? std::string(none)
                                                         : std::string();
        if (!what.empty())
            return what +
                   " has no effect in mode none, where pictures pass unchanged: add --mode standard or --mode "
                   "interpolate";
    }
    // With --auto and no mode the test above is skipped, but this one still applies, because
    // --auto leads to Standard and not to interpolation.
    if (o.highspeed && !interpolate)
        return "--highspeed chooses the engine of mode interpolate: add --mode interpolate";
    if (o.adaptive && !interpolate)
        return "--adaptive chooses the engine of mode interpolate: add --mode interpolate";
    // The filter gives "Highspeed Conversion" precedence: every pair is the motion-compensated
    // engine's already, so the adaptive choice would never act.
    if (o.adaptive && o.highspeed)
        return "--adaptive hands the pairs the block interpolator cannot follow to the motion-compensated engine, "
               "which --highspeed uses for every pair: leave out one of them";
    if (o.splitScreenSet && !interpolate)
        return "--split-screen shows the motion-compensated engine of mode interpolate: add --mode interpolate "
               "--highspeed";
    if (o.splitScreenSet && !o.highspeed && !interlacedInput)
        return "--split-screen shows the motion-compensated engine, which --highspeed chooses; the block "
               "interpolator has no split screen: add --highspeed";
    if (o.realtime && interpolate)
        return "--realtime chooses the deinterlacer of mode standard on interlaced input; it has no effect in mode "
               "interpolate: use --mode standard";
    return std::string();
}

// The ranges quoted in this text are literals, whereas the messages of SetDuration and SetFps are
// built from the kvframerate constants. A changed constant must be carried over here by hand.
std::string UsageText() {
    return "usage: kvfr [options] [--] [INPUT.y4m [OUTPUT.y4m]]\n"
           "Converts the frame rate of a YUV4MPEG2 clip with the Kova Framerate Converter.\n"
           "INPUT or OUTPUT '-' is standard input or output; '--' ends the options, so a file\n"
           "whose name begins with '-' can follow.  Without INPUT a built-in synthetic clip\n"
           "(720x576, 25 pictures per second, a textured object moving over a textured\n"
           "background) is converted and written to a file that is named.  Other video:\n"
           "  ffmpeg -i IN.mp4 -pix_fmt yuv420p -f yuv4mpegpipe - | kvfr --fps 50 - OUT.y4m\n"
           "\n"
           "  --mode none|standard|interpolate   conversion mode; without it: interpolate\n"
           "                      when --fps or --duration is given, else none (the filter\n"
           "                      starts in none: pictures pass unchanged); the built-in clip\n"
           "                      uses interpolate\n"
           "  --duration D        target frame duration in 100 ns units, 5 to 10000000000\n"
           "                      (the filter starts at 400000 = 25 pictures/s; the built-in\n"
           "                      clip uses 200000 = 50 pictures/s)\n"
           "  --fps RATE          target rate, 0.001 to 2000000 pictures/s: N, N/D or a decimal\n"
           "                      (29.97, 23.976, 59.94 are 30000/1001, 24000/1001, 60000/1001);\n"
           "                      kept exact where a duration gives it (60 becomes 166666),\n"
           "                      else the nearest rate the filter can run, with a note\n"
           "  --align-timeline    Align Timeline\n"
           "  --highspeed         Highspeed Conversion: interpolate with the motion-compensated\n"
           "                      engine (the filter starts with the block interpolator)\n"
           "  --adaptive          Adaptive Conversion: the pairs the block interpolator cannot\n"
           "                      follow (it would repeat a picture) are interpolated by the\n"
           "                      motion-compensated engine; progressive input, mode interpolate\n"
           "  --refresh-rate      Specify Refresh Rate: interlaced 4:2:0 input gets one field per\n"
           "                      target period instead of two; changes nothing on progressive\n"
           "  --realtime          Realtime Conversion: interlaced Standard conversion uses the\n"
           "                      edge-adaptive deinterlacer in place of the motion-adaptive one\n"
           "  --auto              automatic configuration from the input frame rate\n"
           "  --split-screen N    split-screen comparison of the motion-compensated engine\n"
           "                      (non-zero turns it on; progressive input with --highspeed)\n"
           "  --clock             run the graph with a reference clock: the filter may then skip\n"
           "                      output slots it finds late, so the output can depend on timing\n"
           "  --timestamps FILE   write one line per output sample: index start stop flags\n"
           "                      (FILE - is standard output, when OUTPUT is a file)\n"
           "  --frames N          stop after N input pictures\n"
           "  --filter PATH       the filter's module (default: beside kvfr, else in the library\n"
           "                      folder of its installation; on Windows the registered filter)\n"
           "  -q                  no progress or summary\n"
           "  -h, --help          this text\n"
           "  --version           the version of kvfr\n"
           "Every option with a value also takes the form --option=value; an empty value is an\n"
           "error.\n"
           "Exit status: 0 success, 1 failure, 2 usage error (also an option that cannot act\n"
           "with the others given); 128 + the signal when stopped by SIGINT, SIGTERM, SIGHUP\n"
           "or SIGALRM, or by SIGPIPE when the reader of the output closes it.\n";
}

namespace {

// The options that take no value.
bool SetFlag(const std::string& a, Options* o) {
    // Each row ties a spelling to a member of Options, so a new flag needs only its field and a
    // row here, and two spellings can share one field.
    static const struct {
        const char* name;
        bool Options::*field;
    } kFlags[] = {
        {"-h", &Options::help},
        {"--help", &Options::help},
        {"--version", &Options::version},
        {"-q", &Options::quiet},
        {"--align-timeline", &Options::alignTimeline},
        {"--highspeed", &Options::highspeed},
        {"--adaptive", &Options::adaptive},
        {"--refresh-rate", &Options::refreshRate},
        {"--realtime", &Options::realtime},
        {"--auto", &Options::autoConfig},
        {"--clock", &Options::clock},
    };
    for (const auto& f : kFlags) {
        if (a == f.name) {
            // A flag can only be turned on. Giving it twice changes nothing, and no spelling turns
            // it off again.
            o->*f.field = true;
            return true;
        }
    }
    return false;
}

// This list and the branches of SetValue must agree. SetValue takes every name it does not test
// for as --filter, so a name added only here would overwrite filterPath with its value.
bool TakesValue(const std::string& a) {
    for (const char* name : {"--mode", "--duration", "--fps", "--split-screen", "--timestamps", "--frames", "--filter"})
        if (a == name) return true;
    return false;
}

// The match is exact, including case: "Standard" is an unknown mode. On failure the mode set by an
// earlier --mode stays in place.
bool SetMode(const std::string& v, Options* o, std::string* error) {
    if (v == "none")
        o->mode = KVFR_MODE_NONE;
    else if (v == "standard")
        o->mode = KVFR_MODE_STANDARD;
    else if (v == "interpolate")
        o->mode = KVFR_MODE_INTERPOLATE;
    else {
        *error = "unknown mode '" + v + "' (none, standard or interpolate)";
        return false;
    }
    return true;
}

bool SetDuration(const std::string& v, Options* o, std::string* error) {
    int64_t n = 0;
    // Text that is no number, or one below 1, fails here; a real number the filter cannot target
    // gets the range message below. So "abc" and "3" are refused in different words.
    if (!ParseInt(v, 1, INT64_MAX, &n)) {
        *error = "--duration needs a positive number of 100 ns units, not '" + v + "'";
        return false;
    }
    if (n < kvframerate::kMinFrameDuration || n > kvframerate::kMaxFrameDuration) {
        *error = "--duration " + v + " is outside what the filter can target (" +
                 std::to_string(kvframerate::kMinFrameDuration) + " to " +
                 std::to_string(kvframerate::kMaxFrameDuration) + " units of 100 ns)";
        return false;
    }
    o->duration = n;
    // --duration and --fps write the same target, and the later one wins. The flag has to be
    // cleared with it, or InexactRateNote would still speak of the earlier rate.
    o->fpsInexact = false;
    o->targetOption = "--duration " + v;
    return true;
}

bool SetFps(const std::string& v, Options* o, std::string* error) {
    uint32_t num = 0, den = 1;
    if (!ParseRate(v, &num, &den)) {
        *error = "--fps needs a rate: N, N/D or a decimal (for example 50, 30000/1001 or 29.97), not '" + v + "'";
        return false;
    }
    // num/den within 1/1000 .. 2 * 10^6 pictures per second, the rates of the target range.
    const kv::Int128 upper = kv::Int128(10000000 / kvframerate::kMinFrameDuration) * den;
    const kv::Int128 lower = kv::Int128(den);
    // Both bounds are compared by multiplication, so no division rounds a rate into range. With
    // the longest duration at 1000 seconds, 1/1000 passes (1000 is not below 1) and 1/1001 fails
    // (1000 is below 1001).
    if (kv::Int128(num) > upper || kv::Int128(num) * (kvframerate::kMaxFrameDuration / 10000000) < lower) {
        *error = "--fps " + v + " is outside what the filter can target (0.001 to " +
                 std::to_string(10000000 / kvframerate::kMinFrameDuration) + " pictures/s)";
        return false;
    }
    bool exact = false;
    // The duration is derived only after the range check. fpsNum and fpsDen keep the rate as
    // named, since the duration alone may stand for a neighbouring one.
    o->duration = TargetDurationForRate(num, den, &exact);
    o->fpsInexact = !exact;
    o->fpsText = v;
    o->fpsNum = num;
    o->fpsDen = den;
    o->targetOption = "--fps " + v;
    return true;
}

// Option `a` (one TakesValue names) with its value.
bool SetValue(const std::string& a, const std::string& v, Options* o, std::string* error) {
    int64_t n = 0;
    if (a == "--mode") return SetMode(v, o, error);
    if (a == "--duration") return SetDuration(v, o, error);
    if (a == "--fps") return SetFps(v, o, error);
    if (a == "--split-screen") {
        if (!ParseInt(v, INT32_MIN, INT32_MAX, &n)) {
            *error = "--split-screen needs a number, not '" + v + "'";
            return false;
        }
        // Kept apart from the value, so that "--split-screen 0" still counts as given and
        // OptionConflict still judges it.
        o->splitScreenSet = true;
        o->splitScreen = static_cast<int32_t>(n);
    } else if (a == "--frames") {
        // Zero is refused because maxFrames uses 0 for no limit.
        if (!ParseInt(v, 1, INT64_MAX, &n)) {
            *error = "--frames needs a positive count, not '" + v + "'";
            return false;
        }
        o->maxFrames = static_cast<uint64_t>(n);
    } else if (a == "--timestamps") {
        o->timestampsPath = v;
    } else {
        o->filterPath = v;
    }
    return true;
}

}  // namespace

bool ParseOptions(const std::vector<std::string>& args, Options* o, std::string* error) {
    std::vector<std::string> positional;
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        // A copy, because the text is cut at '=' below while args[i] stays whole.
        std::string a = args[i];
        // After "--" every argument is a file name, also one that begins with '-'.
        if (optionsEnded || a == "--") {
            // The flag is tested before it is set, so the first "--" is dropped and a second one
            // becomes a file name.
            if (optionsEnded) positional.push_back(a);
            optionsEnded = true;
            continue;
        }
        // "--option=value" is "--option value".
        std::optional<std::string> inlined;
        // The first '=' splits, so "--filter=a=b" gives the value "a=b". Words without a leading
        // "--" are left whole: a file named a=b stays a file name, and "-q=1" is an unknown
        // option.
        const size_t eq = a.find('=');
        if (a.compare(0, 2, "--") == 0 && eq != std::string::npos) {
            inlined = a.substr(eq + 1);
            a.resize(eq);
        }
        // For "--highspeed=1" the flag is set here before the leftover value is noticed; the check
        // at the end of the loop body then refuses the argument.
        if (SetFlag(a, o)) {
            // handled
        } else if (TakesValue(a)) {
            if (!inlined && i + 1 >= args.size()) {
                *error = "option " + args[i] + " needs a value";
                return false;
            }
            // The next word is taken whatever it looks like, which lets "--split-screen -1" and
            // "--timestamps -" work. The index moves on only when the value was not given with
            // '='.
            const std::string v = inlined ? *inlined : args[++i];
            // Marks the value as used. Whatever is still held after the branches belongs to an
            // option that takes none.
            inlined.reset();
            // An empty value is a slip of the shell (an unset variable), never a choice.
            if (v.empty()) {
                *error = "option " + a + " needs a value, not an empty one";
                return false;
            }
            if (!SetValue(a, v, o, error)) return false;
        } else if (a.size() > 1 && a[0] == '-') {
            *error = "unknown option '" + a + "'";
            return false;
        } else {
            // A lone "-" arrives here because the test above asks for more than one character. An
            // empty argument arrives too and is refused after the loop.
            positional.push_back(a);
        }
        if (inlined) {
            *error = "option " + a + " takes no value";
            return false;
        }
    }
    if (positional.size() > 2) {
        *error = "too many arguments (at most INPUT and OUTPUT)";
        return false;
    }
    for (size_t k = 0; k < positional.size(); ++k) {
        if (positional[k].empty()) {
            *error = std::string(k == 0 ? "INPUT" : "OUTPUT") + " is empty: name a file, or '-' for standard " +
                     (k == 0 ? "input" : "output");
            return false;
        }
    }
    // File names are stored only once the count and emptiness checks have passed. A missing one
    // leaves its field as it was, which the host reads as its default choice.
    if (!positional.empty()) o->input = positional[0];
    if (positional.size() > 1) o->output = positional[1];
    return true;
}

}  // namespace kvfr
