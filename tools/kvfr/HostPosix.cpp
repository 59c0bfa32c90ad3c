// The host's system services on POSIX systems.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstring>
#include <thread>

#include "HostSystem.h"

namespace kvfr::sys {

namespace {

FileIdentity FromStat(const struct stat& st) {
    FileIdentity id;
    id.known = true;
    id.device = static_cast<uint64_t>(st.st_dev);
    id.file = static_cast<uint64_t>(st.st_ino);
    return id;
}

bool StatOf(std::FILE* stream, struct stat* st) { return stream != nullptr && fstat(fileno(stream), st) == 0; }

// The thread that reads the input and waits in the graph; set before the handlers are installed.
pthread_t gMainThread;

// A process signal goes to any thread that does not block it: the output queue's or the writer's
// as well as the main thread. Only the main thread's blocking read must return for the stop to be
// seen, so a signal caught elsewhere is passed on to it (pthread_kill may be called in a handler).
extern "C" void OnStopSignal(int signal) {
    RecordStopSignal(signal);
    if (!pthread_equal(pthread_self(), gMainThread)) pthread_kill(gMainThread, signal);
}

}  // namespace

FileIdentity IdentityOf(std::FILE* stream) {
    struct stat st;
    return StatOf(stream, &st) ? FromStat(st) : FileIdentity();
}

FileIdentity IdentityOf(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? FromStat(st) : FileIdentity();
}

bool IsDirectory(std::FILE* stream) {
    struct stat st;
    return StatOf(stream, &st) && S_ISDIR(st.st_mode);
}

bool IsRegularFile(std::FILE* stream) {
    struct stat st;
    return StatOf(stream, &st) && S_ISREG(st.st_mode);
}

int64_t RegularFileSize(std::FILE* stream) {
    struct stat st;
    return StatOf(stream, &st) && S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : -1;
}

int64_t Position(std::FILE* stream) {
    const off_t at = lseek(fileno(stream), 0, SEEK_CUR);
    return at < 0 ? -1 : static_cast<int64_t>(at);
}

bool Truncate(std::FILE* stream, uint64_t size, std::string* error) {
    if (ftruncate(fileno(stream), static_cast<off_t>(size)) != 0) {
        *error = std::strerror(errno);
        return false;
    }
    return true;
}

bool IsTerminal(std::FILE* stream) { return isatty(fileno(stream)) != 0; }

namespace {

bool IsPipe(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode);
}

// How long one look at a stalled output waits before the stop request is looked at again.
constexpr int kStallPollMs = 10;
// A pipe holds its bytes in pages; a write of at most PIPE_BUF bytes goes in whole or waits.
constexpr int64_t kPipePage = 4096;
// The writes of one picture (frame header and planes): each may leave one page part-filled.
constexpr int64_t kWritesPerPicture = 4;

}  // namespace

