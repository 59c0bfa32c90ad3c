#include "Y4m.h"

#include <cerrno>
#include <cstring>
#include <numeric>

#include <platform/int128.h>

namespace kvfr {

namespace {

constexpr char kSignature[] = "YUV4MPEG2";
constexpr size_t kMaxHeaderLine = 4096;
constexpr size_t kMaxFrameLine = 4096;

// Strict unsigned decimal: digits only, no sign, no overflow past `max`.
bool ParseUnsigned(const std::string& s, uint64_t max, uint64_t* value) {
    if (s.empty() || s.size() > 20) return false;
    uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        if (v > (max - digit) / 10) return false;
        v = v * 10 + digit;
    }
    *value = v;
    return true;
}

bool ParseRatio(const std::string& s, uint64_t* a, uint64_t* b) {
    const size_t colon = s.find(':');
    if (colon == std::string::npos) return false;
    return ParseUnsigned(s.substr(0, colon), UINT32_MAX, a) &&
           ParseUnsigned(s.substr(colon + 1), UINT32_MAX, b);
}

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
    case FieldOrder::TopFirst: return 't';
    case FieldOrder::BottomFirst: return 'b';
    case FieldOrder::Progressive: break;
    }
    return 'p';
}

std::string Tagged(char tag, const std::string& value) {
    std::string s(1, tag);
    s.append(value);
    return s;
}

}  // namespace

uint64_t Y4mFormat::PictureBytes() const {
    if (width <= 0 || height <= 0) return 0;
    const uint64_t pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    return layout == PixelLayout::Yv12 ? pixels + 2 * ((pixels / 4)) : pixels * 2;
}

