// The launch adapters of the unaligned and block-scaled kernels: the key sets of
// the launch maps, which instance each descriptor launches, the argument record
// it fills, what launches nothing, and the exported names.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <zq_testing.h>

#include <cstring>
#include <set>
#include <string>
#include <typeinfo>
#include <vector>

#include "launch/gemm_launch_params.h"
#include "launch/kernel_launch_manager.h"

// Two adapters called directly: plain functions of the launch-map signature.
namespace zqblas::launch {
// These hand-written declarations are matched to their definitions by mangled name, so the
// namespace and the parameter types must agree exactly. A changed parameter type still compiles
// here and shows up as an unresolved symbol at link time.
void launchKernel_b16_nn_64x64x128_256t_8m1n8k_unalign_gemm(KernelDescParams&, dim3, dim3, unsigned int,
                                                           ZQstream_st*, KerenlLaunchParams&);
void launchKernel_b16_tt_64x64x128_256t_1m2n4k_unalign_gemm(KernelDescParams&, dim3, dim3, unsigned int,
                                                           ZQstream_st*, KerenlLaunchParams&);
}  // namespace zqblas::launch

namespace {

using zqblas::launch::GemmKernelDescParams;
using zqblas::launch::GemmLaunchParams;
using zqblas::launch::KernelLaunchManager;

// The names of a family from the kernel-name grammar: widths up to `cap`, m
// widths of tn up to 4.
std::set<std::string> family_names(const char* family, int ktile, int cap) {
    std::set<std::string> names;
    auto add = [&](const char* pair, int vm, int vn, int vk) {
        names.insert(std::string(family) + "_" + pair + "_64x64x" + std::to_string(ktile) + "_256t_" +
                     std::to_string(vm) + "m" + std::to_string(vn) + "n" + std::to_string(vk) + "k_unalign_gemm");
    };
    // Both widths run over the powers of two up to cap, and each pair keeps one of its three
    // widths at 1. For b16 with a = 2 and b = 8 the pass adds 2m1n8k for nn, 2m8n1k for nt, 1m2n8k
    // for tt and 2m1n8k for tn.
    for (int a = 1; a <= cap; a *= 2)
        for (int b = 1; b <= cap; b *= 2) {
            add("nn", a, 1, b);
            add("nt", a, b, 1);
            add("tt", 1, a, b);
            // With cap 8 this drops a = 8, which leaves 3 x 4 = 12 tn names beside 16 for each
            // other pair, 60 in all. With cap 4 the limit drops nothing and every pair has 9
            // names.
            if (a <= 4) add("tn", a, 1, b);
        }
    return names;
}
std::set<std::string> b16_names() { return family_names("b16", 128, 8); }

std::set<std::string> scale_names() {
    std::set<std::string> names;
    // The m and n widths are fixed at 4 and 1; only k varies, over 1, 2, 4, 8 and 16, so two tags
    // give 10 names.
    for (const char* tag : {"1D1D", "2D1D"})
        for (int vk = 1; vk <= 16; vk *= 2)
            names.insert("b8_tn_64x64x256_256t_4m1n" + std::to_string(vk) + "k_scale_" + tag + "_gemm");
    return names;
}

TEST(UnalignedLaunchMaps, KeySets) {
    std::set<std::string> keys, want = b16_names();
    // Other suites of this binary register their own test launchers beside them.
    for (const auto& [name, launcher] : KernelLaunchManager::q100_cpp_gemm_launch_map)
        if (name.find("_unalign_gemm") != std::string::npos) keys.insert(name);
    for (const auto& n : family_names("b32", 64, 4)) want.insert(n);
    for (const auto& n : family_names("b8", 256, 16)) want.insert(n);
    // 60 names of b16, 4 x 9 = 36 of b32 and 3 x 25 + 3 x 5 = 90 of b8. The fixed total guards the
    // generator itself: a loop that produced too few names would otherwise go unnoticed if the map
    // lacked the same ones.
    EXPECT_EQ(want.size(), 186u);
    // Comparing whole sets reports a missing key, a misspelt one and a surplus one alike.
    EXPECT_EQ(keys, want);
    std::set<std::string> scaled;
    // This map is read without a name filter, so a launcher that a test registers here would break
    // the comparison.
    for (const auto& [name, launcher] : KernelLaunchManager::cpp_scale_gemm_launch_map) scaled.insert(name);
    EXPECT_EQ(scaled, scale_names());
    EXPECT_EQ(scaled.size(), 10u);
}

// Reads a V at a byte offset of the recorded argument block. The copy goes through memcpy because
// the bytes are raw storage with no V object in them. An offset past the end fails the expectation
// and yields a zero value instead of reading outside the record; ASSERT_LE cannot be used, since
// it needs a function that returns void.
template <class V>
V field(const zqtest::LaunchRecord& r, size_t offset) {
    V v{};
    EXPECT_LE(offset + sizeof(V), r.args.size());
    if (offset + sizeof(V) <= r.args.size()) std::memcpy(&v, r.args.data() + offset, sizeof(V));
    return v;
}

// Fixture that fills one launch record with recognisable values, launches through the maps and
// hands back what was recorded. Each test changes only the scalars it needs and then checks fields
// by byte offset. The scalar pointers must stay valid during launch(), so tests point them at
// locals or at one_.
class UnalignedAdapters : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here keeps the test body from running, so no test launches on a stream
        // that was not created.
        ASSERT_EQ(zqStreamCreate(&stream_), zqSuccess);
        // m = 0: every block returns at once, so no memory is needed behind the
        // pointers, which are distinct values to find in the record.
        params_.A = reinterpret_cast<const void*>(0x1110), params_.B = reinterpret_cast<const void*>(0x2220);
        params_.C = reinterpret_cast<const void*>(0x3330), params_.D = reinterpret_cast<void*>(0x4440);
        params_.M = 0, params_.N = 36, params_.K = 40;
        params_.Lda = 41, params_.Ldb = 42, params_.Ldc = 43, params_.Ldd = 44;
        // 2^40 does not fit in 32 bits: a field narrowed to int anywhere on the way would arrive
        // as 0. The negative StrideA checks in the same way that the sign survives.
        params_.OffsetA = 1LL << 40, params_.OffsetB = 51, params_.OffsetC = 52, params_.OffsetD = 53;
        params_.StrideA = -61, params_.StrideB = 62, params_.StrideC = 63, params_.StrideD = 64;
        // The two reserved values differ from every other number in the record, so one of them
        // landing in a neighbouring field would show as 72 or 73.
        params_.Kslice = 71, params_.Reserved0 = 72, params_.Reserved1 = 73;
        params_.SwizzleLogTile = 2, params_.SwapBidxy = 1;
        params_.ScaleA = reinterpret_cast<const void*>(0x5550), params_.ScaleB = reinterpret_cast<const void*>(0x6660);
        params_.Alpha = params_.Beta = &one_;
    }
    void TearDown() override { EXPECT_EQ(zqStreamDestroy(stream_), zqSuccess); }

    // Launches `name` through its map and returns what the platform saw.
    std::vector<zqtest::LaunchRecord> launch(const std::string& name, bool batched, tovaDataType_t ab,
                                             tovaDataType_t c, zqblasComputeType_t compute,
                                             zqblasLtSplitkType splitk = ZQBLASLT_SPLITK_NONE,
                                             dim3 grid = dim3(1, 1, 1)) {
        GemmKernelDescParams desc(name, batched, ab, c, compute, splitk, ZQBLASLT_EPILOGUE_DEFAULT);
        // The two kinds of kernel live in separate maps, and the name alone decides which one is
        // searched.
        const auto& map = name.find("_scale_") != std::string::npos ? KernelLaunchManager::cpp_scale_gemm_launch_map
                                                                      : KernelLaunchManager::q100_cpp_gemm_launch_map;
        // The trace has to exist before the launch, and the stream is synchronized before the
        // records are read. Each call makes its own trace, so a test can launch repeatedly and
        // still expect exactly one record per call.
        zqtest::LaunchTrace trace;
        KernelLaunchManager::launch_cpp_kernel(map, desc, grid, dim3(256), 0, stream_, params_);
        EXPECT_EQ(zqStreamSynchronize(stream_), zqSuccess);
        return trace.records();
    }

    zqStream_t stream_ = nullptr;
    const float one_ = 1.0f;
    GemmLaunchParams params_;
};

