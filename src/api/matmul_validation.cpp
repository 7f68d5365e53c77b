#include "api/matmul_validation.h"

#include <cstdint>
#include <utility>

#include "common/compute_types.h"
#include "common/log.h"
#include "common/operand_extent.h"
#include "common/type_catalog.h"
#include "context/matmul_desc.h"
#include "context/matrix_layout.h"
#include "epilogue/epilogue_table.h"

namespace {

using zqblaslt::epilogue::Aux;
using zqblaslt::epilogue::epilogue_info;

// What the epilogue's row says of it; an unknown epilogue takes nothing.
bool takes_bias(zqblasLtEpilogue_t epilogue)
{
    const auto* info = epilogue_info(epilogue);
    return info != nullptr && info->bias;
}

Aux aux_of(zqblasLtEpilogue_t epilogue)
{
    const auto* info = epilogue_info(epilogue);
    return info != nullptr ? info->aux : Aux::none;
}

template <typename... V>
bool fits_int32(V... values)
{
    return ((values >= INT32_MIN && values <= INT32_MAX) && ...);
}

// The auxiliary matrix as its kernels address it, by the rule of the product's
// operands: each batch member's last element has a 64-bit offset from the
// pointer, so that no offset wraps onto memory outside the caller's buffer.
// The GELU epilogues keep m x n elements of the auxiliary type (lde from
// `args`, stride_e as set). A ReLU bit mask is laid out in bits (a 64-bit word
// per 64 rows of a column, lde and stride_e counted in bits): there the last
// bit's offset must have a 64-bit value. Mask layouts whose words threads
// would share are refused by epilogue_launch_supported with their own
// message. A stride that one batch never applies is not looked at.
int check_aux_layout(const _zqblaslt_impl_matmul_desc& desc, const MatmulArgs& args)
{
    const MatmulEpilogueArgs& e = args.epilogue;
    const int64_t stride = args.batch_count > 1 ? desc.aux_batch_stride : 0;
    zqblaslt::OperandLayout aux;
    if (aux_of(desc.epilogue) == Aux::gelu_values) {
        aux = {.rows = args.m, .cols = args.n, .ld = e.aux_ld, .stride = stride,
               .element_size = zqblaslt::element_bytes(e.aux_type)};
    } else if (aux_of(desc.epilogue) == Aux::relu_mask) {
        const int64_t rowWords = (args.m + 63) / 64;
        if (e.aux_ld / 64 < rowWords || stride < 0)
            return zqblaslt::kArgumentsValid;
        aux = {.rows = rowWords * 64, .cols = args.n, .ld = e.aux_ld, .stride = stride, .element_size = 1};
    } else {
        return zqblaslt::kArgumentsValid;
    }
    const zqblasStatus_t status =
        zqblaslt::check_named_operand("the epilogue aux", aux, args.batch_count, false, false);
    return status == ZQBLAS_STATUS_SUCCESS ? zqblaslt::kArgumentsValid : status;
}

// The operands' shapes agree, the scalars are of the type the compute type
// reads, and every operand lies within a 64-bit byte range with its members
// apart where D is written: a request that fails any of these would read or
// write outside the caller's buffers or compute another product.
int check_matmul_layouts(const _zqblaslt_impl_matmul_desc& desc, const void* C, const void* D,
                         const _zqblaslt_impl_matrix_layout& Adesc, const _zqblaslt_impl_matrix_layout& Bdesc,
                         const _zqblaslt_impl_matrix_layout& Cdesc, const _zqblaslt_impl_matrix_layout& Ddesc,
                         const MatmulArgs& args)
{
    if (static_cast<uint32_t>(desc.pointer_mode) > 4u) {
        ZQBLASLT_LOG(4, "invalid pointer mode: %d\n", static_cast<int>(desc.pointer_mode));
        return ZQBLAS_STATUS_INVALID_VALUE;
    }
    // The integer GEMMs read alpha and beta as 32-bit integers, whatever the
    // scale type says: a float scalar would be read as another number. The
    // int8-quantising epilogues scale the int32 product by a float alpha
    // instead, so there a float scale type is the right one.
    const bool quantising = (static_cast<uint32_t>(desc.epilogue) & ZQBLASLT_EPILOGUE_INT8_QUANT) != 0;
    const bool intScalars = is_int_compute(desc.compute_type) && !quantising;
    const bool scaleMatches = check_compute_type_and_scale_type(desc.compute_type, desc.scale_type) &&
                              (!intScalars || desc.scale_type == R_32I);
    if (!scaleMatches) {
        ZQBLASLT_LOG(4, "scale type %d does not match compute type %d\n", static_cast<int>(desc.scale_type),
                     static_cast<int>(desc.compute_type));
        return ZQBLAS_STATUS_INVALID_VALUE;
    }
    // The typed instance's scalars are complex pairs exactly when C is
    // complex: a real scale type there would have alpha and beta read past
    // the caller's values, a complex one on a real product read as half of them.
    const bool complexProduct = zqblaslt::types::is_complex_element(args.Ctype);
    if ((desc.scale_type == C_32F || desc.scale_type == C_64F) != complexProduct) {
        ZQBLASLT_LOG(4, "scale type %d does not match the scalars of a %s product\n",
                     static_cast<int>(desc.scale_type), complexProduct ? "complex" : "real");
        return ZQBLAS_STATUS_INVALID_VALUE;
    }
    const bool aN = desc.transa == ZQBLAS_OP_N, bN = desc.transb == ZQBLAS_OP_N;
    const auto m = static_cast<uint64_t>(args.m), n = static_cast<uint64_t>(args.n), k = static_cast<uint64_t>(args.k);
    const bool shapesAgree = (aN ? Adesc.rows : Adesc.cols) == m && (bN ? Bdesc.rows : Bdesc.cols) == k &&
                             (bN ? Bdesc.cols : Bdesc.rows) == n && Cdesc.rows == m && Cdesc.cols == n;
    if (!shapesAgree) {
        ZQBLASLT_LOG(4, "matrix shapes disagree: op(A) must be m x k, op(B) k x n, C and D m x n\n");
        return ZQBLAS_STATUS_INVALID_VALUE;
    }
    // One buffer cannot be read with one layout and written with another.
    if (C == D && (args.ldc != args.ldd || (args.batch_count > 1 && args.strideC != args.strideD))) {
        ZQBLASLT_LOG(4, "in-place matmul needs the same layout for C and D\n");
        return ZQBLAS_STATUS_INVALID_VALUE;
    }
    // A zero leading dimension of a single row or column is repaired to k
    // further on; it spans nothing else.
    const auto ld = [&](int64_t value, bool vector) { return value == 0 && vector ? args.k : value; };
    const auto layout = [](const _zqblaslt_impl_matrix_layout& l, int64_t leading) {
        return zqblaslt::OperandLayout{.ld = leading,
                                       .stride = l.strided_batch_offset,
                                       .element_size = zqblaslt::element_bytes(l.type)};
    };
    const zqblasStatus_t status = zqblaslt::check_product_operands(
        {.transa = desc.transa,
         .transb = desc.transb,
         .m = args.m,
         .n = args.n,
         .k = args.k,
         .batch = args.batch_count,
         .A = layout(Adesc, ld(args.lda, !aN && args.m == 1)),
         .B = layout(Bdesc, ld(args.ldb, bN && args.n == 1)),
         .C = layout(Cdesc, args.ldc),
         .D = layout(Ddesc, args.ldd)});
    return status == ZQBLAS_STATUS_SUCCESS ? zqblaslt::kArgumentsValid : status;
}

}  // namespace

