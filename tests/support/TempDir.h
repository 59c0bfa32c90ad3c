// A folder of the running test or benchmark program's own under $TMPDIR (/tmp when it is not
// set), made on first use and removed with everything in it when the program exits.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace kvtest {

class ProgramTempDir {
public:
    ProgramTempDir() {
        const char* base = std::getenv("TMPDIR");
        base_ = base != nullptr && *base != '\0' ? base : "/tmp";
        std::string tmpl = base_ + "/kv_test_XXXXXX";
        if (mkdtemp(tmpl.data()) != nullptr) path_ = tmpl;
    }
    ~ProgramTempDir() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    ProgramTempDir(const ProgramTempDir&) = delete;
    ProgramTempDir& operator=(const ProgramTempDir&) = delete;
    // The folder, or the base folder itself when no folder could be made there.
    const std::string& path() const { return path_.empty() ? base_ : path_; }

private:
    std::string base_, path_;
};

inline const std::string& TempDir() {
    static const ProgramTempDir dir;
    return dir.path();
}

}  // namespace kvtest