// The five type cases, both forms: the instance and its record.
TEST_F(UnalignedAdapters, InstancesAndRecords) {
    struct Row {
        tovaDataType_t ab, c;
        zqblasComputeType_t compute;
        const char* types;  // TA, TC, TCompute as the instance spells them
        bool half_scalars;
    };
    // These are the type combinations of the 16-bit kernels that have an instance. The
    // half_scalars flag marks the row whose compute type is half, where alpha and beta take 2
    // bytes each instead of 4.
    const Row rows[] = {
        {R_16F, R_16F, ZQBLAS_COMPUTE_16F, "__half, __half, __half", true},
        {R_16F, R_16F, ZQBLAS_COMPUTE_32F, "__half, __half, float", false},
        {R_16F, R_32F, ZQBLAS_COMPUTE_32F, "__half, float, float", false},
        {R_16BF, R_16BF, ZQBLAS_COMPUTE_32F, "__tova_bfloat16, __tova_bfloat16, float", false},
        {R_16BF, R_32F, ZQBLAS_COMPUTE_32F, "__tova_bfloat16, float, float", false},
    };
    const __half h_alpha{0x3C00}, h_beta{0xBC00};  // 1 and -1
    const float f_alpha = 1.5f, f_beta = -2.5f;
    for (const Row& row : rows)
        for (bool batched : {false, true}) {
            SCOPED_TRACE(std::string(row.types) + (batched ? " arrays" : " strided"));
            // The cast gives both arms of the conditional a common type, as __half* and float*
            // have none. The adapter must read the pointer in the compute type: reading the half
            // as a float would also take bytes beyond the object.
            params_.Alpha = row.half_scalars ? static_cast<const void*>(&h_alpha) : &f_alpha;
            params_.Beta = row.half_scalars ? static_cast<const void*>(&h_beta) : &f_beta;
            const auto records =
                launch("b16_tn_64x64x128_256t_2m1n4k_unalign_gemm", batched, row.ab, row.c, row.compute);
            ASSERT_EQ(records.size(), 1u);
            const auto& r = records[0];
            const std::string form = batched ? "true, " : "false, ";
            // The leading template argument tells the pointer-array form from the strided one, and
            // the types follow it directly, so one search checks the form and all three types in
            // their order.
            EXPECT_NE(r.name.find("unalign_gemm_kernel<" + form + row.types), std::string::npos) << r.name;
            EXPECT_NE(r.name.find("TransConfig<ZQBLAS_OP_T, ZQBLAS_OP_N>"), std::string::npos) << r.name;
            EXPECT_NE(r.name.find("GemmConfig<64, 64, 128>, GemmConfig<2, 1, 4>"),
                      std::string::npos)
                << r.name;
            EXPECT_FALSE(r.module);
            // The record: natural alignment, alpha and beta in the instance's scalar type.
            ASSERT_EQ(r.args.size(), row.half_scalars ? 152u : 160u);
            EXPECT_EQ(field<uintptr_t>(r, 0), 0x1110u);
            EXPECT_EQ(field<uintptr_t>(r, 8), 0x2220u);
            EXPECT_EQ(field<uintptr_t>(r, 16), 0x3330u);
            EXPECT_EQ(field<uintptr_t>(r, 24), 0x4440u);
            // M, N, K and the four leading dimensions, seven ints from byte 32 up to 60. The
            // 64-bit fields need 8-byte alignment, so they begin at 64 and bytes 60 to 63 are
            // padding.
            const int ints[] = {0, 36, 40, 41, 42, 43, 44};
            for (int f = 0; f < 7; ++f) EXPECT_EQ(field<int>(r, 32 + 4 * f), ints[f]) << "int field " << f;
            // The four offsets and then the four strides, eight values from byte 64 up to 128,
            // where the compute type follows.
            const long long longs[] = {1LL << 40, 51, 52, 53, -61, 62, 63, 64};
            for (int f = 0; f < 8; ++f) EXPECT_EQ(field<long long>(r, 64 + 8 * f), longs[f]) << "64-bit field " << f;
            EXPECT_EQ(field<int>(r, 128), row.compute);
            EXPECT_EQ(field<int>(r, 132), ZQBLASLT_SPLITK_NONE);
            EXPECT_EQ(field<int>(r, 136), 71);
            EXPECT_EQ(field<int>(r, 140), 2);
            EXPECT_EQ(field<int>(r, 144), 1);
            if (row.half_scalars) {
                EXPECT_EQ(field<uint16_t>(r, 148), 0x3C00u);
                EXPECT_EQ(field<uint16_t>(r, 150), 0xBC00u);
            } else {
                EXPECT_EQ(field<float>(r, 148), 1.5f);
                EXPECT_EQ(field<float>(r, 152), -2.5f);
            }
        }
}

