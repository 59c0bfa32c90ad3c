// The host's system services on POSIX systems.
#include <dlfcn.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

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

bool PathExists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

bool IsDirectory(std::FILE* stream) {
    struct stat st;
    return StatOf(stream, &st) && S_ISDIR(st.st_mode);
}

bool IsRegularFile(std::FILE* stream) {
    struct stat st;
    return StatOf(stream, &st) && S_ISREG(st.st_mode);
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
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    std::signal(SIGXFSZ, SIG_IGN);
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

void* LoadModule(const std::string& path, std::string* error) {
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        const char* e = dlerror();
        *error = e != nullptr ? e : path;
    }
    return module;
}

void* ModuleSymbol(void* module, const char* name) { return dlsym(module, name); }

void UseBinaryStandardStreams() {}

}  // namespace kvfr::sys
