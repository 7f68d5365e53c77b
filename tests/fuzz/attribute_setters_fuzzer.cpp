// The attribute setters and getters of the matrix layout, the matmul
// descriptor and the preference, driven by hostile byte sequences, and what
// reads the records afterwards: their text forms, the matmul's argument checks,
// its API line and the heuristic query. None may crash, leak or read out of
// bounds whatever bytes were set.
//
// Input: the records' create arguments, then operations until the input ends.
//   layout i (4 of them): type i32, rows u64, cols u64, ld i64
//   descriptor: compute type i32, scale type i32
//   operation: code u8, target u8, attribute u32, size u8, flags u8, then for
//   a set `size` bytes of value (fewer when the input ends)
#include <zq_testing.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "api/matmul.h"
#include "api/matmul_validation.h"
#include "context/descriptor_text.h"
#include "context/matmul_desc.h"
#include "context/matmul_preference.h"
#include "context/matrix_layout.h"

namespace {

class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool empty() const { return size_ == 0; }
    // The next sizeof(T) bytes, zero where the input has ended.
    template <typename T>
    T take() {
        unsigned char bytes[sizeof(T)] = {};
        const size_t n = std::min(sizeof(T), size_);
        std::memcpy(bytes, data_, n);
        data_ += n;
        size_ -= n;
        T value;
        std::memcpy(&value, bytes, sizeof(T));
        return value;
    }
    size_t copy(void* to, size_t n) {
        n = std::min(n, size_);
        std::memcpy(to, data_, n);
        data_ += n;
        size_ -= n;
        return n;
    }

private:
    const uint8_t* data_;
    size_t size_;
};

constexpr size_t kBuffer = 64;  // bytes of the caller's buffer of a set or get

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static zqblasLtHandle_t handle = [] {
        zqblasLtHandle_t h = nullptr;
        zqblasLtCreate(&h);
        return h;
    }();
    const zqtest::LogCapture capture(1);
    Input in(data, size);

    // Two layouts made by create, two in caller storage.
    zqblasLtMatrixLayout_t layouts[4] = {};
    zqblasLtMatrixLayoutOpaque_t storage[2] = {};
    for (int i = 0; i < 4; ++i) {
        const auto type = static_cast<tovaDataType_t>(in.take<int32_t>());
        const auto rows = in.take<uint64_t>();
        const auto cols = in.take<uint64_t>();
        const auto ld = in.take<int64_t>();
        if (i < 2) {
            zqblasLtMatrixLayoutCreate(&layouts[i], type, rows, cols, ld);
        } else {
            layouts[i] = &storage[i - 2];
            zqblasLtMatrixLayoutInit(layouts[i], type, rows, cols, ld);
        }
    }
    zqblasLtMatmulDesc_t desc = nullptr;
    const auto compute = static_cast<zqblasComputeType_t>(in.take<int32_t>());
    // A refused pair of types leaves no descriptor: the operations then work on a valid one.
    if (zqblasLtMatmulDescCreate(&desc, compute, static_cast<tovaDataType_t>(in.take<int32_t>())) !=
        ZQBLAS_STATUS_SUCCESS)
        zqblasLtMatmulDescCreate(&desc, ZQBLAS_COMPUTE_32F, R_32F);
    zqblasLtMatmulPreference_t pref = nullptr;
    zqblasLtMatmulPreferenceCreate(&pref);

    while (!in.empty()) {
        const uint8_t code = in.take<uint8_t>() % 6;
        const uint8_t target = in.take<uint8_t>() % 4;
        const uint32_t attribute = in.take<uint32_t>();
        const size_t bytes = in.take<uint8_t>() % (kBuffer + 1);
        const uint8_t flags = in.take<uint8_t>();
        alignas(16) unsigned char buffer[kBuffer] = {};
        void* buf = (flags & 1) != 0 ? nullptr : buffer;
        size_t written = 0;
        size_t* sizeWritten = (flags & 2) != 0 ? nullptr : &written;
        switch (code) {
            case 0:
                in.copy(buffer, bytes);
                zqblasLtMatrixLayoutSetAttribute(layouts[target], zqblasLtMatrixLayoutAttribute_t(attribute), buf,
                                                 bytes);
                break;
            case 1:
                zqblasLtMatrixLayoutGetAttribute(layouts[target], zqblasLtMatrixLayoutAttribute_t(attribute), buf,
                                                 bytes, sizeWritten);
                break;
            case 2:
                in.copy(buffer, bytes);
                zqblasLtMatmulDescSetAttribute(desc, zqblasLtMatmulDescAttributes_t(attribute), buf, bytes);
                break;
            case 3:
                zqblasLtMatmulDescGetAttribute(desc, zqblasLtMatmulDescAttributes_t(attribute), buf, bytes,
                                               sizeWritten);
                break;
            case 4:
                in.copy(buffer, bytes);
                zqblasLtMatmulPreferenceSetAttribute(pref, zqblasLtMatmulPreferenceAttributes_t(attribute), buf,
                                                     bytes);
                break;
            default:
                zqblasLtMatmulPreferenceGetAttribute(pref, zqblasLtMatmulPreferenceAttributes_t(attribute), buf,
                                                     bytes, sizeWritten);
                break;
        }
    }

    // What reads the records: nothing here dereferences the operands.
    using zqblaslt::impl;
    for (auto* layout : layouts) zqblaslt_impl_matrix_layout_to_string(*impl(layout));
    zqblaslt_matmul_desc_to_string(*impl(desc));
    alignas(16) unsigned char operand[16] = {}, alpha[16] = {}, beta[16] = {};
    MatmulArgs args;
    if (zqblaslt_matmul_valid_args(*impl(desc), operand, operand, operand, operand, *impl(layouts[0]),
                                   *impl(layouts[1]), *impl(layouts[2]), *impl(layouts[3]), alpha, beta,
                                   args) == zqblaslt::kArgumentsValid) {
        print_zqblaslt_matmul_api_info(impl(desc)->transa, impl(desc)->transb, args.m, args.n, args.k, alpha,
                                       operand, args.Atype, args.lda, args.strideA, operand, args.Btype, args.ldb,
                                       args.strideB, beta, operand, args.Ctype, args.ldc, args.strideC,
                                       args.batch_count, args.compute, impl(desc));
    }
    FlexibleBiasArgs flexible;
    zqblaslt_matmul_get_flexible_bias_args(*impl(desc), flexible);
    zqblasLtMatmulHeuristicResult_t results[2];
    int count = 0;
    zqblasLtMatmulAlgoGetHeuristic(handle, desc, layouts[0], layouts[1], layouts[2], layouts[3], pref, 2, results,
                                   &count);

    zqblasLtMatmulPreferenceDestroy(pref);
    zqblasLtMatmulDescDestroy(desc);
    for (auto* layout : layouts) zqblasLtMatrixLayoutDestroy(layout);
    return 0;
}
