// One product D = alpha * A * B + 0 * D in place (square unless a shape is
// given) through the public API, the way a user calls it: A and B of Ti, D of To,
// scalars of Tc, the operands copied to the device once.
#pragma once

#include <zq_runtime.h>

#include <vector>

#include <zqblasLt.h>

#include "device_array.h"

template <class Ti, class To, class Tc>
class SquareMatmul {
public:
    struct Types {
        tovaDataType_t ab, cd;
        zqblasComputeType_t compute;
        tovaDataType_t scale;
    };

    SquareMatmul(int n, Types types, const std::vector<Ti>& a, const std::vector<Ti>& b, const std::vector<To>& d)
        : SquareMatmul(n, n, n, types, a, b, d)
    {
    }
    // The same for an m x n x k product (A of m x k, B of k x n, D of m x n).
    SquareMatmul(int m, int n, int k, Types types, const std::vector<Ti>& a, const std::vector<Ti>& b,
                 const std::vector<To>& d)
        : a_(a), b_(b), d_(d)
    {
        zqblasLtCreate(&handle_);
        zqStreamCreate(&stream_);
        zqblasLtMatmulDescCreate(&desc_, types.compute, types.scale);
        zqblasLtMatrixLayoutCreate(&a_layout_, types.ab, m, k, m);
        // A leading dimension holds at least one row, also at k = 0.
        zqblasLtMatrixLayoutCreate(&b_layout_, types.ab, k, n, k > 0 ? k : 1);
        zqblasLtMatrixLayoutCreate(&cd_, types.cd, m, n, m);
    }
    ~SquareMatmul()
    {
        zqblasLtMatrixLayoutDestroy(cd_);
        zqblasLtMatrixLayoutDestroy(b_layout_);
        zqblasLtMatrixLayoutDestroy(a_layout_);
        zqblasLtMatmulDescDestroy(desc_);
        zqStreamDestroy(stream_);
        zqblasLtDestroy(handle_);
    }
    SquareMatmul(const SquareMatmul&) = delete;
    SquareMatmul& operator=(const SquareMatmul&) = delete;

    // For settings beyond the types, such as an epilogue and its bias.
    zqblasLtMatmulDesc_t desc() const { return desc_; }

    // Enqueues the product and waits for it.
    zqblasStatus_t run()
    {
        const zqblasStatus_t status = zqblasLtMatmul(handle_, desc_, &alpha_, a_.get(), a_layout_, b_.get(), b_layout_, &beta_,
                                                     d_.get(), cd_, d_.get(), cd_, nullptr, nullptr, 0, stream_);
        zqStreamSynchronize(stream_);
        return status;
    }

private:
    DeviceArray<Ti> a_, b_;
    DeviceArray<To> d_;
    zqblasLtHandle_t handle_ = nullptr;
    zqStream_t stream_ = nullptr;
    zqblasLtMatmulDesc_t desc_ = nullptr;
    zqblasLtMatrixLayout_t a_layout_ = nullptr, b_layout_ = nullptr, cd_ = nullptr;
    Tc alpha_ = Tc(1), beta_ = Tc(0);
};