TEST_F(UnalignedAdapters, TypeCombinationsWithoutAnInstanceLaunchNothing) {
    struct Row {
        tovaDataType_t ab, c;
        int compute;
    };
    // Each row misses the supported combinations in its own way: a half compute type with bf16
    // input or with float output, mixed 16-bit formats, two further compute types, and 32-bit
    // input under a 16-bit kernel name. The name is valid in every row, so the empty trace comes
    // from the types.
    const Row rows[] = {{R_16BF, R_16BF, ZQBLAS_COMPUTE_16F}, {R_16F, R_32F, ZQBLAS_COMPUTE_16F},
                        {R_16F, R_16BF, ZQBLAS_COMPUTE_32F},  {R_16BF, R_16F, ZQBLAS_COMPUTE_32F},
                        {R_16F, R_16F, ZQBLAS_COMPUTE_32F_FAST_16F}, {R_16F, R_16F, ZQBLAS_COMPUTE_16F_PEDANTIC},
                        {R_32F, R_32F, ZQBLAS_COMPUTE_32F}};
    for (const Row& row : rows)
        EXPECT_TRUE(launch("b16_nn_64x64x128_256t_1m1n1k_unalign_gemm", false, row.ab, row.c,
                           static_cast<zqblasComputeType_t>(row.compute))
                        .empty())
            << row.ab << " " << row.c << " " << row.compute;
}

