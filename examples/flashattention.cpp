// Fixed-length attention in half precision, head dimension 64: for every batch,
// head and query row i, O_i = sum_j softmax_j(0.125 * Q_i . K_j) V_j over all
// key rows j. Element (b, h, r, d) of each tensor lies at
// b * batch_stride + h * head_stride + r * row_stride + d.
#include <algorithm>
#include <cmath>

#include "example_support.h"

using namespace example;

int main()
{
    const int batch = 2, heads = 3, seqQ = 5, seqK = 9, dim = 64;
    // Rows of one head lie together, heads of one batch after each other.
    const int rowStride = dim, qHead = seqQ * dim, kHead = seqK * dim;
    const int qBatch = heads * qHead, kBatch = heads * kHead;
    // Multiples of 1/8 in [-0.5, 0.5]: exact in half.
    const auto values = [](size_t count, int seed) {
        std::vector<float> v(count);
        for (size_t i = 0; i < count; ++i) v[i] = float(int((i * 5 + size_t(seed)) % 9) - 4) / 8.0f;
        return v;
    };
    const std::vector<float> Q = values(size_t(batch) * qBatch, 1), K = values(size_t(batch) * kBatch, 2),
                             V = values(size_t(batch) * kBatch, 3);
    zqblasLtHandle_t handle = nullptr;
    if (zqblasLtCreate(&handle) != ZQBLAS_STATUS_SUCCESS)
        return 1;
    DeviceCopy<__half> dQ(to_half(Q)), dK(to_half(K)), dV(to_half(V)),
        dO(to_half(std::vector<float>(size_t(batch) * qBatch, 0.0f)));

    const zqblasStatus_t status =
        flashattention(handle, dQ.ptr, dK.ptr, dV.ptr, batch, heads, seqQ, dim, qBatch, qHead, rowStride, seqK, dim,
                       kBatch, kHead, rowStride, seqK, dim, kBatch, kHead, rowStride, dO.ptr, seqQ, dim, qBatch, qHead,
                       rowStride, zqblasLayOut_t{});
    const std::vector<__half> O = dO.read();

    // Reference in double. Every output is a weighted mean of values within
    // [-0.5, 0.5]: rounding it to half moves it by at most 2^-12, and the float
    // softmax and sums add far less than that again.
    double worst = 0.0;
    for (int b = 0; b < batch; ++b)
        for (int h = 0; h < heads; ++h)
            for (int i = 0; i < seqQ; ++i) {
                const float* q = &Q[size_t(b) * qBatch + size_t(h) * qHead + size_t(i) * rowStride];
                std::vector<double> s(static_cast<size_t>(seqK));
                for (int j = 0; j < seqK; ++j) {
                    const float* kj = &K[size_t(b) * kBatch + size_t(h) * kHead + size_t(j) * rowStride];
                    double dot = 0.0;
                    for (int d = 0; d < dim; ++d) dot += double(q[d]) * double(kj[d]);
                    s[size_t(j)] = 0.125 * dot;
                }
                const double top = *std::max_element(s.begin(), s.end());
                double total = 0.0;
                for (double& e : s) total += (e = std::exp(e - top));
                for (int d = 0; d < dim; ++d) {
                    double o = 0.0;
                    for (int j = 0; j < seqK; ++j)
                        o += s[size_t(j)] / total *
                             V[size_t(b) * kBatch + size_t(h) * kHead + size_t(j) * rowStride + size_t(d)];
                    const size_t at = size_t(b) * qBatch + size_t(h) * qHead + size_t(i) * rowStride + size_t(d);
                    worst = std::fmax(worst, std::fabs(o - zq::half_to_float(O[at])));
                }
            }
    zqblasLtDestroy(handle);
    return report("flashattention, half, head dimension 64", status, worst, 1.0 / 2048);
}
