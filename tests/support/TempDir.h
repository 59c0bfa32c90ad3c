// A folder of the running test or benchmark program's own in the system's temporary folder
// ($TMPDIR, or the system's default when it is not set), made on first use and removed with
// everything in it when the program exits.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace kvtest {

class ProgramTempDir {
public:
    ProgramTempDir() {
        std::error_code error;
        base_ = std::filesystem::temp_directory_path(error).string();
        // Without a usable temporary folder the files land in the current one.
        if (error) base_ = std::filesystem::current_path(error).string();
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
