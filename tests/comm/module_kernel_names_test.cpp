// Every fused kernel of the built-in tuning sets is served by the module file
// under the names the drivers launch, and only under those; each launched name
// reads back into its tuned kernel and epilogue.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <zq_comm_kernel_name.h>

#include "kernsel/fusion_master_library.h"
#include "launch/module_kernel_launch.h"

namespace {

using namespace zqblaslt::fuse_tune;

TEST(CommModuleKernelNames, BuiltInKernelsResolveWithTheirSuffixesOnly)
{
    unsetenv("ZQBLAS_LOCAL_FUSE_CONFIG_PATH");
    const GemmCommFuseMasterLibrary lib(10, 2, 0x200000);
    const auto& module = zqblaslt::ModuleManager::GetModule(zqblaslt::kLaunchModuleName);
    size_t served = 0;
    for (const auto& [kind, kernels] : lib.kernelMap()) {
        const bool rs = kind.commType == 1;
        for (const auto& kernel : kernels) {
            const CommFuseKernelDesc& k = *kernel;
            SCOPED_TRACE(k.kernelName);
            EXPECT_EQ(module.GetFunction(k.kernelName), nullptr);  // the drivers always add a variant
            EXPECT_EQ(module.GetFunction(k.kernelName + "_0") != nullptr, !k.normalMode);
            EXPECT_EQ(module.GetFunction(k.kernelName + "_1") != nullptr, !k.normalMode && !rs);
            served += !k.normalMode;
        }
    }
    EXPECT_EQ(served, 16u + 10u + 9u);
    // The reduce-scatter kernel exists only with A transposed.
    EXPECT_EQ(module.GetFunction("zqblas__Zqk_b16gemm_nn_128x128x64_1m1n4k_256t_RSAllToAll_bf16_0"), nullptr);
}

// Each name the drivers launch for a built-in tuned kernel reads back into that
// kernel's tuned name, its role and the epilogue asked for, and composes to the
// same bytes.
TEST(CommModuleKernelNames, LaunchedNamesReadBackIntoTheirTunedKernels)
{
    unsetenv("ZQBLAS_LOCAL_FUSE_CONFIG_PATH");
    const GemmCommFuseMasterLibrary lib(10, 2, 0x200000);
    size_t read = 0;
    for (const auto& [kind, kernels] : lib.kernelMap()) {
        const bool rs = kind.commType == 1;
        for (const auto& kernel : kernels) {
            const CommFuseKernelDesc& k = *kernel;
            if (k.normalMode) continue;
            for (const bool bias : rs ? std::vector<bool>{false} : std::vector<bool>{false, true}) {
                const std::string name = zqname::CommKernelName::launched(k.kernelName, bias);
                SCOPED_TRACE(name);
                const auto fields = zqname::CommKernelName::parse(name);
                ASSERT_TRUE(fields.has_value());
                EXPECT_EQ(fields->compose(), name);
                EXPECT_EQ(fields->tuned(), k.kernelName);
                EXPECT_EQ(fields->role, rs ? zqname::CommRole::ReduceScatter : zqname::CommRole::AllGather);
                EXPECT_EQ(fields->biasEpilogue, bias);
                ++read;
            }
        }
    }
    EXPECT_GT(read, 0u);
}

}  // namespace
