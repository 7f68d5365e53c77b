/*
 * Tells whether a product's shape is listed as an exception to one of two rules, the n = 1 rule or
 * the m = 1 rule. The lookup scans a constant table from the top and stops at the first row that
 * fits. The rule and both operations must be equal, while sizes and batch count may be wildcards.
 */
#include "gemm/front/gemm_template.h"

namespace zqblaslt {

namespace {

// -1 matches any value.
struct ShapeException {
    bool columnRule;  // blocks the n = 1 rule, else the m = 1 rule
    zqblasOperation_t transa, transb;
    int m, n, k, batch;
};

// The first row covers m = 82496 with k = 128 for any n and batch count; k = 129 misses it.
constexpr ShapeException kExceptions[] = {
    {true, ZQBLAS_OP_T, ZQBLAS_OP_N, 82496, -1, 128, -1},   {true, ZQBLAS_OP_T, ZQBLAS_OP_N, 131072, -1, 128, -1},
    {true, ZQBLAS_OP_T, ZQBLAS_OP_N, 213568, -1, 128, -1},  {true, ZQBLAS_OP_T, ZQBLAS_OP_N, 262144, -1, 128, -1},
    {true, ZQBLAS_OP_T, ZQBLAS_OP_N, 262144, -1, 96, -1},   {true, ZQBLAS_OP_T, ZQBLAS_OP_N, 134938, -1, 200, -1},
    {true, ZQBLAS_OP_T, ZQBLAS_OP_N, 262144, -1, 200, -1},  {true, ZQBLAS_OP_T, ZQBLAS_OP_N, 213568, -1, 960, -1},
    {true, ZQBLAS_OP_T, ZQBLAS_OP_N, 262144, -1, 960, -1},  {true, ZQBLAS_OP_N, ZQBLAS_OP_T, 25, 1, 17664, 1},
    {true, ZQBLAS_OP_N, ZQBLAS_OP_T, 25, 1, 8832, 1},       {false, ZQBLAS_OP_N, ZQBLAS_OP_N, 1, 17664, 25, 1},
    {false, ZQBLAS_OP_N, ZQBLAS_OP_N, 1, 192, 240, 1},      {false, ZQBLAS_OP_N, ZQBLAS_OP_N, 1, 8832, 25, 1},
    {false, ZQBLAS_OP_N, ZQBLAS_OP_T, 1, 240, 192, 1},
};

// Any negative want is a wildcard, while 0 would match only 0.
bool matches(int want, int value)
{
    return want < 0 || want == value;
}

}  // namespace

bool gemv_shape_exception(bool columnRule, zqblasOperation_t transa, zqblasOperation_t transb, int m, int n, int k,
                          int batch_count)
{
    for (const ShapeException& e : kExceptions)
        if (e.columnRule == columnRule && e.transa == transa && e.transb == transb && matches(e.m, m) &&
            matches(e.n, n) && matches(e.k, k) && matches(e.batch, batch_count))
            return true;
    return false;
}

}  // namespace zqblaslt