int64_t PictureStartTime(uint64_t k, uint32_t num, uint32_t den) {
    if (num == 0) return 0;
    // At most 2^64 * 10^7 * 2^32 < 2^120: exact in 128 bits.
    const kv::Int128 t = kv::Int128(k) * 10000000u * den / num;
    return t > kv::Int128(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(t);
}

int64_t FrameDurationFor(uint32_t num, uint32_t den) {
    if (num == 0) return 0;
    const kv::Int128 scaled = kv::Int128(den) * 10000000u;
    return static_cast<int64_t>((scaled + num / 2) / num);
}

void RateForDuration(int64_t duration, uint32_t* num, uint32_t* den) {
    struct Known { int64_t duration; uint32_t num, den; };
    static constexpr Known kKnown[] = {
        {166833, 60000, 1001}, {333666, 30000, 1001}, {333667, 30000, 1001},
        {417083, 24000, 1001}, {667333, 15000, 1001},
    };
    for (const Known& k : kKnown) {
        if (k.duration == duration) {
            *num = k.num;
            *den = k.den;
            return;
        }
    }
    if (duration <= 0) {
        *num = 25;
        *den = 1;
        return;
    }
    // A whole rate whose rounded duration this is (60 for 166667) reads better than 10^7/d.
    const int64_t whole = (10000000 + duration / 2) / duration;
    if (whole > 0 && whole <= UINT32_MAX && FrameDurationFor(static_cast<uint32_t>(whole), 1) == duration) {
        *num = static_cast<uint32_t>(whole);
        *den = 1;
        return;
    }
    uint64_t n = 10000000u;
    uint64_t d = static_cast<uint64_t>(duration);
    const uint64_t g = std::gcd(n, d);
    n /= g;
    d /= g;
    if (d > UINT32_MAX) {
        // Slower than one picture in seven minutes: whole seconds will do.
        n = 1;
        d = static_cast<uint64_t>(duration) / 10000000u;
        if (d > UINT32_MAX) d = UINT32_MAX;
        if (d == 0) d = 1;
    }
    *num = static_cast<uint32_t>(n);
    *den = static_cast<uint32_t>(d);
}

bool ParseY4mHeader(const std::string& line, Y4mFormat* format, std::string* error) {
    std::vector<std::string> tokens = SplitTokens(line);
    if (tokens.empty() || tokens[0] != kSignature) {
        *error = "not a YUV4MPEG2 stream (missing signature)";
        return false;
    }
    tokens.erase(tokens.begin());
    Y4mFormat f;
    bool haveW = false, haveH = false, haveF = false;
    for (const std::string& t : tokens) {
        const std::string value = t.substr(1);
        uint64_t a = 0, b = 0;
        switch (t[0]) {
        case 'W':
        case 'H':
            if (!ParseUnsigned(value, INT32_MAX, &a) || a == 0) {
                *error = "bad picture " + std::string(t[0] == 'W' ? "width" : "height") + " '" + t + "'";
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
            if (!ParseRatio(value, &a, &b) || a == 0 || b == 0) {
                *error = "bad frame rate '" + t + "'";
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
                *error = "unsupported interlace mode '" + t + "' (Ip, It or Ib)";
                return false;
            }
            break;
        case 'A':
            if (!ParseRatio(value, &a, &b)) {
                *error = "bad pixel aspect '" + t + "'";
                return false;
            }
            break;
        case 'C':
            if (value == "420" || value == "420jpeg" || value == "420mpeg2" || value == "420paldv") {
                f.layout = PixelLayout::Yv12;
            } else if (value == "422") {
                f.layout = PixelLayout::Yuy2;
            } else {
                *error = "unsupported colour space '" + t + "' (4:2:0 or C422)";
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
    if (f.width % 2 != 0 || (f.layout == PixelLayout::Yv12 && f.height % 2 != 0)) {
        *error = "picture size " + std::to_string(f.width) + "x" + std::to_string(f.height) +
                 " is not supported (chroma needs an even width" +
                 std::string(f.layout == PixelLayout::Yv12 ? " and height)" : ")");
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
    bool doneW = false, doneH = false, doneF = false, doneI = false, doneC = false;
    auto tokenFor = [&](char tag, const std::string& original) -> std::string {
        switch (tag) {
        case 'W': doneW = true; return Tagged('W', std::to_string(format.width));
        case 'H': doneH = true; return Tagged('H', std::to_string(format.height));
        case 'F':
            doneF = true;
            return Tagged('F', std::to_string(format.rateNum) + ":" + std::to_string(format.rateDen));
        case 'I': doneI = true; return std::string("I") + InterlaceLetter(format.fieldOrder);
        case 'C':
            doneC = true;
            if (format.layout == PixelLayout::Yuy2) return "C422";
            return original == "C422" ? "C420jpeg" : original;
        default: return original;
        }
    };
    std::string out = kSignature;
    for (const std::string& t : format.tokens) {
        out += ' ';
        out += tokenFor(t[0], t);
    }
    const char missing[] = {'W', 'H', 'F', 'I'};
    const bool* done[] = {&doneW, &doneH, &doneF, &doneI};
    for (size_t i = 0; i < 4; ++i) {
        // A missing I tag already means progressive.
        if (*done[i] || (missing[i] == 'I' && format.fieldOrder == FieldOrder::Progressive)) continue;
        out += ' ';
        out.append(tokenFor(missing[i], std::string()));
    }
    if (!doneC && format.layout == PixelLayout::Yuy2) out.append(" C422");
    out += '\n';
    return out;
}

// ---------------------------------------------------------------------------

bool Y4mReader::ReadLine(std::string* line, size_t limit, bool* eof) {
    line->clear();
    *eof = false;
    for (;;) {
        const int c = std::fgetc(file_);
        if (c == EOF) {
            *eof = true;
            return false;
        }
        if (c == '\n') return true;
        if (line->size() >= limit) return false;
        line->push_back(static_cast<char>(c));
    }
}

std::string Y4mReader::Where() const {
    return name_ + ": picture " + std::to_string(pictures_);
}

bool Y4mReader::Open(std::FILE* file, const std::string& name, std::string* error) {
    file_ = file;
    name_ = name;
    pictures_ = 0;
    std::string line;
    bool eof = false;
    if (!ReadLine(&line, kMaxHeaderLine, &eof)) {
        *error = name_ + ": " + (eof && line.empty() ? "empty file, no YUV4MPEG2 header"
                                 : eof ? "stream header is not terminated"
                                       : "stream header is too long");
        return false;
    }
    std::string why;
    if (!ParseY4mHeader(line, &format_, &why)) {
        *error = name_ + ": " + why;
        return false;
    }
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
    if (dstSize < bytes) {
        *error = Where() + ": buffer too small";
        return Result::Error;
    }
    std::string line;
    bool eof = false;
    if (!ReadLine(&line, kMaxFrameLine, &eof)) {
        if (eof && line.empty()) return Result::End;
        *error = Where() + ": " + (eof ? "truncated frame header" : "frame header is too long");
        return Result::Error;
    }
    if (line.compare(0, 5, "FRAME") != 0 || (line.size() > 5 && line[5] != ' ')) {
        *error = Where() + ": expected a FRAME header";
        return Result::Error;
    }
    const size_t w = static_cast<size_t>(format_.width);
    const size_t h = static_cast<size_t>(format_.height);
    auto readExact = [&](uint8_t* p, size_t n) {
        return std::fread(p, 1, n, file_) == n;
    };
    bool ok;
    if (format_.layout == PixelLayout::Yv12) {
        const size_t luma = w * h;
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
                for (size_t x = 0; x < w / 2; ++x) {
                    out[4 * x + 0] = yr[2 * x];
                    out[4 * x + 1] = ur[x];
                    out[4 * x + 2] = yr[2 * x + 1];
                    out[4 * x + 3] = vr[x];
                }
            }
        }
    }
    if (!ok) {
        *error = Where() + ": truncated picture" + (std::ferror(file_) ? std::string(" (") + std::strerror(errno) + ")" : "");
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
    const std::string header = FormatY4mHeader(format_);
    if (std::fwrite(header.data(), 1, header.size(), file_) != header.size()) {
        *error = name_ + ": cannot write (" + std::strerror(errno) + ")";
        return false;
    }
    return true;
}

bool Y4mWriter::WritePicture(const uint8_t* src, uint64_t srcSize, std::string* error) {
    const uint64_t bytes = format_.PictureBytes();
    if (srcSize < bytes) {
        *error = name_ + ": picture " + std::to_string(pictures_) + " is short (" + std::to_string(srcSize) +
                 " of " + std::to_string(bytes) + " bytes)";
        return false;
    }
    const size_t w = static_cast<size_t>(format_.width);
    const size_t h = static_cast<size_t>(format_.height);
    auto put = [&](const uint8_t* p, size_t n) { return std::fwrite(p, 1, n, file_) == n; };
    bool ok = put(reinterpret_cast<const uint8_t*>("FRAME\n"), 6);
    if (format_.layout == PixelLayout::Yv12) {
        const size_t luma = w * h;
        const size_t chroma = (w / 2) * (h / 2);
        ok = ok && put(src, luma) && put(src + luma + chroma, chroma) && put(src + luma, chroma);
    } else {
        uint8_t* y = scratch_.data();
        uint8_t* u = y + w * h;
        uint8_t* v = u + (w / 2) * h;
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

bool Y4mWriter::Flush(std::string* error) {
    if (std::fflush(file_) != 0) {
        *error = name_ + ": cannot write (" + std::strerror(errno) + ")";
        return false;
    }
    return true;
}

}  // namespace kvfr