bool WaitForRoom(std::FILE* stream, uint64_t bytes, const std::function<bool()>& stopped) {
    const int fd = fileno(stream);
    // A picture that fits one write goes in whole or not at all.
    if (bytes <= PIPE_BUF || bytes > INT_MAX / 4 || !IsPipe(fd)) return true;
    const auto b = static_cast<int64_t>(bytes);
    const int64_t need = (b + kPipePage - 1) / kPipePage + kWritesPerPicture;
    int capacity = fcntl(fd, F_GETPIPE_SZ);
    if (capacity >= 0 && capacity / kPipePage < 2 * need) {
        fcntl(fd, F_SETPIPE_SZ, static_cast<int>(2 * need * kPipePage));  // refused beyond the system's limit
        capacity = fcntl(fd, F_GETPIPE_SZ);
    }
    const int64_t pages = capacity / kPipePage;
    if (capacity < 0 || pages < need + kWritesPerPicture + 1) return true;
    for (;;) {
        int unread = 0;
        if (ioctl(fd, FIONREAD, &unread) != 0) return true;
        // Pages in use: the full ones, and at most one part-filled one per write still unread.
        const int64_t used = (unread + kPipePage - 1) / kPipePage + kWritesPerPicture * (unread / b + 1) + 1;
        if (pages - used >= need) return true;
        if (stopped()) return false;
        // A reader that closed the pipe leaves its unread bytes counted forever: the write is
        // let through, so that it fails and the run stops as for any closed output.
        struct pollfd pfd = {fd, POLLOUT, 0};
        if (poll(&pfd, 1, 0) > 0 && (pfd.revents & (POLLERR | POLLHUP)) != 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

namespace {

// What a pipe takes in one write without blocking, once poll has said it takes something: its
// free pages, less the page a reader may have part-read and the one the last write may have
// part-filled, and one more in case another writer's bytes could not be merged. At least one
// page is free when poll says so, and a write of at most PIPE_BUF bytes fits in one.
size_t PipeRoom(int fd) {
    const int capacity = fcntl(fd, F_GETPIPE_SZ);
    int unread = 0;
    if (capacity <= 0 || ioctl(fd, FIONREAD, &unread) != 0 || unread < 0) return PIPE_BUF;
    const int64_t pages = capacity / kPipePage;
    const int64_t used = (unread + kPipePage - 1) / kPipePage + 3;
    return pages > used ? static_cast<size_t>((pages - used) * kPipePage) : size_t{PIPE_BUF};
}

}  // namespace

bool WriteAll(std::FILE* stream, const uint8_t* p, size_t n, const std::function<bool()>& abandon) {
    const int fd = fileno(stream);
    const bool regular = IsRegularFile(stream);
    const bool pipe = !regular && IsPipe(fd);
    while (n > 0) {
        // A stream that can stall is written in pieces it takes at once once poll says it can,
        // so that a reader that stops reading holds the writer in poll, where it can give up.
        size_t most = n;
        if (!regular) {
            if (abandon()) {
                errno = EINTR;
                return false;
            }
            struct pollfd pfd = {fd, POLLOUT, 0};
            const int ready = poll(&pfd, 1, kStallPollMs);
            if (ready < 0 && errno != EINTR) return false;
            if (ready <= 0) continue;
            // A pipe is filled as far as it has room, in few writes; anything else that can
            // stall (a terminal, a socket) a page at a time.
            most = std::min<size_t>(n, pipe ? PipeRoom(fd) : size_t{PIPE_BUF});
        }
        const ssize_t done = write(fd, p, most);
        if (done < 0) {
            if (errno == EINTR && (regular || !abandon())) continue;
            return false;
        }
        p += done;
        n -= static_cast<size_t>(done);
    }
    return true;
}

double ProcessorSeconds() {
    struct rusage u;
    if (getrusage(RUSAGE_SELF, &u) != 0) return 0;
    auto seconds = [](const struct timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(u.ru_utime) + seconds(u.ru_stime);
}

void InstallStopSignals() {
    gMainThread = pthread_self();
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no restart: a read waiting on a pipe returns and the stop is seen
    // A closed terminal (SIGHUP) and an alarm stop a run as SIGINT and SIGTERM do.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGALRM}) sigaction(signal, &sa, nullptr);
    std::signal(SIGXFSZ, SIG_IGN);
    // A reader that closes the output makes the write fail (EPIPE); the run then stops as for a
    // signal, with its files complete.
    std::signal(SIGPIPE, SIG_IGN);
}

std::string ExecutableDir() {
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    buf[n] = 0;
    const std::string path(buf);
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string CurrentDir() {
    char buf[4096];
    return getcwd(buf, sizeof buf) != nullptr ? std::string(buf) : std::string();
}

unsigned ReserveStandardDescriptors() {
    unsigned closed = 0;
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        closed |= 1u << fd;
        // The lowest free number is this one: the ones below are open by now.
        const int null = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (null >= 0 && null != fd) {
            dup2(null, fd);
            close(null);
        }
    }
    return closed;
}

void UseBinaryStandardStreams() {}

}  // namespace kvfr::sys
