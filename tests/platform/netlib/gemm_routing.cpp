// A host program's ?gemm_ routed to the library, as a program that has the
// library stand in for its BLAS's GEMM does: preloaded before the reference
// BLAS and CBLAS, it answers their Fortran ?gemm_ with zqblasLt?gemm on
// device copies of the operands, after the reference routine's argument
// checks (a bad argument is reported to xerbla_ as the reference does). The
// module's products must keep to their own BLAS: were the reference CBLAS to
// answer them, its ?gemm_ would land here again, from the library's own thread.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include <zq_runtime.h>
#include <zqblasLt.h>

extern "C" void xerbla_(const char* name, const int* info, size_t nameLength);

namespace {

// Reported at exit, so that the runner sees the routing took place.
struct CallCount {
    std::atomic<long> calls{0};
    ~CallCount() { std::fprintf(stderr, "gemm routing: %ld calls reached the library\n", calls.load()); }
} callCount;

zqblasLtHandle_t handle() {
    static zqblasLtHandle_t h = [] {
        zqblasLtHandle_t created = nullptr;
        if (zqblasLtCreate(&created) != ZQBLAS_STATUS_SUCCESS) {
            std::fprintf(stderr, "gemm routing: zqblasLtCreate failed\n");
            std::abort();
        }
        return created;
    }();
    return h;
}

bool is(char c, char want) { return std::toupper(static_cast<unsigned char>(c)) == want; }

zqblasOperation_t op(char c) { return is(c, 'N') ? ZQBLAS_OP_N : is(c, 'T') ? ZQBLAS_OP_T : ZQBLAS_OP_C; }

// Device memory holding a copy of `count` elements of host memory (at least one).
template <class T>
struct DeviceCopy {
    T* ptr = nullptr;
    size_t bytes;
    DeviceCopy(const T* host, size_t count) : bytes(std::max<size_t>(count, 1) * sizeof(T)) {
        if (zqMalloc(reinterpret_cast<void**>(&ptr), bytes) != zqSuccess) std::abort();
        if (count != 0 && zqMemcpy(ptr, host, count * sizeof(T), 1) != zqSuccess) std::abort();
    }
    ~DeviceCopy() { zqFree(ptr); }
};

template <class T, class Call>
void gemm(const char* name, Call call, char ta, char tb, int m, int n, int k, const T* alpha, const T* a, int lda,
          const T* b, int ldb, const T* beta, T* c, int ldc) {
    const bool notA = is(ta, 'N'), notB = is(tb, 'N');
    const int rowsA = notA ? m : k, rowsB = notB ? k : n;
    int info = 0;
    if (!notA && !is(ta, 'T') && !is(ta, 'C'))
        info = 1;
    else if (!notB && !is(tb, 'T') && !is(tb, 'C'))
        info = 2;
    else if (m < 0)
        info = 3;
    else if (n < 0)
        info = 4;
    else if (k < 0)
        info = 5;
    else if (lda < std::max(1, rowsA))
        info = 8;
    else if (ldb < std::max(1, rowsB))
        info = 10;
    else if (ldc < std::max(1, m))
        info = 13;
    if (info != 0) return xerbla_(name, &info, 6);
    if (m == 0 || n == 0) return;

    const DeviceCopy<T> dA(a, size_t(lda) * size_t(notA ? k : m));
    const DeviceCopy<T> dB(b, size_t(ldb) * size_t(notB ? n : k));
    const size_t countC = size_t(ldc) * size_t(n);
    const DeviceCopy<T> dC(c, countC);
    callCount.calls.fetch_add(1, std::memory_order_relaxed);
    const zqblasStatus_t status =
        call(handle(), op(ta), op(tb), m, n, k, alpha, dA.ptr, lda, dB.ptr, ldb, beta, dC.ptr, ldc);
    if (status != ZQBLAS_STATUS_SUCCESS) {
        std::fprintf(stderr, "gemm routing: %.5s(%c, %c, m %d, n %d, k %d, lda %d, ldb %d, ldc %d) answered %d\n",
                     name, ta, tb, m, n, k, lda, ldb, ldc, int(status));
        std::exit(3);
    }
    if (zqMemcpy(c, dC.ptr, countC * sizeof(T), 2) != zqSuccess) std::abort();
}

}  // namespace

#define ZQ_ROUTED_GEMM(lower, upper, T)                                                                            \
    extern "C" __attribute__((visibility("default"))) void lower##gemm_(                                          \
        const char* ta, const char* tb, const int* m, const int* n, const int* k, const T* alpha, const T* a,      \
        const int* lda, const T* b, const int* ldb, const T* beta, T* c, const int* ldc, size_t, size_t) {         \
        gemm<T>(#upper "GEMM ", zqblasLt##upper##gemm, *ta, *tb, *m, *n, *k, alpha, a, *lda, b, *ldb, beta, c, *ldc); \
    }
ZQ_ROUTED_GEMM(s, S, float)
ZQ_ROUTED_GEMM(d, D, double)
ZQ_ROUTED_GEMM(c, C, float2)
ZQ_ROUTED_GEMM(z, Z, double2)