// Under any split-k type beta is the zero of the scalar type and the beta
// pointer is never read.
TEST_F(UnalignedAdapters, SplitkReplacesBetaByZero) {
    const float f_alpha = 3.0f;
    // 0x4200 is 3 in half precision: exponent field 16 gives 2^1 and the fraction 0x200 / 0x400
    // gives 1.5.
    const __half h_alpha{0x4200};
    // With a null pointer, any read of beta would crash the test rather than pass by luck.
    params_.Beta = nullptr;
    for (auto splitk : {ZQBLASLT_SPLITK_ATOMIC, ZQBLASLT_SPLITK_REDUCTION, ZQBLASLT_SPLITK_FUSE}) {
        params_.Alpha = &f_alpha;
        auto records = launch("b16_nt_64x64x128_256t_8m2n1k_unalign_gemm", false, R_16F, R_32F, ZQBLAS_COMPUTE_32F,
                              splitk);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(field<int>(records[0], 132), splitk);
        // Comparing the bits demands positive zero. A float comparison would also accept -0, whose
        // pattern is 0x80000000.
        EXPECT_EQ(field<uint32_t>(records[0], 152), 0u);
        params_.Alpha = &h_alpha;
        // The second launch switches both the form and the scalar type, so the replacement is
        // checked for pointer arrays and for half scalars, where beta sits at byte 150 instead of
        // 152.
        records = launch("b16_nt_64x64x128_256t_8m2n1k_unalign_gemm", true, R_16F, R_16F, ZQBLAS_COMPUTE_16F, splitk);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(field<uint16_t>(records[0], 148), 0x4200u);
        EXPECT_EQ(field<uint16_t>(records[0], 150), 0u);
    }
}

