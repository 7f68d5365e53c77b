// Packed attention forward and the mixture-of-experts GEMM as a user calls them,
// beside OpenBLAS in the same run. Attention: zqBlasMhaFwdPackedVarlen (half and
// bfloat16, head dimension 128, 16 heads, one sequence of 1,024 or 4,096 tokens,
// causal and not) in tokens/s against a peer on float copies (cblas_sgemm for
// Q K^T and for P V, the softmax between on every hardware thread); goal 0.8x.
// Mixture of experts: zqblasFusedMoe in GFLOPS against a cblas_sgemm per expert
// on float copies of its gathered rows.
#include <benchmark/benchmark.h>
#include <cblas.h>
#include <zq_types.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <zqblasLt.h>

#include "device_array.h"
#include "gflops_report.h"
#include "random_values.h"

namespace {

// Both sides use this shape: 16 heads of 128 make 2,048 elements per token.
constexpr int kHeads = 16;
constexpr int kDim = 128;

// Returns raw 16-bit patterns, so one DeviceArray type carries either format and only the flag
// given to the library tells them apart.
std::vector<uint16_t> to_16bit(const std::vector<float>& v, bool bf16)
{
    std::vector<uint16_t> out(v.size());
    for (size_t i = 0; i < v.size(); ++i)
        out[i] = bf16 ? zq::float_to_bf16(v[i]).bits : zq::float_to_half(v[i]).bits;
    return out;
}

// Runs fn(first, end) over [0, n) on every hardware thread.
template <class Fn>
void parallel_rows(int n, Fn fn)
{
    // hardware_concurrency may return 0 when the count is unknown; the max then leaves one thread
    // to do the work.
    const int threads = int(std::max(1u, std::thread::hardware_concurrency()));
    std::vector<std::thread> pool;
    // Integer bounds t * n / threads meet without gap or overlap and end at n: 1,024 rows on 6
    // threads split at 170, 341 and so on. t is captured by value because the loop goes on
    // changing it.
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] { fn(n * t / threads, n * (t + 1) / threads); });
    // The threads hold references to fn, so they must finish before this call returns.
    for (auto& th : pool)
        th.join();
}

void BM_forward(benchmark::State& state, bool bf16, bool causal)
{
    const int tokens = int(state.range(0));
    const size_t elements = size_t(tokens) * kHeads * kDim;
    // Seeds 1, 2 and 3 are also the peer's. Here the heads of one token lie side by side, while
    // the peer stores each head as a block of its own.
    DeviceArray<uint16_t> q(to_16bit(random_floats(elements, 1), bf16)), k(to_16bit(random_floats(elements, 2), bf16)),
        v(to_16bit(random_floats(elements, 3), bf16)), out{std::vector<uint16_t>(elements)};
    DeviceArray<float> aux{std::vector<float>(size_t(kHeads) * tokens)};
    // Offsets of the packed sequences: {0, tokens} describes a single one, and the same array
    // serves queries and keys.
    DeviceArray<int> cu(std::vector<int>{0, tokens});
    zqStream_t stream = nullptr;
    zqStreamCreate(&stream);
    // Distance in elements from one token to the next, 2,048; the step from one head to the next
    // within a token is kDim.
    const int rs = kHeads * kDim;
    auto run = [&] {
        return zqBlasMhaFwdPackedVarlen(stream, cu.get(), cu.get(), q.get(), k.get(), v.get(), out.get(), aux.get(),
                                        tokens, tokens, 1, kHeads, kDim, rs, rs, rs, rs, kDim, kDim, kDim, kDim,
                                        float(1 / std::sqrt(double(kDim))), bf16, false, causal, false, false);
    };
    // This call outside the loop takes first-use costs out of the timing and is the one whose
    // status is checked. After SkipWithError the timed loop does not run.
    if (run() != ZQBLAS_STATUS_SUCCESS)
        state.SkipWithError("zqBlasMhaFwdPackedVarlen failed");
    // Drains the stream so that no work of the first call falls into the first timed iteration.
    zqStreamSynchronize(stream);
    for (auto _ : state) {
        run();
        zqStreamSynchronize(stream);
    }
    // The rate multiplies tokens by the iterations and divides by the time: 10 iterations of 1,024
    // tokens in 0.5 s give 20,480 tokens/s.
    state.counters["tokens/s"] = benchmark::Counter(tokens, benchmark::Counter::kIsIterationInvariantRate);
    zqStreamDestroy(stream);
}

