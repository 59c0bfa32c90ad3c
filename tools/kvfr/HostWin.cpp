// The host's system services on Windows, from the C runtime and kernel32.
#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <platform/sync.h>
#include <platform/win32_system.h>

#include "HostSystem.h"

namespace kvfr::sys {

namespace {

// False covers a null stream and a failed query alike. The contents of st count only when this
// returns true, which is why the callers test it before they read st.mode or the size.
bool StatOf(std::FILE* stream, struct _stat64* st) { return stream != nullptr && _fstat64(_fileno(stream), st) == 0; }

extern "C" void OnStopSignal(int signal) {
    RecordStopSignal(signal);
    // The C runtime resets the handler before it calls it.
    std::signal(signal, OnStopSignal);
}

}  // namespace

// The C runtime's file numbers are always 0 on Windows: the volume and the file index tell.
FileIdentity IdentityOf(std::FILE* stream) {
    FileIdentity id;
    if (stream == nullptr) return id;
    const intptr_t handle = _get_osfhandle(_fileno(stream));
    BY_HANDLE_FILE_INFORMATION info = {};
    // The default identity goes back when the descriptor has no handle or the query fails. known
    // is set only past this point.
    if (handle == -1 || !GetFileInformationByHandle(reinterpret_cast<HANDLE>(handle), &info)) return id;
    id.known = true;
    id.device = info.dwVolumeSerialNumber;
    // The cast must come before the shift, because the high half is a 32-bit value: high 1 and low
    // 2 give 0x100000002.
    id.file = static_cast<uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
    return id;
}

FileIdentity IdentityOf(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return FileIdentity();
    const FileIdentity id = IdentityOf(f);
    std::fclose(f);
    return id;
}

bool IsDirectory(std::FILE* stream) {
    struct _stat64 st;
    return StatOf(stream, &st) && (st.st_mode & _S_IFMT) == _S_IFDIR;
}

bool IsRegularFile(std::FILE* stream) {
    struct _stat64 st;
    return StatOf(stream, &st) && (st.st_mode & _S_IFMT) == _S_IFREG;
}

int64_t RegularFileSize(std::FILE* stream) {
    struct _stat64 st;
    // -1 marks a failed query or anything but a regular file, so it stays distinct from an empty
    // file's size of 0.
    return StatOf(stream, &st) && (st.st_mode & _S_IFMT) == _S_IFREG ? static_cast<int64_t>(st.st_size) : -1;
}

int64_t Position(std::FILE* stream) {
    if (_isatty(_fileno(stream)) || !IsRegularFile(stream)) return -1;
    // This is the descriptor's offset. Bytes the stream still holds in its own buffer are not
    // reflected in it.
    return _lseeki64(_fileno(stream), 0, SEEK_CUR);
}

bool Truncate(std::FILE* stream, uint64_t size, std::string* error) {
    // _chsize_s returns its error code, so the message is built from e and not from errno.
    const errno_t e = _chsize_s(_fileno(stream), static_cast<__int64>(size));
    if (e != 0) {
        *error = std::strerror(e);
        return false;
    }
    return true;
}

bool IsTerminal(std::FILE* stream) { return _isatty(_fileno(stream)) != 0; }

bool WaitForRoom(std::FILE*, uint64_t, const std::function<bool()>&) { return true; }

bool WriteAll(std::FILE* stream, const uint8_t* p, size_t n, const std::function<bool()>&) {
    while (n > 0) {
        const size_t done = std::fwrite(p, 1, n, stream);
        p += done;
        n -= done;
        // A short write is repeated only after an interruption (EINTR); any other one ends in
        // false. Clearing the stream's error flag keeps an old error from being taken for one of
        // the next round.
        if (n != 0 && (!std::ferror(stream) || errno != EINTR)) return false;
        std::clearerr(stream);
    }
    return true;
}

double ProcessorSeconds() {
    KV_FILETIME created = {}, exited = {}, kernel = {}, user = {};
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0;
    auto units = [](const KV_FILETIME& t) { return static_cast<uint64_t>(t.dwHighDateTime) << 32 | t.dwLowDateTime; };
    // The times count 100 ns units: 5000000 in the kernel and 10000000 in user code make 1.5
    // seconds.
    return static_cast<double>(units(kernel) + units(user)) / 1e7;
}

void InstallStopSignals() {
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);
}

std::string ExecutableDir() {
    char path[4096];
    const DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    // A path that does not fit is cut and reported with the buffer's full size, so n == sizeof
    // path is a failure too.
    if (n == 0 || n >= sizeof path) return ".";
    const std::string p(path, n);
    const size_t slash = p.find_last_of("\\/");
    return slash == std::string::npos ? "." : p.substr(0, slash);
}

std::string CurrentDir() {
    char buf[4096];
    return _getcwd(buf, sizeof buf) != nullptr ? std::string(buf) : std::string();
}

unsigned ReserveStandardDescriptors() {
    unsigned closed = 0;
    const struct {
        std::FILE* stream;
        const char* mode;
    } kStandard[] = {{stdin, "rb"}, {stdout, "wb"}, {stderr, "wb"}};
    for (unsigned k = 0; k < 3; ++k) {
        const int fd = _fileno(kStandard[k].stream);
        if (fd < 0 || _get_osfhandle(fd) == -1 || _get_osfhandle(fd) == -2) {
            // Bit k stands for descriptor order: stdin 1, stdout 2, stderr 4. With both outputs
            // closed the result is 6.
            closed |= 1u << k;
            std::FILE* reopened = std::freopen("NUL", kStandard[k].mode, kStandard[k].stream);
            (void)reopened;
        }
    }
    return closed;
}

void UseBinaryStandardStreams() {
    // Text mode would turn each line feed written into two bytes and end the input at a Ctrl-Z
    // byte, which corrupts picture data.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
}

}  // namespace kvfr::sys
