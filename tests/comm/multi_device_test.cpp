// The collectives across emulated devices of one process: one thread per rank
// with its own device, handle and stream, through zqblasLtMatmul. Both
// collectives on both roads (the fused one named by a tuning file with small
// sizes), bf16 and half, the bias variant, and repeated calls with fresh
// barrier values on the same words. Each rank's result is checked against a
// double-precision reference rounded to the element type and, for the
// reduce-scatter, summed on the host in the kernel's order.
//
// Run as process tests (tests/comm/CMakeLists.txt): eight devices, one or two
// pool threads, a small time-out so that a hang fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <barrier>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <zqblasLt.h>
#include <zq_runtime.h>
#include <zq_testing.h>
#include <zq_types.h>

#include "support/scoped_temp_dir.h"
#include "support/trapped_stream.h"

namespace {

constexpr int kM = 64, kN = 256, kK = 64;
constexpr float kAlpha = 0.75f;  // round r multiplies by alpha x (r + 1): every round's data differ
float alpha_of(int round) { return kAlpha * float(round + 1); }
constexpr int kWords = 64;
constexpr int kMembers = 2;

enum class Op { ReduceScatter, AllGatherNN, AllGatherTN };

// A request every rank makes that the collective must refuse on every rank
// before it launches or writes anything.
enum class Refusal { None, BatchTwo, BarrierZero, SameBuffer, SameBarrierArea, MissingBuffer };
constexpr uint8_t kUntouched = 0x7E;  // the byte a refused call's D keeps

// Tuning entries for the test's sizes: every rank count takes the fused road
// for bf16 (tiles of 32 columns: 8 tiles, a power of two per rank).
const char* const kTuningFile = R"(
fuse_rs_bf16_bf16_fp32_tn_0_0:
  {CommType: rs, ABtype: bf16, Ctype: bf16, ComputeType: fp32, TransA: t, TransB: n, Batched: false, UseBeta: false,
   Kernels: [{BaseName: "", KernelName: zqblas__Zqk_b16gemm_tn_64x32x256_2m1n8k_256t_RSAllToAll_bf16, BlockSize: 256,
              TileM: 64, TileN: 32, TileK: 256, SplitkType: 0, AlignM: 2, AlignN: 1, AlignK: 8, NormalMode: false}],
   ProblemMap: [[64, 256, 1, 64, 1, 0, 0, 1, 0, 1, 1.0], [64, 256, 1, 64, 2, 0, 0, 0, 0, 1, 1.0],
                [64, 256, 1, 64, 4, 0, 0, 1, 0, 1, 1.0], [64, 256, 1, 64, 8, 0, 0, 0, 0, 1, 1.0]]}
fuse_ag_bf16_bf16_fp32_nn_0_0:
  {CommType: ag, ABtype: bf16, Ctype: bf16, ComputeType: fp32, TransA: n, TransB: n, Batched: false, UseBeta: false,
   Kernels: [{BaseName: "", KernelName: zqblas__Zqk_b16gemm_nn_64x32x256_4m1n8k_256t_AGConsumer_bf16, BlockSize: 256,
              TileM: 64, TileN: 32, TileK: 256, SplitkType: 0, AlignM: 4, AlignN: 1, AlignK: 8, NormalMode: false}],
   ProblemMap: [[64, 256, 1, 64, 1, 0, 0, 0, 0, 2, 1.0], [64, 256, 1, 64, 2, 0, 0, 0, 0, 4, 1.0],
                [64, 256, 1, 64, 4, 0, 0, 0, 0, 2, 1.0], [64, 256, 1, 64, 8, 0, 0, 0, 0, 1, 1.0]]}
fuse_ag_bf16_bf16_fp32_tn_0_0:
  {CommType: ag, ABtype: bf16, Ctype: bf16, ComputeType: fp32, TransA: t, TransB: n, Batched: false, UseBeta: false,
   Kernels: [{BaseName: "", KernelName: zqblas__Zqk_b16gemm_tn_64x32x256_2m1n8k_256t_4stage_AGConsumer_bf16,
              BlockSize: 256, TileM: 64, TileN: 32, TileK: 256, SplitkType: 0, AlignM: 2, AlignN: 1, AlignK: 8,
              NormalMode: false}],
   ProblemMap: [[64, 256, 1, 64, 1, 0, 0, 0, 0, 1, 1.0], [64, 256, 1, 64, 2, 0, 0, 0, 0, 2, 1.0],
                [64, 256, 1, 64, 4, 0, 0, 0, 0, 2, 1.0], [64, 256, 1, 64, 8, 0, 0, 0, 0, 1, 1.0]]}
)";

