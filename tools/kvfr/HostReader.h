// Reading the input ahead of the conversion: a thread of its own reads the next few pictures
// while the streaming thread converts the current one.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Y4m.h"

namespace kvfr {

class ReadAhead {
public:
    // Reads picture `index` into `dst` (one whole picture); End, or Error with `error` saying why.
    // It runs on the reading thread, which may outlive this object when it is stuck in a read, so
    // the function must own (share) everything it touches.
    using ReadFn = std::function<Y4mReader::Result(uint64_t index, uint8_t* dst, std::string* error)>;

    // Up to `buffers` pictures of `pictureBytes` each: the one the conversion has and those read
    // ahead of it.  The first is taken here (std::bad_alloc without it), the others as the
    // reading needs them.  `limit` pictures at most, 0 for all.
    ReadAhead(ReadFn read, size_t pictureBytes, size_t buffers, uint64_t limit);
    // Begins the reading.
    void Start();
    // Stops the reading.  A reading thread blocked in a read is left to the end of the process
    // rather than waited for; LeftBehind() then says so.
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // The next picture, in order.  Picture: `*picture` points to it and stays valid until the next
    // call.  End or Error (with its text) once the pictures before it have all been taken.  Returns
    // End at once when `stopped()` becomes true while waiting.
    Y4mReader::Result Next(const uint8_t** picture, std::string* error, const std::function<bool()>& stopped);

    // Whether a reading thread was left blocked in a read when an object of this kind went.
    static bool LeftBehind();

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
    std::vector<uint8_t>* held_ = nullptr;  // the picture the conversion has
    std::thread thread_;
};

}  // namespace kvfr