TEST_F(UnalignedAdapters, LaunchConfigurationPassesThrough) {
    // Three different grid sizes make any exchange of dimensions visible.
    const auto records = launch("b16_tt_64x64x128_256t_1m8n8k_unalign_gemm", false, R_16BF, R_32F,
                                ZQBLAS_COMPUTE_32F, ZQBLASLT_SPLITK_NONE, dim3(3, 5, 7));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].grid.x, 3u);
    EXPECT_EQ(records[0].grid.y, 5u);
    EXPECT_EQ(records[0].grid.z, 7u);
    EXPECT_EQ(records[0].block.x, 256u);
    EXPECT_EQ(records[0].sharedBytes, 0u);
    EXPECT_EQ(records[0].stream, stream_);

    // A refused configuration launches nothing and the adapter returns normally.
    zqtest::injectFault("__zqPushCallConfiguration", static_cast<zqError_t>(9));
    EXPECT_TRUE(launch("b16_tt_64x64x128_256t_1m8n8k_unalign_gemm", false, R_16BF, R_32F, ZQBLAS_COMPUTE_32F).empty());
    // The fault is set through a free function and not through the fixture, so it is removed here
    // before other tests launch.
    zqtest::clearFaults();
}

// Called directly, an adapter ignores the descriptor's name and epilogue.
TEST_F(UnalignedAdapters, DirectCallsAndForeignRecords) {
    GemmKernelDescParams desc("some other name", false, R_16F, R_16F, ZQBLAS_COMPUTE_32F, ZQBLASLT_SPLITK_NONE,
                              ZQBLASLT_EPILOGUE_GELU);
    // One trace spans both direct calls, and its records are read in call order: first nn, then
    // tt.
    zqtest::LaunchTrace trace;
    zqblas::launch::launchKernel_b16_nn_64x64x128_256t_8m1n8k_unalign_gemm(desc, dim3(1), dim3(256), 0, stream_,
                                                                          params_);
    zqblas::launch::launchKernel_b16_tt_64x64x128_256t_1m2n4k_unalign_gemm(desc, dim3(1), dim3(256), 0, stream_,
                                                                          params_);
    ASSERT_EQ(zqStreamSynchronize(stream_), zqSuccess);
    const auto records = trace.records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_NE(records[0].name.find("GemmConfig<8, 1, 8>"), std::string::npos);
    EXPECT_NE(records[1].name.find("TransConfig<ZQBLAS_OP_T, ZQBLAS_OP_T>"), std::string::npos);

    // Records of another class: std::bad_cast through the map lookup.
    struct OtherDesc : zqblas::launch::KernelDescParams {
        OtherDesc() : KernelDescParams("b16_nn_64x64x128_256t_1m1n1k_unalign_gemm") {}
        void display() override {}
    } other_desc;
    struct OtherParams : zqblas::launch::KerenlLaunchParams {
        int checkAlign(int, int, int) override { return 0; }
        void display() override {}
    } other_params;
    // The descriptor was built with a name that is in no map. It gets a registered one here so
    // that the next launch with it reaches the adapter and fails on the parameter record, not on
    // the lookup.
    desc.KernelName = "b16_nn_64x64x128_256t_1m1n1k_unalign_gemm";
    const auto& map = KernelLaunchManager::q100_cpp_gemm_launch_map;
    EXPECT_THROW(KernelLaunchManager::launch_cpp_kernel(map, other_desc, dim3(1), dim3(256), 0, stream_, params_),
                 std::bad_cast);
    EXPECT_THROW(KernelLaunchManager::launch_cpp_kernel(map, desc, dim3(1), dim3(256), 0, stream_, other_params),
                 std::bad_cast);
}