void BM_openblas_attention(benchmark::State& state, bool causal)
{
    const int n = int(state.range(0));
    const size_t per_head = size_t(n) * kDim;
    const auto q = random_floats(per_head * kHeads, 1), k = random_floats(per_head * kHeads, 2),
               v = random_floats(per_head * kHeads, 3);
    // One n x n score matrix is reused by all heads; at 4,096 tokens it takes 64 MiB.
    std::vector<float> o(per_head * kHeads), s(size_t(n) * n);
    const float scale = float(1 / std::sqrt(double(kDim)));
    for (auto _ : state) {
        for (int h = 0; h < kHeads; ++h) {
            const size_t at = size_t(h) * per_head;
            // Row i of s receives the scaled scores of query i against every key. Beta 0
            // overwrites what the previous head left there.
            cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, n, n, kDim, scale, q.data() + at, kDim,
                        k.data() + at, kDim, 0.0f, s.data(), n);
            // Row sums are kept because the normalisation waits until after the product with V:
            // dividing 128 outputs per row is less work than dividing up to n weights.
            std::vector<float> sums(static_cast<size_t>(n));
            // Each row writes only its own scores and its own sum, so the threads need no lock.
            parallel_rows(n, [&](int first, int end) {
                for (int i = first; i < end; ++i) {
                    float* row = s.data() + size_t(i) * n;
                    // A causal query i sees keys 0 to i, so row 0 has one key and no row is ever
                    // empty.
                    const int keys = causal ? i + 1 : n;
                    // With the maximum subtracted, every exponent is at most 0 and the largest
                    // term is 1, so exp cannot overflow and the sum cannot be zero.
                    const float max = *std::max_element(row, row + keys);
                    float sum = 0;
                    for (int j = 0; j < keys; ++j)
                        sum += row[j] = std::exp(row[j] - max);
                    // The product below reads whole rows, so masked keys need weight 0; without
                    // the mask this range is empty.
                    std::fill(row + keys, row + n, 0.0f);
                    sums[size_t(i)] = sum;
                }
            });
            cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, n, kDim, n, 1.0f, s.data(), n, v.data() + at, kDim,
                        0.0f, o.data() + at, kDim);
            // Finishes the softmax: output row i is divided by the sum of its unnormalised
            // weights.
            for (int i = 0; i < n; ++i)
                for (int d = 0; d < kDim; ++d)
                    o[at + size_t(i) * kDim + d] /= sums[size_t(i)];
        }
        benchmark::DoNotOptimize(o.data());
    }
    state.counters["tokens/s"] = benchmark::Counter(n, benchmark::Counter::kIsIterationInvariantRate);
}

// ---- mixture of experts: 4,096 tokens, top-2 of 8 experts, n = k = 1,024.
constexpr int kTokens = 4096, kTopK = 2, kExperts = 8, kN = 1024, kK = 1024, kTile = 128;
// One multiply and one add per element, about 17.18e9 per run; padding is not counted. The leading
// 2.0 makes the whole product a double, as it would overflow an int.
constexpr double kMoeFlops = 2.0 * kTokens * kTopK * double(kN) * kK;

// Slot s is choice s % 2 of token s / 2. Token 5 owns slots 10 and 11, which go to experts 5 and
// (5 + 3) % 8 = 0. The offset 3 keeps a token's two experts distinct, and each expert gets 1,024
// slots.
int expert_of(int slot) { return (slot / kTopK + (slot % kTopK) * 3) % kExperts; }

