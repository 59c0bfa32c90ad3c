// The few operating-system services kvfr needs beyond standard C++: file identity and
// truncation, signals and the program's own location (the host library loads the filter
// module).  Everything system-specific of kvfr lives behind these functions (HostPosix.cpp on
// Linux, HostWin.cpp on Windows).
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace kvfr::sys {

// Device and file number of an existing file, so that two names of one file (links, symbolic
// links, standard input or output redirected to it) compare equal.
struct FileIdentity {
    bool known = false;
    uint64_t device = 0;
    uint64_t file = 0;
    bool SameAs(const FileIdentity& o) const { return known && o.known && device == o.device && file == o.file; }
};
FileIdentity IdentityOf(std::FILE* stream);
FileIdentity IdentityOf(const std::string& path);  // unknown when there is no such file

bool IsDirectory(std::FILE* stream);
bool IsRegularFile(std::FILE* stream);
// The size of the regular file under the stream; -1 for anything else.
int64_t RegularFileSize(std::FILE* stream);
// The stream's position in its file, -1 when it has none (a pipe or terminal).
int64_t Position(std::FILE* stream);
// Cuts the file under the stream back to `size` bytes.
bool Truncate(std::FILE* stream, uint64_t size, std::string* error);
bool IsTerminal(std::FILE* stream);

// Waits until the stream can take `bytes` at once: a pipe with that much room (grown to hold
// them where the system allows), so that a reader that stops reading never leaves a picture
// half written.  True at once for anything but a pipe, or a pipe that cannot hold so many;
// false when `stopped()` became true first.
bool WaitForRoom(std::FILE* stream, uint64_t bytes, const std::function<bool()>& stopped);
// Writes all `n` bytes of an unbuffered stream, waiting for it to take them, and looking at
// `abandon()` while it waits.  False with errno set when the write fails, with errno EINTR when
// abandoned.
bool WriteAll(std::FILE* stream, const uint8_t* p, size_t n, const std::function<bool()>& abandon);

// Processor time the process has used so far, user and kernel together, in seconds.
double ProcessorSeconds();

// SIGINT, SIGTERM, SIGHUP and SIGALRM set a flag instead of ending the process (a blocked read
// returns, so the flag is seen at once); a file-size limit and a closed pipe make writes fail
// instead of ending it.
void InstallStopSignals();
// The stop signal received, or 0.
int StopSignal();
// What the handlers call: the first stop signal is kept (HostSignals.cpp).
void RecordStopSignal(int signal);
// "SIGINT", "SIGTERM", "SIGHUP", "SIGALRM", "SIGPIPE" or the number.
std::string SignalName(int signal);

// Folder of the running executable; "." when unknown.
std::string ExecutableDir();
// The current directory; empty when unknown.
std::string CurrentDir();

// Opens a closed standard descriptor (input, output or error) on the null device, as
// long-lived tools do, so that no file kvfr opens later takes its number and receives what is
// meant for standard output or error.  Which were closed: bit 0 input, 1 output, 2 error.
unsigned ReserveStandardDescriptors();

// Standard input and output carry pictures: byte for byte, also where text streams translate
// line ends (Windows).
void UseBinaryStandardStreams();

}  // namespace kvfr::sys