// 32-bit: every descriptor runs the float kernel, Batched picks the form and
// the compute type reaches the record as it is.
TEST_F(UnalignedAdapters, SinglePrecision) {
    const float alpha = 2.0f, beta = 3.0f;
    params_.Alpha = &alpha, params_.Beta = &beta;
    for (bool batched : {false, true})
        for (auto compute : {ZQBLAS_COMPUTE_32F_FAST_TF32, ZQBLAS_COMPUTE_32F}) {
            // The half and int8 types in the descriptor are deliberate mismatches: the float
            // instance must be launched all the same.
            const auto records = launch("b32_tt_64x64x64_256t_1m4n2k_unalign_gemm", batched, R_16F, R_8I, compute);
            ASSERT_EQ(records.size(), 1u);
            // The last two types are the operand and output parameters. The array form takes
            // pointers to the elements, the strided form the elements themselves, and in both the
            // A and B elements are const.
            const std::string form = batched ? "true, float, float, float, const float* const, float* const"
                                             : "false, float, float, float, const float, float";
            EXPECT_NE(records[0].name.find("unalign_gemm_kernel<" + form), std::string::npos) << records[0].name;
            EXPECT_NE(records[0].name.find("GemmConfig<64, 64, 64>, GemmConfig<1, 4, 2>"), std::string::npos);
            ASSERT_EQ(records[0].args.size(), 160u);
            EXPECT_EQ(field<int>(records[0], 128), compute);
            EXPECT_EQ(field<float>(records[0], 148), 2.0f);
            EXPECT_EQ(field<float>(records[0], 152), 3.0f);
        }
    params_.Beta = nullptr;
    const auto sliced = launch("b32_nn_64x64x64_256t_4m1n4k_unalign_gemm", false, R_32F, R_32F, ZQBLAS_COMPUTE_32F,
                               ZQBLASLT_SPLITK_REDUCTION);
    ASSERT_EQ(sliced.size(), 1u);
    EXPECT_EQ(field<uint32_t>(sliced[0], 152), 0u);
}

// 8-bit: the output type alone picks the instance; its scalars are read as
// int32 or float; other output types read nothing and launch nothing.
TEST_F(UnalignedAdapters, Int8) {
    // 2147483647 has no exact float value and would round to 2147483648, so a scalar that passed
    // through float on its way would not come back equal.
    const int32_t i_alpha = -3, i_beta = 2147483647;
    params_.Alpha = &i_alpha, params_.Beta = &i_beta;
    // The bf16 input type and the float compute type contradict an int8 kernel with int32 output.
    // Neither changes the instance, and the compute type is still recorded as given.
    auto records = launch("b8_nt_64x64x256_256t_16m2n1k_unalign_gemm", true, R_16BF, R_32I, ZQBLAS_COMPUTE_32F);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_NE(records[0].name.find("unalign_gemm_kernel<true, signed char, int, int, const signed char* const, "
                                   "int* const"),
              std::string::npos)
        << records[0].name;
    EXPECT_NE(records[0].name.find("GemmConfig<64, 64, 256>, GemmConfig<16, 2, 1>"), std::string::npos);
    ASSERT_EQ(records[0].args.size(), 160u);
    EXPECT_EQ(field<int>(records[0], 128), ZQBLAS_COMPUTE_32F);
    EXPECT_EQ(field<int32_t>(records[0], 148), -3);
    EXPECT_EQ(field<int32_t>(records[0], 152), 2147483647);

    const float f_alpha = 0.5f, f_beta = 0.25f;
    params_.Alpha = &f_alpha, params_.Beta = &f_beta;
    // The reverse mismatch: float output with an integer compute type must still read alpha and
    // beta as floats.
    records = launch("b8_nt_64x64x256_256t_16m2n1k_unalign_gemm", false, R_8I, R_32F, ZQBLAS_COMPUTE_32I);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_NE(records[0].name.find("unalign_gemm_kernel<false, signed char, float, float, const signed char, float"),
              std::string::npos)
        << records[0].name;
    EXPECT_EQ(field<int>(records[0], 128), ZQBLAS_COMPUTE_32I);
    EXPECT_EQ(field<float>(records[0], 148), 0.5f);
    EXPECT_EQ(field<float>(records[0], 152), 0.25f);

    params_.Alpha = params_.Beta = nullptr;  // never read
    for (auto c : {R_16F, R_8I, R_16BF})
        EXPECT_TRUE(launch("b8_tn_64x64x256_256t_4m1n16k_unalign_gemm", false, R_8I, c, ZQBLAS_COMPUTE_32I).empty());
}

