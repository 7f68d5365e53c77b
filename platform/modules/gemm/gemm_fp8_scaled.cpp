// The block-scaled fp8 GEMM kernels: D = alpha * S + beta * C for fp8 (e4m3)
// A and B, float or bf16 C and D, where S sums over blocks of 128 values of k
// the block's product scaled by one factor of A and one of B:
//
//   S(i, j) = sum over kb of sA(i, kb) * sB(kb, j) * sum over p in block kb of a(i, p) * b(p, j)
//
// with a(i, p) = A[i * lda + p] (A is read transposed) and b(p, j) = B[j * ldb + p].
// The factors are floats shared by every batch member and never moved by the
// offsets: B's factors sB(kb, j) = scaleB[kb * n + j]; A's factors per row
// ("1D1D", scaleA[kb * m + i]) or per 128 x 128 block ("2D1D",
// scaleA[(i / 128) * KB4 + kb], KB4 the block count along k rounded up to a
// multiple of 4).
//
// The factors are applied to the operands as they are widened to float (a
// product of an A row and a B column within one k block carries exactly the
// two factors of that block), then one single-precision product over the whole
// k runs on OpenBLAS and one conversion writes D: accumulation in float, in
// OpenBLAS's order. Grid z counts batch members (offsets plus z strides);
// grid x and y, the bias pair, the swizzle and the swap are not read.
#include <algorithm>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "gemm_convert.h"
#include "gemm_elements.h"
#include "gemm_epilogue.h"
#include "gemm_pool.h"
#include "gemm_scratch.h"
#include "kernel_registry.h"
#include "openblas_calls.h"
#include "zq_gemm_kernel_name.h"
#include "zq_gemm_record.h"
#include "zq_log.h"

namespace zqgemm {
namespace {

constexpr int64_t kScaleBlock = 128;
// Bound of the widened operand panels, in elements (whole k blocks).
constexpr int64_t kPanelElements = int64_t(1) << 23;

// How A's factors are laid out.
enum class AScales { PerRow, PerBlock };

struct ScaledKernel {
    AScales aScales;
    Elem out;  // F32 or BF16
};

struct Member {
    const std::byte* a;  // first element of this member's A, B, C; D
    const std::byte* b;
    const std::byte* c;
    std::byte* d;
};

class ScaledProduct {
public:
    ScaledProduct(const ScaledKernel& kind, const zqrec::GemmFp8Record& r)
        : kind_(kind),
          h_(r.body.head),
          m_(h_.m),
          n_(h_.n),
          k_(h_.k),
          blocks_((k_ + kScaleBlock - 1) / kScaleBlock),
          blocks4_(4 * ((blocks_ + 3) / 4)),
          alpha_(r.body.alpha),
          beta_(r.body.beta),
          scaleA_(r.scaleA),
          scaleB_(r.scaleB) {}

    Member member(unsigned z) const {
        const size_t eo = elemBytes(kind_.out);
        auto at = [](const void* base, int64_t offset, int64_t stride, unsigned zz, size_t es) {
            return elementAt(static_cast<const std::byte*>(base), offset + int64_t(zz) * stride, es);
        };
        return {at(h_.A, h_.offsetA, h_.strideA, z, 1), at(h_.B, h_.offsetB, h_.strideB, z, 1),
                at(h_.C, h_.offsetC, h_.strideC, z, eo),
                const_cast<std::byte*>(at(h_.D, h_.offsetD, h_.strideD, z, eo))};
    }

    void run(const Member& mb) const {
        if (m_ <= 0 || n_ <= 0) return;
        if (k_ <= 0) return finish(nullptr, mb);
        // Panels of whole k blocks: k x m of scaled A^T and k x n of scaled B.
        const int64_t fit = kPanelElements / (m_ + n_);
        const int64_t kb = std::min(k_, std::max<int64_t>(1, fit / kScaleBlock) * kScaleBlock);
        ScratchBlock sums(size_t(m_ * n_) * sizeof(float));
        ScratchBlock panelA(size_t(kb * m_) * sizeof(float)), panelB(size_t(kb * n_) * sizeof(float));
        float* acc = sums.as<float>();
        for (int64_t k0 = 0; k0 < k_; k0 += kb) {
            const int64_t k1 = std::min(k_, k0 + kb), len = k1 - k0;
            float* a = panelA.as<float>();
            float* b = panelB.as<float>();
            widenScaled(mb.a, h_.lda, m_, k0, len, a, [&](int64_t i, int64_t blk) { return factorA(i, blk); });
            widenScaled(mb.b, h_.ldb, n_, k0, len, b, [&](int64_t j, int64_t blk) { return factorB(j, blk); });
            zqmod::openBlas().sgemm(CblasColMajor, CblasTrans, CblasNoTrans, int(m_), int(n_), int(len), 1.0f, a,
                                    int(len), b, int(len), k0 == 0 ? 0.0f : 1.0f, acc, int(m_));
        }
        finish(acc, mb);
    }

private:
    float factorA(int64_t i, int64_t blk) const {
        const int64_t at = kind_.aScales == AScales::PerRow ? blk * m_ + i : (i / kScaleBlock) * blocks4_ + blk;
        return scaleA_[at];
    }
    float factorB(int64_t j, int64_t blk) const { return scaleB_[blk * n_ + j]; }

