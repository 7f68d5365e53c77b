// Small GEMM table sets loaded through the same path as the built-in tables.
#pragma once

#include <gtest/gtest.h>

#include <limits>

#include "kernsel_test_support.h"

namespace kernsel_test {

// Gives tests a GEMM library that holds two small table sets, one for bf16 and one for fp32, and
// builds problems to look up in it. SetUp takes a library whose maps start empty and loads
// descriptors that pair a problem type with one namespace's arrays. The type helpers fill both the
// descriptors and the problems, so the two agree on the type.
inline constexpr unsigned long kUnlimited = std::numeric_limits<unsigned long>::max();
inline const char* const kPlainModule = "zqblas__Zqk_bf16gemm_nn_256x64x128_8m1n8k_256t_bf16_bf16_fp32_sb_1_0";
inline const char* const kSplitkModule = "zqblas__Zqk_bf16gemm_nn_128x128x64_splitk_sb_1_0";

inline Kernsel::GemmProblem::ProbType bf16Type() {
    return {false, ZQBLAS_OP_N, ZQBLAS_OP_N, R_16BF, R_16BF, R_16BF, ZQBLAS_COMPUTE_32F, true};
}
inline Kernsel::GemmProblem::ProbType fp32Type() {
    return {false, ZQBLAS_OP_N, ZQBLAS_OP_N, R_32F, R_32F, R_32F, ZQBLAS_COMPUTE_32F, true};
}

// Batch comes before K, as in the table rows: bf16Problem(4096, 4096, 1, 4096) has the size of the
// first bf16 row.
inline Kernsel::GemmProblem problem(const Kernsel::GemmProblem::ProbType& t, int M, int N, int batch, int K) {
    Kernsel::GemmProblem p;
    p.probType = t;
    p.probSize = {M, N, batch, K};
    return p;
}
inline Kernsel::GemmProblem bf16Problem(int M, int N, int batch, int K) { return problem(bf16Type(), M, N, batch, K); }
inline Kernsel::GemmProblem fp32Problem(int M, int N, int batch, int K) { return problem(fp32Type(), M, N, batch, K); }

namespace bf16_table {
inline const int32_t kKernelNums = 3;
inline const char* const kKernelNames[] = {kPlainModule, kSplitkModule, "b16_nn_64x64x128_256t_2m4n1k_unalign_gemm"};
// Ten values per kernel, in the order of kKernelNames, since rows refer to a kernel by its
// position.
inline const int32_t kKernelParams[] = {
    0, 256, 256, 64,  128, 8, 1, 8, 0, 0,  // plain module kernel
    0, 256, 128, 128, 64,  1, 1, 1, 2, 0,  // split-k (reduction) module kernel
    0, 256, 64,  64,  128, 1, 1, 1, 0, 1,  // built-in kernel
};
inline const int32_t kRowNums = 3;
// Nine values per row: M, N, batch, K, then the kernel's index, so reordering the kernels means
// renumbering the fifth column.
inline const int32_t kRows[] = {
    4096, 4096, 1, 4096, 0, 1, 0, 0, 1000,  //
    1024, 1024, 1, 8192, 1, 0, 0, 4, 1000,  //
    512,  512,  1, 512,  2, 0, 0, 0, 1000,
};
}  // namespace bf16_table

namespace fp32_table {
inline const int32_t kKernelNums = 1;
inline const char* const kKernelNames[] = {"zqblas__Zqk_sgemm_nn_64x64x64_splitk_sb_1_0"};
inline const int32_t kKernelParams[] = {0, 256, 64, 64, 64, 1, 1, 1, 2, 0};
inline const int32_t kRowNums = 1;
inline const int32_t kRows[] = {8192, 8192, 1, 8192, 0, 0, 0, 2, 1000};
}  // namespace fp32_table

class GemmTablesFixture : public ::testing::Test {
protected:
    void SetUp() override {
        lib = emptyGemmLibrary();
        // The descriptors are local, but the arrays they point to have static storage and outlive
        // the library.
        const Kernsel::GemmTypeTable tables[] = {
            {bf16Type(), &bf16_table::kKernelNums, bf16_table::kKernelNames, bf16_table::kKernelParams,
             &bf16_table::kRowNums, bf16_table::kRows},
            {fp32Type(), &fp32_table::kKernelNums, fp32_table::kKernelNames, fp32_table::kKernelParams,
             &fp32_table::kRowNums, fp32_table::kRows},
        };
        lib->loadTables(tables);
    }
    std::unique_ptr<Kernsel::GemmMasterLibrary> lib;
};

}  // namespace kernsel_test