// Block-scaled fp8: fp8 A and B with bf16 or float output; the strided kernel
// whatever Batched says; the record carries the scale arrays.
TEST_F(UnalignedAdapters, BlockScaledFp8) {
    const float alpha = 1.5f, beta = -1.0f;
    params_.Alpha = &alpha, params_.Beta = &beta;
    struct Row {
        tovaDataType_t c;
        const char* out;
    };
    // The output type fills two template arguments in a row, so each expected string names it
    // twice.
    for (const Row& row : {Row{R_16BF, "__tova_bfloat16, __tova_bfloat16"}, Row{R_32F, "float, float"}})
        for (bool batched : {false, true}) {
            const auto records =
                launch("b8_tn_64x64x256_256t_4m1n8k_scale_2D1D_gemm", batched, R_8F_E4M3, row.c, ZQBLAS_COMPUTE_32F);
            ASSERT_EQ(records.size(), 1u);
            const auto& r = records[0];
            EXPECT_NE(r.name.find(std::string("scale_gemm_kernel<__tova_fp8_e4m3, __tova_fp8_e4m3, ") + row.out +
                                  ", Q200, TransConfig<ZQBLAS_OP_T, ZQBLAS_OP_N>, GemmConfig<64, 64, 256>"),
                      std::string::npos)
                << r.name;
            EXPECT_NE(r.name.find("GemmConfig<4, 1, 8>"), std::string::npos) << r.name;
            // The float scalars end at byte 156. The two scale pointers need 8-byte alignment and
            // therefore sit at 160 and 168, which brings the record to 176 bytes.
            ASSERT_EQ(r.args.size(), 176u);
            EXPECT_EQ(field<uintptr_t>(r, 0), 0x1110u);
            EXPECT_EQ(field<long long>(r, 64), 1LL << 40);
            EXPECT_EQ(field<float>(r, 148), 1.5f);
            EXPECT_EQ(field<float>(r, 152), -1.0f);
            EXPECT_EQ(field<uintptr_t>(r, 160), 0x5550u);
            EXPECT_EQ(field<uintptr_t>(r, 168), 0x6660u);
        }
    params_.Beta = nullptr;
    const auto sliced = launch("b8_tn_64x64x256_256t_4m1n1k_scale_1D1D_gemm", false, R_8F_E4M3, R_32F,
                               ZQBLAS_COMPUTE_32F, ZQBLASLT_SPLITK_REDUCTION);
    ASSERT_EQ(sliced.size(), 1u);
    EXPECT_EQ(field<uint32_t>(sliced[0], 152), 0u);
    // Half output has no block-scaled instance, and neither has int8 input in the launch after
    // this one. Both use a registered name, so the types are what stops them.
    EXPECT_TRUE(launch("b8_tn_64x64x256_256t_4m1n1k_scale_1D1D_gemm", false, R_8F_E4M3, R_16F, ZQBLAS_COMPUTE_32F)
                    .empty());
    EXPECT_TRUE(
        launch("b8_tn_64x64x256_256t_4m1n1k_scale_1D1D_gemm", false, R_8I, R_32F, ZQBLAS_COMPUTE_32F).empty());
}

