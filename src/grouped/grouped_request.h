// A grouped batched GEMM request: the caller's arrays as given, and the groups
// read from them once, one product per group, after the checks.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include <zqblasLt.h>

#include "common/gemm_problem.h"
#include "common/type_catalog.h"

namespace zqblas {

// The arguments of a grouped request as the caller gave them: host arrays of
// groupCount entries (operations, sizes, leading dimensions, group sizes),
// scalar arrays of one value per group (in device memory under the device
// pointer mode, where only the GEMMs read them), and device-accessible arrays of
// one matrix pointer per product, group after group (never read on the host).
struct GroupedArguments {
    const zqblasOperation_t* transA = nullptr;
    const zqblasOperation_t* transB = nullptr;
    const int* m = nullptr;
    const int* n = nullptr;
    const int* k = nullptr;
    const void* alpha = nullptr;
    const void* const* A = nullptr;
    const int* lda = nullptr;
    const void* const* B = nullptr;
    const int* ldb = nullptr;
    const void* beta = nullptr;
    void* const* C = nullptr;
    const int* ldc = nullptr;
    int groupCount = 0;
    const int* groupSize = nullptr;
    zqblasComputeType_t computeType = ZQBLAS_COMPUTE_32F;
};

// The element types of an instance: A and B, C, and the scalars' size.
struct GroupedTypes {
    tovaDataType_t ab = R_32F;
    tovaDataType_t c = R_32F;
    size_t scalarBytes = 4;
};

template <class TAB, class TC, class TCompute>
constexpr GroupedTypes grouped_types_of()
{
    using zqblaslt::types::code_of;
    return {code_of<TAB>, code_of<TC>, sizeof(TCompute)};
}

// A request with its groups read: group i is one pointer-array product over
// the pointer entries of its slice (batch count its group size), its alpha and
// beta at the group's scalars, C written in place, the caller's compute type.
class GroupedRequest {
public:
    // Reads the groups, and checks them as it goes in their fixed order: null
    // arrays or a negative group count, then group by group sizes, group size,
    // operations and leading dimensions (the first failing group decides and
    // later groups are not read), and group sizes adding up beyond the 32-bit
    // range of the pointer offsets. 0, or 7 with `out` unusable.
    static zqblasStatus_t read_checked(const GroupedArguments& given, GroupedTypes types, GroupedRequest& out);
    // Reads the groups without checking them, for the roads that expect checked
    // arguments and are also called directly; a negative count reads none.
    static GroupedRequest read_unchecked(const GroupedArguments& given, GroupedTypes types);

    const GroupedArguments& given() const { return given_; }
    std::span<const zqblaslt::GemmProblem> groups() const { return groups_; }

private:
    static zqblasStatus_t read(const GroupedArguments& given, GroupedTypes types, bool checked, GroupedRequest& out);

    GroupedArguments given_;
    std::vector<zqblaslt::GemmProblem> groups_;
};

}  // namespace zqblas