// Round a value that is exact in float to the element type.
uint16_t round_to(double v, bool half)
{
    if (half)
        return zq::double_to_half(v).bits;
    const float f = float(v);
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return uint16_t((w + 0x7FFFu + ((w >> 16) & 1u)) >> 16);
}
double value_of(uint16_t bits, bool half)
{
    if (half)
        return zq::half_to_float(__half{bits});
    const uint32_t w = uint32_t(bits) << 16;
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}
uint16_t add_rounded(uint16_t a, uint16_t b, bool half) { return round_to(value_of(a, half) + value_of(b, half), half); }

struct DeviceMemory {
    void* ptr = nullptr;
    DeviceMemory(int device, size_t bytes)
    {
        zqSetDevice(device);
        EXPECT_EQ(zqMalloc(&ptr, bytes), zqSuccess);
        std::memset(ptr, 0, bytes);
    }
    ~DeviceMemory() { zqFree(ptr); }
    DeviceMemory(const DeviceMemory&) = delete;
    uint16_t* u16() const { return static_cast<uint16_t*>(ptr); }
};

struct Scenario {
    Op op;
    bool half;
    int R;
    bool normal;  // the environment asks for the normal road
    bool bias;
    Refusal refusal = Refusal::None;
    std::string text() const
    {
        const char* ops[] = {"RS", "AG NN", "AG TN"};
        const char* refusals[] = {"", " batch 2", " barrier value 0", " one buffer for two ranks",
                                  " one barrier area for two ranks", " no buffer for rank 1"};
        static_assert(std::size(refusals) == size_t(Refusal::MissingBuffer) + 1);
        return std::string(ops[int(op)]) + (half ? " half" : " bf16") + " R=" + std::to_string(R) +
               (normal ? " normal" : " fused") + (bias ? " bias" : "") + refusals[int(refusal)];
    }
};

struct RankData {
    std::unique_ptr<DeviceMemory> A, B, D, recv, words, bias;
    std::vector<uint16_t> hostA, hostB, hostBias;
};

class MultiDeviceComm {
public:
    // Rank r runs on device r modulo the process's devices: with fewer devices
    // than ranks, several ranks share one, as peers in other processes would.
    explicit MultiDeviceComm(const Scenario& s) : s_(s), rank_(size_t(s.R))
    {
        EXPECT_EQ(zqGetDeviceCount(&devices_), zqSuccess);
    }

