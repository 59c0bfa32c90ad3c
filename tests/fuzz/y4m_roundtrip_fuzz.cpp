// Fuzz target of the Y4M reader and writer: whatever the reader takes, the writer writes and the
// reader takes again, with the same format and the same pictures, and writing that again gives
// the same header.  Built as a libFuzzer target with clang; with any compiler as a replay of the
// seed corpus (y4m_fuzz_replay DIR...).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Y4m.h"

namespace {

// Pictures read from a stream: at most a few, and only small ones, so that a header naming a
// huge picture costs no memory.
constexpr uint64_t kMaxPictureBytes = 1 << 20;
constexpr int kMaxPictures = 8;

[[noreturn]] void Broken(const char* what, const std::string& detail) {
    std::fprintf(stderr, "round trip broken: %s: %s\n", what, detail.c_str());
    std::abort();
}

struct Stream {
    kvfr::Y4mFormat format;
    std::vector<std::vector<uint8_t>> pictures;
};

// False when the reader refuses the header (nothing to check then).
bool ReadStream(const uint8_t* data, size_t size, Stream* s, std::string* error) {
    if (size == 0) return false;
    std::vector<uint8_t> copy(data, data + size);
    std::FILE* f = fmemopen(copy.data(), copy.size(), "rb");
    if (f == nullptr) return false;
    kvfr::Y4mReader reader;
    bool ok = reader.Open(f, "input", error);
    if (ok) {
        s->format = reader.Format();
        const uint64_t bytes = s->format.PictureBytes();
        if (bytes <= kMaxPictureBytes) {
            std::vector<uint8_t> p(static_cast<size_t>(bytes));
            for (int i = 0; i < kMaxPictures; ++i) {
                if (reader.ReadPicture(p.data(), p.size(), error) != kvfr::Y4mReader::Result::Picture) break;
                s->pictures.push_back(p);
            }
        }
    }
    std::fclose(f);
    return ok;
}

std::string WriteStream(const Stream& s) {
    char* buffer = nullptr;
    size_t length = 0;
    std::FILE* f = open_memstream(&buffer, &length);
    if (f == nullptr) std::abort();
    kvfr::Y4mWriter writer;
    std::string error;
    if (!writer.Open(f, "output", s.format, &error)) Broken("open", error);
    for (const auto& p : s.pictures)
        if (!writer.WritePicture(p.data(), p.size(), &error)) Broken("write", error);
    if (!writer.Flush(&error)) Broken("flush", error);
    std::fclose(f);
    std::string out(buffer, length);
    std::free(buffer);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The reader sizes its buffers from the header: a header naming a huge picture is looked at
    // only as a header.
    const uint8_t* end = static_cast<const uint8_t*>(std::memchr(data, '\n', size));
    kvfr::Y4mFormat header;
    std::string error;
    if (end == nullptr ||
        !kvfr::ParseY4mHeader(std::string(reinterpret_cast<const char*>(data), static_cast<size_t>(end - data)),
                              &header, &error) ||
        header.PictureBytes() > kMaxPictureBytes)
        return 0;
    Stream first;
    if (!ReadStream(data, size, &first, &error)) return 0;
    const std::string written = WriteStream(first);
    if (written.find('\n') > kvfr::kMaxHeaderLine) Broken("header", "longer than the reader takes");
    Stream second;
    if (!ReadStream(reinterpret_cast<const uint8_t*>(written.data()), written.size(), &second, &error))
        Broken("reread", error);
    const kvfr::Y4mFormat& a = first.format;
    const kvfr::Y4mFormat& b = second.format;
    if (a.width != b.width || a.height != b.height || a.rateNum != b.rateNum || a.rateDen != b.rateDen ||
        a.layout != b.layout || a.fieldOrder != b.fieldOrder)
        Broken("format", kvfr::FormatY4mHeader(a) + " became " + kvfr::FormatY4mHeader(b));
    if (second.pictures != first.pictures) Broken("pictures", std::to_string(first.pictures.size()) + " pictures");
    if (kvfr::FormatY4mHeader(b) != written.substr(0, written.find('\n') + 1)) Broken("header", "not stable");
    return 0;
}

#ifdef KV_FUZZ_REPLAY
#include "FuzzReplay.h"

int main(int argc, char** argv) { return ReplayCorpus(argc, argv); }
#endif