    // to[p + x * len] = float(src[x * ld + k0 + p]) * factor(x, block of k0 + p) for x < count.
    template <class Factor>
    static void widenScaled(const std::byte* src, int64_t ld, int64_t count, int64_t k0, int64_t len, float* to,
                            Factor factor) {
        forEachColumnChunk(false, len, count, [&](int64_t x, int64_t p0, int64_t p1) {
            float* col = to + x * len;
            widenColumn(Elem::FP8, false, elementAt(src, x * ld + k0 + p0, 1), col + p0, p1 - p0);
            for (int64_t p = p0; p < p1;) {
                const int64_t blk = (k0 + p) / kScaleBlock;
                const int64_t end = std::min(p1, (blk + 1) * kScaleBlock - k0);
                const float f = factor(x, blk);
                for (int64_t q = p; q < end; ++q) col[q] *= f;
                p = end;
            }
        });
    }

    // D = alpha * acc + beta * C, or beta * C without sums; C unread when beta is zero.
    void finish(const float* acc, const Member& mb) const {
        const size_t eo = elemBytes(kind_.out);
        const bool useBeta = beta_ != 0.0f;
        forEachColumnChunk(false, m_, n_, [&](int64_t j, int64_t i0, int64_t i1) {
            const ColumnOut out{elementAt(mb.c, i0 + j * h_.ldc, eo), elementAt(mb.d, i0 + j * h_.ldd, eo),
                                kind_.out};
            finishColumn(acc == nullptr ? nullptr : acc + j * m_ + i0, alpha_, beta_, useBeta, out, i1 - i0);
        });
    }

    const ScaledKernel& kind_;
    const zqrec::GemmRecordHead& h_;
    int64_t m_, n_, k_;
    int64_t blocks_, blocks4_;
    float alpha_, beta_;
    const float* scaleA_;
    const float* scaleB_;
};

void runScaled(const zqModuleKernel& self, const void* args, size_t, const zqModuleLaunch& launch) {
    const auto record = zqrec::readRecord<zqrec::GemmFp8Record>(args);
    const ScaledProduct product(*static_cast<const ScaledKernel*>(self.data), record);
    try {
        for (unsigned z = 0; z < launch.gridDim.z; ++z) product.run(product.member(z));
    } catch (const std::exception& e) {
        static const zqLoggerHandle log = registerLogger("ZQRUNTIME", 0);
        zqLog(log, 4, "GEMM kernel %s failed: %s\n", self.name, e.what());
        throw;  // the stream records the failure and answers it
    }
}

constexpr ScaledKernel k1D1DFloat{AScales::PerRow, Elem::F32};
constexpr ScaledKernel k1D1DBf16{AScales::PerRow, Elem::BF16};
constexpr ScaledKernel k2D1DFloat{AScales::PerBlock, Elem::F32};
constexpr ScaledKernel k2D1DBf16{AScales::PerBlock, Elem::BF16};

// "zqblas__Zqk_scale_" scales "_f8gemm_tn_256x128x256_" widths "_512t_fp8_" out "_fp32_sb_0":
// the epilogue form without split-k or epilogue marks.
std::string scaledName(std::string_view scales, std::string_view widths, std::string_view out) {
    zqname::GemmEpilogueKernelName name;
    name.base = "Zqk_scale_" + std::string(scales) + "_f8gemm_tn_256x128x256_" + std::string(widths) + "_512t";
    name.tags = {"fp8", std::string(out), "fp32"};
    return name.compose();
}

const std::string kScaledNames[] = {scaledName("1D1D", "4m4n16k", "fp32"), scaledName("1D1D", "4m4n16k", "bf16"),
                                    scaledName("2D1D", "4m1n16k", "fp32"), scaledName("2D1D", "4m1n16k", "bf16")};

const zqModuleKernel kScaledKernels[] = {
    {kScaledNames[0].c_str(), zqrec::kGemmFp8RecordSize, nullptr, nullptr, 0, &k1D1DFloat, &runScaled},
    {kScaledNames[1].c_str(), zqrec::kGemmFp8RecordSize, nullptr, nullptr, 0, &k1D1DBf16, &runScaled},
    {kScaledNames[2].c_str(), zqrec::kGemmFp8RecordSize, nullptr, nullptr, 0, &k2D1DFloat, &runScaled},
    {kScaledNames[3].c_str(), zqrec::kGemmFp8RecordSize, nullptr, nullptr, 0, &k2D1DBf16, &runScaled},
};

const zqmod::ExactKernel kRegistered[] = {zqmod::ExactKernel{kScaledKernels[0]}, zqmod::ExactKernel{kScaledKernels[1]},
                                          zqmod::ExactKernel{kScaledKernels[2]}, zqmod::ExactKernel{kScaledKernels[3]}};

}  // namespace
}  // namespace zqgemm
