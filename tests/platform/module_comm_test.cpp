// The fused collective kernels of the module file: the reduce-scatter's column
// blocks in the peers' receive buffers, and the all-gather waiting for its
// peers' flags on its stream's own thread while other streams use the pool.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "zq_comm_kernel_name.h"
#include "zq_comm_record.h"
#include "zq_runtime.h"

namespace {

const std::string kModulePath = std::string(ZQ_TEST_LIB_DIR) + "/zqblas_kelp1000.zqfb";
// kN must divide evenly by the two ranks of the tests: the reduce-scatter gives each rank 64 / 2 =
// 32 columns.
constexpr int kM = 16, kN = 64, kK = 32;
// A power of two, so scaling a small integer sum by it is exact and the expected values are
// rounded just once, in bf16().
constexpr float kAlpha = 0.5f;

// Rounds to nearest with ties to even: 0x7FFF plus the lowest kept bit carries into the upper half
// when the dropped half is above 0x8000, or equals it and the kept part is odd. 1 + 2^-8 is
// 0x3F808000 and gives 0x3F80; 1 + 3 * 2^-8 is 0x3F818000 and gives 0x3F82. The double is narrowed
// to float first, so pass values that float holds exactly, or they are rounded twice.
uint16_t bf16(double v) {
    const float f = float(v);
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return uint16_t((w + 0x7FFFu + ((w >> 16) & 1u)) >> 16);
}
// Widening is exact, because a bf16 is the upper half of a float; the lower 16 bits become zero.
double value(uint16_t b) {
    const uint32_t w = uint32_t(b) << 16;
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}

template <class Record>
zqError_t launch(zqFunction_t f, const Record& record, zqStream_t stream) {
    // The extra array takes the address of the size, not its value, so the size needs a variable.
    // It comes from the record type, which must therefore match the kernel's own record size.
    size_t size = sizeof record;
    void* extra[] = {ZQ_LAUNCH_PARAM_BUFFER_POINTER, const_cast<Record*>(&record), ZQ_LAUNCH_PARAM_BUFFER_SIZE, &size,
                     ZQ_LAUNCH_PARAM_END};
    return zqModuleLaunchKernel(f, 1, 1, 1, 256, 1, 1, 0, stream, nullptr, extra);
}

// Owns n 16-bit elements, not n bytes. The tests read and write p straight from the host, and the
// zero fill is what lets them recognise slots and outputs that nothing has written.
struct Buffer {
    uint16_t* p = nullptr;
    explicit Buffer(size_t n) {
        EXPECT_EQ(zqMalloc(reinterpret_cast<void**>(&p), n * 2), zqSuccess);
        std::memset(p, 0, n * 2);
    }
    ~Buffer() { zqFree(p); }
};

struct CommModule : ::testing::Test {
    zqModule_t module = nullptr;
    // The fatal assertion keeps the test body from running without a module, since gtest skips the
    // body when SetUp fails this way.
    void SetUp() override { ASSERT_EQ(zqModuleLoad(&module, kModulePath.c_str()), zqSuccess); }
    void TearDown() override { zqModuleUnload(module); }
    zqFunction_t get(const char* name) {
        zqFunction_t f = nullptr;
        // A non-fatal check, because gtest's ASSERT macros need a function returning void; after a
        // failure the caller gets whatever handle was left, initially null.
        EXPECT_EQ(zqModuleGetFunction(&f, module, name), zqSuccess) << name;
        return f;
    }
};

// Fields composed into a collective name parse back to the same fields; texts
// that break the form do not parse; names of the form the module does not serve
// resolve to nothing.
TEST_F(CommModule, NameContractRoundTripAndServedNames) {
    using zqname::CommKernelName;
    using zqname::CommRole;
    // The third base itself ends like a collective name, so parse has to split at the last role
    // marker, not the first. The empty base and the made-up type "t" show that parsing does not
    // judge whether a kernel exists; the module does that.
    const CommKernelName fields[] = {
        {"Zqk_b16gemm_tn_64x32x256_2m1n8k_256t", CommRole::ReduceScatter, "bf16", false},
        {"Zqk_b16gemm_nn_128x128x128_8m1n8k_256t_4stage", CommRole::AllGather, "bf16", true},
        {"x_AGConsumer_bf16_1", CommRole::AllGather, "fp16", false},  // a base that looks like a name
        {"", CommRole::ReduceScatter, "t", true},
    };
    for (const CommKernelName& f : fields) {
        const std::string text = f.compose();
        // The two ways of building a name must agree, or a caller using launched() would ask for a
        // text that compose() does not produce.
        EXPECT_EQ(text, CommKernelName::launched(f.tuned(), f.biasEpilogue));
        const auto parsed = CommKernelName::parse(text);
        ASSERT_TRUE(parsed.has_value()) << text;
        EXPECT_TRUE(*parsed == f) << text;
    }
    // In order: one underscore after the prefix, a flag other than 0 or 1, no flag, an empty type,
    // an unknown role, and a trailing underscore.
    for (const char* broken : {"zqblas_x_AGConsumer_bf16_0", "zqblas__x_AGConsumer_bf16_2",
                               "zqblas__x_AGConsumer_bf16", "zqblas__x_AGConsumer__0", "zqblas__x_AGProducer_bf16_0",
                               "zqblas__x_AGConsumer_bf16_0_"})
        EXPECT_FALSE(CommKernelName::parse(broken).has_value()) << broken;
    // These keep the form but change what is asked for: the nn reduce-scatter, a reduce-scatter
    // with flag 1, an fp16 type, a 2stage suffix, a zero tile dimension, and an hgemm base with a
    // bf16 type.
    for (const char* unserved : {"zqblas__Zqk_b16gemm_nn_64x32x256_2m1n8k_256t_RSAllToAll_bf16_0",
                                 "zqblas__Zqk_b16gemm_tn_64x32x256_2m1n8k_256t_RSAllToAll_bf16_1",
                                 "zqblas__Zqk_b16gemm_tn_64x32x256_2m1n8k_256t_AGConsumer_fp16_0",
                                 "zqblas__Zqk_b16gemm_tn_64x32x256_2m1n8k_256t_2stage_AGConsumer_bf16_0",
                                 "zqblas__Zqk_b16gemm_tn_64x0x256_2m1n8k_256t_AGConsumer_bf16_0",
                                 "zqblas__Zqk_hgemm_tn_64x32x256_2m1n8k_256t_AGConsumer_bf16_0"}) {
        zqFunction_t f = nullptr;
        EXPECT_NE(zqModuleGetFunction(&f, module, unserved), zqSuccess) << unserved;
    }
    get("zqblas__Zqk_b16gemm_tn_64x32x256_2m1n8k_256t_4stage_AGConsumer_bf16_1");
}

// Small integer operands: every product is exact in float, one rounding.
void fill(uint16_t* p, size_t n, int seed) {
    // Gives integers from -3 to 3; 5 and 7 share no factor, so seven consecutive elements hold all
    // seven values. With seed 1 the first are -2, 3, 1. The cast to int comes before the
    // subtraction, which would wrap around in size_t.
    for (size_t i = 0; i < n; ++i) p[i] = bf16(int((i * 5 + size_t(seed)) % 7) - 3);
}

TEST_F(CommModule, ReduceScatterWritesEachBlockIntoItsOwnersSlot) {
    zqFunction_t f = get("zqblas__Zqk_b16gemm_tn_64x32x256_2m1n8k_256t_RSAllToAll_bf16_0");
    // Only rank 1 launches. A slot is per * kM = 32 * 16 = 512 elements, so its data starts at
    // element 512 of both receive buffers.
    const int R = 2, rank = 1, per = kN / R;
    Buffer A(size_t(kK) * kM), B(size_t(kK) * kN), recv0(size_t(kM) * kN), recv1(size_t(kM) * kN);
    fill(A.p, size_t(kK) * kM, 1);
    fill(B.p, size_t(kK) * kN, 2);
    // Entries two apart: the step is honoured.
    void* list[] = {recv0.p, nullptr, recv1.p, nullptr};
    zqrec::CommReduceScatterRecord r;
    r.gemm.head.A = A.p;
    r.gemm.head.B = B.p;
    r.gemm.head.m = kM;
    r.gemm.head.n = kN;
    r.gemm.head.lda = kK;
    r.gemm.head.ldb = kK;
    r.gemm.head.k = kK;
    // C and D take the list of receive buffers instead of a matrix; ldc is the column distance
    // inside a slot.
    r.gemm.head.C = list;
    r.gemm.head.D = list;
    r.gemm.head.ldc = kM;
    r.gemm.alpha = kAlpha;
    r.rankNum = R;
    r.rankIndex = rank;
    // Rank q's buffer is list entry q * cStep: 0 for recv0 and 2 for recv1. A step of 1 would hit
    // the null entry.
    r.cStep = 2;
    ASSERT_EQ(launch(f, r, nullptr), zqSuccess);
    ASSERT_EQ(zqDeviceSynchronize(), zqSuccess);
    for (int owner = 0; owner < R; ++owner) {
        const uint16_t* buf = owner == 0 ? recv0.p : recv1.p;
        for (int j = 0; j < per; ++j)
            for (int i = 0; i < kM; ++i) {
                double s = 0;
                // A is transposed, so k runs along its columns. Owner 1's block begins at column 1
                // * 32 + 0 = 32 of B.
                for (int k = 0; k < kK; ++k) s += value(A.p[k + i * kK]) * value(B.p[k + (owner * per + j) * kK]);
                ASSERT_EQ(buf[size_t(rank) * per * kM + i + j * kM], bf16(kAlpha * s)) << owner;
                ASSERT_EQ(buf[i + j * kM], 0) << "slot 0 belongs to rank 0";
            }
    }
    // The wrong record size is refused.
    size_t size = 176;
    void* extra[] = {ZQ_LAUNCH_PARAM_BUFFER_POINTER, &r, ZQ_LAUNCH_PARAM_BUFFER_SIZE, &size, ZQ_LAUNCH_PARAM_END};
    // Backs the claimed size with real bytes, so the launch cannot read past r whatever it copies
    // before refusing.
    std::vector<uint8_t> big(176);
    extra[1] = big.data();
    EXPECT_EQ(zqModuleLaunchKernel(f, 1, 1, 1, 256, 1, 1, 0, nullptr, nullptr, extra), zqErrorInvalidValue);
}

// Run with ZQ_PLATFORM_THREADS=1: while all-gather kernels of two streams wait
// for their peer's chunks (as many as the pool's arena has slots), a kernel of a
// third stream still gets into the pool.
TEST_F(CommModule, DISABLED_AllGatherWaitsOutsideThePool) {
    zqFunction_t ag = get("zqblas__Zqk_b16gemm_nn_64x32x256_4m1n8k_256t_AGConsumer_bf16_1");
    zqFunction_t other = get("zqblas__platform_selftest_launch16");
    // The barrier words are laid out as rank * chunks + chunk: words 0 and 1 belong to rank 0,
    // words 2 and 3 to the peer.
    const int R = 2, chunks = 2;
    // Must differ from zero, the value the words are cleared to, or the chunks would count as
    // published from the start.
    const uint64_t flag = 42;
    Buffer A(size_t(kM) * kK), B(size_t(kK) * kN), C(size_t(kM) * kN), C2(size_t(kM) * kN), bias(kM);
    fill(A.p, size_t(kM) * kK, 3);
    fill(B.p, size_t(kK) * kN, 4);  // the peer's block is in place; its flags are not yet
    fill(bias.p, kM, 5);
    uint64_t* words = nullptr;
    ASSERT_EQ(zqMalloc(reinterpret_cast<void**>(&words), 8 * sizeof(uint64_t)), zqSuccess);
    std::memset(words, 0, 8 * sizeof(uint64_t));
    zqrec::CommAllGatherRecord r;
    r.gemm.head.A = A.p;
    r.gemm.head.B = B.p;
    r.gemm.head.m = kM;
    r.gemm.head.n = kN;
    r.gemm.head.lda = kM;
    r.gemm.head.ldb = kK;
    r.gemm.head.k = kK;
    // In this form C carries the bias, one element per row, which is why it has kM elements and
    // ldc is 0.
    r.gemm.head.C = bias.p;
    r.gemm.head.ldc = 0;
    r.gemm.head.D = C.p;
    r.gemm.head.ldd = kM;
    r.gemm.alpha = kAlpha;
    r.gemm.beta = 1.0f;
    r.rankNum = R;
    r.rankIndex = 0;
    r.chunks = chunks;
    r.barrier = words;
    r.barrierValue = flag;
    zqStream_t waiting = nullptr, waiting2 = nullptr, busy = nullptr;
    ASSERT_EQ(zqStreamCreate(&waiting), zqSuccess);
    ASSERT_EQ(zqStreamCreate(&waiting2), zqSuccess);
    ASSERT_EQ(zqStreamCreate(&busy), zqSuccess);
    ASSERT_EQ(launch(ag, r, waiting), zqSuccess);
    // Waits on the same barrier words but writes its own output, so the two kernels do not share a
    // destination.
    zqrec::CommAllGatherRecord r2 = r;
    r2.gemm.head.D = C2.p;
    ASSERT_EQ(launch(ag, r2, waiting2), zqSuccess);
    double* out = nullptr;
    ASSERT_EQ(zqMalloc(reinterpret_cast<void**>(&out), 8 * sizeof(double)), zqSuccess);
    std::memset(out, 0, 8 * sizeof(double));
    std::vector<uint8_t> bytes(16);
    std::memcpy(bytes.data(), &out, 8);
    size_t size = 16;
    void* extra[] = {ZQ_LAUNCH_PARAM_BUFFER_POINTER, bytes.data(), ZQ_LAUNCH_PARAM_BUFFER_SIZE, &size,
                     ZQ_LAUNCH_PARAM_END};
    // Gives both all-gather kernels time to reach their wait; a third kernel that ran before them
    // would prove nothing.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(zqModuleLaunchKernel(other, 1, 1, 1, 64, 1, 1, 0, busy, nullptr, extra), zqSuccess);
    // The flags are stored further down by this same thread, so if the waiting kernels held the
    // pool this call would not return.
    ASSERT_EQ(zqStreamSynchronize(busy), zqSuccess);
    EXPECT_EQ(out[0], 1.0);
    // Shows that the wait was still going on while the third stream's kernel ran.
    EXPECT_EQ(zqStreamQuery(waiting), zqErrorNotReady);
    // The peer (rank 1) publishes its two chunks: words 1 x chunks + c.
    std::atomic_ref<uint64_t>(words[2]).store(flag, std::memory_order_release);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // One chunk of two is not enough: the kernel needs every chunk of its peer before it can
    // finish.
    EXPECT_EQ(zqStreamQuery(waiting), zqErrorNotReady);
    std::atomic_ref<uint64_t>(words[3]).store(flag, std::memory_order_release);
    ASSERT_EQ(zqStreamSynchronize(waiting), zqSuccess);
    ASSERT_EQ(zqStreamSynchronize(waiting2), zqSuccess);
    for (int j = 0; j < kN; ++j)
        for (int i = 0; i < kM; ++i) {
            double s = 0;
            for (int k = 0; k < kK; ++k) s += value(A.p[i + k * kM]) * value(B.p[k + j * kK]);
            ASSERT_EQ(C.p[i + j * kM], bf16(kAlpha * s + value(bias.p[i]))) << i << ", " << j;
            ASSERT_EQ(C2.p[i + j * kM], C.p[i + j * kM]);
        }
    zqStreamDestroy(busy);
    zqStreamDestroy(waiting2);
    zqStreamDestroy(waiting);
    zqFree(out);
    // Freed only after both waiting streams are synchronized, because their kernels poll these
    // words.
    zqFree(words);
}

}  // namespace