    void run(int rounds)
    {
        const int R = s_.R;
        const bool rs = s_.op == Op::ReduceScatter;
        const size_t elems = size_t(kM) * kK + size_t(kK) * kN + size_t(kM) * kN;
        (void)elems;
        uint32_t seed = 12345u + uint32_t(R) * 7u + uint32_t(s_.op) * 131u;
        const auto next = [&seed] {
            seed = seed * 1664525u + 1013904223u;
            return int(seed >> 24) % 7 - 3;  // -3 .. 3
        };
        for (int r = 0; r < R; ++r) {
            RankData& d = rank_[size_t(r)];
            const int device = r % devices_;
            // Room for two members, as a batch of two asks.
            d.A = std::make_unique<DeviceMemory>(device, size_t(kM) * kK * 2 * kMembers);
            d.B = std::make_unique<DeviceMemory>(device, size_t(kK) * kN * 2 * kMembers);
            d.D = std::make_unique<DeviceMemory>(device, size_t(kM) * kN * 2 * kMembers);
            d.recv = std::make_unique<DeviceMemory>(device, size_t(kM) * kN * 2);
            d.words = std::make_unique<DeviceMemory>(device, kWords * 8);
            d.bias = std::make_unique<DeviceMemory>(device, size_t(kM) * 2);
            d.hostA.resize(size_t(kM) * kK);
            for (auto& v : d.hostA)
                v = round_to(next(), s_.half);
            d.hostB.resize(size_t(kK) * kN);
            for (auto& v : d.hostB)
                v = round_to(next(), s_.half);
            d.hostBias.resize(size_t(kM));
            for (auto& v : d.hostBias)
                v = round_to(next(), s_.half);
            std::memcpy(d.A->ptr, d.hostA.data(), d.hostA.size() * 2);
            std::memcpy(d.bias->ptr, d.hostBias.data(), d.hostBias.size() * 2);
            const int per = kN / R;
            if (rs) {
                std::memcpy(d.B->ptr, d.hostB.data(), d.hostB.size() * 2);
            } else {  // only the own block is in place; the peers' blocks come by copy
                std::memcpy(d.B->u16() + size_t(r) * per * kK, d.hostB.data() + size_t(r) * per * kK,
                            size_t(per) * kK * 2);
            }
        }
        // Lists: the reduce-scatter's are device arrays, the all-gather's host arrays.
        recvList_ = std::make_unique<DeviceMemory>(0, sizeof(void*) * R);
        wordList_ = std::make_unique<DeviceMemory>(0, sizeof(void*) * R);
        hostBList_.resize(size_t(R));
        hostWordList_.resize(size_t(R));
        for (int r = 0; r < R; ++r) {
            static_cast<void**>(recvList_->ptr)[r] = rank_[size_t(r)].recv->ptr;
            static_cast<void**>(wordList_->ptr)[r] = rank_[size_t(r)].words->ptr;
            hostBList_[size_t(r)] = rank_[size_t(r)].B->ptr;
            hostWordList_[size_t(r)] = rank_[size_t(r)].words->ptr;
        }
        if (s_.refusal == Refusal::SameBuffer) {  // ranks 1 and 0 name one buffer
            static_cast<void**>(recvList_->ptr)[1] = rank_[0].recv->ptr;
            hostBList_[1] = rank_[0].B->ptr;
        } else if (s_.refusal == Refusal::SameBarrierArea) {
            hostWordList_[1] = rank_[0].words->ptr;
        } else if (s_.refusal == Refusal::MissingBuffer) {  // rank 1 names none
            static_cast<void**>(recvList_->ptr)[1] = nullptr;
            hostBList_[1] = nullptr;
        }
        initialB_.clear();
        for (int r = 0; r < R; ++r)
            initialB_.emplace_back(rank_[size_t(r)].B->u16(), rank_[size_t(r)].B->u16() + size_t(kK) * kN * kMembers);
        results_.assign(size_t(R), std::vector<std::vector<uint16_t>>(size_t(rounds)));
        statuses_.assign(size_t(R), std::vector<int>(size_t(rounds), -1));
        syncs_.assign(size_t(R), zqSuccess);

        std::barrier sync(R);
        std::vector<std::thread> threads;
        for (int r = 0; r < R; ++r)
            threads.emplace_back([this, r, rounds, &sync] { rankThread(r, rounds, sync); });
        for (auto& t : threads)
            t.join();
    }

