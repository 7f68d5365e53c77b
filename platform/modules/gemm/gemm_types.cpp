// Which type combinations the GEMM kernels serve, and with which scalar type.
#include "gemm_desc.h"

namespace zqgemm {

// Bytes per element; a complex element counts both parts, so C32 is 8 and C64 is 16.
size_t elemBytes(Elem e) {
    switch (e) {
        case Elem::I8:
        case Elem::FP8:
        case Elem::BF8: return 1;
        case Elem::F16:
        case Elem::BF16: return 2;
        case Elem::F32:
        case Elem::I32: return 4;
        case Elem::F64:
        case Elem::C32: return 8;
        case Elem::C64: return 16;
    }
    // Reached only by a value that no case lists.
    return 0;
}

// The largest result, 16 for Double2, is exactly the size of the array in ScalarBytes.
size_t scalarBytes(ScalarType s) {
    switch (s) {
        case ScalarType::Half: return 2;
        case ScalarType::Float:
        case ScalarType::Int32: return 4;
        case ScalarType::Double:
        case ScalarType::Float2: return 8;
        case ScalarType::Double2: return 16;
    }
    return 0;
}

namespace {

// Checks the family against A's type alone, except that TF32 also demands the TF32 compute tag:
// TF32 with Default is refused, while S with TF32 passes here.
bool familyAgrees(Family f, Elem a, Compute compute) {
    switch (f) {
        case Family::S: return a == Elem::F32;
        case Family::TF32: return a == Elem::F32 && compute == Compute::TF32;
        case Family::D: return a == Elem::F64;
        case Family::C: return a == Elem::C32;
        case Family::Z: return a == Elem::C64;
        case Family::H: return a == Elem::F16;
        case Family::BF16: return a == Elem::BF16;
        case Family::I8: return a == Elem::I8;
        case Family::FP8: return a == Elem::FP8;
    }
    return false;
}

// The compute tags served for an (A, C) pair besides "default"; none: the pair
// is not served.
bool served(Elem a, Elem c, Compute k) {
    // Default is served when some explicit tag is. Probing three tags is enough, because every
    // pair below that takes F16 or TF32 also takes F32. The recursion is one level deep, as the
    // probes are never Default.
    if (k == Compute::Default) return served(a, c, Compute::F32) || served(a, c, Compute::F64) ||
                                      served(a, c, Compute::I32);
    switch (a) {
        case Elem::F32: return c == Elem::F32 && (k == Compute::F32 || k == Compute::TF32);
        case Elem::C32: return c == Elem::C32 && (k == Compute::F32 || k == Compute::TF32);
        case Elem::F64: return c == Elem::F64 && k == Compute::F64;
        case Elem::C64: return c == Elem::C64 && k == Compute::F64;
        case Elem::F16: return (c == Elem::F16 && (k == Compute::F16 || k == Compute::F32)) ||
                               (c == Elem::F32 && k == Compute::F32);
        case Elem::BF16: return (c == Elem::BF16 || c == Elem::F32) && k == Compute::F32;
        case Elem::I8: return (c == Elem::I32 && k == Compute::I32) || (c == Elem::F32 && k == Compute::F32);
        case Elem::FP8: return (c == Elem::F32 || c == Elem::BF16) && k == Compute::F32;
        default: return false;
    }
}

}  // namespace

// Both checks must pass before a scalar type is chosen; the switches below rely on that and don't
// test the pair again. For example, H with F16 for A and C gives Half under compute F16, but Float
// under F32 or Default.
std::optional<TypeChoice> chooseTypes(Family family, Elem a, Elem c, Compute compute) {
    if (!familyAgrees(family, a, compute) || !served(a, c, compute)) return std::nullopt;
    const bool tf32 = family == Family::TF32 || compute == Compute::TF32;
    if (isComplex(a)) {
        // A served complex pair has equal A and C, so under Default the type of C settles the
        // precision.
        const bool dbl = compute == Compute::F64 || (compute == Compute::Default && c == Elem::C64);
        return TypeChoice{dbl ? ScalarType::Double2 : ScalarType::Float2, tf32};
    }
    switch (compute) {
        case Compute::F16: return TypeChoice{ScalarType::Half, tf32};
        case Compute::F32:
        case Compute::TF32: return TypeChoice{ScalarType::Float, tf32};
        case Compute::F64: return TypeChoice{ScalarType::Double, tf32};
        case Compute::I32: return TypeChoice{ScalarType::Int32, tf32};
        case Compute::Default: break;
    }
    // Only Default gets here, and C decides: I8 with an I32 C gives Int32, with an F32 C Float.
    switch (c) {
        case Elem::F64: return TypeChoice{ScalarType::Double, tf32};
        case Elem::I32: return TypeChoice{ScalarType::Int32, tf32};
        default: return TypeChoice{ScalarType::Float, tf32};  // float, and float for 16-bit C
    }
}

// F16 or BF16 in both A and C widens to F32, so an element takes 4 bytes instead of 2. Other pairs
// keep C's type, including FP8 with a BF16 C.
Elem splitBufferElem(Elem a, Elem c) {
    if ((a == Elem::F16 && c == Elem::F16) || (a == Elem::BF16 && c == Elem::BF16)) return Elem::F32;
    if (a == Elem::FP8 && c == Elem::BF16) return Elem::BF16;
    return c;
}

}  // namespace zqgemm
