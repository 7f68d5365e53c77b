// A 16-bit bias/activation matmul through zqblasLtMatmul, with its operands in
// device memory and an independent reference in double.
#pragma once

#include <gtest/gtest.h>
#include <zq_testing.h>
#include <zq_types.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "context/matmul_desc.h"
#include "context/matrix_layout.h"

namespace fused_test {

// 16-bit and float elements as their bits.
inline float widen(tovaDataType_t t, const uint8_t* p, size_t i)
{
    // Bytes go through memcpy because the buffer is raw uint8_t: a cast pointer could break
    // alignment and aliasing rules. The index counts elements, so it is scaled by 4 here and by 2
    // below.
    if (t == R_32F) {
        float f;
        std::memcpy(&f, p + 4 * i, 4);
        return f;
    }
    uint16_t b;
    std::memcpy(&b, p + 2 * i, 2);
    // Any type other than R_32F and R_16F is taken as bf16, whose 16 bits are the upper half of a
    // float. Shifting is therefore exact: 0x3FC0 becomes 0x3FC00000, which is 1.5.
    return t == R_16F ? zq::half_bits_to_float(b) : zq::bits_float(uint32_t(b) << 16);
}
// Inverse of widen for values the type can hold; other values are rounded when narrowed to 16
// bits.
inline void store(tovaDataType_t t, uint8_t* p, size_t i, float v)
{
    if (t == R_32F) {
        std::memcpy(p + 4 * i, &v, 4);
        return;
    }
    const uint16_t b = t == R_16F ? zq::float_to_half_bits(v) : zq::float_to_bf16(v).bits;
    std::memcpy(p + 2 * i, &b, 2);
}
// Must agree with the offsets in widen and store, since buffer sizes and element counts are
// derived from it.
inline size_t bytesOf(tovaDataType_t t) { return t == R_32F ? 4 : 2; }

// Device memory holding `count` elements of `type`.
struct DeviceMatrix {
    tovaDataType_t type;
    // What was last filled on the host side. download() does not write to it, so it keeps the
    // operand values from before a run.
    std::vector<uint8_t> host;
    void* ptr = nullptr;
    // The extra byte keeps the request nonzero when count is 0. EXPECT is used because a fatal
    // ASSERT returns from the function, which gtest does not support in constructors.
    DeviceMatrix(tovaDataType_t t, size_t count) : type(t), host(count * bytesOf(t))
    {
        EXPECT_EQ(zqMalloc(&ptr, host.size() + 1), zqSuccess);
    }
    ~DeviceMatrix() { zqFree(ptr); }
    // The destructor frees ptr, so a copy would free the same allocation twice.
    DeviceMatrix(const DeviceMatrix&) = delete;
    DeviceMatrix& operator=(const DeviceMatrix&) = delete;
    // Small multiples of 1/8, so that products and float sums are exact.
    void fill(int seed)
    {
        // The remainder lies in 0..16, so values run from -1 to 1 in steps of 1/8, which both
        // 16-bit types hold exactly. Seed 1 gives 13 at i = 0, hence 0.625, and 20 % 17 = 3 at i =
        // 1, hence -0.625. The seed shifts the pattern so that operands differ.
        for (size_t i = 0; i < host.size() / bytesOf(type); ++i)
            store(type, host.data(), i, float(int((i * 7 + size_t(seed) * 13) % 17) - 8) / 8.0f);
        upload();
    }
    void upload() { ASSERT_EQ(zqMemcpy(ptr, host.data(), host.size(), zqMemcpyHostToDevice), zqSuccess); }
    std::vector<uint8_t> download() const
    {
        std::vector<uint8_t> out(host.size());
        // Waits for queued device work first, so the copy sees finished results.
        EXPECT_EQ(zqDeviceSynchronize(), zqSuccess);
        EXPECT_EQ(zqMemcpy(out.data(), ptr, out.size(), zqMemcpyDeviceToHost), zqSuccess);
        return out;
    }
    // Reads the host copy, not device memory, so a result written by a run does not show here.
    float at(size_t i) const { return widen(type, host.data(), i); }
};

// One request: D = act(alpha * A * B + beta * C + bias) with NN operands of
// type `ab`, C and D of type `cd`, `batches` strided batch entries, ldc = m + 2
// and ldd = m + 1 so that a swapped leading dimension shows.
struct BiasActProblem {
    tovaDataType_t ab = R_16F, cd = R_16F;
    // ZQBLAS_COMPUTE_16F also switches alpha, beta and the descriptor's scale type to half.
    zqblasComputeType_t compute = ZQBLAS_COMPUTE_32F;
    int m = 8, n = 5, k = 12, batches = 2;
    uint32_t epilogue = ZQBLASLT_EPILOGUE_RELU_BIAS;
    float alpha = 1.5f, beta = 0.5f;
    zqblasOperation_t opA = ZQBLAS_OP_N;
    bool inPlace = false;  // C and D one matrix with ldd = ldc
};

// Construction allocates and fills the operands and builds the descriptors; a test may then adjust
// desc(), call run() and check with expectResult() or outputUntouched(). run() does not refill
// anything, so a second in-place run reads the first result as C, while the reference still uses
// the original C.
class BiasActRun {
public:
    explicit BiasActRun(const BiasActProblem& p)
        : p_(p), lda_(p.opA == ZQBLAS_OP_N ? p.m : p.k), ldc_(p.m + 2), ldd_(p.inPlace ? ldc_ : p.m + 1),
          strideA_(int64_t(lda_) * (p.opA == ZQBLAS_OP_N ? p.k : p.m)), strideB_(int64_t(p.k) * p.n),
          strideC_(int64_t(ldc_) * p.n), strideD_(int64_t(ldd_) * p.n),
          A_(p.ab, size_t(strideA_ * p.batches)), B_(p.ab, size_t(strideB_ * p.batches)),
          C_(p.cd, size_t(strideC_ * p.batches)), D_(p.cd, size_t(strideD_ * p.batches)),
          bias_(p.cd, size_t(p.m * p.batches))
    {
        // D gets a known pattern as well, so that writes to its padding, or to any of it after a
        // refused call, can be detected.
        A_.fill(1), B_.fill(2), C_.fill(3), D_.fill(4), bias_.fill(5);
        EXPECT_EQ(zqblasLtCreate(&handle_), ZQBLAS_STATUS_SUCCESS);
        // The scale type chosen here has to match the width of the scalars that run() passes.
        EXPECT_EQ(zqblaslt_matmul_desc_init(&desc_, p.compute, p.compute == ZQBLAS_COMPUTE_16F ? R_16F : R_32F),
                  ZQBLAS_STATUS_SUCCESS);
        desc_.transa = p.opA;
        desc_.epilogue = zqblasLtEpilogue_t(p.epilogue);
        desc_.bias_pointer = bias_.ptr;
        // Each batch entry has its own m biases: entry z starts at element z * m, the same index
        // reference() uses.
        desc_.bias_batch_stride = p.m;
        // The layout describes A as stored, k by m when transposed; the transposition itself is
        // carried by transa.
        layout(Al_, p.ab, p.opA == ZQBLAS_OP_N ? p.m : p.k, p.opA == ZQBLAS_OP_N ? p.k : p.m, lda_, strideA_);
        layout(Bl_, p.ab, p.k, p.n, p.k, strideB_);
        layout(Cl_, p.cd, p.m, p.n, ldc_, strideC_);
        layout(Dl_, p.cd, p.m, p.n, ldd_, strideD_);
    }
    ~BiasActRun() { EXPECT_EQ(zqblasLtDestroy(handle_), ZQBLAS_STATUS_SUCCESS); }

