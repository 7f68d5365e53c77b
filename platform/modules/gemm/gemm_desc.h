// What a GEMM kernel name describes: element types, the scalar type of alpha and
// beta, the operations on A and B, the storage form and the split-k mark. The
// name carries all of it; the argument record carries none of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace zqgemm {

// Element types of A (and B) and of C (and D).
enum class Elem : uint8_t { F16, BF16, F32, F64, C32, C64, I8, I32, FP8, BF8 };
// Compute tags; Default means "the C type's".
enum class Compute : uint8_t { F16, F32, F64, I32, TF32, Default };
// The family word before "gemm" in a name.
enum class Family : uint8_t { S, TF32, D, C, Z, H, BF16, I8, FP8 };
enum class Op : uint8_t { N, T, C };
// The split-k mode a name asks for; None also for names without any mark.
enum class SplitMark : uint8_t { None, Atomic, Reduction, Fuse };
// Type of alpha and beta in the record.
enum class ScalarType : uint8_t { Half, Float, Double, Int32, Float2, Double2 };

size_t elemBytes(Elem e);
size_t scalarBytes(ScalarType s);
inline bool isComplex(Elem e) { return e == Elem::C32 || e == Elem::C64; }

struct GemmDesc {
    Elem a = Elem::F32;
    Elem c = Elem::F32;
    ScalarType scalar = ScalarType::Float;
    bool tf32 = false;  // A and B rounded to tf32 before the product
    Op opA = Op::N;
    Op opB = Op::N;
    bool pointerArrays = false;
    SplitMark split = SplitMark::None;
};

// The types a served combination computes with: the scalar type and whether A
// and B are rounded to tf32. Empty when the family word disagrees with the A
// type or the combination is not served.
struct TypeChoice {
    ScalarType scalar;
    bool tf32;
};
std::optional<TypeChoice> chooseTypes(Family family, Elem a, Elem c, Compute compute);

// Element type of the partial buffer D of an ATOMIC or REDUCTION launch: float
// for 16-bit products into their own type, bf16 for fp8 into bf16, else D's own.
Elem splitBufferElem(Elem a, Elem c);

}  // namespace zqgemm