bool isValidEpilogue(zqblasLtEpilogue_t epilogue)
{
    return epilogue_info(epilogue) != nullptr;
}

int zqblaslt_matmul_valid_args(const _zqblaslt_impl_matmul_desc& desc, const void* A, const void* B, const void* C,
                               const void* D, const _zqblaslt_impl_matrix_layout& Adesc,
                               const _zqblaslt_impl_matrix_layout& Bdesc, const _zqblaslt_impl_matrix_layout& Cdesc,
                               const _zqblaslt_impl_matrix_layout& Ddesc, const void* alpha, const void* beta,
                               MatmulArgs& args)
{
    args.m = static_cast<int64_t>(Ddesc.rows);
    args.n = static_cast<int64_t>(Ddesc.cols);
    args.k = static_cast<int64_t>(desc.transa == ZQBLAS_OP_N ? Adesc.cols : Adesc.rows);
    args.Atype = Adesc.type, args.Btype = Bdesc.type, args.Ctype = Cdesc.type, args.Dtype = Ddesc.type;
    args.lda = Adesc.ld, args.ldb = Bdesc.ld, args.ldc = Cdesc.ld, args.ldd = Ddesc.ld;
    args.strideA = Adesc.strided_batch_offset, args.strideB = Bdesc.strided_batch_offset;
    args.strideC = Cdesc.strided_batch_offset, args.strideD = Ddesc.strided_batch_offset;
    args.batch_count = Adesc.batch_count;
    args.compute = desc.compute_type;

    if (args.strideA < 0 || args.strideB < 0 || args.strideC < 0 || args.strideD < 0) {
        ZQBLASLT_LOG(4, "matrix and stride size must not be negative.\n");
        return ZQBLAS_STATUS_INVALID_VALUE;
    }
    if (Adesc.batch_count != Bdesc.batch_count || Adesc.batch_count != Cdesc.batch_count ||
        Adesc.batch_count != Ddesc.batch_count || Adesc.batch_count < 0) {
        ZQBLASLT_LOG(4, "number of batches of matrics A,B,C,D must be the same and not negative.\n");
        return ZQBLAS_STATUS_INVALID_VALUE;
    }
    if (args.batch_count == 0 || args.m == 0)
        return ZQBLAS_STATUS_SUCCESS;
    // Every path takes sizes and leading dimensions as 32-bit values: a larger
    // one would silently compute a different product.
    if (!fits_int32(args.m, args.n, args.k, args.lda, args.ldb, args.ldc, args.ldd) || args.m < 0 || args.n < 0 ||
        args.k < 0) {
        ZQBLASLT_LOG(4, "matrix sizes and leading dimensions must fit in 32 bits.\n");
        return ZQBLAS_STATUS_INVALID_VALUE;
    }
    if (const int layouts = check_matmul_layouts(desc, C, D, Adesc, Bdesc, Cdesc, Ddesc, args);
        layouts != zqblaslt::kArgumentsValid)
        return layouts;
    if (beta == nullptr)
        return ZQBLAS_STATUS_INVALID_VALUE;
    if (args.n != 0) {
        if (args.k == 0) {
            if (C == nullptr || D == nullptr)
                return ZQBLAS_STATUS_INVALID_VALUE;
        } else if (A == nullptr || B == nullptr || C == nullptr || alpha == nullptr || D == nullptr) {
            return ZQBLAS_STATUS_INVALID_VALUE;
        }
    }
    if (const int epilogue = zqblaslt_epilogue_valid_args(desc.epilogue, args.m, args.n, args.Dtype,
                                                          desc.bias_data_type, desc.aux_pointer, desc.aux_data_type,
                                                          desc.aux_ld, desc.aux_batch_stride, desc.bias_pointer,
                                                          args.epilogue);
        epilogue != zqblaslt::kArgumentsValid)
        return epilogue;
    return check_aux_layout(desc, args);
}