void BM_moe(benchmark::State& state)
{
    const int slots = kTokens * kTopK;
    std::vector<int> positions, tile_experts;
    // Lists the slots grouped by expert and cut into tiles of 128. Padding entries hold slots, one
    // past the last valid index. With these constants 1,024 slots fill exactly 8 tiles, so no
    // padding is added.
    for (int e = 0; e < kExperts; ++e) {
        for (int s = 0; s < slots; ++s)
            if (expert_of(s) == e)
                positions.push_back(s);
        while (positions.size() % kTile != 0)
            positions.push_back(slots);  // padding
        // resize gives e only to the newly added tiles and leaves earlier ones alone. It relies on
        // the padding above, so that no tile mixes two experts.
        tile_experts.resize(positions.size() / kTile, e);
    }
    DeviceArray<uint16_t> a(to_16bit(random_floats(size_t(kTokens) * kK, 4), false)),
        b(to_16bit(random_floats(size_t(kExperts) * kN * kK, 5), false)), c{std::vector<uint16_t>(size_t(slots) * kN)};
    DeviceArray<int> r0(positions), r1(tile_experts), r2(std::vector<int>{int(positions.size())});
    zqStream_t stream = nullptr;
    zqStreamCreate(&stream);
    auto run = [&] {
        return zqblasFusedMoe(stream, a.get(), b.get(), c.get(), r0.get(), r1.get(), r2.get(), kN, kK, slots,
                              int(positions.size()), kK, 1, kN * kK, 1, kK, kN, 1, kTopK, false, nullptr, R_16F, 0);
    };
    if (run() != ZQBLAS_STATUS_SUCCESS)
        state.SkipWithError("zqblasFusedMoe failed");
    zqStreamSynchronize(stream);
    for (auto _ : state) {
        run();
        zqStreamSynchronize(stream);
    }
    state.counters["GFLOPS"] = benchmark::Counter(kMoeFlops * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
    zqStreamDestroy(stream);
}

void BM_openblas_moe(benchmark::State& state)
{
    const auto a = random_floats(size_t(kTokens) * kK, 4), b = random_floats(size_t(kExperts) * kN * kK, 5);
    // The rows are gathered before the timed loop, so the peer is timed on its products alone.
    // Each token's row is copied twice, once for each of its experts.
    std::vector<std::vector<float>> gathered(kExperts);
    std::vector<int> rows(kExperts, 0);
    for (int s = 0; s < kTokens * kTopK; ++s) {
        const int e = expert_of(s);
        gathered[size_t(e)].insert(gathered[size_t(e)].end(), a.begin() + size_t(s / kTopK) * kK,
                                   a.begin() + size_t(s / kTopK + 1) * kK);
        ++rows[size_t(e)];
    }
    std::vector<float> c(size_t(kTokens) * kTopK * kN);
    for (auto _ : state) {
        // Results are packed expert after expert, each taking rows x n floats, so out moves on by
        // that amount.
        float* out = c.data();
        for (int e = 0; e < kExperts; ++e) {
            cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, rows[size_t(e)], kN, kK, 1.0f,
                        gathered[size_t(e)].data(), kK, b.data() + size_t(e) * kN * kK, kK, 0.0f, out, kN);
            out += size_t(rows[size_t(e)]) * kN;
        }
        benchmark::DoNotOptimize(c.data());
    }
    state.counters["GFLOPS"] = benchmark::Counter(kMoeFlops * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

int main(int argc, char** argv)
{
    // Names of two runs to compare, without the "/real_time" suffix that is added at lookup.
    struct Pair {
        std::string ours, peer;
    };
    std::vector<Pair> pairs;
    for (int tokens : {1024, 4096})
        for (bool causal : {false, true}) {
            const std::string shape = std::to_string(tokens) + (causal ? " causal" : "");
            const std::string peer = "openblas/attention " + shape;
            // The peer works in float, so one run per shape serves both the half and the bfloat16
            // pair.
            benchmark::RegisterBenchmark(peer.c_str(), BM_openblas_attention, causal)
                ->Arg(tokens)->Unit(benchmark::kMillisecond)->UseRealTime();
            for (bool bf16 : {false, true}) {
                const std::string ours = std::string(bf16 ? "attention/bf16 " : "attention/f16 ") + shape;
                benchmark::RegisterBenchmark(ours.c_str(), BM_forward, bf16, causal)
                    ->Arg(tokens)->Unit(benchmark::kMillisecond)->UseRealTime();
                // Arg appends its value to the registered name, so the reported key becomes
                // "attention/f16 1024/1024/real_time". The pair must repeat that suffix or the
                // lookup misses.
                const std::string arg = "/" + std::to_string(tokens);
                pairs.push_back({ours + arg, peer + arg});
            }
        }
    benchmark::RegisterBenchmark("moe/f16", BM_moe)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("openblas/moe", BM_openblas_moe)->Unit(benchmark::kMillisecond)->UseRealTime();
    pairs.push_back({"moe/f16", "openblas/moe"});
    benchmark::Initialize(&argc, argv);
    std::printf("OpenBLAS core %s, %d OpenBLAS threads, %u hardware threads\n", openblas_get_corename(),
                openblas_get_num_threads(), std::thread::hardware_concurrency());
    CounterReporter reporter({"tokens/s", "GFLOPS"});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const Pair& p : pairs) {
        const double ours = reporter.values[p.ours + "/real_time"], peer = reporter.values[p.peer + "/real_time"];
        // A pair is reported only when both rates are positive, which also keeps the division away
        // from zero.
        if (ours > 0 && peer > 0)
            std::printf("%s: %.1f, %s: %.1f, ratio %.3f\n", p.ours.c_str(), ours, p.peer.c_str(), peer, ours / peer);
    }
    benchmark::Shutdown();
    return 0;
}
