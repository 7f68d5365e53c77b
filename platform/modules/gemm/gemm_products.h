// A launch as a set of independent products, each D = alpha * op(A) * op(B) + beta * C
// over one k range, with every pointer, offset, stride and split rule of the
// record already applied. The execution paths see only this.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "gemm_desc.h"

namespace zqgemm {

// A column-major matrix view: element (i, j) at base[i + j * ld] (elements of `elem`).
struct MatrixView {
    const std::byte* base = nullptr;
    int64_t ld = 0;
};

struct Product {
    MatrixView a;      // stored A: m x k for op N, k x m otherwise
    MatrixView b;      // stored B: k x n for op N, n x k otherwise
    int64_t k0 = 0;    // the k range [k0, k1) of op(A) and op(B)
    int64_t k1 = 0;
    MatrixView c;      // read only when the set's beta is used
    std::byte* d = nullptr;
    int64_t ldd = 0;
};

// alpha and beta as the record holds them (scalar type of the set).
struct ScalarBytes {
    unsigned char bytes[16] = {};
};

struct ProductSet {
    int64_t m = 0;
    int64_t n = 0;
    Elem aElem = Elem::F32;     // A and B
    Elem outElem = Elem::F32;   // C and D of the products
    Op opA = Op::N;
    Op opB = Op::N;
    bool tf32 = false;
    ScalarType scalar = ScalarType::Float;
    ScalarBytes alpha;
    ScalarBytes beta;
    bool useBeta = false;       // false: C is never read
    std::vector<Product> products;
};

// Which products may run side by side: true when no two D ranges overlap.
bool disjointOutputs(const ProductSet& set);

// Extent in bytes of an m x n view with leading dimension ld: [first, last] offsets.
struct ByteRange {
    int64_t first;
    int64_t last;
};
ByteRange viewBytes(int64_t m, int64_t n, int64_t ld, size_t elemSize);

}  // namespace zqgemm
