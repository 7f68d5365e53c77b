// The rows of the GemmEx template: what differs between the instances
// <Ti, To, Tc>. A row is built when its roads are; every other row hands its
// call to the library's answer for unbuilt services (ZQBLAS_STATUS_NOT_SUPPORTED).
// Adding a row is a specialisation here with its properties.
#pragma once

#include <type_traits>

#include <zqblasLt.h>

struct zqblasLtContext;
struct _zqblaslt_impl_matmul_desc;

namespace zqblaslt {

template <class Ti, class To, class Tc>
struct GemmExRow {
    static constexpr bool built = false;
};

// The rows of one type throughout whose roads are the GEMM front's: no address
// alignment test, no split-k database and no built-in 1m1n1k kernels on the
// in-place road; the complex rows keep conjugate transposition.
template <class T>
    requires(std::is_same_v<T, float> || std::is_same_v<T, double> || std::is_same_v<T, float2> ||
             std::is_same_v<T, double2>)
struct GemmExRow<T, T, T> {
    static constexpr bool built = true;
    static constexpr bool complex = std::is_same_v<T, float2> || std::is_same_v<T, double2>;
};

// The call of a row that is not built yet, as the library's answer for unbuilt
// services receives it: `instance` names the template instance.
zqblasStatus_t gemmex_unbuilt_row(const char* instance, zqblasLtContext* handle, zqblasOperation_t transa,
                                  zqblasOperation_t transb, int m, int n, int k, const void* alpha, const void* A,
                                  long long offsetA, int lda, long long strideA, const void* B, long long offsetB,
                                  int ldb, long long strideB, const void* beta, const void* C, long long offsetC,
                                  int ldc, long long strideC, void* D, long long offsetD, int ldd, long long strideD,
                                  int batchCount, tovaDataType_t Ctype, zqblasComputeType_t computeType,
                                  _zqblaslt_impl_matmul_desc* matmulDesc);

}  // namespace zqblaslt