    // Changes made here reach the library call but not reference(), which works from the problem
    // description.
    _zqblaslt_impl_matmul_desc& desc() { return desc_; }
    void* biasPtr() const { return bias_.ptr; }

    // The status is returned without a check, so callers can also test refusals.
    zqblasStatus_t run()
    {
        // Scalars in the descriptor's scale type: half for COMPUTE_16F.
        const uint16_t halfAlpha = zq::float_to_half_bits(p_.alpha), halfBeta = zq::float_to_half_bits(p_.beta);
        const bool half = p_.compute == ZQBLAS_COMPUTE_16F;
        // The scalars are passed as untyped pointers, so a wrong width would go unnoticed: the
        // float 1.5 is 0x3FC00000, and its low 16 bits read as a half give 0.
        const void* alpha = half ? static_cast<const void*>(&halfAlpha) : &p_.alpha;
        const void* beta = half ? static_cast<const void*>(&halfBeta) : &p_.beta;
        void* D = p_.inPlace ? C_.ptr : D_.ptr;
        const zqblasStatus_t status =
            zqblasLtMatmul(handle_, reinterpret_cast<zqblasLtMatmulDesc_t>(&desc_), alpha, A_.ptr,
                           reinterpret_cast<zqblasLtMatrixLayout_t>(&Al_), B_.ptr,
                           reinterpret_cast<zqblasLtMatrixLayout_t>(&Bl_), beta, C_.ptr,
                           reinterpret_cast<zqblasLtMatrixLayout_t>(&Cl_), D,
                           reinterpret_cast<zqblasLtMatrixLayout_t>(&Dl_), nullptr, nullptr, 0, nullptr);
        EXPECT_EQ(zqDeviceSynchronize(), zqSuccess);
        return status;
    }

