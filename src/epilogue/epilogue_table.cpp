/*
 * Describes the known epilogues in one constant table and answers questions about them by scanning
 * it. The small adapters at the top unpack an EpilogueRequest into a launcher's long argument
 * list, so that launchers with different signatures fit the one function pointer type of a row.
 * The dispatch finds a row by its epilogue value and calls through that pointer. The activation
 * query starts from the same lookup and falls back on comparing bits, while the type check uses a
 * row's operand letter to choose between two lists of type codes. The tables are compile-time
 * constants, so the lookups share no mutable state and need no order of calls.
 */
#include "epilogue/epilogue_table.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "common/type_catalog.h"
#include "epilogue/epilogue_dispatch.h"
#include "epilogue/epilogue_types.h"
#include "epilogue/launchers.h"

namespace zqblaslt::epilogue {

namespace {

// Each launcher as the request gives its arguments; only the bias gradients
// answer something of their own.
template <bool Aux, bool Bias>
zqblasStatus_t relu_forward(const EpilogueRequest& r)
{
    // auxType stays behind: the auxiliary buffer is a bit mask here, with auxLd and auxBatchStride
    // counted in bits.
    ReluFusedForward<Aux, Bias>(r.C, r.m, r.n, r.Ctype, r.ldc, r.strideC, r.batchCount, r.bias, r.biasType,
                                r.biasBatchStride, r.aux, r.auxLd, r.auxBatchStride, r.stream);
    return ZQBLAS_STATUS_SUCCESS;
}

template <bool Aux, bool Bias>
zqblasStatus_t gelu_forward(const EpilogueRequest& r)
{
    // Both the bias and the auxiliary type go along, because the launcher picks its kernel by
    // output, bias and auxiliary type in turn. The table's two typed flags are true for these rows
    // to match.
    GeluFusedForward<Aux, Bias>(r.C, r.m, r.n, r.Ctype, r.ldc, r.strideC, r.batchCount, r.bias, r.biasType,
                                r.biasBatchStride, r.aux, r.auxType, r.auxLd, r.auxBatchStride, r.stream);
    // The launcher returns nothing. A refused launch is recorded in the thread's LaunchOutcome,
    // which run_epilogue reads once it has this success.
    return ZQBLAS_STATUS_SUCCESS;
}

template <bool Bgrad>
zqblasStatus_t relu_backward(const EpilogueRequest& r)
{
    // biasType and auxType are not handed over, in step with the false typed flags of these rows.
    ReluFusedBackward<Bgrad>(r.C, r.m, r.n, r.Ctype, r.ldc, r.strideC, r.batchCount, r.bias, r.biasBatchStride, r.aux,
                             r.auxLd, r.auxBatchStride, r.stream);
    return ZQBLAS_STATUS_SUCCESS;
}

template <bool Bgrad>
zqblasStatus_t gelu_backward(const EpilogueRequest& r)
{
    // The kernel reads the kept values and adds into the bias gradient in C's type, so both
    // buffers must hold Ctype elements; no other type is passed on.
    GeluFusedBackward<Bgrad>(r.C, r.m, r.n, r.Ctype, r.ldc, r.strideC, r.batchCount, r.bias, r.biasBatchStride, r.aux,
                             r.auxLd, r.auxBatchStride, r.stream);
    return ZQBLAS_STATUS_SUCCESS;
}

zqblasStatus_t bias_forward(const EpilogueRequest& r)
{
    // The request's auxiliary fields are ignored, as Aux::none in the row says.
    AddBiasForward(r.C, r.m, r.n, r.Ctype, r.ldc, r.strideC, r.batchCount, r.bias, r.biasType, r.biasBatchStride,
                   r.stream);
    return ZQBLAS_STATUS_SUCCESS;
}

zqblasStatus_t bias_gradient_a(const EpilogueRequest& r)
{
    // op(A) is m x k, hence the extents m and k, and Atype selects the kernel instead of Ctype.
    // The status is passed through because this launcher can fail on an allocation of its own.
    return bias_gradient_of_a(r.A, r.transa, r.m, r.k, r.Atype, r.lda, r.strideA, r.bias, r.biasType,
                              r.biasBatchStride, r.batchCount, r.stream);
}

zqblasStatus_t bias_gradient_b(const EpilogueRequest& r)
{
    // op(B) is k x n, so k comes before n here.
    return bias_gradient_of_b(r.B, r.transb, r.k, r.n, r.Btype, r.ldb, r.strideB, r.bias, r.biasType,
                              r.biasBatchStride, r.batchCount, r.stream);
}

constexpr auto none = ZQBLASLT_ACT_NONE, relu = ZQBLASLT_ACT_RELU, gelu = ZQBLASLT_ACT_GELU,
               hardswish = ZQBLASLT_ACT_HARDSWISH;

// A row without a launcher: the epilogue runs on another path.
constexpr EpilogueInfo other_path(zqblasLtEpilogue_t epilogue, bool bias, zqblasLtActType_t activation)
{
    // The null launcher makes epilogue_has_launcher answer false, so run_epilogue refuses such a
    // value. The bias and activation columns still count, since other paths read them.
    return {epilogue, bias, false, Aux::none, nullptr, nullptr, 0, false, false, activation, false};
}

// clang-format off
constexpr EpilogueInfo kEpilogues[] = {
    // epilogue                         bias   grad   aux               launcher                     name                  operand, bias-, aux-typed, activation, relu/gelu/bias
    other_path(ZQBLASLT_EPILOGUE_DEFAULT, false, none),
    {ZQBLASLT_EPILOGUE_RELU,            false, false, Aux::none,        &relu_forward<false, false>, "ReluFusedForward",   'C', true,  false, relu, true },
    {ZQBLASLT_EPILOGUE_BIAS,            true,  false, Aux::none,        &bias_forward,               "AddBiasForward",     'C', true,  false, none, true },
    {ZQBLASLT_EPILOGUE_RELU_BIAS,       true,  false, Aux::none,        &relu_forward<false, true>,  "ReluFusedForward",   'C', true,  false, relu, true },
    {ZQBLASLT_EPILOGUE_GELU,            false, false, Aux::none,        &gelu_forward<false, false>, "GeluFusedForward",   'C', true,  true,  gelu, true },
    {ZQBLASLT_EPILOGUE_GELU_BIAS,       true,  false, Aux::none,        &gelu_forward<false, true>,  "GeluFusedForward",   'C', true,  true,  gelu, true },
    {ZQBLASLT_EPILOGUE_RELU_AUX,        false, false, Aux::relu_mask,   &relu_forward<true, false>,  "ReluFusedForward",   'C', true,  false, relu, false},
    {ZQBLASLT_EPILOGUE_RELU_AUX_BIAS,   true,  false, Aux::relu_mask,   &relu_forward<true, true>,   "ReluFusedForward",   'C', true,  false, relu, false},
    {ZQBLASLT_EPILOGUE_DRELU,           false, false, Aux::relu_mask,   &relu_backward<false>,       "ReluFusedBackward",  'C', false, false, none, false},
    {ZQBLASLT_EPILOGUE_DRELU_BGRAD,     true,  false, Aux::relu_mask,   &relu_backward<true>,        "ReluFusedBackward",  'C', false, false, none, false},
    {ZQBLASLT_EPILOGUE_GELU_AUX,        false, false, Aux::gelu_values, &gelu_forward<true, false>,  "GeluFusedForward",   'C', true,  true,  gelu, false},
    {ZQBLASLT_EPILOGUE_GELU_AUX_BIAS,   true,  false, Aux::gelu_values, &gelu_forward<true, true>,   "GeluFusedForward",   'C', true,  true,  gelu, false},
    {ZQBLASLT_EPILOGUE_DGELU,           false, true,  Aux::gelu_values, &gelu_backward<false>,       "GeluFusedBackward",  'C', false, false, none, false},
    {ZQBLASLT_EPILOGUE_DGELU_BGRAD,     true,  true,  Aux::gelu_values, &gelu_backward<true>,        "GeluFusedBackward",  'C', false, false, none, false},
    {ZQBLASLT_EPILOGUE_BGRADA,          true,  true,  Aux::none,        &bias_gradient_a,            "BgradaFusedForward", 'A', true,  false, none, false},
    {ZQBLASLT_EPILOGUE_BGRADB,          true,  true,  Aux::none,        &bias_gradient_b,            "BgradbFusedForward", 'B', true,  false, none, false},
    // The fused and int8-quantising paths (fused/).
    other_path(ZQBLASLT_EPILOGUE_HARDSWISH, false, hardswish),
    other_path(ZQBLASLT_EPILOGUE_INT8_QUANT, false, none),
    other_path(ZQBLASLT_EPILOGUE_FLEXIBLE_BIAS, true, none),
    other_path(ZQBLASLT_EPILOGUE_RELU_FLEXIBLE_BIAS, true, relu),
    other_path(ZQBLASLT_EPILOGUE_GELU_FLEXIBLE_BIAS, true, gelu),
    other_path(ZQBLASLT_EPILOGUE_HARDSWISH_FLEXIBLE_BIAS, true, hardswish),
    other_path(ZQBLASLT_EPILOGUE_INT8_QUANT_FLEXIBLE_BIAS, true, none),
    other_path(ZQBLASLT_EPILOGUE_INT8_QUANT_RELU_FLEXIBLE_BIAS, true, relu),
    other_path(ZQBLASLT_EPILOGUE_INT8_QUANT_GELU_FLEXIBLE_BIAS, true, gelu),
    other_path(ZQBLASLT_EPILOGUE_INT8_QUANT_HARDSWISH_FLEXIBLE_BIAS, true, hardswish),
};
// clang-format on

#define ZQ_TYPE_CODE(T) static_cast<uint32_t>(types::code_of<T>),
// The macro leaves a comma after the last code, which a braced list permits, and the array's size
// is deduced from the list, so a type added to the X-macro appears here by itself.
constexpr std::array kElementwiseTypes{ZQ_EPILOGUE_ELEMENT_TYPES(ZQ_TYPE_CODE)};
// Lacks int32_t, which the element-wise list has.
constexpr std::array kBiasGradientTypes{ZQ_BIAS_GRADIENT_TYPES(ZQ_TYPE_CODE)};
#undef ZQ_TYPE_CODE

}  // namespace

// The pointer refers to the constant table, so it stays valid for the whole run and must not be
// freed.
const EpilogueInfo* epilogue_info(zqblasLtEpilogue_t epilogue)
{
    for (const EpilogueInfo& info : kEpilogues)
        if (static_cast<uint32_t>(info.epilogue) == static_cast<uint32_t>(epilogue))
            return &info;
    return nullptr;
}

// An exact row decides alone, even when its activation is none: the plain bias epilogue gives none
// and never reaches the bit comparison.
zqblasLtActType_t fused_activation(zqblasLtEpilogue_t epilogue)
{
    if (const EpilogueInfo* info = epilogue_info(epilogue))
        return info->activation;
    const auto bits = static_cast<uint32_t>(epilogue);
    // A row matches when its bits are a subset of the value's: row 0110 matches 1110, but not
    // 1010, where only 0010 remains. Rows without an activation are skipped, as stopping at one
    // would hide a later match. Reordering the table can change the answer for a value that
    // carries the bits of several rows.
    for (const EpilogueInfo& info : kEpilogues) {
        const auto row = static_cast<uint32_t>(info.epilogue);
        if (info.activation != ZQBLASLT_ACT_NONE && (bits & row) == row)
            return info.activation;
    }
    return ZQBLASLT_ACT_NONE;
}

// Meaningful for a row with a launcher; a row of another path has operand 0 and would be tested
// against the bias gradient list.
bool launcher_has_kernels_for(const EpilogueInfo& info, tovaDataType_t type)
{
    const auto code = static_cast<uint32_t>(type);
    const auto has = [code](const auto& codes) { return std::find(codes.begin(), codes.end(), code) != codes.end(); };
    // For example, int32_t is accepted for the bias epilogue, whose operand is 'C', and refused
    // for the gradient of A.
    return info.operand == 'C' ? has(kElementwiseTypes) : has(kBiasGradientTypes);
}

}  // namespace zqblaslt::epilogue