    void check() const
    {
        const int R = s_.R, per = kN / R;
        const bool rs = s_.op == Op::ReduceScatter;
        for (int r = 0; r < R; ++r)
            for (size_t round = 0; round < results_[size_t(r)].size(); ++round) {
            SCOPED_TRACE("rank " + std::to_string(r));
            const double alpha = alpha_of(int(round));
            std::vector<uint16_t> expected;
            if (rs) {
                expected.assign(size_t(kM) * per, 0);
                for (int j = 0; j < per; ++j)
                    for (int i = 0; i < kM; ++i) {
                        uint16_t acc = 0;
                        for (int s = 0; s < R; ++s) {
                            const RankData& d = rank_[size_t(s)];
                            double sum = 0;
                            for (int kk = 0; kk < kK; ++kk)
                                sum += value_of(d.hostA[size_t(kk + i * kK)], s_.half) *
                                       value_of(d.hostB[size_t(kk + (r * per + j) * kK)], s_.half);
                            acc = add_rounded(acc, round_to(alpha * sum, s_.half), s_.half);
                        }
                        expected[size_t(i + j * kM)] = acc;
                    }
            } else {
                const RankData& d = rank_[size_t(r)];
                expected.assign(size_t(kM) * kN, 0);
                for (int j = 0; j < kN; ++j) {
                    const RankData& owner = rank_[size_t(j / per)];
                    for (int i = 0; i < kM; ++i) {
                        double sum = 0;
                        for (int kk = 0; kk < kK; ++kk) {
                            const uint16_t a = s_.op == Op::AllGatherNN ? d.hostA[size_t(i + kk * kM)]
                                                                        : d.hostA[size_t(kk + i * kK)];
                            sum += value_of(a, s_.half) * value_of(owner.hostB[size_t(kk + j * kK)], s_.half);
                        }
                        const double b = s_.bias ? value_of(d.hostBias[size_t(i)], s_.half) : 0.0;
                        expected[size_t(i + j * kM)] = round_to(alpha * sum + b, s_.half);
                    }
                }
            }
            ASSERT_EQ(statuses_[size_t(r)][round], 0) << "round " << round;
            const std::vector<uint16_t>& got = results_[size_t(r)][round];
            ASSERT_EQ(got.size(), expected.size());
            for (size_t e = 0; e < got.size(); ++e)
                ASSERT_EQ(got[e], expected[e]) << "round " << round << " element " << e;
        }
    }

    // After a refused run: every rank answered 7 and nothing was written, D's
    // second member included, nor any receive buffer, barrier word or B buffer.
    void checkRefusedEverywhere() const
    {
        for (int r = 0; r < s_.R; ++r) {
            SCOPED_TRACE("rank " + std::to_string(r));
            const RankData& d = rank_[size_t(r)];
            EXPECT_EQ(statuses_[size_t(r)][0], ZQBLAS_STATUS_INVALID_VALUE);
            EXPECT_EQ(syncs_[size_t(r)], zqSuccess);
            const auto* D = static_cast<const uint8_t*>(d.D->ptr);
            const size_t bytesD = size_t(kM) * kN * 2 * kMembers;
            EXPECT_EQ(std::count(D, D + bytesD, kUntouched), std::ptrdiff_t(bytesD));
            const auto* recv = static_cast<const uint8_t*>(d.recv->ptr);
            EXPECT_EQ(std::count(recv, recv + size_t(kM) * kN * 2, 0), std::ptrdiff_t(kM) * kN * 2);
            const auto* words = static_cast<const uint64_t*>(d.words->ptr);
            EXPECT_EQ(std::count(words, words + kWords, 0), kWords);
            EXPECT_TRUE(std::equal(initialB_[size_t(r)].begin(), initialB_[size_t(r)].end(), d.B->u16()));
        }
    }

    // After a run with a fault: every rank answered a failure, by its call or
    // by the synchronisation of its streams.
    void checkEveryRankFailed() const
    {
        for (int r = 0; r < s_.R; ++r)
            EXPECT_TRUE(statuses_[size_t(r)][0] != 0 || syncs_[size_t(r)] != zqSuccess) << "rank " << r;
    }

    // Rank 0's call answered its stream's failure, which its streams then did not answer again.
    void checkRankZeroAnswered() const
    {
        EXPECT_EQ(statuses_[0][0], ZQBLAS_STATUS_INTERNAL_ERROR);
        EXPECT_EQ(syncs_[0], zqSuccess);
    }

    // One fault, armed once every rank is set up, hits whichever rank comes first.
    void injectOnce(const char* function, zqError_t code)
    {
        faultFunction_ = function;
        faultCode_ = code;
    }
    // A kernel that trapped on rank 0's stream before its call: the call's
    // first launch answers it.
    void trapOnRankZero() { trap_ = true; }

private:
    void set(zqblasLtMatmulDesc_t desc, zqblasLtMatmulDescAttributes_t attr, const auto& value)
    {
        EXPECT_EQ(zqblasLtMatmulDescSetAttribute(desc, attr, &value, sizeof value), ZQBLAS_STATUS_SUCCESS);
    }

