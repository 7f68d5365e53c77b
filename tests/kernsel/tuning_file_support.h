// User tuning files in the tests: one entry with one kernel and one row, as
// the tests of the kernels an entry may name write it, and the process's first
// handle reading a file.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <string>

#include <zqblasLt.h>

#include "support/scoped_temp_dir.h"

namespace kernsel_test {

struct TuningEntry {
    std::string name;
    std::string a, b, c, compute;  // the file's type words
    char transA, transB;
    std::string kernel;  // a module kernel's name, or a built-in kernel's launch-map key
    bool builtin = false;
    int splitk = 0;
    std::array<int, 3> tile = {64, 64, 64};
    std::array<int, 3> align = {1, 1, 1};
    std::array<int, 4> size = {64, 64, 1, 64};  // M, N, batch, K
    int splits = 1;
    int swizzle = 0, direction = 0;
};

inline std::ostream& operator<<(std::ostream& file, const TuningEntry& e) {
    file << e.name << ":\n  OperationType: gemm\n  DataTypeA: " << e.a << "\n  DataTypeB: " << e.b
         << "\n  DataTypeC: " << e.c << "\n  ComputeType: " << e.compute << "\n  TransposeA: " << e.transA
         << "\n  TransposeB: " << e.transB << "\n  UseBeta: true\n  Batched: false\n  Kernels:\n    - KernelName: "
         << (e.builtin ? "unused\n      KernelBaseName: " : "") << e.kernel
         << "\n      FullKernel: false\n      BlockSize: 256\n      TileM: " << e.tile[0]
         << "\n      TileN: " << e.tile[1] << "\n      TileK: " << e.tile[2] << "\n      AlignM: " << e.align[0]
         << "\n      AlignN: " << e.align[1] << "\n      AlignK: " << e.align[2]
         << "\n      KernelLanguage: " << (e.builtin ? "CPP" : "ASM") << "\n      SplitkType: " << e.splitk
         << "\n  ProblemMap:\n    - [" << e.size[0] << ", " << e.size[1] << ", " << e.size[2] << ", " << e.size[3]
         << ", 0, " << e.swizzle << ", " << e.direction << ", " << e.splits << "]\n";
    return file;
}

// Writes `text` as a tuning file at `path` (in a temporary directory of its
// own) and creates the process's first handle, which reads it; the file is
// removed afterwards. Null when the handle cannot be created.
inline zqblasLtHandle_t firstHandleReading(const std::string& text, std::string& path) {
    const zqtest::ScopedTempDir dir;
    path = dir.file("tuning.yaml");
    std::ofstream(path) << text;
    setenv("ZQBLAS_CUSTOMIZED_CONFIG_PATH", path.c_str(), 1);
    zqblasLtHandle_t handle = nullptr;
    EXPECT_EQ(zqblasLtCreate(&handle), ZQBLAS_STATUS_SUCCESS);
    unsetenv("ZQBLAS_CUSTOMIZED_CONFIG_PATH");
    return handle;
}

}  // namespace kernsel_test
