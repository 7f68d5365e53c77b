/*
 * Works out how many bytes each operand of a GEMM spans and probes that range through the runtime,
 * logging what it finds. CheckInputPointersOfGemmEx drives it: it turns shapes, strides and batch
 * count into element counts, scales them to bytes and passes A, B and C on to be examined one by
 * one. The block-scale buffers follow by the same route, but only when their mode has such a
 * buffer. The functions share no state, and a failed probe does not stop the ones after it.
 */
#include "api/pointer_checks.h"

#include "common/log.h"
#include "common/operand_extent.h"
#include "context/matmul_desc.h"

namespace zqblaslt::debug {

using zqblaslt::element_bytes;

namespace {

// Takes a size in bytes, not elements. A null pointer is logged and goes no further, so neither
// the attribute query nor the copy sees it.
void examine(const void* ptr, size_t bytes, const std::string& name)
{
    if (ptr == nullptr) {
        ZQBLASLT_LOG(4, "pointer %s is nullptr\n", name.c_str());
        return;
    }
    // PrintMemoryType returns nothing, so the copy is still tried when the attribute query fails.
    PrintMemoryType(ptr, name);
    ValidateMemoryAccess(ptr, bytes, name);
}

// Bytes of a block-scale buffer over a p x q operand, 0 for a mode without one.
size_t scale_bytes(int64_t p, int64_t q, zqblasLtMatmulMatrixScale_t mode)
{
    // Rounds up, so a partial block counts as a whole one: 128 gives 255 / 128 = 1, 129 gives 256
    // / 128 = 2, and 0 gives 0.
    const auto blocks = [](int64_t v) { return (v + 127) / 128; };
    // One 4-byte scale for each started run of 128 elements in each column: p = 300, q = 10 gives
    // 3 * 10 * 4 = 120 bytes.
    if (mode == ZQBLASLT_MATMUL_MATRIX_SCALE_VEC128_32F)
        return static_cast<size_t>(blocks(p) * q * 4);
    // One 4-byte scale for each started 128 x 128 tile: p = 300, q = 200 gives 3 * 2 * 4 = 24
    // bytes.
    if (mode == ZQBLASLT_MATMUL_MATRIX_SCALE_BLK128x128_32F)
        return static_cast<size_t>(blocks(p) * blocks(q) * 4);
    return 0;
}

void examine_scale(const void* ptr, int64_t p, int64_t q, zqblasLtMatmulMatrixScale_t mode, const std::string& name)
{
    const size_t bytes = scale_bytes(p, q, mode);
    // Zero bytes means a mode without scales or an empty operand; the pointer is then skipped, and
    // even a null one leaves no log line.
    if (bytes != 0)
        examine(ptr, bytes, name);
}

}  // namespace

uint64_t strided_batched_matrix_size(int rows, int cols, int ld, int64_t stride, int batchCount)
{
    // Widened before the multiplication, as cols * ld can exceed the range of int.
    const uint64_t size = static_cast<uint64_t>(static_cast<int64_t>(cols) * ld);
    // A batch count of 0 or 1 is sized as one matrix, and the stride is ignored.
    if (batchCount < 2)
        return size;
    const int64_t span = static_cast<int64_t>(batchCount - 1) * stride;
    // The end of the last matrix's last column. For rows = 4, cols = 3, ld = 4, stride = 12 and
    // two matrices, size is 12, span 12 and end 4 + 12 + 8 = 24; as 12 < 24, the result is 12 + 12
    // = 24. With stride 0 and ld >= rows, end does not pass size, so the one shared matrix is
    // counted once.
    const uint64_t end = static_cast<uint64_t>(rows + span + static_cast<int64_t>(cols - 1) * ld);
    return size < end ? size + static_cast<uint64_t>(span) : size;
}

std::string MemoryType2Str(int memoryType)
{
    switch (memoryType) {
    case zqMemoryTypeUnregistered: return "zqMemoryTypeUnregistered";
    case zqMemoryTypeHost: return "zqMemoryTypeHost";
    case zqMemoryTypeDevice: return "zqMemoryTypeDevice";
    case zqMemoryTypeManaged: return "zqMemoryTypeManaged";
    case zqMemoryTypeArray: return "zqMemoryTypeArray";
    case zqMemoryTypeUnified: return "zqMemoryTypeUnified";
    default: return "unknown memory type";
    }
}

void PrintMemoryType(const void* ptr, const std::string& name)
{
    zqPointerAttributes attributes{};
    if (zqPointerGetAttributes(&attributes, ptr) != zqSuccess) {
        ZQBLASLT_LOG(4, "get pointer attributes of %s failed\n", name.c_str());
        return;
    }
    ZQBLASLT_LOG(1, "the memory type of %s is %s\n", name.c_str(), MemoryType2Str(attributes.type).c_str());
}

void ValidateMemoryAccess(const void* ptr, size_t size, const std::string& name)
{
    // The copy writes back the bytes it reads: the operand is left as it was.
    void* region = const_cast<void*>(ptr);
    if (zqMemcpy(region, ptr, size, zqMemcpyDefault) != zqSuccess) {
        ZQBLASLT_LOG(4, "check the memory size of %s (%zu bytes) failed\n", name.c_str(), size);
        return;
    }
    ZQBLASLT_LOG(1, "the memory size of %s (%zu bytes) is OK\n", name.c_str(), size);
}

void CheckInputPointersOfGemmEx(zqblasOperation_t transa, zqblasOperation_t transb, int m, int n, int k,
                                const void* A, tovaDataType_t Atype, int lda, const void* B, tovaDataType_t Btype,
                                int ldb, const void* C, tovaDataType_t Ctype, int ldc, int64_t strideA,
                                int64_t strideB, int64_t strideC, int batchCount,
                                const _zqblaslt_impl_matmul_desc& desc)
{
    // Any operation other than ZQBLAS_OP_N counts as transposed, the conjugate transpose included.
    const bool aN = transa == ZQBLAS_OP_N;
    const bool bN = transb == ZQBLAS_OP_N;
    // The stored shape is needed here, not that of op(A): with m = 2 and k = 4, a transposed A is
    // stored as 4 x 2, so it spans 2 * lda elements rather than 4 * lda.
    const uint64_t sizeA = strided_batched_matrix_size(aN ? m : k, aN ? k : m, lda, strideA, batchCount);
    const uint64_t sizeB = strided_batched_matrix_size(bN ? k : n, bN ? n : k, ldb, strideB, batchCount);
    const uint64_t sizeC = strided_batched_matrix_size(m, n, ldc, strideC, batchCount);
    ZQBLASLT_LOG(1,
                 "transa: %d, transb: %d, m: %d, n: %d, k: %d, lda: %d, ldb: %d, ldc: %d, strideA: %ld, strideB: %ld, "
                 "strideC: %ld, batchCount: %d, size_A: %zu, size_B: %zu, size_C: %zu, Atype: %d, Btype: %d, "
                 "Ctype: %d\n",
                 static_cast<int>(transa), static_cast<int>(transb), m, n, k, lda, ldb, ldc, static_cast<long>(strideA),
                 static_cast<long>(strideB), static_cast<long>(strideC), batchCount, static_cast<size_t>(sizeA),
                 static_cast<size_t>(sizeB), static_cast<size_t>(sizeC), static_cast<int>(Atype),
                 static_cast<int>(Btype), static_cast<int>(Ctype));
    examine(A, element_bytes(Atype) * sizeA, "A");
    examine(B, element_bytes(Btype) * sizeB, "B");
    examine(C, element_bytes(Ctype) * sizeC, "C");
    // Both scale buffers are sized with k as the first dimension, whatever transa and transb are.
    // With k = 256 and m = 10, the VEC128 mode gives 2 * 10 * 4 = 80 bytes for scaleA.
    examine_scale(desc.scaleA, k, m, desc.A_scale_mode, "scaleA");
    examine_scale(desc.scaleB, k, n, desc.B_scale_mode, "scaleB");
}

}  // namespace zqblaslt::debug