    void rankThread(int r, int rounds, std::barrier<>& sync)
    {
        const int R = s_.R, per = kN / R;
        const bool rs = s_.op == Op::ReduceScatter;
        RankData& d = rank_[size_t(r)];
        zqSetDevice(r % devices_);
        zqblasLtHandle_t handle = nullptr;
        zqStream_t stream = nullptr, copyStream = nullptr;
        EXPECT_EQ(zqblasLtCreate(&handle), ZQBLAS_STATUS_SUCCESS);
        EXPECT_EQ(zqStreamCreate(&stream), zqSuccess);
        EXPECT_EQ(zqStreamCreate(&copyStream), zqSuccess);
        const tovaDataType_t type = s_.half ? R_16F : R_16BF;
        zqblasLtMatmulDesc_t desc = nullptr;
        EXPECT_EQ(zqblasLtMatmulDescCreate(&desc, ZQBLAS_COMPUTE_32F, R_32F), ZQBLAS_STATUS_SUCCESS);
        const zqblasOperation_t opA = s_.op == Op::AllGatherNN ? ZQBLAS_OP_N : ZQBLAS_OP_T;
        const zqblasOperation_t opB = ZQBLAS_OP_N;
        set(desc, ZQBLASLT_MATMUL_DESC_TRANSA, opA);
        set(desc, ZQBLASLT_MATMUL_DESC_TRANSB, opB);
        set(desc, ZQBLASLT_MATMUL_DESC_COMM_TYPE, int32_t(rs ? 1 : 2));
        if (rs) {
            set(desc, ZQBLASLT_MATMUL_DESC_COMM_RS_RANK_NUM, int32_t(R));
            set(desc, ZQBLASLT_MATMUL_DESC_COMM_RS_RANK_INDEX, int32_t(r));
            set(desc, ZQBLASLT_MATMUL_DESC_COMM_RS_RANK_ARRAY_C, recvList_->ptr);
            set(desc, ZQBLASLT_MATMUL_DESC_COMM_RS_RANK_ARRAY_BARRIER, wordList_->ptr);
            set(desc, ZQBLASLT_MATMUL_DESC_COMM_RS_RANK_ARRAY_BARRIER_OFFSET, int32_t(5));
        } else {
            set(desc, ZQBLASLT_MATMUL_DESC_COMM_AG_RANK_NUM, int32_t(R));
            set(desc, ZQBLASLT_MATMUL_DESC_COMM_AG_RANK_INDEX, int32_t(r));
            set(desc, ZQBLASLT_MATMUL_DESC_COMM_AG_RANK_ARRAY_B, static_cast<void*>(hostBList_.data()));
            set(desc, ZQBLASLT_MATMUL_DESC_COMM_AG_RANK_ARRAY_BARRIER, static_cast<void*>(hostWordList_.data()));
            set(desc, ZQBLASLT_MATMUL_DESC_COMM_AG_RANK_ARRAY_BARRIER_OFFSET, int32_t(3));
            set(desc, ZQBLASLT_MATMUL_DESC_COMM_AG_COPY_STREAM, copyStream);
            if (s_.bias) {
                set(desc, ZQBLASLT_MATMUL_DESC_EPILOGUE, ZQBLASLT_EPILOGUE_BIAS);
                set(desc, ZQBLASLT_MATMUL_DESC_BIAS_POINTER, static_cast<const void*>(d.bias->ptr));
            }
        }
        const int rowsA = opA == ZQBLAS_OP_N ? kM : kK, colsA = opA == ZQBLAS_OP_N ? kK : kM;
        zqblasLtMatrixLayout_t la = nullptr, lb = nullptr, lc = nullptr;
        EXPECT_EQ(zqblasLtMatrixLayoutCreate(&la, type, rowsA, colsA, rowsA), ZQBLAS_STATUS_SUCCESS);
        EXPECT_EQ(zqblasLtMatrixLayoutCreate(&lb, type, kK, kN, kK), ZQBLAS_STATUS_SUCCESS);
        EXPECT_EQ(zqblasLtMatrixLayoutCreate(&lc, type, kM, kN, kM), ZQBLAS_STATUS_SUCCESS);
        if (s_.refusal == Refusal::BatchTwo) {
            const auto batch = [this](zqblasLtMatrixLayout_t l, int64_t stride) {
                const int32_t count = kMembers;
                EXPECT_EQ(zqblasLtMatrixLayoutSetAttribute(l, ZQBLASLT_MATRIX_LAYOUT_BATCH_COUNT, &count, sizeof count),
                          ZQBLAS_STATUS_SUCCESS);
                EXPECT_EQ(zqblasLtMatrixLayoutSetAttribute(l, ZQBLASLT_MATRIX_LAYOUT_STRIDED_BATCH_OFFSET, &stride,
                                                           sizeof stride),
                          ZQBLAS_STATUS_SUCCESS);
            };
            batch(la, int64_t(kM) * kK);
            batch(lb, int64_t(kK) * kN);
            batch(lc, int64_t(kM) * kN);
        }
        const float beta = 0.0f;
        sync.arrive_and_wait();
        if (r == 0 && faultFunction_ != nullptr)
            zqtest::injectFault(faultFunction_, faultCode_);
        if (r == 0 && trap_) {
            EXPECT_EQ(zq::launch<zqtest_support::TrapKernel>(dim3(1), dim3(1), 0, stream, 0), 0);
            while (zqStreamQuery(stream) == zqErrorNotReady)
                std::this_thread::yield();
        }
        sync.arrive_and_wait();
        for (int round = 0; round < rounds; ++round) {
            const float alpha = alpha_of(round);
            // fresh on the same words
            const int64_t value = s_.refusal == Refusal::BarrierZero ? 0 : 1000 + round;
            set(desc, rs ? ZQBLASLT_MATMUL_DESC_COMM_RS_BARRIER_VALUE : ZQBLASLT_MATMUL_DESC_COMM_AG_BARRIER_VALUE,
                value);
            std::memset(d.D->ptr, s_.refusal == Refusal::None ? 0 : kUntouched, size_t(kM) * kN * 2 * kMembers);
            statuses_[size_t(r)][size_t(round)] = zqblasLtMatmul(handle, desc, &alpha, d.A->ptr, la, d.B->ptr, lb,
                                                                 &beta, d.D->ptr, lc, d.D->ptr, lc, nullptr, nullptr,
                                                                 0, stream);
            const zqError_t synced = zqStreamSynchronize(stream);
            const zqError_t copied = zqStreamSynchronize(copyStream);
            syncs_[size_t(r)] = synced != zqSuccess ? synced : copied;
            if (faultFunction_ != nullptr || trap_ || s_.refusal != Refusal::None)
                continue;
            EXPECT_EQ(synced, zqSuccess);
            EXPECT_EQ(copied, zqSuccess);
            const size_t count = rs ? size_t(kM) * per : size_t(kM) * kN;
            results_[size_t(r)][size_t(round)].assign(d.D->u16(), d.D->u16() + count);
            // The all-gather's words and buffers may be reused only once every
            // rank is past them; consecutive reduce-scatters need no such barrier.
            if (!rs)
                sync.arrive_and_wait();
        }
        zqblasLtMatrixLayoutDestroy(la);
        zqblasLtMatrixLayoutDestroy(lb);
        zqblasLtMatrixLayoutDestroy(lc);
        zqblasLtMatmulDescDestroy(desc);
        zqblasLtSetStream(handle, nullptr);
        zqStreamDestroy(copyStream);
        zqStreamDestroy(stream);
        zqblasLtDestroy(handle);
    }

