#include <gtest/gtest.h>

#include <string>
#include <typeinfo>
#include <vector>

#include <zq_testing.h>

#include "launch/gemm_launch_params.h"
#include "launch/kernel_launch_manager.h"

namespace {

using namespace zqblas::launch;

const char* const kFound = "LaunchCppKernel: found launch function in launch_map\n";

std::string MissLine(const std::string& name)
{
    return "LaunchCppKernel Failed: can not find cpp kernel, kernel name: " + name + "!\n";
}

// What the test launchers saw.
struct Call {
    std::string name;
    dim3 grid, block;
    unsigned int shared;
    ZQstream_st* stream;
    int m;
};
std::vector<Call> g_calls;

void launchKernel_test_gemm(KernelDescParams& desc, dim3 grid, dim3 block, unsigned int shared, ZQstream_st* stream,
                            KerenlLaunchParams& params)
{
    auto& gemm_desc = dynamic_cast<GemmKernelDescParams&>(desc);
    auto& gemm_params = dynamic_cast<GemmLaunchParams&>(params);
    g_calls.push_back({gemm_desc.KernelName, grid, block, shared, stream, gemm_params.M});
}

// A launcher with no compiled instance for any descriptor: returns quietly.
void launchKernel_test_none(KernelDescParams&, dim3, dim3, unsigned int, ZQstream_st*, KerenlLaunchParams&) {}

// A descriptor of another kernel family.
class OtherDesc : public KernelDescParams {
public:
    using KernelDescParams::KernelDescParams;
    void display() override {}
};

// Registered the way launcher sources do it: at namespace scope, while loading.
const LaunchRegistrar g_static_registrar(KernelLaunchManager::cpp_gemv_launch_map,
                                         {{"launch_test_static_kernel", &launchKernel_test_gemm}});

class LaunchRegistry : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_calls.clear();
        LaunchRegistrar(map_, {{"test_gemm", &launchKernel_test_gemm}, {"test_none", &launchKernel_test_none}});
    }

    GemmKernelDescParams Desc(const std::string& name)
    {
        return GemmKernelDescParams(name, false, R_16F, R_16F, ZQBLAS_COMPUTE_32F, ZQBLASLT_SPLITK_NONE,
                                    ZQBLASLT_EPILOGUE_DEFAULT);
    }

    LaunchMap map_;
    GemmLaunchParams params_;
};

TEST_F(LaunchRegistry, HitRunsTheLauncherWithTheCallsValues)
{
    zqtest::LogCapture log(1);
    auto desc = Desc("test_gemm");
    params_.M = 77;
    auto* stream = reinterpret_cast<ZQstream_st*>(0x1234);
    KernelLaunchManager::launch_cpp_kernel(map_, desc, dim3(4, 5, 6), dim3(256), 1024, stream, params_);

    ASSERT_EQ(g_calls.size(), 1u);
    const Call& call = g_calls[0];
    EXPECT_EQ(call.name, "test_gemm");
    EXPECT_EQ(call.grid.x, 4u);
    EXPECT_EQ(call.grid.y, 5u);
    EXPECT_EQ(call.grid.z, 6u);
    EXPECT_EQ(call.block.x, 256u);
    EXPECT_EQ(call.block.y, 1u);
    EXPECT_EQ(call.shared, 1024u);
    EXPECT_EQ(call.stream, stream);
    EXPECT_EQ(call.m, 77);

    const auto records = log.records("ZQBLASLT");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, 1);
    EXPECT_EQ(records[0].text, kFound);
}

TEST_F(LaunchRegistry, MissesLogTheNameAndLaunchNothing)
{
    // Keys match exactly: case, trailing blanks and the empty name all miss.
    for (const std::string name : {"TEST_GEMM", "test_gemm ", "", "test"}) {
        zqtest::LogCapture log(1);
        auto desc = Desc(name);
        EXPECT_EQ(KernelLaunchManager::launch_cpp_kernel(map_, desc, dim3(1), dim3(1), 0, nullptr, params_),
                  ZQBLAS_STATUS_NOT_SUPPORTED);
        const auto records = log.records("ZQBLASLT");
        ASSERT_EQ(records.size(), 1u) << '"' << name << '"';
        EXPECT_EQ(records[0].level, 4);
        EXPECT_EQ(records[0].text, MissLine(name));
    }
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(LaunchRegistry, LauncherWithoutInstanceLogsOnlyTheLookup)
{
    zqtest::LogCapture log(1);
    auto desc = Desc("test_none");
    EXPECT_EQ(KernelLaunchManager::launch_cpp_kernel(map_, desc, dim3(1), dim3(1), 0, nullptr, params_),
              ZQBLAS_STATUS_SUCCESS);
    const auto records = log.records("ZQBLASLT");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].text, kFound);
}

