#include "context/descriptor_text.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>

#include "common/text_forms.h"
#include "context/matmul_desc.h"
#include "context/matmul_desc_fields.h"
#include "context/matrix_layout.h"

namespace {

constexpr std::array<const char*, 8> kLayoutAttributes = {
    "MATRIX_LAYOUT_TYPE",        "MATRIX_LAYOUT_ORDER",       "MATRIX_LAYOUT_ROWS",
    "MATRIX_LAYOUT_COLS",        "MATRIX_LAYOUT_LD",          "MATRIX_LAYOUT_BATCH_COUNT",
    "MATRIX_LAYOUT_STRIDED_BATCH_OFFSET", "MATRIX_LAYOUT_PLANE_OFFSET",
};

// Table lookup with a range test; `unknown` also where the table holds no text.
template <size_t N>
const char* lookup(const std::array<const char*, N>& table, long long index, const char* unknown)
{
    if (index < 0 || index >= static_cast<long long>(N) || table[index] == nullptr)
        return unknown;
    return table[index];
}

template <typename... Args>
std::string format(const char* fmt, Args... args)
{
    char buf[512];
    const int n = std::snprintf(buf, sizeof buf, fmt, args...);
    return std::string(buf, n < 0 ? 0 : std::min<size_t>(static_cast<size_t>(n), sizeof buf - 1));
}

}  // namespace

const char* zqblaslt_matrix_layout_attributes_to_string(zqblasLtMatrixLayoutAttribute_t attr)
{
    return lookup(kLayoutAttributes, static_cast<long long>(attr), "Unknown matrix loyout attribute");
}

const char* zqblaslt_matmul_desc_attributes_to_string(zqblasLtMatmulDescAttributes_t attr)
{
    const auto* entry = zqblaslt::find_matmul_desc_field(attr);
    return entry != nullptr ? entry->name : "Unknown matmul desc attribute";
}

std::string zqblaslt_impl_matrix_layout_to_string(const _zqblaslt_impl_matrix_layout& layout)
{
    const char* type = tovaDataType_to_string(layout.type);
    const auto rows = static_cast<unsigned long long>(layout.rows);
    const auto cols = static_cast<unsigned long long>(layout.cols);
    const auto ld = static_cast<long long>(layout.ld);
    if (layout.batch_count < 2)
        return format("[type=%s rows=%llu cols=%llu ld=%lld]", type, rows, cols, ld);
    return format("[type=%s rows=%llu cols=%llu ld=%lld batch_count=%d batch_stride=%lld]", type, rows, cols, ld,
                  static_cast<int>(layout.batch_count), static_cast<long long>(layout.strided_batch_offset));
}

std::string zqblaslt_matmul_desc_to_string(const _zqblaslt_impl_matmul_desc& desc)
{
    const char* compute = zqblaslt_compute_type_to_string(desc.compute_type);
    const char* scale = tovaDataType_to_string(desc.scale_type);
    const char* transa = zqblasOperation_to_string(desc.transa);
    const char* transb = zqblasOperation_to_string(desc.transb);
    const char* epilogue = zqblaslt_epilogue_to_string(desc.epilogue);
    const auto bias = static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(desc.bias_pointer));
    if (!zqblaslt::is_type_set(desc.bias_data_type))
        return format("[computeType=%s scaleType=%s transA=%s transB=%s epilogue=%s biasPointer=0x%llx]", compute,
                      scale, transa, transb, epilogue, bias);
    return format("[computeType=%s scaleType=%s transA=%s transB=%s epilogue=%s biasPointer=0x%llx biasType=%s]",
                  compute, scale, transa, transb, epilogue, bias, tovaDataType_to_string(desc.bias_data_type));
}