    // The reference of element (i, j) of batch entry z, in double.
    double reference(int z, int i, int j) const
    {
        double sum = 0.0;
        for (int q = 0; q < p_.k; ++q) {
            // Storage is column-major and a transposed A is read at (q, i). With the default
            // sizes, z = 1, i = 2, q = 3 gives 96 + 2 + 3 * 8 = 122; transposed, lda is 12 and it
            // gives 96 + 3 + 2 * 12 = 123.
            const size_t a = size_t(z * strideA_ + (p_.opA == ZQBLAS_OP_N ? i + int64_t(q) * lda_ : q + int64_t(i) * lda_));
            sum += double(A_.at(a)) * double(B_.at(size_t(z * strideB_ + q + int64_t(j) * p_.k)));
        }
        // C comes from the host copy, so the old C is used even after an in-place run has
        // overwritten it on the device.
        double v = double(p_.alpha) * sum + double(p_.beta) * C_.at(size_t(z * strideC_ + i + int64_t(j) * ldc_));
        // The bias goes in before the activation. Flags are tested bit by bit, so an epilogue
        // combining bias and activation takes both steps.
        if (p_.epilogue & ZQBLASLT_EPILOGUE_BIAS) v += bias_.at(size_t(z * p_.m + i));
        if (p_.epilogue & ZQBLASLT_EPILOGUE_RELU) return v > 0.0 ? v : 0.0;
        if (p_.epilogue & ZQBLASLT_EPILOGUE_GELU)
            return 0.5 * v * (1.0 + std::tanh(0.7978845608028654 * (v + 0.044715 * v * v * v)));
        return v;
    }

    // Every element of D against the reference, within `roundings` of the
    // output type's rounding (and the tanh form's float error); the rows
    // between m and the leading dimension untouched.
    void expectResult(double roundings = 1.0) const
    {
        const DeviceMatrix& out = p_.inPlace ? C_ : D_;
        const int64_t ld = p_.inPlace ? ldc_ : ldd_, stride = p_.inPlace ? strideC_ : strideD_;
        const std::vector<uint8_t> got = out.download();
        // The 16-bit values are the spacing of the type relative to a power of two, twice the
        // worst error of a single rounding to nearest. For a half result of 2 the margin is 2/1024
        // plus the absolute term.
        const double eps = roundings * (p_.cd == R_16F ? 1.0 / 1024 : p_.cd == R_16BF ? 1.0 / 128 : 1e-6);
        for (int z = 0; z < p_.batches; ++z)
            for (int j = 0; j < p_.n; ++j)
                for (int i = 0; i < ld; ++i) {
                    const size_t at = size_t(z * stride + i + int64_t(j) * ld);
                    const float v = widen(p_.cd, got.data(), at);
                    if (i >= p_.m) {
                        // Padding is compared exactly with the fill pattern, since no arithmetic
                        // should have touched it.
                        EXPECT_EQ(v, out.at(at)) << "padding row " << i << " of batch " << z;
                        continue;
                    }
                    const double ref = reference(z, i, j);
                    // The absolute term keeps the margin above zero when the reference is 0, as it
                    // is for negative inputs to ReLU.
                    EXPECT_NEAR(v, ref, eps * std::abs(ref) + 1e-5) << "(" << i << ", " << j << ") of batch " << z;
                }
    }
    bool outputUntouched() const
    {
        const DeviceMatrix& out = p_.inPlace ? C_ : D_;
        // Compares raw bytes over the whole allocation, padding included.
        return out.download() == out.host;
    }

    void* A() const { return A_.ptr; }
    void* B() const { return B_.ptr; }
    void* C() const { return C_.ptr; }
    void* D() const { return p_.inPlace ? C_.ptr : D_.ptr; }
    int ldc() const { return ldc_; }
    int ldd() const { return ldd_; }

private:
    void layout(_zqblaslt_impl_matrix_layout& l, tovaDataType_t t, int rows, int cols, int ld, int64_t stride) const
    {
        zqblaslt_impl_matrix_layout_init(&l, t, uint64_t(rows), uint64_t(cols), ld);
        l.batch_count = p_.batches;
        // The stride counts elements, not bytes, like the leading dimensions it is computed from.
        l.strided_batch_offset = stride;
    }

    // Members are initialised in declaration order, and the constructor derives leading dimensions
    // from p_, strides from those, and buffer sizes from the strides. Reordering these lines would
    // read uninitialised values.
    BiasActProblem p_;
    int lda_, ldc_, ldd_;
    int64_t strideA_, strideB_, strideC_, strideD_;
    DeviceMatrix A_, B_, C_, D_, bias_;
    zqblasLtHandle_t handle_ = nullptr;
    _zqblaslt_impl_matmul_desc desc_{};
    _zqblaslt_impl_matrix_layout Al_{}, Bl_{}, Cl_{}, Dl_{};
};

// The module launches of a trace whose name contains `part`.
inline std::vector<zqtest::LaunchRecord> moduleLaunches(const zqtest::LaunchTrace& trace, const std::string& part)
{
    std::vector<zqtest::LaunchRecord> out;
    // Matching is by substring, so an empty part selects all module launches. Records are copied
    // and can be used after the trace is gone.
    for (const auto& r : trace.records())
        if (r.module && r.name.find(part) != std::string::npos) out.push_back(r);
    return out;
}

// The offset is in bytes and is not checked: the caller must know that offset + sizeof(V) fits in
// the buffer. memcpy allows unaligned offsets, and V must be trivially copyable.
template <class V>
V argAt(const zqtest::LaunchRecord& r, size_t offset)
{
    V v;
    std::memcpy(&v, r.args.data() + offset, sizeof v);
    return v;
}

}  // namespace fused_test
