// GEMM fused with a reduce-scatter across 4 emulated devices: bfloat16,
// m = 8192, n = 4096, k = 2048 per rank (a tuned reduce-scatter size), one
// thread per rank with its own device, handle and stream, through
// zqblasLtMatmul. Requests per second of the normal road
// (ENABLE_BLASLT_RS_NORMAL=1) and of the fused road, beside OpenBLAS doing the
// same arithmetic in the same run: R cblas_sgemm calls on float copies, then
// the column-block sums on the host. Goal: each road >= 0.7x the peer (all
// ranks share one machine). Prints the processor and the OpenBLAS core.
#include <cblas.h>

#include <barrier>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <zqblasLt.h>
#include <zq_runtime.h>

#include "gflops_report.h"

namespace {

// Each rank owns kN / kR = 1,024 result columns, so kN must stay a multiple of kR.
constexpr int kR = 4, kM = 8192, kN = 4096, kK = 2048;
// Timed requests only; each measuring loop runs one more round as a warm-up.
constexpr int kIterations = 3;

// A bfloat16 is the upper half of a float, so the shift is exact: 0x3E00 becomes 0x3E000000, which
// is 0.125.
float of_bf16(uint16_t b)
{
    const uint32_t w = uint32_t(b) << 16;
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}

struct Rank {
    void *A = nullptr, *B = nullptr, *D = nullptr, *recv = nullptr, *words = nullptr;
};

struct Setup {
    // An int does not convert to a Rank, so the braces select the size constructor and make four
    // ranks with null pointers.
    std::vector<Rank> ranks{kR};
    void** recvList = nullptr;
    void** wordList = nullptr;

