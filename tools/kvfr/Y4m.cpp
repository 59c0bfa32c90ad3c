/*
 * Turns Y4M byte streams into pictures in the filter's layouts and back, and converts between
 * frame rates and 100 ns durations. Header text becomes a Y4mFormat through ParseY4mHeader and
 * text again through FormatY4mHeader; the reader and the writer both keep such a format and take
 * their plane sizes from it. Open must succeed before pictures are read or written, since it sets
 * the file, the format and, for YUY2, the scratch buffer in which planes are split or joined.
 * Neither class closes the FILE it is given. The rate functions work in integers throughout, so a
 * stream's times do not drift.
 */
#include "Y4m.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstddef>
#include <cstring>
#include <numeric>

#include <platform/int128.h>

namespace kvfr {

namespace {

// This has to stay an array: sizeof kSignature - 1 is used further down as its length, 9.
constexpr char kSignature[] = "YUV4MPEG2";
// How a clip of another kind becomes one kvfr reads.
constexpr char kMakeY4m[] = "ffmpeg -i IN -pix_fmt yuv420p -f yuv4mpegpipe OUT.y4m (OUT '-' pipes it into kvfr -)";
// Bounds how much ReadLine collects when a stream has lost its place and no newline turns up where
// a frame header should be.
constexpr size_t kMaxFrameLine = 4096;

// Strict unsigned decimal: digits only, no sign, no overflow past `max`.
bool ParseUnsigned(const std::string& s, uint64_t max, uint64_t* value) {
    // 20 digits are enough for the largest 64-bit value; leading zeros count towards the limit.
    if (s.empty() || s.size() > 20) return false;
    uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        // Tests before multiplying, so v * 10 + digit can neither wrap nor pass max. With max
        // 4294967295 and v 429496729, digit 5 passes (the bound is 429496729) and digit 6 fails
        // (the bound is 429496728). max must be at least 9, or max - digit would wrap.
        if (v > (max - digit) / 10) return false;
        v = v * 10 + digit;
    }
    *value = v;
    return true;
}

// Splits at the first colon; a second one lands in the right half and fails there as a non-digit,
// so "25:1:1" is refused. Zeros pass, and callers that cannot use them must test for themselves.
// On false, *a may already have been written.
bool ParseRatio(const std::string& s, uint64_t* a, uint64_t* b) {
    const size_t colon = s.find(':');
    if (colon == std::string::npos) return false;
    return ParseUnsigned(s.substr(0, colon), UINT32_MAX, a) && ParseUnsigned(s.substr(colon + 1), UINT32_MAX, b);
}

// Runs of spaces count as one separator and no token is ever empty, which is what lets
// ParseY4mHeader use t[0] and t.substr(1) unchecked. Only the space separates: a tab or CR stays
// inside its token.
std::vector<std::string> SplitTokens(const std::string& line) {
    std::vector<std::string> tokens;
    size_t pos = 0;
    while (pos < line.size()) {
        while (pos < line.size() && line[pos] == ' ') ++pos;
        if (pos >= line.size()) break;
        size_t end = line.find(' ', pos);
        if (end == std::string::npos) end = line.size();
        tokens.push_back(line.substr(pos, end - pos));
        pos = end;
    }
    return tokens;
}

char InterlaceLetter(FieldOrder order) {
    switch (order) {
    case FieldOrder::TopFirst:
        return 't';
    case FieldOrder::BottomFirst:
        return 'b';
    case FieldOrder::Progressive:
        break;
    }
    return 'p';
}

// A token as text for a message: control characters (a CR above all) spelled out.
std::string Visible(const std::string& t) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : t) {
        if (c == '\r') {
            out += "\\r";
        } else if (c < 0x20 || c == 0x7f) {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Tokens with the same key set the same thing; the last one is in force.  An X comment's key
// is its name up to '='.
std::string TokenKey(const std::string& t) {
    // The token must not be empty. An X comment without '=' is its own key, because find gives
    // npos and substr then takes the whole text; "XA=1" and "XA=2" share the key "XA".
    if (t[0] != 'X') return t.substr(0, 1);
    return t.substr(0, t.find('='));
}

std::string Tagged(char tag, const std::string& value) {
    std::string s(1, tag);
    s.append(value);
    return s;
}

}  // namespace

// 720x576 has 414720 pixels: 622080 bytes as YV12 (two chroma planes of 103680) and 829440 as
// YUY2. The plane offsets in ReadPicture and WritePicture add up to this value when the width, and
// for YV12 the height too, is even, as the parser demands.
uint64_t Y4mFormat::PictureBytes() const {
    if (width <= 0 || height <= 0) return 0;
    const uint64_t pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    return layout == PixelLayout::Yv12 ? pixels + 2 * ((pixels / 4)) : pixels * 2;
}

// Multiplying before dividing keeps the error below one unit for every k. At 30000/1001, picture 1
// starts at 333666 and picture 3 at exactly 1001000, whereas adding up three rounded durations of
// 333667 would give 1001001. Results past the 64-bit range are held at INT64_MAX.
int64_t PictureStartTime(uint64_t k, uint32_t num, uint32_t den) {
    if (num == 0) return 0;
    // At most 2^64 * 10^7 * 2^32 < 2^120: exact in 128 bits.
    const kv::Int128 t = kv::Int128(k) * 10000000u * den / num;
    return t > kv::Int128(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(t);
}

int64_t FrameDurationFor(uint32_t num, uint32_t den) {
    if (num == 0) return 0;
    const kv::Int128 scaled = kv::Int128(den) * 10000000u;
    // Adding half the divisor rounds to nearest: 60/1 gives 166667, not 166666.
    // TargetDurationForRate may still choose 166666, because it looks at the rate a duration
    // yields and not at the duration itself.
    return static_cast<int64_t>((scaled + num / 2) / num);
}

namespace {

// Divides both values by their greatest common divisor in place. They must not both be zero, as
// the divisor would then be zero too.
uint32_t Reduced(uint64_t* n, uint64_t* d) {
    const uint64_t g = std::gcd(*n, *d);
    *n /= g;
    *d /= g;
    return static_cast<uint32_t>(g);
}

}  // namespace

void RateForDuration(int64_t duration, uint32_t* num, uint32_t* den) {
    // Clamping comes first, so TimelineRateFor is only asked about durations within the target
    // range.
    if (duration < kvframerate::kMinFrameDuration) duration = kvframerate::kMinFrameDuration;
    if (duration > kvframerate::kMaxFrameDuration) duration = kvframerate::kMaxFrameDuration;
    const kvframerate::TimelineRate rate = kvframerate::TimelineRateFor(duration);
    uint64_t n = static_cast<uint64_t>(rate.numerator);
    uint64_t d = static_cast<uint64_t>(rate.denominator);
    Reduced(&n, &d);
    *num = static_cast<uint32_t>(n);
    *den = static_cast<uint32_t>(d);
}

namespace {

// Where no duration gives n/d exactly: the duration whose timeline rate is nearest to it (29.97
// 47.952, meaning 48000/1001, runs at 47952/1000 rather than one thousandth below it), and
// of those the one nearest to the rounded duration.  The candidates are the rounded duration and
// its neighbours, the longest duration of each thousandth next to the rate, and the table's.
int64_t NearestRateDuration(uint64_t n, uint64_t d, int64_t rounded) {
    constexpr int64_t kScale = kvframerate::kPlainRateScale;
    std::vector<int64_t> candidates = {rounded - 1, rounded, rounded + 1};
    // The wanted rate in whole thousandths, rounded down. For 48000/1001 this is 47952, while the
    // rounded duration 208542 runs at only 47951 thousandths; that is why the rounded duration
    // alone is not enough.
    const int64_t q0 = static_cast<int64_t>(kv::Int128(n) * kvframerate::kPlainRateDenominator / d);
    // The wanted rate lies between q0 and q0 + 1 thousandths; one more step on either side is
    // tried as well.
    for (int64_t q = q0 - 1; q <= q0 + 2; ++q) {
        // Several q can share one duration at high rates, and then some q belong to none. 10^10 /
        // 150000 and 10^10 / 150001 both round down to 66666, so no duration runs at 150000
        // thousandths and that q is skipped. For 47952 the candidate is 208541.
        if (q >= 1 && kScale / q > kScale / (q + 1)) candidates.push_back(kScale / q);
    }
    for (const kvframerate::BroadcastRate& b : kvframerate::kBroadcastRates) candidates.push_back(b.duration);
    int64_t best = 0;
    // The best distance so far is kept as the fraction bestGap / bestDen, with the common factor d
    // left out.
    kv::Int128 bestGap = 0, bestDen = 1;
    for (int64_t c : candidates) {
        if (c < kvframerate::kMinFrameDuration || c > kvframerate::kMaxFrameDuration) continue;
        const kvframerate::TimelineRate r = kvframerate::TimelineRateFor(c);
        // |r - n/d| = |num * d - n * den| / (den * d); d is common to every candidate.
        kv::Int128 gap = kv::Int128(r.numerator) * d - kv::Int128(n) * r.denominator;
        if (gap < 0) gap = -gap;
        // Cross-multiplying compares gap / r.denominator with bestGap / bestDen without dividing,
        // so equal distances are seen as equal and the tie rule can work.
        const kv::Int128 lhs = gap * bestDen, rhs = bestGap * r.denominator;
        const auto away = [&](int64_t x) { return x > rounded ? x - rounded : rounded - x; };
        // Ties are common at low rates, where many neighbouring durations share one rate: 399985
        // to 400000 all give 25000 thousandths. A best of 0 means that nothing has been chosen
        // yet.
        if (best == 0 || lhs < rhs || (lhs == rhs && away(c) < away(best))) {
            best = c;
            bestGap = gap;
            bestDen = r.denominator;
        }
    }
    // With no candidate inside the limits the rounded duration goes back unclamped, so the result
    // can lie outside the target range.
    return best != 0 ? best : rounded;
}

}  // namespace

int64_t TargetDurationForRate(uint32_t num, uint32_t den, bool* exact) {
    *exact = false;
    // A zero on either side has no duration; 0 tells the caller so, with *exact false.
    if (num == 0 || den == 0) return 0;
    uint64_t n = num, d = den;
    // The table is compared numerator with numerator and denominator with denominator, so
    // 60000/2002 has to become 30000/1001 before it can match. Table entries in turn need to be in
    // lowest terms.
    Reduced(&n, &d);
    const int64_t rounded = FrameDurationFor(num, den);
    // The durations of the table first: each is the one its fraction comes from.
    int64_t best = 0;
    for (const kvframerate::BroadcastRate& k : kvframerate::kBroadcastRates) {
        if (static_cast<uint64_t>(k.rate.numerator) == n && static_cast<uint64_t>(k.rate.denominator) == d) {
            const int64_t distance = k.duration > rounded ? k.duration - rounded : rounded - k.duration;
            const int64_t bestDistance = best > rounded ? best - rounded : rounded - best;
            // Several durations may carry the same fraction; the one closest to the rounded true
            // duration wins, and on a tie the earlier entry stays.
            if (best == 0 || distance < bestDistance) best = k.duration;
        }
    }
    if (best != 0) {
        *exact = true;
        return best;
    }
    // Otherwise the timeline rate is q/1000 with q = floor(10^10 / duration): the rate is n/d
    // exactly when q = 1000 n / d is whole, for every duration in (10^10 / (q + 1), 10^10 / q].
    constexpr uint64_t kScale = static_cast<uint64_t>(kvframerate::kPlainRateScale);
    constexpr uint64_t kPlainDen = static_cast<uint64_t>(kvframerate::kPlainRateDenominator);
    // For 60/1 the quotient is 60000 and whole. For 48000/1001 it would be 47952.047..., so no
    // plain duration can be exact and the search for the nearest takes over.
    if ((kPlainDen * n) % d == 0) {
        const uint64_t q = kPlainDen * n / d;
        // A q beyond what the shortest permitted duration reaches cannot be met exactly.
        if (q >= 1 && q <= kScale / static_cast<uint64_t>(kvframerate::kMinFrameDuration)) {
            const uint64_t highest = kScale / q;
            // For q = 60000 the interval is 166664 to 166666. Where no whole duration falls
            // inside, lowest exceeds highest and the loop does not run: q = 150000 gives 66667 and
            // 66666. lowest is at least 1, so the unsigned countdown stops before it could wrap.
            // At most eight durations are tried.
            const uint64_t lowest = kScale / (q + 1) + 1;
            // The highest is the nearest to the true duration 10^10 / q; a table duration in
            // the interval would give its broadcast fraction instead.
            for (uint64_t c = highest; c >= lowest && c + 8 > highest; --c) {
                const bool known = kvframerate::IsBroadcastDuration(static_cast<int64_t>(c));
                if (!known && static_cast<int64_t>(c) >= kvframerate::kMinFrameDuration &&
                    static_cast<int64_t>(c) <= kvframerate::kMaxFrameDuration) {
                    *exact = true;
                    return static_cast<int64_t>(c);
                }
            }
        }
    }
    // *exact is still false here, which tells the caller that the rate is only approached.
    return NearestRateDuration(n, d, rounded);
}

std::string ProgressText(uint64_t done, uint64_t total, bool approximate, uint64_t out, double seconds) {
    // The rate stays 0 when no time has passed, and a zero rate also leaves out the time-left part
    // below.
    const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0.0;
    char speed[64];
    std::snprintf(speed, sizeof speed, "%" PRIu64 " out, %.1f pictures/s", out, rate);
    if (total == 0) return "kvfr: " + std::to_string(done) + " pictures in, " + speed;
    const char* about = approximate ? "about " : "";
    // An approximate total can prove too low. With 80 done of about 75, nothing is left and the
    // share is held at 100% instead of 106%; the plain subtraction would wrap to a huge number.
    const uint64_t left = done < total ? total - done : 0;
    std::string text = "kvfr: " + std::to_string(done) + " of " + about + std::to_string(total) + " pictures (" +
                       about + std::to_string(std::min<uint64_t>(100, done * 100 / total)) + "%)";
    if (rate > 0) {
        // Rounds to whole seconds: 375 pictures at 50 per second are 7.5 s and show as 8 s. Longer
        // times drop the small unit, so 3725 s reads "1 h 2 min" and 125 s reads "2 min 5 s".
        const auto s = static_cast<uint64_t>(static_cast<double>(left) / rate + 0.5);
        text += ", " + std::string(about) +
                (s >= 3600   ? std::to_string(s / 3600) + " h " + std::to_string(s / 60 % 60) + " min"
                 : s >= 60   ? std::to_string(s / 60) + " min " + std::to_string(s % 60) + " s"
                             : std::to_string(s) + " s") +
                " left";
    }
    return text + ", " + speed;
}

// Everything is gathered in a local format and moved to *format at the very end, so a refused
// header leaves the caller's format untouched. Tags may come in any order; a repeated tag is
// checked each time and the last value counts.
bool ParseY4mHeader(const std::string& line, Y4mFormat* format, std::string* error) {
    std::vector<std::string> tokens = SplitTokens(line);
    if (tokens.empty() || tokens[0] != kSignature) {
        *error = std::string("not a YUV4MPEG2 stream (missing signature); ffmpeg makes one: ") + kMakeY4m;
        return false;
    }
    // From here on the list holds tags only, which is the form Y4mFormat::tokens keeps and
    // FormatY4mHeader expects.
    tokens.erase(tokens.begin());
    Y4mFormat f;
    bool haveW = false, haveH = false, haveF = false;
    for (const std::string& t : tokens) {
        const std::string value = t.substr(1);
        uint64_t a = 0, b = 0;
        switch (t[0]) {
        case 'W':
        case 'H':
            // The wide INT32_MAX bound separates two messages: W20000 is a number and is reported
            // as too large below, whereas W3000000000 is reported as a bad width.
            if (!ParseUnsigned(value, INT32_MAX, &a) || a == 0) {
                *error = "bad picture " + std::string(t[0] == 'W' ? "width" : "height") + " '" + Visible(t) + "'";
                return false;
            }
            if (a > static_cast<uint64_t>(kMaxSide)) {
                *error = "picture " + std::string(t[0] == 'W' ? "width " : "height ") + value +
                         " is too large (at most " + std::to_string(kMaxSide) + ")";
                return false;
            }
            (t[0] == 'W' ? f.width : f.height) = static_cast<int32_t>(a);
            (t[0] == 'W' ? haveW : haveH) = true;
            break;
        case 'F':
            // ParseRatio lets zeros through, so F0:0 is turned away here; both parts serve as
            // divisors in the rate functions or in their callers' fractions.
            if (!ParseRatio(value, &a, &b) || a == 0 || b == 0) {
                *error = "bad frame rate '" + Visible(t) + "'";
                return false;
            }
            f.rateNum = static_cast<uint32_t>(a);
            f.rateDen = static_cast<uint32_t>(b);
            haveF = true;
            break;
        case 'I':
            if (value == "p" || value == "?") {
                f.fieldOrder = FieldOrder::Progressive;
            } else if (value == "t") {
                f.fieldOrder = FieldOrder::TopFirst;
            } else if (value == "b") {
                f.fieldOrder = FieldOrder::BottomFirst;
            } else {
                *error = "unsupported interlace mode '" + Visible(t) + "' (Ip, It or Ib)";
                return false;
            }
            break;
        case 'A':
            // Only the form is checked. The value is not stored in a field; it lives on in the
            // token, which the writer copies unchanged.
            if (!ParseRatio(value, &a, &b)) {
                *error = "bad pixel aspect '" + Visible(t) + "'";
                return false;
            }
            break;
        case 'C':
            // These names share the same plane sizes, so one layout serves them all, and the token
            // itself keeps the distinction for the output header. Without a C tag the layout stays
            // at its default, Yv12.
            if (value == "420" || value == "420jpeg" || value == "420mpeg2" || value == "420paldv") {
                f.layout = PixelLayout::Yv12;
            } else if (value == "422") {
                f.layout = PixelLayout::Yuy2;
            } else {
                *error = "unsupported colour space or bit depth '" + Visible(t) + "' (8-bit 4:2:0 or C422); " +
                         "ffmpeg converts it with -pix_fmt yuv420p: " + kMakeY4m;
                return false;
            }
            break;
        default:
            // X comments and tags of later revisions are carried along.
            break;
        }
    }
    if (!haveW || !haveH) {
        *error = "header lacks the picture size (W and H)";
        return false;
    }
    if (!haveF) {
        *error = "header lacks the frame rate (F)";
        return false;
    }
    // This has to wait until all tags are read, because C may follow W and H and decides whether
    // an odd height is allowed. For 721x577 the message suggests 720x576 with 4:2:0 and 720x577
    // with C422.
    if (f.width % 2 != 0 || (f.layout == PixelLayout::Yv12 && f.height % 2 != 0)) {
        const int32_t w = f.width & ~1, h = f.layout == PixelLayout::Yv12 ? f.height & ~1 : f.height;
        *error = "picture size " + std::to_string(f.width) + "x" + std::to_string(f.height) +
                 " is not supported (chroma needs an even width" +
                 std::string(f.layout == PixelLayout::Yv12 ? " and height)" : ")") + "; crop it to " +
                 std::to_string(w) + "x" + std::to_string(h) + ", for example ffmpeg -i IN -vf crop=" +
                 std::to_string(w) + ":" + std::to_string(h) + ":0:0 -pix_fmt yuv420p -f yuv4mpegpipe OUT.y4m";
        return false;
    }
    if (f.PictureBytes() > kMaxPictureBytes) {
        *error = "picture size " + std::to_string(f.width) + "x" + std::to_string(f.height) + " is too large";
        return false;
    }
    f.tokens = std::move(tokens);
    *format = std::move(f);
    return true;
}

std::string FormatY4mHeader(const Y4mFormat& format) {
    // Each key once, where its last occurrence stood.
    std::vector<std::string> kept;
    for (size_t i = 0; i < format.tokens.size(); ++i) {
        const std::string& t = format.tokens[i];
        // The parser yields no empty tokens, but a format filled in by hand may hold some;
        // skipping them keeps every later t[0] valid.
        if (t.empty()) continue;
        const std::string key = TokenKey(t);
        bool later = false;
        for (size_t j = i + 1; j < format.tokens.size() && !later; ++j)
            later = !format.tokens[j].empty() && TokenKey(format.tokens[j]) == key;
        // "F25:1 XA=1 F30:1" becomes "XA=1 F30:1": the earlier F goes and the order of the rest
        // stays.
        if (!later) kept.push_back(t);
    }
    // Tags that must survive when the line is shortened. A is among them although its value is
    // only copied, since it changes how the picture is shown.
    auto isOwn = [](char tag) {
        return tag == 'W' || tag == 'H' || tag == 'F' || tag == 'I' || tag == 'C' || tag == 'A';
    };
    auto tokenFor = [&](char tag, const std::string& original) -> std::string {
        switch (tag) {
        case 'W':
            return Tagged('W', std::to_string(format.width));
        case 'H':
            return Tagged('H', std::to_string(format.height));
        case 'F':
            return Tagged('F', std::to_string(format.rateNum) + ":" + std::to_string(format.rateDen));
        case 'I':
            return std::string("I") + InterlaceLetter(format.fieldOrder);
        case 'C':
            if (format.layout == PixelLayout::Yuy2) return "C422";
            // A format switched from 4:2:2 to Yv12 may still carry its old C422 token, which would
            // contradict the pictures; any other 4:2:0 name is kept as it was.
            return original == "C422" ? "C420jpeg" : original;
        default:
            return original;
        }
    };
    auto has = [&](char tag) {
        for (const std::string& t : kept)
            if (t[0] == tag) return true;
        return false;
    };
    std::vector<std::string> out;
    for (const std::string& t : kept) out.push_back(tokenFor(t[0], t));
    // Supplies what the tokens lack, so a format with fields but no tokens still gives a full
    // header, such as W720 H576 F25:1.
    for (char tag : {'W', 'H', 'F', 'I'}) {
        // A missing I tag already means progressive.
        if (has(tag) || (tag == 'I' && format.fieldOrder == FieldOrder::Progressive)) continue;
        out.push_back(tokenFor(tag, std::string()));
    }
    // A header without C is read as 4:2:0, so only YUY2 needs the tag added.
    if (!has('C') && format.layout == PixelLayout::Yuy2) out.push_back("C422");
    // Counts the signature plus one space per token, without the newline, just as the reader
    // measures kMaxHeaderLine. It looks at out afresh on each call, so the trimming loop stops as
    // soon as enough is gone.
    auto length = [&] {
        size_t n = sizeof kSignature - 1;
        for (const std::string& t : out) n += 1 + t.size();
        return n;
    };
    // Comments and tags carried along give way, last first, before the line passes the limit;
    // and the line never ends in a CR, which the reader would take for a DOS line end.
    for (size_t i = out.size(); i-- > 0 && length() > kMaxHeaderLine;)
        if (!isOwn(out[i][0])) out.erase(out.begin() + static_cast<std::ptrdiff_t>(i));
    while (!out.empty() && out.back().back() == '\r') out.pop_back();
    std::string line = kSignature;
    for (const std::string& t : out) {
        line += ' ';
        line += t;
    }
    line += '\n';
    return line;
}

// ---------------------------------------------------------------------------

Y4mReader::Line Y4mReader::ReadLine(std::string* line, size_t limit) {
    line->clear();
    for (;;) {
        const int c = std::fgetc(file_);
        if (c == EOF) return std::ferror(file_) ? Line::Failed : Line::End;
        if (c == '\n') return Line::Read;
        // Tested only once a further byte has arrived that is not a newline, so a line of exactly
        // limit bytes is still accepted.
        if (line->size() >= limit) return Line::TooLong;
        line->push_back(static_cast<char>(c));
    }
}

// Uses errno, so it has to be called before anything else can change it.
std::string Y4mReader::ReadFailure() const { return std::string("cannot read (") + std::strerror(errno) + ")"; }

// pictures_ counts complete pictures, which makes it the zero-based number of the one being read.
std::string Y4mReader::Where() const { return name_ + ": picture " + std::to_string(pictures_); }

bool Y4mReader::Open(std::FILE* file, const std::string& name, std::string* error) {
    file_ = file;
    name_ = name;
    pictures_ = 0;
    std::string line;
    const Line got = ReadLine(&line, kMaxHeaderLine);
    // Another kind of file (an MP4, say) rarely has a short first line: its first bytes tell.
    const size_t signature = std::min(line.size(), sizeof kSignature - 1);
    // Comparing only the bytes present lets a cut header pass on: a file holding just "YUV4"
    // matches so far and is reported below as not terminated, not as another kind of file.
    if ((got == Line::TooLong || got == Line::End) && signature > 0 &&
        line.compare(0, signature, kSignature, signature) != 0) {
        std::string why;
        ParseY4mHeader(line, &format_, &why);
        *error = name_ + ": " + why;
        return false;
    }
    if (got != Line::Read) {
        *error = name_ + ": " +
                 (got == Line::Failed ? ReadFailure()
                  : got == Line::TooLong
                      ? "stream header is too long (more than " + std::to_string(kMaxHeaderLine) + " bytes)"
                  : line.empty() ? std::string("empty file, no YUV4MPEG2 header")
                                 : std::string("stream header is not terminated"));
        return false;
    }
    // Refused here because the CR would otherwise become part of the last token and give a
    // puzzling message about that tag.
    if (!line.empty() && line.back() == '\r') {
        *error = name_ + ": the stream header ends in CR LF; Y4M lines end in LF alone";
        return false;
    }
    std::string why;
    if (!ParseY4mHeader(line, &format_, &why)) {
        *error = name_ + ": " + why;
        return false;
    }
    // Only YUY2 needs the buffer, as its samples can be interleaved only once all three planes are
    // there; YV12 planes are read straight into the caller's memory.
    if (format_.layout == PixelLayout::Yuy2) {
        try {
            scratch_.resize(static_cast<size_t>(format_.PictureBytes()));
        } catch (const std::bad_alloc&) {
            *error = name_ + ": picture size does not fit in memory";
            return false;
        }
    }
    return true;
}

Y4mReader::Result Y4mReader::ReadPicture(uint8_t* dst, uint64_t dstSize, std::string* error) {
    const uint64_t bytes = format_.PictureBytes();
    // Checked before any byte is consumed, so the stream still stands at the same frame header.
    if (dstSize < bytes) {
        *error = Where() + ": buffer too small";
        return Result::Error;
    }
    std::string line;
    const Line got = ReadLine(&line, kMaxFrameLine);
    // The end of file counts as clean only where a frame header would begin; after even one byte
    // of it the stream is truncated.
    if (got == Line::End && line.empty()) return Result::End;
    if (got != Line::Read) {
        *error = Where() + ": " +
                 (got == Line::Failed ? ReadFailure()
                  : got == Line::End  ? std::string("truncated frame header")
                                      : std::string("frame header is too long"));
        return Result::Error;
    }
    if (!line.empty() && line.back() == '\r') {
        *error = Where() + ": the frame header ends in CR LF; Y4M lines end in LF alone";
        return Result::Error;
    }
    // Relaxed order is enough: the flag stands alone and no other data is handed over through it.
    if (line.size() > 5) frameParameters_.store(true, std::memory_order_relaxed);
    // "FRAME" and "FRAME Ip" pass, "FRAMES" does not. Parameters after the space are not
    // interpreted.
    if (line.compare(0, 5, "FRAME") != 0 || (line.size() > 5 && line[5] != ' ')) {
        *error = Where() + ": expected a FRAME header";
        return Result::Error;
    }
    const size_t w = static_cast<size_t>(format_.width);
    const size_t h = static_cast<size_t>(format_.height);
    auto readExact = [&](uint8_t* p, size_t n) { return std::fread(p, 1, n, file_) == n; };
    bool ok;
    if (format_.layout == PixelLayout::Yv12) {
        const size_t luma = w * h;
        // For 720x576 luma takes 414720 bytes and each chroma plane 103680, so the first plane on
        // disk, U, goes to offset 518400 and V to 414720.
        const size_t chroma = (w / 2) * (h / 2);
        // On disk: Y, Cb (U), Cr (V).  In YV12: Y, V, U.
        ok = readExact(dst, luma) && readExact(dst + luma + chroma, chroma) && readExact(dst + luma, chroma);
    } else {
        // On disk: Y (w x h), Cb (w/2 x h), Cr (w/2 x h); packed as Y0 U Y1 V.
        uint8_t* y = scratch_.data();
        uint8_t* u = y + w * h;
        uint8_t* v = u + (w / 2) * h;
        ok = readExact(scratch_.data(), static_cast<size_t>(bytes));
        if (ok) {
            for (size_t row = 0; row < h; ++row) {
                uint8_t* out = dst + row * w * 2;
                const uint8_t* yr = y + row * w;
                const uint8_t* ur = u + row * (w / 2);
                const uint8_t* vr = v + row * (w / 2);
                // Each step joins two pixels that share one chroma pair: x = 1 fills bytes 4 to 7
                // with Y2 U1 Y3 V1.
                for (size_t x = 0; x < w / 2; ++x) {
                    out[4 * x + 0] = yr[2 * x];
                    out[4 * x + 1] = ur[x];
                    out[4 * x + 2] = yr[2 * x + 1];
                    out[4 * x + 3] = vr[x];
                }
            }
        }
    }
    // dst may be partly overwritten by now. Without a stream error the file simply ended early,
    // and errno is left out because it would mean nothing.
    if (!ok) {
        *error = name_ + ": input picture " + std::to_string(pictures_) + " is cut short" +
                 (std::ferror(file_) ? std::string(" (") + std::strerror(errno) + ")" : "");
        return Result::Error;
    }
    ++pictures_;
    return Result::Picture;
}

// ---------------------------------------------------------------------------

bool Y4mWriter::Open(std::FILE* file, const std::string& name, const Y4mFormat& format, std::string* error) {
    file_ = file;
    name_ = name;
    format_ = format;
    pictures_ = 0;
    if (format_.layout == PixelLayout::Yuy2) {
        try {
            scratch_.resize(static_cast<size_t>(format_.PictureBytes()));
        } catch (const std::bad_alloc&) {
            *error = name_ + ": picture size does not fit in memory";
            return false;
        }
    }
    // The header goes through Put, so a function given to SetPut has to be in place before Open to
    // receive it.
    const std::string header = FormatY4mHeader(format_);
    headerBytes_ = header.size();
    if (!Put(reinterpret_cast<const uint8_t*>(header.data()), header.size())) {
        *error = name_ + ": cannot write (" + std::strerror(errno) + ")";
        return false;
    }
    return true;
}

bool Y4mWriter::WritePicture(const uint8_t* src, uint64_t srcSize, std::string* error) {
    const uint64_t bytes = format_.PictureBytes();
    // Refusing before the frame header is written keeps the stream whole up to the previous
    // picture.
    if (srcSize < bytes) {
        *error = name_ + ": picture " + std::to_string(pictures_) + " is short (" + std::to_string(srcSize) + " of " +
                 std::to_string(bytes) + " bytes)";
        return false;
    }
    const size_t w = static_cast<size_t>(format_.width);
    const size_t h = static_cast<size_t>(format_.height);
    auto put = [&](const uint8_t* p, size_t n) { return Put(p, n); };
    // These six bytes are the 6 in FrameBytes(); frame parameters added here would make that count
    // wrong.
    bool ok = put(reinterpret_cast<const uint8_t*>("FRAME\n"), 6);
    if (format_.layout == PixelLayout::Yv12) {
        const size_t luma = w * h;
        const size_t chroma = (w / 2) * (h / 2);
        // Swaps V and U back into disk order. The && chain ends at the first failed write, which
        // can leave part of a picture behind; the whole part ends at HeaderBytes() +
        // PicturesWritten() * FrameBytes().
        ok = ok && put(src, luma) && put(src + luma + chroma, chroma) && put(src + luma, chroma);
    } else {
        uint8_t* y = scratch_.data();
        uint8_t* u = y + w * h;
        uint8_t* v = u + (w / 2) * h;
        // The reverse of the packing in ReadPicture: each four bytes yield two luma samples and
        // one sample for each chroma plane, after which all planes go out in one piece.
        for (size_t row = 0; row < h; ++row) {
            const uint8_t* in = src + row * w * 2;
            for (size_t x = 0; x < w / 2; ++x) {
                y[row * w + 2 * x] = in[4 * x + 0];
                u[row * (w / 2) + x] = in[4 * x + 1];
                y[row * w + 2 * x + 1] = in[4 * x + 2];
                v[row * (w / 2) + x] = in[4 * x + 3];
            }
        }
        ok = ok && put(scratch_.data(), static_cast<size_t>(bytes));
    }
    if (!ok) {
        *error = name_ + ": cannot write picture " + std::to_string(pictures_) + " (" + std::strerror(errno) + ")";
        return false;
    }
    ++pictures_;
    return true;
}

// A function set by SetPut takes over completely, including any retrying. Otherwise the loop
// carries on from the first byte not taken: if 40000 of 100000 went out before an interruption,
// the next call offers the remaining 60000.
bool Y4mWriter::Put(const uint8_t* p, size_t n) {
    if (put_) return put_(p, n);
    // A signal that interrupts a write into a pipe must not leave half a picture behind.
    while (n > 0) {
        const size_t done = std::fwrite(p, 1, n, file_);
        p += done;
        n -= done;
        if (n == 0) break;
        if (!std::ferror(file_) || errno != EINTR) return false;
        // The stream's error flag stays set until cleared, and the next ferror test would
        // otherwise report this interruption again.
        std::clearerr(file_);
    }
    return true;
}

// fwrite may only have filled the stdio buffer, so a full disk or closed pipe can first show up
// here, after WritePicture has already reported success.
bool Y4mWriter::Flush(std::string* error) {
    if (std::fflush(file_) != 0) {
        *error = name_ + ": cannot write (" + std::strerror(errno) + ")";
        return false;
    }
    return true;
}

}  // namespace kvfr
