#include "gemm/unaligned/unaligned_block.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "gemm/unaligned/unaligned_record.h"
#include "gemm/unaligned/unaligned_tile.h"

namespace zqblas::unaligned {

namespace {

size_t element_bytes(tovaDataType_t t) {
    switch (t) {
        case R_16F:
        case R_16BF:
            return 2;
        case R_8I:
        case R_8F_E4M3:
            return 1;
        default:
            return 4;
    }
}

// Address arithmetic on integers: a strided C that is never read (beta zero)
// may be a null pointer with an offset.
const std::byte* advance(const void* p, long long elements, size_t bytes) {
    return reinterpret_cast<const std::byte*>(reinterpret_cast<uintptr_t>(p) +
                                              static_cast<uintptr_t>(elements) * bytes);
}

// Entry z of a device array of matrix pointers.
const void* array_entry(const void* array, unsigned z) {
    const void* p = nullptr;
    std::memcpy(&p, static_cast<const std::byte*>(array) + size_t(z) * sizeof(void*), sizeof p);
    return p;
}

template <class Scalar>
RecordView view_of(const void* record) {
    cpp_gemm::unalign_gemm::UntypedRecord<Scalar> a;
    std::memcpy(&a, record, sizeof a);
    RecordView v{};
    v.A = a.A, v.B = a.B, v.C = a.C, v.D = a.D;
    v.m = a.m, v.n = a.n, v.k = a.k;
    v.lda = a.lda, v.ldb = a.ldb, v.ldc = a.ldc, v.ldd = a.ldd;
    v.offset[0] = a.offsetA, v.offset[1] = a.offsetB, v.offset[2] = a.offsetC, v.offset[3] = a.offsetD;
    v.stride[0] = a.strideA, v.stride[1] = a.strideB, v.stride[2] = a.strideC, v.stride[3] = a.strideD;
    v.compute_type = a.computeType, v.splitk_type = a.splitkType, v.kslice = a.kslice;
    v.swizzle_log_tile = a.swizzleLogTile, v.swap_bidxy = a.swapBidxy;
    if constexpr (std::is_same_v<Scalar, int32_t>) {
        v.alpha_i = a.alpha, v.beta_i = a.beta;
        v.beta_zero = a.beta == 0;
    } else {
        // A half is widened exactly: the zero test is the same as in half.
        auto widen = [](Scalar x) {
            if constexpr (std::is_same_v<Scalar, __half>) return zq::half_to_float(x);
            else return x;
        };
        v.alpha = widen(a.alpha), v.beta = widen(a.beta);
        v.beta_zero = v.beta == 0.0f;
    }
    return v;
}

// The record with its scalars widened; the scaled kernels' scale arrays follow
// the common fields.
RecordView view_of(const InstanceTraits& t, const void* record) {
    RecordView v = t.scalar == R_16F   ? view_of<__half>(record)
                   : t.scalar == R_32I ? view_of<int32_t>(record)
                                       : view_of<float>(record);
    if (t.scale_mode_a != 0) {
        const auto* scales = static_cast<const std::byte*>(record) + sizeof(cpp_gemm::unalign_gemm::UntypedRecord<float>);
        std::memcpy(&v.scale_a, scales, sizeof v.scale_a);
        std::memcpy(&v.scale_b, scales + sizeof v.scale_a, sizeof v.scale_b);
    }
    return v;
}

}  // namespace

void run_block(zq::Block& block, const InstanceTraits& t, const void* record) {
    const RecordView r = view_of(t, record);
    // Tile of the block: groups of 2^s blocks along x take 2^s neighbouring tile
    // columns; SwapBidxy exchanges the roles of rows and columns.
    const unsigned s = static_cast<unsigned>(r.swizzle_log_tile) & 31u;
    const unsigned bx = block.blockIdx.x, by = block.blockIdx.y, z = block.blockIdx.z;
    const unsigned u = bx >> s;
    const unsigned v = (by << s) + (bx & ((1u << s) - 1u));
    const long long m0 = 64LL * (r.swap_bidxy == 0 ? u : v);
    const long long n0 = 64LL * (r.swap_bidxy == 0 ? v : u);
    if (m0 >= r.m || n0 >= r.n) return;

    const size_t ea = element_bytes(t.a), ec = element_bytes(t.c);
    const bool a_t = t.opA != ZQBLAS_OP_N, b_t = t.opB != ZQBLAS_OP_N;
    TileJob job{};
    job.lda = r.lda, job.ldb = r.ldb, job.ldc = r.ldc, job.ldd = r.ldd;
    job.m = r.m, job.n = r.n, job.k = r.k;
    job.m0 = m0, job.n0 = n0;
    if (t.batched) {
        job.A = advance(array_entry(r.A, z), r.offset[0], ea);
        job.B = advance(array_entry(r.B, z), r.offset[1], ea);
        job.C = advance(array_entry(r.C, z), r.offset[2], ec);
        job.D = const_cast<std::byte*>(advance(array_entry(r.D, z), r.offset[3], ec));
    } else if (r.splitk_type == ZQBLASLT_SPLITK_NONE) {
        job.A = advance(r.A, r.stride[0] * z + r.offset[0], ea);
        job.B = advance(r.B, r.stride[1] * z + r.offset[1], ea);
        job.C = advance(r.C, r.stride[2] * z + r.offset[2], ec);
        job.D = const_cast<std::byte*>(advance(r.D, r.stride[3] * z + r.offset[3], ec));
    } else if (r.splitk_type == ZQBLASLT_SPLITK_REDUCTION) {
        // The block-scaled kernels slice k only in whole scale blocks.
        if (t.a == R_8F_E4M3 && r.kslice % 128 != 0) return;
        // Slice z covers min(k - k0, kslice) values from k0 = kslice * z and
        // writes its own slab of C and D.
        const auto k0 = static_cast<int>(static_cast<uint32_t>(r.kslice) * z);
        job.k = static_cast<int>(std::min<long long>(static_cast<long long>(r.k) - k0, r.kslice));
        const long long a_k = a_t ? k0 : static_cast<long long>(k0) * r.lda;
        const long long b_k = b_t ? static_cast<long long>(k0) * r.ldb : k0;
        job.A = advance(r.A, a_k + r.offset[0], ea);
        job.B = advance(r.B, b_k + r.offset[1], ea);
        job.C = advance(r.C, r.stride[2] * z + r.offset[2], ec);
        job.D = const_cast<std::byte*>(advance(r.D, r.stride[3] * z + r.offset[3], ec));
    } else {
        return;  // the kernels implement no other split-k form
    }

    switch (t.a) {
        case R_8I:
            return int_tile(t, r, job);
        case R_8F_E4M3: {
            // All batch entries share the scale factors; a k slice finds its
            // own from the offsets of A and B on, its k blocks counted from 0.
            ScaleJob scales{r.scale_a, r.scale_b, t.scale_mode_a};
            if (r.splitk_type == ZQBLASLT_SPLITK_REDUCTION) {
                scales.A = reinterpret_cast<const float*>(advance(r.scale_a, r.offset[0], sizeof(float)));
                scales.B = reinterpret_cast<const float*>(advance(r.scale_b, r.offset[1], sizeof(float)));
            }
            return scale_tile(t, r, job, scales);
        }
        default:
            return float_tile(t, r, job);
    }
}

}  // namespace zqblas::unaligned