int zqblaslt_epilogue_valid_args(zqblasLtEpilogue_t epilogue, int64_t m, int64_t n, tovaDataType_t Dtype,
                                 tovaDataType_t descBiasType, void* descAux, tovaDataType_t descAuxType,
                                 int64_t descAuxLd, int64_t descAuxBatchStride, const void* descBias,
                                 MatmulEpilogueArgs& args)
{
    constexpr auto unset = static_cast<tovaDataType_t>(-1);
    args.bias_type = descBiasType == unset ? Dtype : descBiasType;
    args.aux_type = descAuxType == unset ? Dtype : descAuxType;
    const auto* info = epilogue_info(epilogue);
    args.gradient = info != nullptr && info->gradient;
    args.bias = takes_bias(epilogue) ? descBias : nullptr;
    const bool geluAux = aux_of(epilogue) == Aux::gelu_values;
    args.aux = geluAux ? descAux : nullptr;
    if (geluAux && descAux == nullptr)
        return ZQBLAS_STATUS_INVALID_VALUE;
    args.aux_ld = descAuxLd > 0 ? descAuxLd : m;
    // A leading dimension can be so large that the default stride, ld * n, has
    // no 64-bit value: no auxiliary matrix can be addressed so, and the other
    // epilogues never read the stride.
    int64_t defaultStride = 0;
    const bool strideFits = !__builtin_mul_overflow(args.aux_ld, n, &defaultStride);
    args.aux_batch_stride = descAuxBatchStride > 0 ? descAuxBatchStride : strideFits ? defaultStride : INT64_MAX;
    if (geluAux && (args.aux_ld < m || args.aux_batch_stride < m * n || (descAuxBatchStride <= 0 && !strideFits)))
        return ZQBLAS_STATUS_INVALID_VALUE;
    return zqblaslt::kArgumentsValid;
}

