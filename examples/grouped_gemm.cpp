// Grouped batched GEMM in float: three groups of different sizes, each with
// its own operations, sizes, leading dimensions and scalars (host arrays, one
// entry per group), and one matrix pointer per product in the pointer arrays
// A, B and C, which live in device memory: group 0's products first, then
// group 1's, then group 2's.
#include <cmath>
#include <memory>

#include "example_support.h"

using namespace example;

int main()
{
    const int groups = 3;
    const zqblasOperation_t transa[groups] = {ZQBLAS_OP_N, ZQBLAS_OP_T, ZQBLAS_OP_N};
    const zqblasOperation_t transb[groups] = {ZQBLAS_OP_N, ZQBLAS_OP_N, ZQBLAS_OP_T};
    const int m[groups] = {4, 7, 3}, n[groups] = {5, 2, 6}, k[groups] = {3, 8, 4};
    const int groupSize[groups] = {1, 2, 3};
    const float alpha[groups] = {1.0f, 2.0f, -1.0f}, beta[groups] = {0.0f, 1.0f, 0.5f};
    int lda[groups], ldb[groups], ldc[groups];
    for (int g = 0; g < groups; ++g) {
        lda[g] = transa[g] == ZQBLAS_OP_N ? m[g] : k[g];
        ldb[g] = transb[g] == ZQBLAS_OP_N ? k[g] : n[g];
        ldc[g] = m[g];
    }
    zqblasLtHandle_t handle = nullptr;
    if (zqblasLtCreate(&handle) != ZQBLAS_STATUS_SUCCESS)
        return 1;

    // One set of matrices per product, group after group.
    struct Product {
        int group;
        std::vector<float> A, B, C;
    };
    std::vector<Product> products;
    for (int g = 0; g < groups; ++g)
        for (int p = 0; p < groupSize[g]; ++p) {
            const int seed = int(products.size()) * 3;
            products.push_back({g, small_values(size_t(m[g]) * k[g], seed), small_values(size_t(k[g]) * n[g], seed + 1),
                                small_values(size_t(m[g]) * n[g], seed + 2)});
        }
    std::vector<std::unique_ptr<DeviceCopy<float>>> matrices;
    std::vector<const float*> ptrA, ptrB;
    std::vector<float*> ptrC;
    for (const Product& p : products) {
        matrices.push_back(std::make_unique<DeviceCopy<float>>(p.A));
        ptrA.push_back(matrices.back()->ptr);
        matrices.push_back(std::make_unique<DeviceCopy<float>>(p.B));
        ptrB.push_back(matrices.back()->ptr);
        matrices.push_back(std::make_unique<DeviceCopy<float>>(p.C));
        ptrC.push_back(matrices.back()->ptr);
    }
    DeviceCopy<const float*> dA(ptrA), dB(ptrB);
    DeviceCopy<float*> dC(ptrC);

    const zqblasStatus_t status = zqblasLtSgemmGroupedBatched(handle, transa, transb, m, n, k, alpha, dA.ptr, lda,
                                                              dB.ptr, ldb, beta, dC.ptr, ldc, groups, groupSize);
    double worst = 0.0;
    for (size_t q = 0; q < products.size(); ++q) {
        const Product& p = products[q];
        const int g = p.group;
        const std::vector<float> C = matrices[3 * q + 2]->read();
        for (int j = 0; j < n[g]; ++j)
            for (int i = 0; i < m[g]; ++i) {
                double sum = 0.0;
                for (int l = 0; l < k[g]; ++l) {
                    const float a = transa[g] == ZQBLAS_OP_N ? p.A[i + l * lda[g]] : p.A[l + i * lda[g]];
                    const float b = transb[g] == ZQBLAS_OP_N ? p.B[l + j * ldb[g]] : p.B[j + l * ldb[g]];
                    sum += double(a) * double(b);
                }
                const double expected = alpha[g] * sum + beta[g] * p.C[i + j * ldc[g]];
                worst = std::fmax(worst, std::fabs(expected - C[i + j * ldc[g]]));
            }
    }
    zqblasLtDestroy(handle);
    return report("grouped GEMM, three groups of 1, 2 and 3 products", status, worst);
}