// The adapters and the host functions of every instance, those with writable A
// and B elements included, are exported from the shared library.
TEST(UnalignedExports, AdaptersAndInstanceHostFunctions) {
    // The library lies beside the runtime (a sanitizer's dlopen does not search
    // the test's own run path).
    Dl_info runtime{};
    // Any function of the runtime would do; its address leads dladdr to the path of the object
    // that holds it.
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&zqMalloc), &runtime), 0);
    std::string path = runtime.dli_fname;
    // Keeps the directory with its slash: "/x/librt.so" becomes "/x/". For a path without a slash,
    // rfind returns npos, npos + 1 wraps to 0 and the prefix is empty, which leaves a bare name
    // for dlopen to search.
    path = path.substr(0, path.rfind('/') + 1) + "libzqblasLt.so";
    // RTLD_NOW resolves the library's function references at once, so an undefined one fails here
    // with a message from dlerror and not at a later call.
    void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    std::set<std::string> names = b16_names();
    for (const auto& n : family_names("b32", 64, 4)) names.insert(n);
    for (const auto& n : family_names("b8", 256, 16)) names.insert(n);
    for (const auto& n : scale_names()) names.insert(n);
    for (const std::string& name : names) {
        const std::string fn = "launchKernel_" + name;
        // The Itanium C++ ABI name of zqblas::launch::launchKernel_... with its six parameters.
        // Each identifier is preceded by its length, 54 for the b16 nn 8m1n8k adapter, and S0_ and
        // S3_ refer back to the namespace and to dim3. KerenlLaunchParams is part of the symbol as
        // spelt, so renaming that type changes every name looked up here.
        const std::string mangled = "_ZN6zqblas6launch" + std::to_string(fn.size()) + fn +
                                    "ERNS0_16KernelDescParamsE4dim3S3_jP11ZQstream_stRNS0_18KerenlLaunchParamsE";
        EXPECT_NE(dlsym(lib, mangled.c_str()), nullptr) << name;
    }
    // A const inside a template argument changes the symbol. The instances with float* const
    // operands are therefore separate from the const float* const ones that the launches above
    // record, and have to be looked up by their own names. The list samples constructors of the
    // kernels and of their Arguments records.
    const char* host_functions[] = {
        // <false, __half, __half, __half, __half const, __half, Q100, <N, T>, <64, 64, 128>, <1, 1, 1>>::Arguments
        "_ZN8cpp_gemm12unalign_gemm19unalign_gemm_kernelILb0E6__halfS2_S2_KS2_S2_NS0_4Q100ENS0_11TransConfigIL17"
        "zqblasOperation_t0ELS6_1EEENS0_10GemmConfigILi64ELi64ELi128EEENS8_ILi1ELi1ELi1EEEE9ArgumentsC1EPS3_SD_SD_"
        "PS2_iiiiiiixxxxxxxx19zqblasComputeType_t18zqblasLtSplitkTypeiiiS2_S2_",
        // <true, __tova_bfloat16, float, float, __tova_bfloat16* const, float* const, Q100, <T, T>, <64, 64, 128>,
        // <1, 8, 8>>::unalign_gemm_kernel()
        "_ZN8cpp_gemm12unalign_gemm19unalign_gemm_kernelILb1E15__tova_bfloat16ffKPS2_KPfNS0_4Q100ENS0_11TransConfig"
        "IL17zqblasOperation_t1ELS9_1EEENS0_10GemmConfigILi64ELi64ELi128EEENSB_ILi1ELi8ELi8EEEEC1Ev",
        // <true, float, float, float, float* const, float* const, Q100, <T, N>, <64, 64, 64>, <4, 1, 2>>::Arguments
        "_ZN8cpp_gemm12unalign_gemm19unalign_gemm_kernelILb1EfffKPfS3_NS0_4Q100ENS0_11TransConfigIL17zqblasOperation"
        "_t1ELS6_0EEENS0_10GemmConfigILi64ELi64ELi64EEENS8_ILi4ELi1ELi2EEEE9ArgumentsC1EPS3_SD_SD_SD_iiiiiiixxxxxxxx19"
        "zqblasComputeType_t18zqblasLtSplitkTypeiiiff",
        // <false, signed char, int, int, signed char const, int, Q100, <N, N>, <64, 64, 256>, <16, 1, 16>>
        "_ZN8cpp_gemm12unalign_gemm19unalign_gemm_kernelILb0EaiiKaiNS0_4Q100ENS0_11TransConfigIL17zqblasOperation_t0E"
        "LS5_0EEENS0_10GemmConfigILi64ELi64ELi256EEENS7_ILi16ELi1ELi16EEEEC1Ev",
    };
    for (const char* symbol : host_functions) EXPECT_NE(dlsym(lib, symbol), nullptr) << symbol;
    dlclose(lib);
}

}  // namespace