    Scenario s_;
    std::vector<RankData> rank_;
    std::unique_ptr<DeviceMemory> recvList_, wordList_;
    std::vector<void*> hostBList_, hostWordList_;
    std::vector<std::vector<uint16_t>> initialB_;
    int devices_ = 1;
    std::vector<std::vector<std::vector<uint16_t>>> results_;
    std::vector<std::vector<int>> statuses_;
    std::vector<zqError_t> syncs_;
    const char* faultFunction_ = nullptr;
    zqError_t faultCode_ = zqSuccess;
    bool trap_ = false;
};

size_t fusedLaunches(const std::vector<zqtest::LaunchRecord>& records)
{
    size_t n = 0;
    for (const auto& r : records)
        n += r.module && (r.name.find("_RSAllToAll_bf16_") != std::string::npos ||
                          r.name.find("_AGConsumer_bf16_") != std::string::npos);
    return n;
}

// The test's tuning file, named to the library for the life of the object, in
// a temporary directory that goes with it.
struct TuningFile {
    const zqtest::ScopedTempDir dir;
    const std::string path = dir.file("tuning.yaml");
    TuningFile()
    {
        std::ofstream(path) << kTuningFile;
        setenv("ZQBLAS_LOCAL_FUSE_CONFIG_PATH", path.c_str(), 1);
    }
};