int zqblaslt_matmul_get_flexible_bias_args(const _zqblaslt_impl_matmul_desc& desc, FlexibleBiasArgs& args)
{
    // Compared unsigned, so that a negative value written into the field is refused too.
    if (static_cast<uint32_t>(desc.bias_mode) >= 4u) {
        ZQBLASLT_LOG(4, "invalid bias mode: %d\n", static_cast<int>(desc.bias_mode));
        return ZQBLAS_STATUS_INVALID_VALUE;
    }
    args.mode = desc.bias_mode;
    args.ldbias = desc.bias_mode == ZQBLASLT_BIAS_MODE_MATRIX ? desc.bias_ld : 0;
    args.coef = desc.bias_coef_pointer;
    if (args.coef == nullptr)
        ZQBLASLT_LOG(2, "bias coef is nullptr.\n");
    args.coef_type = desc.bias_coef_type == static_cast<tovaDataType_t>(-1) ? desc.scale_type : desc.bias_coef_type;
    args.out_scale = desc.out_scale;
    ZQBLASLT_LOG(2, "ldbias: %lld, bias_mode: %d, bias_coef_type: %d, out_scale: %f\n",
                 static_cast<long long>(args.ldbias), static_cast<int>(args.mode), static_cast<int>(args.coef_type),
                 static_cast<double>(args.out_scale));
    return zqblaslt::kArgumentsValid;
}

bool epilogue_operands_present(zqblasLtEpilogue_t epilogue, const void* bias, const void* descAux,
                               zqblasLtBiasMode_t biasMode)
{
    // A flexible bias is read only when its mode names one.
    const bool flexible = (static_cast<uint32_t>(epilogue) & ZQBLASLT_EPILOGUE_FLEXIBLE_BIAS) != 0;
    const bool needsBias = takes_bias(epilogue) && (!flexible || biasMode != ZQBLASLT_BIAS_MODE_NONE);
    if (needsBias && bias == nullptr)
        return false;
    return !(aux_of(epilogue) == Aux::relu_mask && descAux == nullptr);
}

bool epilogue_launch_supported(zqblasLtEpilogue_t epilogue, const MatmulArgs& args, int64_t auxBatchStride)
{
    const zqblaslt::epilogue::EpilogueInfo* launcher = epilogue_info(epilogue);
    if (launcher == nullptr || launcher->launch == nullptr)
        return true;

    const MatmulEpilogueArgs& e = args.epilogue;
    const auto known = [&](tovaDataType_t type) { return zqblaslt::epilogue::launcher_has_kernels_for(*launcher, type); };
    const tovaDataType_t operand = launcher->operand == 'A' ? args.Atype
                                   : launcher->operand == 'B' ? args.Btype
                                                              : args.Ctype;
    for (const auto& [checked, type] : {std::pair{true, operand}, std::pair{launcher->biasTyped, e.bias_type},
                                        std::pair{launcher->auxTyped, e.aux_type}}) {
        if (checked && !known(type)) {
            ZQBLASLT_LOG(4, "data type: %d is not supported for %s\n", static_cast<int>(type), launcher->launcher);
            return false;
        }
    }

    // A bit-mask word belongs to one thread: the words of the row blocks of a
    // column, of the columns and of the batches must not meet.
    if (launcher->aux == Aux::relu_mask) {
        const int64_t columnWords = e.aux_ld / 64, batchWords = auxBatchStride / 64;
        const int64_t rowBlocks = (args.m + 63) / 64;
        const bool columnsMeet = columnWords < rowBlocks;
        const bool batchesMeet = auxBatchStride < 0 || (args.batch_count > 1 && batchWords > 0 && columnWords > 0 &&
                                                        batchWords / columnWords < args.n);
        if (columnsMeet || batchesMeet) {
            ZQBLASLT_LOG(4, "invalid relu aux layout: m %lld, n %lld, lde %lld, stride_e %lld, batches %d\n",
                         static_cast<long long>(args.m), static_cast<long long>(args.n),
                         static_cast<long long>(e.aux_ld), static_cast<long long>(auxBatchStride), args.batch_count);
            return false;
        }
    }
    return true;
}

zqblasStatus_t zqblaslt_check_layout_orders(const _zqblaslt_impl_matrix_layout& Adesc,
                                            const _zqblaslt_impl_matrix_layout& Bdesc,
                                            const _zqblaslt_impl_matrix_layout& Cdesc,
                                            const _zqblaslt_impl_matrix_layout& Ddesc)
{
    // Read as column-major, an operand of another order would give a wrong
    // result reported as a success.
    for (const auto* layout : {&Adesc, &Bdesc, &Cdesc, &Ddesc}) {
        if (layout->order != ZQBLASLT_ORDER_COL) {
            ZQBLASLT_LOG(4,
                         "unsupported matrix layout order, matA(%d), matB(%d), matC(%d), matD(%d): only "
                         "column-major layouts are supported\n",
                         static_cast<int>(Adesc.order), static_cast<int>(Bdesc.order),
                         static_cast<int>(Cdesc.order), static_cast<int>(Ddesc.order));
            return ZQBLAS_STATUS_NOT_SUPPORTED;
        }
    }
    return ZQBLAS_STATUS_SUCCESS;
}
