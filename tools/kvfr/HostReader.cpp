#include "HostReader.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <thread>

namespace kvfr {

namespace {
std::atomic<bool> gLeftBehind{false};
// How often a wait for the next picture looks at the stop request: a signal handler cannot wake
// a condition variable.
constexpr auto kStopPoll = std::chrono::milliseconds(10);
}  // namespace

struct ReadAhead::Shared {
    struct Item {
        Y4mReader::Result result;
        std::vector<uint8_t>* picture;  // for Picture
        std::string error;              // for Error
    };
    ReadFn read;
    uint64_t limit = 0;
    size_t bytes = 0;
    size_t most = 0;                            // pictures at most
    std::deque<std::vector<uint8_t>> pictures;  // every buffer; addresses stay put
    std::mutex mutex;                           // guards everything below
    std::condition_variable changed;
    std::vector<std::vector<uint8_t>*> free;
    std::deque<Item> ready;
    bool reading = false;  // the thread is in `read`
    bool closing = false;

    // Another picture to read into, taken only once the conversion runs so that the filter has its
    // memory first; without memory for it the reading goes on with the pictures it has.
    void Grow(std::unique_lock<std::mutex>* lock) {
        lock->unlock();
        std::vector<uint8_t> picture;
        try {
            picture.resize(bytes);
        } catch (const std::bad_alloc&) {
        }
        lock->lock();
        if (picture.empty()) {
            most = pictures.size();
            return;
        }
        pictures.push_back(std::move(picture));
        free.push_back(&pictures.back());
    }

    void Loop() {
        std::unique_lock<std::mutex> lock(mutex);
        for (uint64_t index = 0; limit == 0 || index < limit; ++index) {
            if (free.empty() && pictures.size() < most) Grow(&lock);
            changed.wait(lock, [&] { return !free.empty() || closing; });
            if (closing) break;
            std::vector<uint8_t>* dst = free.back();
            free.pop_back();
            reading = true;
            lock.unlock();
            std::string error;
            const Y4mReader::Result r = read(index, dst->data(), &error);
            lock.lock();
            reading = false;
            if (closing) break;
            ready.push_back({r, r == Y4mReader::Result::Picture ? dst : nullptr, std::move(error)});
            if (r != Y4mReader::Result::Picture) free.push_back(dst);
            changed.notify_all();
            if (r != Y4mReader::Result::Picture) break;
        }
        // After as many pictures as asked for, what follows is not read.
        if (!closing && (ready.empty() || ready.back().result == Y4mReader::Result::Picture))
            ready.push_back({Y4mReader::Result::End, nullptr, std::string()});
        changed.notify_all();
    }
};

ReadAhead::ReadAhead(ReadFn read, size_t pictureBytes, size_t buffers, uint64_t limit)
    : shared_(std::make_shared<Shared>()) {
    shared_->read = std::move(read);
    shared_->limit = limit;
    shared_->bytes = pictureBytes;
    shared_->most = std::max<size_t>(buffers, 1);
    shared_->pictures.emplace_back(pictureBytes);
    shared_->free.push_back(&shared_->pictures.back());
}

void ReadAhead::Start() {
    // The thread shares the state, so that it may outlive this object.
    thread_ = std::thread([s = shared_] { s->Loop(); });
}

ReadAhead::~ReadAhead() {
    if (!thread_.joinable()) return;
    bool reading = false;
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->closing = true;
        reading = shared_->reading;
    }
    shared_->changed.notify_all();
    if (!reading) {
        // Waiting for a buffer or done: it returns at once.
        thread_.join();
        return;
    }
    // A read may wait for a writer that never comes; the process does not wait for it.
    gLeftBehind.store(true);
    thread_.detach();
}

Y4mReader::Result ReadAhead::Next(const uint8_t** picture, std::string* error, const std::function<bool()>& stopped) {
    Shared& s = *shared_;
    std::unique_lock<std::mutex> lock(s.mutex);
    if (held_ != nullptr) {
        s.free.push_back(held_);
        held_ = nullptr;
        s.changed.notify_all();
    }
    while (s.ready.empty()) {
        if (stopped()) return Y4mReader::Result::End;
        s.changed.wait_for(lock, kStopPoll);
    }
    Shared::Item item = std::move(s.ready.front());
    if (item.result != Y4mReader::Result::Picture) {
        // The end stays the answer for every later call.
        *error = item.error;
        return item.result;
    }
    s.ready.pop_front();
    held_ = item.picture;
    *picture = held_->data();
    return item.result;
}

bool ReadAhead::LeftBehind() { return gLeftBehind.load(); }

}  // namespace kvfr
