// The vector widths of the built-in unaligned GEMM kernels: which widths along
// m, n and k the sizes, leading dimensions, k slices and operand addresses of a
// problem allow, and the kernel name they give. Every chooser of the family
// applies this one rule, with its family's cap and operand tests.
#pragma once

#include <optional>
#include <string>

#include <zqblasLt.h>

namespace zqblas::unaligned {

// The transposition: operation on A, then on B (OP_C counts as OP_T).
enum class Pair { nn, nt, tn, tt };

// How one operand of a strided problem counts as aligned.
enum class OperandTest {
    none,     // never tested (4-byte elements, or C and D of 4-byte type)
    words16,  // 16-bit elements: address a multiple of 4, offset even, stride even when batch >= 2
    words8,   // 8-bit elements: address, offset and (batch >= 2) stride each a multiple of 4
};

// A family's constants: the cap of the widths along m, n and k and of the tests
// of lda and ldb (4, 8 or 16), and its operand tests. C and D are tested
// against an output cap of 4 in every family.
struct WidthRule {
    int cap;
    OperandTest ab;
    OperandTest cd;
};

struct OperandPlace {
    const void* address = nullptr;
    long long offset = 0;
    long long stride = 0;
};

struct WidthProblem {
    zqblasOperation_t opA = ZQBLAS_OP_N, opB = ZQBLAS_OP_N;
    int m = 0, n = 0, k = 0;
    int lda = 0, ldb = 0, ldc = 0, ldd = 0;
    int batch_count = 1;
    int slice_count = 1, slice_length = 0;  // k split in slice_count slices when it is 2 or more
    bool pointer_arrays = false;            // operands are arrays of matrix pointers: nothing is tested
    OperandPlace A, B, C, D;
};

struct Widths {
    Pair pair;
    int vm, vn, vk;
};

// e(x, cap): trailing zero bits of x OR cap, that is log2 of the largest power
// of two that divides x, at most log2(cap).
int capped_exponent(int x, int cap);

// The transposition and the widest widths the problem allows, or (1, 1, 1) of
// the same transposition when any test fails; nothing for operation codes
// outside OP_N, OP_T and OP_C.
std::optional<Widths> vector_widths(const WidthProblem& problem, const WidthRule& rule);

// The pair's tag in kernel names: "nn", "nt", "tn" or "tt".
const char* pair_tag(Pair pair);

// "<family>_<pair>_64x64x<ktile>_256t_<Vm>m<Vn>n<Vk>k_unalign_gemm".
std::string unalign_kernel_name(const char* family, int ktile, const Widths& widths);

}  // namespace zqblas::unaligned
