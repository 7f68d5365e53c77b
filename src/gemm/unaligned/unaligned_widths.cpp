/*
 * Derives vector widths from a GEMM problem and spells the matching kernel name. vector_widths
 * turns the two operations into a pair, takes each width as a power of two from a capped exponent,
 * then tests leading dimensions and, for strided operands, addresses. Its result feeds
 * unalign_kernel_name, so a width changed here selects a different name. The functions keep no
 * state between calls.
 */
#include "gemm/unaligned/unaligned_widths.h"

#include <bit>
#include <cstdint>

namespace zqblas::unaligned {

namespace {

constexpr int kOutputCap = 4;

// Offset and stride count elements: two 16-bit or four 8-bit elements make four bytes, so every
// batch entry keeps the alignment of the address. Below two batch entries the stride is ignored.
bool aligned(const OperandPlace& o, OperandTest test, int batch_count) {
    const auto address = reinterpret_cast<uintptr_t>(o.address);
    const bool strided = batch_count >= 2;
    switch (test) {
        case OperandTest::none:
            return true;
        case OperandTest::words16:
            return address % 4 == 0 && (o.offset & 1) == 0 && (!strided || (o.stride & 1) == 0);
        case OperandTest::words8:
            return address % 4 == 0 && (o.offset & 3) == 0 && (!strided || (o.stride & 3) == 0);
    }
    return false;
}

std::optional<Pair> pair_of(zqblasOperation_t opA, zqblasOperation_t opB) {
    auto transposed = [](zqblasOperation_t op) -> std::optional<bool> {
        if (op == ZQBLAS_OP_N) return false;
        if (op == ZQBLAS_OP_T || op == ZQBLAS_OP_C) return true;
        return std::nullopt;
    };
    const auto a = transposed(opA), b = transposed(opB);
    if (!a || !b) return std::nullopt;
    return *a ? (*b ? Pair::tt : Pair::tn) : (*b ? Pair::nt : Pair::nn);
}

}  // namespace

// The cap's own bit stops the count, so cap must be a power of two. With cap 8, x = 12 gives 2, x
// = 48 gives 3, and x = 0 gives 3.
int capped_exponent(int x, int cap) {
    return std::countr_zero(static_cast<uint32_t>(x) | static_cast<uint32_t>(cap));
}

std::optional<Widths> vector_widths(const WidthProblem& p, const WidthRule& rule) {
    const std::optional<Pair> pair = pair_of(p.opA, p.opB);
    if (!pair) return std::nullopt;

    auto e = [&](int x) { return capped_exponent(x, rule.cap); };
    auto eo = [](int x) { return capped_exponent(x, kOutputCap); };
    const int eM = e(p.m), eN = e(p.n), eMc = eo(p.m);
    int eK = e(p.k);
    if (p.slice_count >= 2) {
        // The last slice in 32-bit arithmetic; the AND of the two exponents
        // never exceeds the smaller one, so Vk divides every slice.
        const auto last = static_cast<int>(static_cast<uint32_t>(p.k) -
                                           static_cast<uint32_t>(p.slice_count - 1) *
                                               static_cast<uint32_t>(p.slice_length));
        // For k = 14 in two slices of 12, the last slice is 2: exponents 1 & 2 give 0, so Vk is 1.
        eK = e(last) & e(p.slice_length);
    }

    // Capped at 4 even when Vm is wider: m = 16 accepts ldc = 20 but not 18.
    const bool outputs = eo(p.ldc) >= eMc && eo(p.ldd) >= eMc;
    Widths wide{*pair, 1, 1, 1};
    bool tests = false;
    switch (*pair) {
        case Pair::nn:
            wide.vm = 1 << eM, wide.vk = 1 << eK;
            tests = e(p.lda) >= eM && e(p.ldb) >= eK && outputs;
            break;
        case Pair::nt:
            wide.vm = 1 << eM, wide.vn = 1 << eN;
            tests = e(p.lda) >= eM && e(p.ldb) >= eN && outputs;
            break;
        case Pair::tn:
            wide.vm = 1 << eMc, wide.vk = 1 << eK;
            tests = e(p.lda) >= eK && e(p.ldb) >= eK && outputs;
            break;
        // Vm stays 1 here, and ldc and ldd take no part in the test.
        case Pair::tt:
            wide.vn = 1 << eN, wide.vk = 1 << eK;
            tests = e(p.ldb) >= eN && e(p.lda) >= eK;
            break;
    }
    // Pointer arrays skip only the address tests; the leading dimension tests above still count.
    if (!p.pointer_arrays) {
        tests = tests && aligned(p.A, rule.ab, p.batch_count) && aligned(p.B, rule.ab, p.batch_count) &&
                aligned(p.C, rule.cd, p.batch_count) && aligned(p.D, rule.cd, p.batch_count);
    }
    // One failed test drops all three widths together, never just the one concerned.
    return tests ? wide : Widths{*pair, 1, 1, 1};
}

const char* pair_tag(Pair pair) {
    switch (pair) {
        case Pair::nn: return "nn";
        case Pair::nt: return "nt";
        case Pair::tn: return "tn";
        case Pair::tt: return "tt";
    }
    return "";
}

std::string unalign_kernel_name(const char* family, int ktile, const Widths& w) {
    return std::string(family) + "_" + pair_tag(w.pair) + "_64x64x" + std::to_string(ktile) + "_256t_" +
           std::to_string(w.vm) + "m" + std::to_string(w.vn) + "n" + std::to_string(w.vk) + "k_unalign_gemm";
}

}  // namespace zqblas::unaligned
