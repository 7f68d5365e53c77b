#include "gemm/unaligned/unaligned_block.h"

#include <algorithm>
#include <cstring>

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

}  // namespace

void run_block(zq::Block& block, const InstanceTraits& t, const RecordView& r) {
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
