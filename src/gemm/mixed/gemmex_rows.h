// The rows of the GemmEx template: what differs between the instances
// <Ti, To, Tc>. A row is built when it is a row of ZQ_GEMM_TYPE_CONFIGS (its
// roads are then built); every other instance (and the pointer-array form of
// the fp8 rows) answers ZQBLAS_STATUS_NOT_SUPPORTED. A row's properties follow
// from its types:
// - rows of one type throughout that have typed GEMM entries (single, double
//   and their complex forms) take the GEMM front's roads: no address alignment
//   test, no split-k database and no built-in 1m1n1k kernels on the in-place
//   road;
// - block-scaled fp8 rows (strided form only) take the operations as the caller
//   gave them, no reference road, no GEMV, split-k database or 1m1n1k road; the
//   scale kernels on major 16, the selector elsewhere; A and B are tested for
//   4-byte alignment;
// - the other rows (16-bit, int8 and complex int8 operands) test A and B for
//   4-byte alignment (and C, for 16-bit outputs), take the split-k database
//   (all but complex int8) and the built-in 1m1n1k kernels (16-bit operands).
// Complex rows keep conjugate transposition.
#pragma once

#include <type_traits>

#include <zqblasLt.h>

#include "common/type_catalog.h"

namespace zqblaslt {

// Which operand addresses a row tests for 4-byte alignment on its in-place
// road before the deterministic switch (strided form only).
enum class AlignmentTest { None, AB, ABC };

template <class T>
inline constexpr bool kHasTypedGemm = false;
#define ZQ_GEMMEX_TYPED_GEMM(T, P) \
    template <>                    \
    inline constexpr bool kHasTypedGemm<T> = true;
ZQ_TYPED_GEMM_TYPES(ZQ_GEMMEX_TYPED_GEMM)
#undef ZQ_GEMMEX_TYPED_GEMM

template <class Ti, class To, class Tc>
struct GemmExRow {
    static constexpr bool built = types::is_gemm_type_config<Ti, To, Tc>;
    // A row whose roads are the GEMM front's.
    static constexpr bool front = std::is_same_v<Ti, To> && std::is_same_v<To, Tc> && kHasTypedGemm<Ti>;
    static constexpr bool complex =
        std::is_same_v<Ti, float2> || std::is_same_v<Ti, double2> || std::is_same_v<Ti, char2>;
    static constexpr bool fp8 = std::is_same_v<Ti, __tova_fp8_e4m3>;
    static constexpr AlignmentTest alignment = front ? AlignmentTest::None
                                               : fp8 ? AlignmentTest::AB
                                               : sizeof(To) == 2 ? AlignmentTest::ABC
                                                                 : AlignmentTest::AB;
    static constexpr bool splitk_database = !front && !fp8 && !complex;
    static constexpr bool builtin_1m1n1k =
        !front && (std::is_same_v<Ti, __half> || std::is_same_v<Ti, __tova_bfloat16>);
};

}  // namespace zqblaslt