    Setup()
    {
        for (int r = 0; r < kR; ++r) {
            // The device is selected first so that the allocations below are made for rank r.
            zqSetDevice(r);
            Rank& x = ranks[size_t(r)];
            zqMalloc(&x.A, size_t(kK) * kM * 2);
            zqMalloc(&x.B, size_t(kK) * kN * 2);
            zqMalloc(&x.D, size_t(kM) * kN * 2);
            zqMalloc(&x.recv, size_t(kM) * kN * 2);
            zqMalloc(&x.words, 64 * 8);
            // The words start at 0, below the first barrier value of 1. The host writes through
            // device pointers here and in the fills below, so device memory must be
            // host-addressable.
            std::memset(x.words, 0, 64 * 8);
            auto* a = static_cast<uint16_t*>(x.A);
            auto* b = static_cast<uint16_t*>(x.B);
            uint32_t seed = 17u + uint32_t(r);
            // The top 7 bits of the generator fill the bfloat16 mantissa, giving A values from
            // 0.125 to just under 0.25. B takes the same range negated, so all products share one
            // sign and the sums stay finite without cancelling.
            for (size_t i = 0; i < size_t(kK) * kM; ++i)
                a[i] = uint16_t(0x3E00 + ((seed = seed * 1664525u + 1013904223u) >> 25));
            for (size_t i = 0; i < size_t(kK) * kN; ++i)
                b[i] = uint16_t(0xBE00 + ((seed = seed * 1664525u + 1013904223u) >> 25));
        }
        zqSetDevice(0);
        zqMalloc(reinterpret_cast<void**>(&recvList), sizeof(void*) * kR);
        zqMalloc(reinterpret_cast<void**>(&wordList), sizeof(void*) * kR);
        // Both tables are indexed by rank and shared, so every rank can find the others' receive
        // buffers and words.
        for (int r = 0; r < kR; ++r) {
            recvList[r] = ranks[size_t(r)].recv;
            wordList[r] = ranks[size_t(r)].words;
        }
    }
};

// Seconds per request of one road, each rank on its own thread.
double timeRoad(Setup& s, bool normal, int64_t& barrierValue)
{
    // The road is chosen before the rank threads start, because changing the environment while
    // another thread reads it is a race.
    if (normal)
        setenv("ENABLE_BLASLT_RS_NORMAL", "1", 1);
    else
        unsetenv("ENABLE_BLASLT_RS_NORMAL");
    // The extra party is the calling thread, which holds the clock.
    std::barrier sync(kR + 1);
    const int64_t firstValue = barrierValue;
    std::vector<std::thread> threads;
    for (int r = 0; r < kR; ++r) {
        threads.emplace_back([&, r] {
            // Selected before the handle and stream are created, so that both belong to this
            // rank's device.
            zqSetDevice(r);
            zqblasLtHandle_t handle = nullptr;
            zqStream_t stream = nullptr;
            zqblasLtCreate(&handle);
            zqStreamCreate(&stream);
            zqblasLtMatmulDesc_t desc = nullptr;
            zqblasLtMatmulDescCreate(&desc, ZQBLAS_COMPUTE_32F, R_32F);
            // The attribute size comes from the argument's type, so the casts below matter:
            // int32_t passes 4 bytes, int64_t 8.
            const auto set = [&](zqblasLtMatmulDescAttributes_t attr, const auto& v) {
                zqblasLtMatmulDescSetAttribute(desc, attr, &v, sizeof v);
            };
            set(ZQBLASLT_MATMUL_DESC_TRANSA, ZQBLAS_OP_T);
            set(ZQBLASLT_MATMUL_DESC_TRANSB, ZQBLAS_OP_N);
            set(ZQBLASLT_MATMUL_DESC_COMM_TYPE, int32_t(1));
            set(ZQBLASLT_MATMUL_DESC_COMM_RS_RANK_NUM, int32_t(kR));
            set(ZQBLASLT_MATMUL_DESC_COMM_RS_RANK_INDEX, int32_t(r));
            set(ZQBLASLT_MATMUL_DESC_COMM_RS_RANK_ARRAY_C, static_cast<void*>(s.recvList));
            set(ZQBLASLT_MATMUL_DESC_COMM_RS_RANK_ARRAY_BARRIER, static_cast<void*>(s.wordList));
            zqblasLtMatrixLayout_t la, lb, lc;
            zqblasLtMatrixLayoutCreate(&la, R_16BF, kK, kM, kK);
            zqblasLtMatrixLayoutCreate(&lb, R_16BF, kK, kN, kK);
            zqblasLtMatrixLayoutCreate(&lc, R_16BF, kM, kN, kM);
            const float alpha = 1.0f, beta = 0.0f;
            const Rank& x = s.ranks[size_t(r)];
            // All ranks give a request the same barrier value, and each request gets a new one: 1
            // to 4 on the first road, 5 to 8 on the second.
            for (int it = 0; it <= kIterations; ++it) {  // the first request warms up
                set(ZQBLASLT_MATMUL_DESC_COMM_RS_BARRIER_VALUE, int64_t(firstValue + it));
                // Opens the timed window once every rank is ready; the descriptor update above
                // stays outside it.
                sync.arrive_and_wait();
                // A failure is only printed, because a rank that left the loop would keep the
                // others waiting at the barrier.
                if (zqblasLtMatmul(handle, desc, &alpha, x.A, la, x.B, lb, &beta, x.D, lc, x.D, lc, nullptr, nullptr,
                                   0, stream) != ZQBLAS_STATUS_SUCCESS)
                    std::fprintf(stderr, "rank %d: zqblasLtMatmul failed\n", r);
                // Waits for the queued work, so that the closing barrier marks finished requests
                // and the slowest rank sets the time.
                zqStreamSynchronize(stream);
                sync.arrive_and_wait();
            }
            zqblasLtMatrixLayoutDestroy(la);
            zqblasLtMatrixLayoutDestroy(lb);
            zqblasLtMatrixLayoutDestroy(lc);
            zqblasLtMatmulDescDestroy(desc);
            // Detaches the stream from the handle before the stream is destroyed.
            zqblasLtSetStream(handle, nullptr);
            zqStreamDestroy(stream);
            zqblasLtDestroy(handle);
        });
    }
    double seconds = 0;
    // Must make as many rounds as the rank threads, with two waits in each, or one side would
    // block for good.
    for (int it = 0; it <= kIterations; ++it) {
        sync.arrive_and_wait();
        const auto t0 = std::chrono::steady_clock::now();
        sync.arrive_and_wait();
        if (it > 0)
            seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    for (auto& t : threads)
        t.join();
    // Moves past the values just used, 1 + 3 + 1 = 5, so the next road does not repeat one.
    barrierValue = firstValue + kIterations + 1;
    return seconds / kIterations;
}

// The same arithmetic with OpenBLAS: every rank's partial product in float,
// then every rank's column block summed over the ranks.
double timeOpenBlas(const Setup& s)
{
    // Float copies are made before the clock starts, so conversion costs the peer nothing.
    std::vector<std::vector<float>> a(kR), b(kR), p(kR);
    for (int r = 0; r < kR; ++r) {
        const auto* ah = static_cast<const uint16_t*>(s.ranks[size_t(r)].A);
        const auto* bh = static_cast<const uint16_t*>(s.ranks[size_t(r)].B);
        a[size_t(r)].resize(size_t(kK) * kM);
        b[size_t(r)].resize(size_t(kK) * kN);
        p[size_t(r)].resize(size_t(kM) * kN);
        for (size_t i = 0; i < a[size_t(r)].size(); ++i)
            a[size_t(r)][i] = of_bf16(ah[i]);
        for (size_t i = 0; i < b[size_t(r)].size(); ++i)
            b[size_t(r)][i] = of_bf16(bh[i]);
    }
    std::vector<float> out(size_t(kM) * kN);
    double seconds = 0;
    for (int it = 0; it <= kIterations; ++it) {
        const auto t0 = std::chrono::steady_clock::now();
        for (int r = 0; r < kR; ++r)
            cblas_sgemm(CblasColMajor, CblasTrans, CblasNoTrans, kM, kN, kK, 1.0f, a[size_t(r)].data(), kK,
                        b[size_t(r)].data(), kK, 0.0f, p[size_t(r)].data(), kM);
        // Storage is column-major, so an owner's 1,024 columns are contiguous: owner 2 starts at
        // column 2,048, element 2 * block.
        const size_t block = size_t(kM) * (kN / kR);
        for (int owner = 0; owner < kR; ++owner)
            for (size_t e = 0; e < block; ++e) {
                // Adds the same element of all four partial products, which is the reduction;
                // storing it in the owner's block is the scatter.
                float acc = 0.0f;
                for (int r = 0; r < kR; ++r)
                    acc += p[size_t(r)][owner * block + e];
                out[owner * block + e] = acc;
            }
        if (it > 0)
            seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    return seconds / kIterations;
}

}  // namespace

int main()
{
    // Set ahead of Setup, which selects devices 0 to 3. The final 0 keeps a count the user has
    // already put in the environment.
    setenv("ZQ_PLATFORM_DEVICE_COUNT", "4", 0);
    std::printf("processor: %s\n", processor().c_str());
    std::printf("OpenBLAS core %s, %d OpenBLAS threads, %u hardware threads\n", openblas_get_corename(),
                openblas_get_num_threads(), std::thread::hardware_concurrency());
    std::printf("reduce-scatter, bf16, %d ranks, m %d n %d k %d per rank, one thread per rank\n", kR, kM, kN, kK);
    Setup setup;
    // Passed by reference through both roads so that the values keep rising over the zeroed words.
    int64_t barrierValue = 1;
    const double peer = timeOpenBlas(setup);
    const double normal = timeRoad(setup, true, barrierValue);
    const double fused = timeRoad(setup, false, barrierValue);
    std::printf("OpenBLAS (R sgemm + host sums): %.3f requests/s\n", 1.0 / peer);
    // Times are seconds per request, so the speed ratio is peer / t: a peer at 2 s and a road at
    // 2.5 s give 0.80x, which meets the goal.
    for (auto [name, t] : {std::pair{"normal road", normal}, std::pair{"fused road", fused}})
        std::printf("%-11s: %.3f requests/s, %.2fx the peer (goal >= 0.7: %s)\n", name, 1.0 / t, peer / t,
                    peer / t >= 0.7 ? "met" : "not met");
    return 0;
}