// The environment's choice of the normal road for both collectives.
void choose_road(bool normal)
{
    if (normal) {
        setenv("ENABLE_BLASLT_RS_NORMAL", "1", 1);
        setenv("ENABLE_BLASLT_AG_NORMAL", "1", 1);
    } else {
        unsetenv("ENABLE_BLASLT_RS_NORMAL");
        unsetenv("ENABLE_BLASLT_AG_NORMAL");
    }
}

TEST(CommMultiDevice, DISABLED_BothCollectivesOnBothRoadsAcrossRanks)
{
    int devices = 0;
    ASSERT_EQ(zqGetDeviceCount(&devices), zqSuccess);
    ASSERT_GE(devices, 8) << "run with ZQ_PLATFORM_DEVICE_COUNT=8";
    const TuningFile file;

    std::vector<Scenario> scenarios;
    for (Op op : {Op::ReduceScatter, Op::AllGatherNN, Op::AllGatherTN})
        for (bool half : {false, true})
            for (int R : {1, 2, 4, 8})
                for (bool normal : {false, true})
                    for (bool bias : {false, true})
                        if (!bias || op == Op::AllGatherNN)
                            scenarios.push_back(Scenario{op, half, R, normal, bias});
    for (const Scenario& s : scenarios) {
        SCOPED_TRACE(s.text());
        choose_road(s.normal);
        MultiDeviceComm comm(s);
        zqtest::LaunchTrace trace;
        comm.run(3);
        comm.check();
        // bf16 sizes of the file take the fused road unless the environment says
        // otherwise; half has no tuned kernels.
        const size_t fused = (!s.normal && !s.half) ? size_t(3 * s.R) : 0;
        EXPECT_EQ(fusedLaunches(trace.records()), fused);
    }
}

// A rank refused inside the collective, before its peers can go on without it,
// releases them: every rank answers a failure and none waits forever (the
// process test's time-out turns a hang into a failure). A rank whose stream
// holds the failure of a kernel that trapped before its call answers it at its
// first launch and goes no further; the reduce-scatter's peers, which wait for
// its products, are released and fail too (the all-gather's have its block
// already and finish).
TEST(CommMultiDevice, DISABLED_AFailingRankReleasesItsPeers)
{
    int devices = 0;
    ASSERT_EQ(zqGetDeviceCount(&devices), zqSuccess);
    ASSERT_GE(devices, 4) << "run with ZQ_PLATFORM_DEVICE_COUNT=4 or more";
    const TuningFile file;
    struct Case {
        Op op;
        bool normal;
        const char* function;
        zqError_t code;
    };
    const Case cases[] = {
        {Op::ReduceScatter, true, "zqMemcpyAsync", zqErrorInvalidValue},                  // receive list
        {Op::ReduceScatter, false, "zqModuleLaunchKernel", zqErrorInvalidValue},          // fused product
        {Op::ReduceScatter, false, "__zqPushCallConfiguration", zqErrorInvalidConfiguration},  // local reduce
        {Op::AllGatherNN, true, "zqExtBatchCopyFlagAndWait", zqErrorInvalidValue},
        {Op::AllGatherTN, false, "zqExtBatchCopyFlagAndWait", zqErrorInvalidValue},
    };
    for (const Case& c : cases)
        for (int R : {2, 4}) {
            const Scenario s{c.op, false, R, c.normal, false};
            SCOPED_TRACE(s.text() + " " + c.function);
            choose_road(c.normal);
            MultiDeviceComm comm(s);
            comm.injectOnce(c.function, c.code);
            comm.run(1);
            zqtest::clearFaults();
            comm.checkEveryRankFailed();
        }
    for (Op op : {Op::ReduceScatter, Op::AllGatherNN})
        for (bool normal : {false, true}) {
            const Scenario s{op, false, 2, normal, false};
            SCOPED_TRACE(s.text() + " behind a trapped kernel on rank 0");
            choose_road(normal);
            MultiDeviceComm comm(s);
            comm.trapOnRankZero();
            comm.run(1);
            comm.checkRankZeroAnswered();
            if (op == Op::ReduceScatter)
                comm.checkEveryRankFailed();
        }
}

