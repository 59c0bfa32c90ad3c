// Running the kvfr binary from a test and reading back what it wrote: a private temporary
// directory, the exit status and standard error of a run, the time-stamp list and the pictures
// of a Y4M file. The test target defines KVFR_BINARY and KVFR_FILTER (the binary and the filter
// module under test).
//
// Another build of kvfr runs the same tests through three variables:
//   KVFR_COMMAND        the command that starts kvfr (e.g. "wine /path/kvfr.exe") instead of KVFR_BINARY;
//   KVFR_FILTER_OPTION  the option that chooses the filter instead of "--filter KVFR_FILTER" (empty: the
//                       host's own choice, e.g. the registered class);
//   KVFR_PATH_PREFIX    put before every file path kvfr is given (e.g. "Z:" for Wine's drive of /).
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Y4m.h"
#include "support/TempDir.h"

namespace kvfrtest {

// A file name inside the test program's own temporary folder.
inline std::string TempPath(const std::string& name) { return kvtest::TempDir() + "/" + name; }

struct RunResult {
    int status = -1;  // exit status, -1 when the binary did not exit normally
    std::string err;  // what it wrote to standard error
};

inline std::string EnvOr(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    return v != nullptr ? std::string(v) : fallback;
}

// A path as kvfr is to be given it.
inline std::string HostPath(const std::string& path) { return EnvOr("KVFR_PATH_PREFIX", "") + path; }

// kvfr with `args` as its command line (redirections allowed), after the shell commands of
// `before` (a resource limit, a change of directory).
inline RunResult RunKvfr(const std::string& args, const std::string& before = std::string()) {
    const std::string errPath = TempPath("stderr.txt");
    const std::string cmd =
        before + (before.empty() ? "" : "; ") + EnvOr("KVFR_COMMAND", KVFR_BINARY) + " " + args + " 2>" + errPath;
    RunResult r;
    const int raw = std::system(cmd.c_str());
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    std::ifstream in(errPath);
    std::stringstream ss;
    ss << in.rdbuf();
    r.err = ss.str();
    return r;
}

// Starts kvfr with `args` (redirections allowed, standard error to errPath) without waiting;
// the process id is kvfr's own, so signals reach it.
inline pid_t SpawnKvfr(const std::string& args, const std::string& errPath) {
    const std::string cmd = "exec " + std::string(KVFR_BINARY) + " " + args + " 2>" + errPath;
    const pid_t pid = fork();
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

// Waits for a spawned kvfr: its exit status, -1 when it did not exit normally.
inline int WaitKvfr(pid_t pid) {
    int raw = 0;
    if (waitpid(pid, &raw, 0) != pid) return -1;
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// The option that loads the filter module under test, with a space in front.
inline std::string Filter() {
    const std::string option = EnvOr("KVFR_FILTER_OPTION", std::string("--filter ") + KVFR_FILTER);
    return option.empty() ? std::string() : " " + option;
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// One line of the --timestamps list: output index, start, stop and the flags after them.
struct Stamp {
    uint64_t index = 0;
    int64_t start = 0, stop = 0;
    std::string flags;
};

inline std::vector<Stamp> ReadStamps(const std::string& path) {
    std::vector<Stamp> v;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        Stamp s;
        ls >> s.index >> s.start >> s.stop;
        std::getline(ls, s.flags);
        v.push_back(s);
    }
    return v;
}

// Every picture of a Y4M file (none when it cannot be opened), and its format.
inline std::vector<std::vector<uint8_t>> ReadPictures(const std::string& path, kvfr::Y4mFormat* format) {
    std::vector<std::vector<uint8_t>> pictures;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return pictures;
    kvfr::Y4mReader reader;
    std::string error;
    if (reader.Open(f, path, &error)) {
        *format = reader.Format();
        std::vector<uint8_t> p(reader.Format().PictureBytes());
        while (reader.ReadPicture(p.data(), p.size(), &error) == kvfr::Y4mReader::Result::Picture)
            pictures.push_back(p);
    }
    std::fclose(f);
    return pictures;
}

}  // namespace kvfrtest
