// Helpers shared by the selection-library tests: libraries built for a device
// no platform supports (so the built-in maps start empty and only the test's
// own small tables are loaded), and checks on the captured log.
#pragma once

#include <cstdlib>
#include <memory>
#include <string>

#include <zq_testing.h>

#include "kernsel/gemm_master_library.h"
#include "kernsel/gemv_master_library.h"

namespace kernsel_test {

inline constexpr int kUnsupportedMajor = 17;
inline constexpr unsigned long k2MiB = 2097152UL;

inline std::unique_ptr<Kernsel::GemmMasterLibrary> emptyGemmLibrary() {
    unsetenv("ZQBLAS_CUSTOMIZED_CONFIG_PATH");
    return std::make_unique<Kernsel::GemmMasterLibrary>(kUnsupportedMajor, 0, k2MiB);
}

inline std::unique_ptr<Kernsel::GemvMasterLibrary> emptyGemvLibrary() {
    unsetenv("ZQBLAS_GEMV_CUSTOMIZED_CONFIG_PATH");
    return std::make_unique<Kernsel::GemvMasterLibrary>(kUnsupportedMajor, 0, k2MiB);
}

// Whether the library logged exactly `text` at `level`.
inline bool logged(const zqtest::LogCapture& capture, int level, const std::string& text) {
    for (const auto& r : capture.records("ZQBLASLT"))
        if (r.level == level && r.text == text) return true;
    return false;
}

inline int countLogged(const zqtest::LogCapture& capture, const std::string& text) {
    int n = 0;
    for (const auto& r : capture.records("ZQBLASLT")) n += r.text == text;
    return n;
}

}  // namespace kernsel_test
