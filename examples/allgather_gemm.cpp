// GEMM with an all-gather of B on two devices, one thread per rank. B (k x n)
// is split by columns: rank r owns columns [r * n / 2, (r + 1) * n / 2) and has
// only those in its buffer. Each rank names every rank's buffer and barrier
// words in its matmul descriptor; the library copies each rank's block to the
// other rank, and both ranks compute all n columns of D = alpha * A_r * B.
// Run with two emulated devices: ZQ_PLATFORM_DEVICE_COUNT=2.
#include <cmath>
#include <cstdint>
#include <memory>
#include <thread>

#include "example_support.h"

using namespace example;

namespace {

constexpr int kRanks = 2, kM = 64, kN = 128, kK = 64;
constexpr float kAlpha = 1.0f;

struct Rank {
    std::vector<float> A;                      // this rank's own A (m x k)
    std::unique_ptr<DeviceCopy<__half>> a, b;  // A, and the gathered-B buffer with only the own block filled
    std::unique_ptr<DeviceCopy<uint64_t>> words;  // barrier words, zero before the first call
    zqblasStatus_t status = ZQBLAS_STATUS_NOT_INITIALIZED;
    std::vector<__half> D;
};

template <class T>
void set(zqblasLtMatmulDesc_t desc, zqblasLtMatmulDescAttributes_t attribute, const T& value)
{
    zqblasLtMatmulDescSetAttribute(desc, attribute, &value, sizeof value);
}

// One rank's call. The lists are host arrays of device pointers, one entry per rank.
void run_rank(int r, Rank& rank, void* const* bufferList, void* const* wordList)
{
    zqSetDevice(r);
    zqblasLtHandle_t handle = nullptr;
    zqStream_t stream = nullptr, copyStream = nullptr;
    if (zqblasLtCreate(&handle) != ZQBLAS_STATUS_SUCCESS || zqStreamCreate(&stream) != zqSuccess ||
        zqStreamCreate(&copyStream) != zqSuccess)
        return;
    zqblasLtMatmulDesc_t desc = nullptr;
    zqblasLtMatmulDescCreate(&desc, ZQBLAS_COMPUTE_32F, R_32F);
    set(desc, ZQBLASLT_MATMUL_DESC_COMM_TYPE, int32_t(2));  // 2: all-gather of B
    set(desc, ZQBLASLT_MATMUL_DESC_COMM_AG_RANK_NUM, int32_t(kRanks));
    set(desc, ZQBLASLT_MATMUL_DESC_COMM_AG_RANK_INDEX, int32_t(r));
    set(desc, ZQBLASLT_MATMUL_DESC_COMM_AG_RANK_ARRAY_B, static_cast<const void*>(bufferList));
    set(desc, ZQBLASLT_MATMUL_DESC_COMM_AG_RANK_ARRAY_B_STEP, int32_t(1));
    set(desc, ZQBLASLT_MATMUL_DESC_COMM_AG_RANK_ARRAY_BARRIER, static_cast<const void*>(wordList));
    set(desc, ZQBLASLT_MATMUL_DESC_COMM_AG_RANK_ARRAY_BARRIER_STEP, int32_t(1));
    set(desc, ZQBLASLT_MATMUL_DESC_COMM_AG_RANK_ARRAY_BARRIER_OFFSET, int32_t(0));
    set(desc, ZQBLASLT_MATMUL_DESC_COMM_AG_BARRIER_VALUE, int64_t(1));  // the next call on these words: 2
    set(desc, ZQBLASLT_MATMUL_DESC_COMM_AG_COPY_STREAM, copyStream);
    zqblasLtMatrixLayout_t la = nullptr, lb = nullptr, ld = nullptr;
    zqblasLtMatrixLayoutCreate(&la, R_16F, kM, kK, kM);
    zqblasLtMatrixLayoutCreate(&lb, R_16F, kK, kN, kK);
    zqblasLtMatrixLayoutCreate(&ld, R_16F, kM, kN, kM);
    DeviceCopy<__half> d(to_half(std::vector<float>(size_t(kM) * kN, 0.0f)));
    const float beta = 0.0f;
    rank.status = zqblasLtMatmul(handle, desc, &kAlpha, rank.a->ptr, la, rank.b->ptr, lb, &beta, d.ptr, ld, d.ptr,
                                 ld, nullptr, nullptr, 0, stream);
    zqStreamSynchronize(copyStream);
    rank.D = d.read(stream);
    zqblasLtMatrixLayoutDestroy(la);
    zqblasLtMatrixLayoutDestroy(lb);
    zqblasLtMatrixLayoutDestroy(ld);
    zqblasLtMatmulDescDestroy(desc);
    zqblasLtSetStream(handle, nullptr);
    zqStreamDestroy(copyStream);
    zqStreamDestroy(stream);
    zqblasLtDestroy(handle);
}

}  // namespace

int main()
{
    int devices = 0;
    if (zqGetDeviceCount(&devices) != zqSuccess || devices < kRanks) {
        std::printf("needs %d devices (emulated: ZQ_PLATFORM_DEVICE_COUNT=%d)\n", kRanks, kRanks);
        return 1;
    }
    const std::vector<float> B = small_values(size_t(kK) * kN, 7);  // the whole B, for the reference
    const int per = kN / kRanks;
    Rank ranks[kRanks];
    void* bufferList[kRanks];
    void* wordList[kRanks];
    for (int r = 0; r < kRanks; ++r) {
        zqSetDevice(r);
        Rank& rank = ranks[r];
        rank.A = small_values(size_t(kM) * kK, r + 1);
        rank.a = std::make_unique<DeviceCopy<__half>>(to_half(rank.A));
        std::vector<float> own(B.size(), 0.0f);
        for (size_t e = size_t(r) * per * kK; e < size_t(r + 1) * per * kK; ++e) own[e] = B[e];
        rank.b = std::make_unique<DeviceCopy<__half>>(to_half(own));
        rank.words = std::make_unique<DeviceCopy<uint64_t>>(std::vector<uint64_t>(kRanks, 0));
        bufferList[r] = rank.b->ptr;
        wordList[r] = rank.words->ptr;
    }
    std::thread threads[kRanks];
    for (int r = 0; r < kRanks; ++r) threads[r] = std::thread(run_rank, r, std::ref(ranks[r]), bufferList, wordList);
    for (std::thread& t : threads) t.join();

    int failed = 0;
    for (int r = 0; r < kRanks; ++r) {
        const Rank& rank = ranks[r];
        double worst = rank.D.size() == size_t(kM) * kN ? 0.0 : INFINITY;
        for (int j = 0; j < kN && worst == 0.0; ++j)
            for (int i = 0; i < kM; ++i) {
                double sum = 0.0;
                for (int p = 0; p < kK; ++p) sum += double(rank.A[i + p * kM]) * double(B[p + j * kK]);
                worst = std::fmax(worst, std::fabs(kAlpha * sum - zq::half_to_float(rank.D[i + j * kM])));
            }
        std::printf("rank %d: ", r);
        failed += report("GEMM with the all-gather of B", rank.status, worst);
    }
    return failed == 0 ? 0 : 1;
}