// More ranks than the process has devices: ranks share devices, as peers in
// other processes reached through peer pointers would; every rank's result is
// still the collective's (run with two devices).
TEST(CommMultiDevice, DISABLED_MoreRanksThanDevices)
{
    int devices = 0;
    ASSERT_EQ(zqGetDeviceCount(&devices), zqSuccess);
    const TuningFile file;
    for (Op op : {Op::ReduceScatter, Op::AllGatherNN, Op::AllGatherTN})
        for (int R : {4, 8})
            for (bool normal : {false, true}) {
                ASSERT_LT(devices, R);
                const Scenario s{op, false, R, normal, false};
                SCOPED_TRACE(s.text());
                choose_road(normal);
                MultiDeviceComm comm(s);
                comm.run(2);
                comm.check();
            }
}

// Requests the collective cannot serve, made alike by every rank: each rank
// refuses before it launches, copies or signals anything, so none waits for a
// peer (the process test's time-out turns a wait into a failure).
TEST(CommMultiDevice, DISABLED_RefusedOnEveryRankWithNothingWritten)
{
    const TuningFile file;
    struct Case {
        Op op;
        bool normal;
        Refusal refusal;
    };
    const Case cases[] = {
        {Op::ReduceScatter, false, Refusal::BatchTwo},   {Op::ReduceScatter, true, Refusal::BatchTwo},
        {Op::AllGatherNN, false, Refusal::BatchTwo},     {Op::AllGatherTN, true, Refusal::BatchTwo},
        {Op::ReduceScatter, false, Refusal::BarrierZero}, {Op::ReduceScatter, true, Refusal::BarrierZero},
        {Op::AllGatherNN, false, Refusal::BarrierZero},  {Op::AllGatherTN, true, Refusal::BarrierZero},
        // The reduce-scatter's receive list is a device array, read on the host by its normal road.
        {Op::ReduceScatter, true, Refusal::SameBuffer},  {Op::AllGatherNN, false, Refusal::SameBuffer},
        {Op::AllGatherTN, true, Refusal::SameBuffer},    {Op::AllGatherNN, false, Refusal::SameBarrierArea},
        {Op::AllGatherNN, true, Refusal::SameBarrierArea},
        {Op::ReduceScatter, true, Refusal::MissingBuffer}, {Op::AllGatherNN, false, Refusal::MissingBuffer},
        {Op::AllGatherTN, true, Refusal::MissingBuffer},
    };
    for (const Case& c : cases)
        for (int R : {2, 4}) {
            const Scenario s{c.op, false, R, c.normal, false, c.refusal};
            SCOPED_TRACE(s.text());
            choose_road(c.normal);
            MultiDeviceComm comm(s);
            zqtest::LaunchTrace trace;
            comm.run(1);
            comm.checkRefusedEverywhere();
            EXPECT_TRUE(trace.records().empty());
        }
}

}  // namespace
