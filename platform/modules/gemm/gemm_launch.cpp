// From the packed record and the grid to the products of a launch.
//
// Plain launch (Kslice 0): grid z is the batch count; every batch entry is a
// product over the whole k range. Split launch (Kslice > 0): one batch entry,
// grid z slices of Kslice along k, combined as the name's split mode says.
#include "gemm_launch.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "gemm_elements.h"
#include "gemm_paths.h"
#include "zq_gemm_record.h"
#include "zq_log.h"

namespace zqgemm {
namespace {

zqLoggerHandle logger() {
    static const zqLoggerHandle handle = registerLogger("ZQRUNTIME", 0);
    return handle;
}

// Addresses are formed as integers: a null C that is never read may carry any
// offset.
const std::byte* advance(const void* base, int64_t elements, size_t elemSize) {
    return elementAt(static_cast<const std::byte*>(base), elements, elemSize);
}

// The matrix of batch entry z: base + (offset + z * stride) elements, or entry z
// of a device array of pointers, plus offset.
const std::byte* batchEntry(const void* field, bool pointerArrays, unsigned z, int64_t offset, int64_t stride,
                            size_t elemSize) {
    if (pointerArrays) {
        const void* matrix = nullptr;
        std::memcpy(&matrix, static_cast<const std::byte*>(field) + size_t(z) * sizeof(void*), sizeof matrix);
        return advance(matrix, offset, elemSize);
    }
    return advance(field, int64_t(uint64_t(offset) + uint64_t(z) * uint64_t(stride)), elemSize);
}

ScalarBytes scalarOne(ScalarType s) {
    ScalarBytes one;
    auto put = [&](auto value) { std::memcpy(one.bytes, &value, sizeof value); };
    switch (s) {
        case ScalarType::Half: put(uint16_t(0x3C00)); break;
        case ScalarType::Float: put(1.0f); break;
        case ScalarType::Double: put(1.0); break;
        case ScalarType::Int32: put(int32_t(1)); break;
        case ScalarType::Float2: put(float2{1.0f, 0.0f}); break;
        case ScalarType::Double2: put(double2{1.0, 0.0}); break;
    }
    return one;
}

// Zero of either sign (every part of a complex value).
bool isZero(const ScalarBytes& v, ScalarType s) {
    auto get = [&](auto value) {
        std::memcpy(&value, v.bytes, sizeof value);
        return value;
    };
    switch (s) {
        case ScalarType::Half: return (get(uint16_t{}) & 0x7FFFu) == 0;
        case ScalarType::Float: return get(float{}) == 0.0f;
        case ScalarType::Double: return get(double{}) == 0.0;
        case ScalarType::Int32: return get(int32_t{}) == 0;
        case ScalarType::Float2: {
            const float2 z = get(float2{});
            return z.x == 0.0f && z.y == 0.0f;
        }
        case ScalarType::Double2: {
            const double2 z = get(double2{});
            return z.x == 0.0 && z.y == 0.0;
        }
    }
    return false;
}

// The split mode of a split launch. A name without a mark runs FUSE when the
// StrideB slot carries the fused marker (15 in its low word, the slice count in
// its high word), else REDUCTION.
SplitMark splitMode(const GemmDesc& desc, const zqrec::GemmRecordHead& head, unsigned gridZ, const char* name) {
    if (desc.split != SplitMark::None) return desc.split;
    const uint64_t slot = uint64_t(head.strideB);
    if ((slot & 0xFFFFFFFFu) == 15 && (slot >> 32) == gridZ) return SplitMark::Fuse;
    if (shouldLog(3, logger()))
        zqLog(logger(), 3, "GEMM kernel %s names no split-k mode and StrideB carries no fused marker: REDUCTION\n",
              name);
    return SplitMark::Reduction;
}

// The products of a launch, alpha, beta and whether beta is used.
ProductSet buildProducts(const GemmDesc& desc, const zqrec::GemmRecordHead& h, const ScalarBytes& alpha,
                         const ScalarBytes& beta, unsigned gridZ, const char* name) {
    ProductSet set;
    set.m = h.m;
    set.n = h.n;
    set.aElem = desc.a;
    set.outElem = desc.c;
    set.opA = desc.opA;
    set.opB = desc.opB;
    set.tf32 = desc.tf32;
    set.scalar = desc.scalar;
    set.alpha = alpha;
    set.beta = beta;
    set.useBeta = !isZero(beta, desc.scalar);
    const size_t ea = elemBytes(desc.a);
    const int64_t k = std::max<int64_t>(h.k, 0);
    const bool ptrs = desc.pointerArrays;
    // A and B (and their pointer arrays) are not read when there is no k to
    // sum over, nor C (and its pointer array) when beta is zero: a caller may
    // pass null for them.
    auto operands = [&](unsigned z, int64_t strideA, int64_t strideB) {
        Product p;
        if (k == 0) return p;
        p.a = {batchEntry(h.A, ptrs, z, h.offsetA, strideA, ea), h.lda};
        p.b = {batchEntry(h.B, ptrs, z, h.offsetB, strideB, ea), h.ldb};
        return p;
    };
    auto matrixC = [&](unsigned z, int64_t stride, size_t elemSize) {
        return set.useBeta ? MatrixView{batchEntry(h.C, ptrs, z, h.offsetC, stride, elemSize), h.ldc}
                           : MatrixView{nullptr, h.ldc};
    };

    if (h.kslice <= 0) {
        const size_t ec = elemBytes(desc.c);
        for (unsigned z = 0; z < gridZ; ++z) {
            Product p = operands(z, h.strideA, h.strideB);
            p.k0 = 0;
            p.k1 = k;
            p.c = matrixC(z, h.strideC, ec);
            p.d = const_cast<std::byte*>(batchEntry(h.D, ptrs, z, h.offsetD, h.strideD, ec));
            p.ldd = h.ldd;
            set.products.push_back(p);
        }
        return set;
    }

    const int64_t kslice = h.kslice;
    switch (splitMode(desc, h, gridZ, name)) {
        case SplitMark::Atomic: {
            // D += alpha * (the product over every slice's k range); C is not read.
            set.outElem = splitBufferElem(desc.a, desc.c);
            set.beta = scalarOne(desc.scalar);
            set.useBeta = true;
            const int64_t covered = std::min(k, int64_t(gridZ) * kslice);
            if (covered <= 0) break;  // nothing to add
            Product p = operands(0, 0, 0);
            p.k0 = 0;
            p.k1 = covered;
            p.d = const_cast<std::byte*>(batchEntry(h.D, ptrs, 0, h.offsetD, 0, elemBytes(set.outElem)));
            p.ldd = h.ldd;
            p.c = {p.d, p.ldd};
            set.products.push_back(p);
            break;
        }
        case SplitMark::Reduction: {
            // Slice z overwrites its own partial matrix: D + z * StrideD := alpha * partial.
            set.outElem = splitBufferElem(desc.a, desc.c);
            set.useBeta = false;
            const size_t eo = elemBytes(set.outElem);
            const std::byte* d0 = batchEntry(h.D, ptrs, 0, h.offsetD, 0, eo);
            for (unsigned z = 0; z < gridZ; ++z) {
                Product p = operands(0, 0, 0);
                p.k0 = std::min(k, int64_t(z) * kslice);
                p.k1 = std::min(k, p.k0 + kslice);
                p.d = const_cast<std::byte*>(advance(d0, int64_t(z) * h.strideD, eo));
                p.ldd = h.ldd;
                set.products.push_back(p);
            }
            break;
        }
        case SplitMark::Fuse:
        case SplitMark::None: {
            // The complete product; the four stride slots carry the fused
            // protocol's buffers and are not used.
            const size_t ec = elemBytes(desc.c);
            Product p = operands(0, 0, 0);
            p.k0 = 0;
            p.k1 = k;
            p.c = matrixC(0, 0, ec);
            p.d = const_cast<std::byte*>(batchEntry(h.D, ptrs, 0, h.offsetD, 0, ec));
            p.ldd = h.ldd;
            set.products.push_back(p);
            break;
        }
    }
    return set;
}

bool overlaps(ByteRange x, ByteRange y) { return x.first <= y.last && y.first <= x.last; }

// A C that shares memory with its D in another layout is copied first, so that
// the paths may read C and write D in any order (C identical to D is read
// element by element before that element is written, and needs no copy).
void separateAliasedC(ProductSet& set, std::vector<std::unique_ptr<std::byte[]>>& copies) {
    if (!set.useBeta) return;
    const size_t es = elemBytes(set.outElem);
    for (Product& p : set.products) {
        if (p.c.base == p.d && p.c.ld == p.ldd) continue;
        const ByteRange c = viewBytes(set.m, set.n, p.c.ld, es);
        const ByteRange d = viewBytes(set.m, set.n, p.ldd, es);
        const int64_t cb = int64_t(reinterpret_cast<uintptr_t>(p.c.base));
        const int64_t db = int64_t(reinterpret_cast<uintptr_t>(p.d));
        if (!overlaps({cb + c.first, cb + c.last}, {db + d.first, db + d.last})) continue;
        const int64_t cols = p.c.ld == 0 ? 1 : set.n;
        auto copy = std::make_unique<std::byte[]>(size_t(set.m * cols) * es);
        for (int64_t j = 0; j < cols; ++j)
            std::memcpy(copy.get() + size_t(j * set.m) * es, advance(p.c.base, j * p.c.ld, es), size_t(set.m) * es);
        p.c = {copy.get(), p.c.ld == 0 ? 0 : set.m};
        copies.push_back(std::move(copy));
    }
}

}  // namespace

ByteRange viewBytes(int64_t m, int64_t n, int64_t ld, size_t elemSize) {
    const int64_t es = int64_t(elemSize);
    const int64_t span = (n - 1) * ld;
    return {std::min<int64_t>(0, span) * es, (std::max<int64_t>(0, span) + m - 1) * es + es - 1};
}

bool disjointOutputs(const ProductSet& set) {
    const size_t es = elemBytes(set.outElem);
    std::vector<ByteRange> ranges;
    ranges.reserve(set.products.size());
    for (const Product& p : set.products) {
        const ByteRange r = viewBytes(set.m, set.n, p.ldd, es);
        const int64_t base = int64_t(reinterpret_cast<uintptr_t>(p.d));
        ranges.push_back({base + r.first, base + r.last});
    }
    std::sort(ranges.begin(), ranges.end(), [](ByteRange x, ByteRange y) { return x.first < y.first; });
    for (size_t i = 1; i < ranges.size(); ++i)
        if (ranges[i].first <= ranges[i - 1].last) return false;
    return true;
}

void runGemmLaunch(const GemmDesc& desc, const char* name, const void* args, size_t bytes, unsigned gridZ) {
    const auto head = zqrec::readRecord<zqrec::GemmRecordHead>(args);
    if (head.m <= 0 || head.n <= 0) return;
    const size_t s = scalarBytes(desc.scalar);
    const size_t scalars = bytes == zqrec::gemmRecordSize(s) ? 136 : 152;
    ScalarBytes alpha, beta;
    std::memcpy(alpha.bytes, static_cast<const std::byte*>(args) + scalars, s);
    std::memcpy(beta.bytes, static_cast<const std::byte*>(args) + scalars + s, s);

    ProductSet set = buildProducts(desc, head, alpha, beta, gridZ, name);
    if (set.products.empty()) return;
    std::vector<std::unique_ptr<std::byte[]>> copies;
    separateAliasedC(set, copies);
    if (desc.a == Elem::I8)
        runInt8Products(set);
    else
        runBlasProducts(set);
}

}  // namespace zqgemm
