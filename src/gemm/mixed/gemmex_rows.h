// The rows of the GemmEx template: what differs between the instances
// <Ti, To, Tc>. A row is built when its roads are; every other instance (and
// the pointer-array form of the fp8 rows) answers ZQBLAS_STATUS_NOT_SUPPORTED. Adding a row is a
// specialisation here with its properties.
#pragma once

#include <type_traits>

#include <zqblasLt.h>


namespace zqblaslt {

template <class Ti, class To, class Tc>
struct GemmExRow {
    static constexpr bool built = false;
};

// Which operand addresses a row tests for 4-byte alignment on its in-place
// road before the deterministic switch (strided form only).
enum class AlignmentTest { None, AB, ABC };

// The rows of one type throughout whose roads are the GEMM front's: no address
// alignment test, no split-k database and no built-in 1m1n1k kernels on the
// in-place road; the complex rows keep conjugate transposition.
template <class T>
    requires(std::is_same_v<T, float> || std::is_same_v<T, double> || std::is_same_v<T, float2> ||
             std::is_same_v<T, double2>)
struct GemmExRow<T, T, T> {
    static constexpr bool built = true;
    static constexpr bool complex = std::is_same_v<T, float2> || std::is_same_v<T, double2>;
    static constexpr bool fp8 = false;
    static constexpr AlignmentTest alignment = AlignmentTest::None;
    static constexpr bool splitk_database = false;
    static constexpr bool builtin_1m1n1k = false;
};

template <class Ti, class To, class Tc>
inline constexpr bool kNarrowGemmExRow =
    (std::is_same_v<Ti, __half> && std::is_same_v<To, __half> && std::is_same_v<Tc, __half>) ||
    ((std::is_same_v<Ti, __half> || std::is_same_v<Ti, __tova_bfloat16>) &&
     (std::is_same_v<To, Ti> || std::is_same_v<To, float>) && std::is_same_v<Tc, float>) ||
    (std::is_same_v<Ti, int8_t> && std::is_same_v<To, Tc> &&
     (std::is_same_v<To, float> || std::is_same_v<To, int32_t>)) ||
    (std::is_same_v<Ti, char2> && std::is_same_v<To, float2> && std::is_same_v<Tc, float2>);

// The rows of 16-bit, int8 and complex int8 operands: A and B tested for
// 4-byte alignment (and C, for 16-bit outputs); the split-k database for all
// but complex int8; the built-in 1m1n1k kernels for 16-bit operands. Complex
// int8 keeps conjugate transposition.
template <class Ti, class To, class Tc>
    requires(kNarrowGemmExRow<Ti, To, Tc>)
struct GemmExRow<Ti, To, Tc> {
    static constexpr bool built = true;
    static constexpr bool complex = std::is_same_v<Ti, char2>;
    static constexpr bool fp8 = false;
    static constexpr AlignmentTest alignment = sizeof(To) == 2 ? AlignmentTest::ABC : AlignmentTest::AB;
    static constexpr bool splitk_database = !complex;
    static constexpr bool builtin_1m1n1k = std::is_same_v<Ti, __half> || std::is_same_v<Ti, __tova_bfloat16>;
};

// The block-scaled fp8 rows (strided form only): operations as the caller
// gave them, no reference road, no GEMV, split-k database or 1m1n1k road; the
// scale kernels on major 16, the selector elsewhere.
template <class To>
    requires(std::is_same_v<To, float> || std::is_same_v<To, __tova_bfloat16>)
struct GemmExRow<__tova_fp8_e4m3, To, float> {
    static constexpr bool built = true;
    static constexpr bool complex = false;
    static constexpr bool fp8 = true;
    static constexpr AlignmentTest alignment = AlignmentTest::AB;
    static constexpr bool splitk_database = false;
    static constexpr bool builtin_1m1n1k = false;
};

}  // namespace zqblaslt