TEST_F(LaunchRegistry, ForeignDescriptorRaisesBadCast)
{
    OtherDesc desc("test_gemm");
    EXPECT_THROW(KernelLaunchManager::launch_cpp_kernel(map_, desc, dim3(1), dim3(1), 0, nullptr, params_),
                 std::bad_cast);
    EXPECT_TRUE(g_calls.empty());
}

// A second launcher under a taken name must neither end the loading program nor
// replace the first one.
TEST_F(LaunchRegistry, DuplicateRegistrationKeepsTheFirstAndIsLogged)
{
    zqtest::LogCapture log(1);
    LaunchRegistrar(map_, {{"test_gemm", &launchKernel_test_none}, {"test_other", &launchKernel_test_none}});
    const auto records = log.records("ZQBLASLT");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, 4);
    EXPECT_EQ(records[0].text, "launcher test_gemm registered twice, the first one is kept\n");
    EXPECT_EQ(map_.size(), 3u);  // the entries after the duplicate still register

    auto desc = Desc("test_gemm");
    KernelLaunchManager::launch_cpp_kernel(map_, desc, dim3(1), dim3(1), 0, nullptr, params_);
    EXPECT_EQ(g_calls.size(), 1u);
}

TEST(LaunchMaps, StaticRegistrationIsInPlaceBeforeMain)
{
    g_calls.clear();
    GemmKernelDescParams desc("launch_test_static_kernel", false, R_32F, R_32F, ZQBLAS_COMPUTE_32F,
                              ZQBLASLT_SPLITK_NONE, ZQBLASLT_EPILOGUE_DEFAULT);
    GemmLaunchParams params;
    KernelLaunchManager::launch_cpp_kernel(KernelLaunchManager::cpp_gemv_launch_map, desc, dim3(1), dim3(1), 0,
                                           nullptr, params);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].name, "launch_test_static_kernel");
}

TEST(LaunchMaps, MapsAreSeparateAndQ200IsEmpty)
{
    EXPECT_TRUE(KernelLaunchManager::q200_cpp_gemm_launch_map.empty());
    // A key of one map is unknown to the others.
    for (const auto* map : {&KernelLaunchManager::q100_cpp_gemm_launch_map,
                            &KernelLaunchManager::q200_cpp_gemm_launch_map,
                            &KernelLaunchManager::cpp_gemv_launch_map}) {
        EXPECT_EQ(map->count("b8_tn_64x64x256_256t_4m1n1k_scale_1D1D_gemm"), 0u);
    }
    for (const auto* map : {&KernelLaunchManager::q200_cpp_gemm_launch_map,
                            &KernelLaunchManager::cpp_gemv_launch_map,
                            &KernelLaunchManager::cpp_scale_gemm_launch_map}) {
        EXPECT_EQ(map->count("b8_nn_64x64x256_256t_16m1n16k_unalign_gemm"), 0u);
    }
}

TEST(LaunchMaps, Q200LookupMisses)
{
    zqtest::LogCapture log(1);
    GemmKernelDescParams desc("b16_nn_64x64x128_256t_1m1n1k_unalign_gemm", false, R_16F, R_16F,
                              ZQBLAS_COMPUTE_32F, ZQBLASLT_SPLITK_NONE, ZQBLASLT_EPILOGUE_DEFAULT);
    GemmLaunchParams params;
    KernelLaunchManager::launch_cpp_kernel(KernelLaunchManager::q200_cpp_gemm_launch_map, desc, dim3(1), dim3(1), 0,
                                           nullptr, params);
    EXPECT_TRUE(log.contains(MissLine("b16_nn_64x64x128_256t_1m1n1k_unalign_gemm")));
}

}  // namespace
