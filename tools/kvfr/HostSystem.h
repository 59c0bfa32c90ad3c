// The few operating-system services the host needs beyond standard C++: file identity and
// truncation, signals, the program's own location and loading the filter module.  Everything
// system-specific of kvfr lives behind these functions (HostPosix.cpp on Linux, HostWin.cpp on
// Windows).
#pragma once

#include <cstdint>
#include <cstdio>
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
// Whether anything at all is at `path`: a file, a device, a FIFO or a symbolic link (even one
// that names nothing).
bool PathExists(const std::string& path);

bool IsDirectory(std::FILE* stream);
bool IsRegularFile(std::FILE* stream);
// The stream's position in its file, -1 when it has none (a pipe or terminal).
int64_t Position(std::FILE* stream);
// Cuts the file under the stream back to `size` bytes.
bool Truncate(std::FILE* stream, uint64_t size, std::string* error);
bool IsTerminal(std::FILE* stream);

// Processor time the process has used so far, user and kernel together, in seconds.
double ProcessorSeconds();

// SIGINT and SIGTERM set a flag instead of ending the process (a blocked read returns, so the
// flag is seen at once); a file-size limit makes writes fail instead of ending it.
void InstallStopSignals();
// The stop signal received, or 0.
int StopSignal();
// What the handlers call: the first stop signal is kept (HostSignals.cpp).
void RecordStopSignal(int signal);
// "SIGINT", "SIGTERM" or the number.
std::string SignalName(int signal);

// Folder of the running executable; "." when unknown.
std::string ExecutableDir();
// The current directory; empty when unknown.
std::string CurrentDir();

// Loads a shared module and finds a symbol in it; null with the system's reason on failure.
void* LoadModule(const std::string& path, std::string* error);
void* ModuleSymbol(void* module, const char* name);

// Standard input and output carry pictures: byte for byte, also where text streams translate
// line ends (Windows).
void UseBinaryStandardStreams();

}  // namespace kvfr::sys
