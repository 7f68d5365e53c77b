// Attention in double, written plainly from its definition, for one
// (sequence, head) pair: the forward pass with its log-sum-exp, and the
// gradients of the backward pass.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

namespace attnref {

using Mat = std::vector<std::vector<double>>;

struct Mask {
    bool causal = false;
    bool alibi = false;
    int64_t offset = 0;  // full key count minus full query count of the sequence
    double slope = 0;
};

inline double slope(int h, int heads)
{
    int p = 1;
    while (p * 2 <= heads)
        p *= 2;
    return h < p ? std::pow(2.0, -8.0 * (h + 1) / p) : std::pow(2.0, -4.0 * (2 * (h - p) + 1) / p);
}

inline bool admitted(const Mask& m, int64_t i, int64_t j) { return !m.causal || j <= i + m.offset; }

inline double score(const Mat& q, const Mat& k, double scale, const Mask& m, size_t i, size_t j)
{
    double dot = 0;
    for (size_t d = 0; d < q[i].size(); ++d)
        dot += q[i][d] * k[j][d];
    double s = scale * dot;
    if (m.alibi)
        s -= m.slope * std::fabs(double(int64_t(i) + m.offset - int64_t(j)));
    return s;
}

// out[i] = softmax(s_i) V over the admitted keys; lse[i] = log sum exp s_i
// (+infinity and a zero row when no key is admitted).
inline void forward(const Mat& q, const Mat& k, const Mat& v, double scale, const Mask& m, Mat& out,
                    std::vector<double>& lse)
{
    const size_t dim = v.empty() ? 0 : v[0].size();
    out.assign(q.size(), std::vector<double>(dim, 0.0));
    lse.assign(q.size(), std::numeric_limits<double>::infinity());
    for (size_t i = 0; i < q.size(); ++i) {
        double max = -std::numeric_limits<double>::infinity();
        for (size_t j = 0; j < k.size(); ++j)
            if (admitted(m, int64_t(i), int64_t(j)))
                max = std::max(max, score(q, k, scale, m, i, j));
        if (std::isinf(max))
            continue;
        double sum = 0;
        for (size_t j = 0; j < k.size(); ++j)
            if (admitted(m, int64_t(i), int64_t(j))) {
                const double p = std::exp(score(q, k, scale, m, i, j) - max);
                sum += p;
                for (size_t d = 0; d < dim; ++d)
                    out[i][d] += p * v[j][d];
            }
        for (size_t d = 0; d < dim; ++d)
            out[i][d] /= sum;
        lse[i] = max + std::log(sum);
    }
}

struct Gradients {
    Mat dq, dk, dv;
    std::vector<double> D;
};

// Gradients of sum_i dO_i . out_i with P_ij = exp(s_ij - lse_i).
inline Gradients backward(const Mat& q, const Mat& k, const Mat& v, const Mat& dout, const std::vector<double>& lse,
                          double scale, const Mask& m)
{
    const size_t dim = q.empty() ? (k.empty() ? 0 : k[0].size()) : q[0].size();
    Gradients g;
    g.dq.assign(q.size(), std::vector<double>(dim, 0.0));
    g.dk.assign(k.size(), std::vector<double>(dim, 0.0));
    g.dv.assign(k.size(), std::vector<double>(dim, 0.0));
    g.D.assign(q.size(), 0.0);
    Mat P(q.size(), std::vector<double>(k.size(), 0.0)), dP = P;
    for (size_t i = 0; i < q.size(); ++i)
        for (size_t j = 0; j < k.size(); ++j) {
            if (!admitted(m, int64_t(i), int64_t(j)))
                continue;
            P[i][j] = std::exp(score(q, k, scale, m, i, j) - lse[i]);
            for (size_t d = 0; d < dim; ++d)
                dP[i][j] += dout[i][d] * v[j][d];
            g.D[i] += P[i][j] * dP[i][j];
        }
    for (size_t i = 0; i < q.size(); ++i)
        for (size_t j = 0; j < k.size(); ++j) {
            const double dS = P[i][j] * (dP[i][j] - g.D[i]);
            for (size_t d = 0; d < dim; ++d) {
                g.dv[j][d] += P[i][j] * dout[i][d];
                g.dk[j][d] += scale * dS * q[i][d];
                g.dq[i][d] += scale * dS * k[j][d];
            }
        }
    return g;
}

}  // namespace attnref
