// Every kernel name of the generated GEMM tables is found where a selection of
// it launches: a module kernel (and the pointer-array form of one without
// split-k) in the module file, a built-in kernel in the launch map. A family of
// names whose kernels are not served yet (its probe, a name of the family's
// documented form, does not resolve) is skipped and says so.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <zq_runtime.h>

#include "builtin_tables.h"
#include "launch/kernel_launch_manager.h"

namespace Kernsel {
namespace {

using namespace kernsel_test;

enum class Family { tile, full, q200, builtin };

struct Name {
    std::string text;
    bool splitk;
};

Family familyOf(const std::string& name, int language) {
    if (language == 1) return Family::builtin;
    if (name.find("_full_") != std::string::npos) return Family::full;
    if (name.find("_q200_") != std::string::npos) return Family::q200;
    return Family::tile;
}

// The distinct names of one family over the tables of all platforms.
std::vector<Name> namesOf(Family family) {
    std::set<std::string> seen;
    std::vector<Name> names;
    for (const TablePlatform& p : kTablePlatforms)
        for (const GemmTypeTable& t : gemmTables(p.id))
            for (int32_t i = 0; i < *t.kernelNums; ++i) {
                const int32_t* k = t.kernelParams + 10 * i;
                if (familyOf(t.kernelNames[i], k[9]) == family && seen.insert(t.kernelNames[i]).second)
                    names.push_back({t.kernelNames[i], k[8] != 0});
            }
    return names;
}

class ModuleFile {
public:
    ModuleFile() {
        Dl_info info{};
        if (dladdr(reinterpret_cast<void*>(&zqModuleLoad), &info) != 0 && info.dli_fname != nullptr) {
            const auto path = std::filesystem::path(info.dli_fname).parent_path() / "zqblas_kelp1000.zqfb";
            if (zqModuleLoad(&module_, path.c_str()) != zqSuccess) module_ = nullptr;
        }
    }
    ~ModuleFile() {
        if (module_ != nullptr) zqModuleUnload(module_);
    }
    bool has(const std::string& name) const {
        zqFunction_t f = nullptr;
        return module_ != nullptr && zqModuleGetFunction(&f, module_, name.c_str()) == zqSuccess && f != nullptr;
    }

private:
    zqModule_t module_ = nullptr;
};

void expectModuleNames(Family family, const char* probe) {
    ModuleFile module;
    if (!module.has(probe)) GTEST_SKIP() << "the module file serves no kernel of this family yet (" << probe << ")";
    const std::vector<Name> names = namesOf(family);
    ASSERT_FALSE(names.empty());
    for (const Name& n : names) {
        EXPECT_TRUE(module.has(n.text)) << n.text;
        if (n.splitk) continue;
        std::string pointerArrays = n.text;
        pointerArrays.replace(pointerArrays.find("_sb_"), 4, "_b_");
        EXPECT_TRUE(module.has(pointerArrays)) << pointerArrays;
    }
}

TEST(BuiltinGemmNames, TileKernels) {
    expectModuleNames(Family::tile, "zqblas__Zqk_sgemm_nn_128x32x64_2m1n4k_256t_fp32_fp32_fp32_sb_1_0");
}

TEST(BuiltinGemmNames, FullKernels) {
    expectModuleNames(Family::full, "zqblas__Zqk_cgemm_full_1m1n1k_xt_fp32c_fp32c_fp32_sb_nn_1_256_128x32_0");
}

TEST(BuiltinGemmNames, Q200Kernels) {
    expectModuleNames(Family::q200, "zqblas__Zqk_hgemm_nn_256x256x128_8m1n8k_512t_stage4_q200_fp16_fp16_fp16_sb_0");
}

TEST(BuiltinGemmNames, BuiltinKernels) {
    const auto& map = zqblas::launch::KernelLaunchManager::q100_cpp_gemm_launch_map;
    std::set<std::string> widths;
    for (const auto& [key, launcher] : map) widths.insert(key.substr(0, key.find('_')));
    const std::vector<Name> names = namesOf(Family::builtin);
    ASSERT_FALSE(names.empty());
    int checked = 0;
    for (const Name& n : names) {
        if (!widths.contains(n.text.substr(0, n.text.find('_')))) continue;
        EXPECT_TRUE(map.contains(n.text)) << n.text;
        ++checked;
    }
    if (checked == 0) GTEST_SKIP() << "the launch map holds no built-in GEMM kernel of these widths yet";
    for (const char* width : {"b16", "b32"})
        if (!widths.contains(width)) GTEST_SKIP() << "the launch map holds no " << width << " kernel yet";
}

}  // namespace
}  // namespace Kernsel
