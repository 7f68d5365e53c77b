#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "kernel_tables_fixture.h"

namespace Kernsel {
namespace {

using namespace kernsel_test;

// Many threads search at once: exact rows, cache fills of the same and of
// distinct keys, and pointer-array copies. Every answer must be the one a
// single thread gets.
TEST_F(GemmTablesFixture, ManyThreadsSelectAtOnce) {
    constexpr int kThreads = 8, kRounds = 300;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                const int size = 1000 - 8 * ((i + t) % 16);  // 16 keys shared by all threads
                auto near = lib->findBestSolution(bf16Problem(size, size, 1, size), kUnlimited, size);
                wrong += near->kernelName() != kSplitkModule;
                auto exact = lib->findBestSolution(bf16Problem(4096, 4096, 1, 4096), kUnlimited, 4096);
                wrong += exact->kernelName() != kPlainModule;
                // Pointer-array answers share the cache keys of the strided form, so they get keys of their own.
                GemmProblem batched = bf16Problem(size + 1000, size + 1000, 1, size + 1000);
                batched.probType.batched = true;
                wrong += lib->findBestSolution(batched, 0, size + 1000)->kernelName().find("_b_") == std::string::npos;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(GemvConcurrency, ManyThreadsSelectAtOnce) {
    static const int32_t nums = 1, rowNums = 2;
    static const char* const names[] = {"sgemvt_kernel"};
    static const int32_t params[] = {256, 64, 4, 4, 0, 1};
    static const int32_t grid[] = {512, 512, 1, 0, 0, 0, 4096, 4096, 1, 0, 0, 0};
    const GemvTypeTable tables[] = {{fp32_t, &nums, names, params, &rowNums, grid}};
    auto lib = emptyGemvLibrary();
    lib->loadGridPointTables(tables);

    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i) {
                GemvProblem p{};
                p.type = {false, ZQBLAS_OP_T, R_32F, R_32F, R_32F, ZQBLAS_COMPUTE_32F};
                p.size = {512 + 4 * ((i + t) % 32), 512, 1};
                auto s = lib->findBestSolution(p, 0);
                wrong += s == nullptr || s->kernelDesc->name != "sgemvt_kernel";
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace Kernsel
