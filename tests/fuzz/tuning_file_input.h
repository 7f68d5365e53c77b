// The input of a tuning-file harness: written to a file of its own, which the
// environment variable names, so that the reader takes it as a user's file.
#pragma once

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace zqfuzz {

class TuningFileInput {
public:
    explicit TuningFileInput(const char* variable) {
        std::string pattern = (std::filesystem::temp_directory_path() / "zqblaslt_fuzz_XXXXXX").string();
        // Without a directory of its own there is nothing it may remove.
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary directory for " + pattern);
        dir_ = pattern;
        path_ = dir_ + "/tuning.yaml";
        setenv(variable, path_.c_str(), 1);
    }
    ~TuningFileInput() { std::filesystem::remove_all(dir_); }
    TuningFileInput(const TuningFileInput&) = delete;
    TuningFileInput& operator=(const TuningFileInput&) = delete;

    void write(const uint8_t* data, size_t size) const {
        std::ofstream(path_, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }

private:
    std::string dir_;
    std::string path_;
};

}  // namespace zqfuzz
