// The attention and mixture-of-experts entries against the runtime's failures:
// a refused copy, memset or launch, and a kernel that fails while it runs, are
// never answered with success, neither by the call nor by the next
// synchronisation of its stream; behind a kernel that trapped on their stream
// the failure is answered once and no output is written.
#include <zqblasLt.h>

#include <functional>
#include <thread>

#include "fused_test_support.h"
#include "support/trapped_stream.h"

namespace {

using fusedtest::DeviceArray;
using fusedtest::EnvVar;

constexpr int kRows = 8;  // one sequence of 8 rows, one head

class EntryFaults : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(zqStreamCreate(&stream), zqSuccess);
        ASSERT_EQ(zqblasLtCreate(&handle), ZQBLAS_STATUS_SUCCESS);
        ASSERT_EQ(zqblasLtSetStream(handle, stream), ZQBLAS_STATUS_SUCCESS);
    }
    void TearDown() override
    {
        zqtest::clearFaults();
        zqStreamSynchronize(stream);
        zqblasLtDestroy(handle);
        zqStreamDestroy(stream);
    }

public:  // the table below names the entries by member pointer
    zqblasStatus_t flash()
    {
        auto h16 = [](const DeviceArray<uint16_t>& t) { return reinterpret_cast<__half*>(t.get()); };
        return flashattention(handle, h16(q), h16(k), h16(v), 1, 1, kRows, 64, 0, kRows * 64, 64, kRows, 64, 0,
                              kRows * 64, 64, kRows, 64, 0, kRows * 64, 64, h16(o), kRows, 64, 0, kRows * 64, 64,
                              zqblasLayOut_t{});
    }
    zqblasStatus_t forward()
    {
        return zqBlasMhaFwdPackedVarlen(stream, cu.get(), cu.get(), q.get(), k.get(), v.get(), o.get(), lse.get(),
                                        kRows, kRows, 1, 1, 128, 128, 128, 128, 128, 128, 128, 128, 128, 0.125f, true,
                                        false, false, false, false);
    }
    zqblasStatus_t backward()
    {
        return zqBlasMhaBwdPackedVarlen(stream, cu.get(), cu.get(), q.get(), k.get(), v.get(), dout.get(), dout.get(),
                                        lse.get(), accum.get(), dq.get(), dk.get(), dv.get(), d.get(), kRows, kRows,
                                        kRows, 1, 1, 128, 0, 0, 128, 128, 128, 128, 128, 128, 0.125f, true, false,
                                        false, false, false);
    }
    // Fixed order over no query rows: only the clearing and the conversion run.
    zqblasStatus_t backward_without_attention()
    {
        EnvVar fixed("MHA_FIXED_ORDER", "1");
        return zqBlasMhaBwdPackedVarlen(stream, cu.get(), cu.get(), q.get(), k.get(), v.get(), dout.get(), dout.get(),
                                        lse.get(), accum.get(), dq.get(), dk.get(), dv.get(), d.get(), kRows, 0, 0, 1,
                                        1, 128, 0, 0, 128, 128, 128, 128, 128, 128, 0.125f, true, false, false, false,
                                        false);
    }
    zqblasStatus_t moe()
    {
        // Two slots of expert 0 in one tile of 64 positions, n 4, k 8.
        return zqblasFusedMoe(stream, q.get(), k.get(), o.get(), slots.get(), experts.get(), valid.get(), 4, 8, 2,
                              64, 8, 1, 32, 1, 8, 4, 1, 1, false, nullptr, R_16BF, 1);
    }

protected:
    EnvVar no_fixed{"MHA_FIXED_ORDER", std::nullopt}, no_f32{"MHA_BWD_NO_ATOMIC_F64", std::nullopt};
    zqStream_t stream = nullptr;
    zqblasLtHandle_t handle = nullptr;
    DeviceArray<uint16_t> q{kRows * 128, 0x3F80}, k{kRows * 128, 0x3F80}, v{kRows * 128, 0x3F80},
        dout{kRows * 128, 0x3F80}, o{kRows * 128, 0}, dq{kRows * 128, 0}, dk{kRows * 128, 0}, dv{kRows * 128, 0};
    DeviceArray<float> lse{kRows, 0.0f}, d{kRows, 0.0f};
    DeviceArray<double> accum{kRows * 128, 0.0};
    DeviceArray<int> cu{{0, kRows}}, experts{{0}}, valid{{2}};
    DeviceArray<int> slots{[] {
        std::vector<int> s(64, 2);  // padding after the two slots
        s[0] = 0, s[1] = 1;
        return s;
    }()};
};

TEST_F(EntryFaults, NoFailureIsAnsweredWithSuccess)
{
    using Entry = zqblasStatus_t (EntryFaults::*)();
    struct Row {
        const char* what;
        Entry entry;
        const char* function;  // null: a kernel run before the call failed
        int nth;
        zqError_t code;
        bool refused;       // the call itself must fail
        bool nothing_runs;  // and launch nothing
    };
    const Row rows[] = {
        {"flash: launch refused", &EntryFaults::flash, "zqModuleLaunchKernel", 1, zqErrorInvalidResourceHandle, true,
         true},
        {"flash: kernel fails", &EntryFaults::flash, "zqKernelRun", 1, zqErrorLaunchFailure, false, false},
        {"forward: launch refused", &EntryFaults::forward, "zqModuleLaunchKernel", 1, zqErrorMemoryAllocation, true,
         true},
        {"forward: kernel fails", &EntryFaults::forward, "zqKernelRun", 1, zqErrorLaunchFailure, false, false},
        {"backward: memset refused", &EntryFaults::backward, "zqMemsetAsync", 1, zqErrorInvalidValue, true, true},
        {"backward: attention launch refused", &EntryFaults::backward, "zqModuleLaunchKernel", 1,
         zqErrorInvalidResourceHandle, true, false},
        {"backward: offsets' check configuration refused", &EntryFaults::backward, "__zqPushCallConfiguration", 1,
         zqErrorInvalidValue, true, true},
        {"backward: offsets' check launch refused", &EntryFaults::backward, "zqLaunchKernel", 1, zqErrorInvalidValue,
         true, true},
        {"backward: offsets' check fails", &EntryFaults::backward, "zqKernelRun", 1, zqErrorLaunchFailure, false,
         false},
        {"backward: conversion configuration refused", &EntryFaults::backward, "__zqPushCallConfiguration", 2,
         zqErrorInvalidValue, true, false},
        {"backward: conversion launch refused", &EntryFaults::backward, "zqLaunchKernel", 2, zqErrorInvalidValue,
         true, false},
        {"backward: attention kernel fails", &EntryFaults::backward, "zqKernelRun", 2, zqErrorLaunchFailure, false,
         false},
        {"backward: conversion fails", &EntryFaults::backward, "zqKernelRun", 3, zqErrorLaunchFailure, false, false},
        {"backward without attention: conversion launch refused", &EntryFaults::backward_without_attention,
         "zqLaunchKernel", 1, zqErrorInvalidValue, true, true},
        {"flash: earlier work failed", &EntryFaults::flash, nullptr, 1, zqErrorLaunchFailure, true, true},
        {"forward: earlier work failed", &EntryFaults::forward, nullptr, 1, zqErrorLaunchFailure, true, true},
        {"backward: earlier work failed", &EntryFaults::backward, nullptr, 1, zqErrorLaunchFailure, true, false},
        {"backward without attention: earlier work failed", &EntryFaults::backward_without_attention, nullptr, 1,
         zqErrorLaunchFailure, true, true},
        {"moe: earlier work failed", &EntryFaults::moe, nullptr, 1, zqErrorLaunchFailure, true, true},
        {"moe: launch refused", &EntryFaults::moe, "zqModuleLaunchKernel", 1, zqErrorInvalidResourceHandle, true,
         true},
        {"moe: kernel fails", &EntryFaults::moe, "zqKernelRun", 1, zqErrorLaunchFailure, false, false},
    };
    for (const Row& row : rows) {
        ASSERT_EQ((this->*row.entry)(), ZQBLAS_STATUS_SUCCESS) << row.what << " without the fault";
        ASSERT_EQ(zqStreamSynchronize(stream), zqSuccess) << row.what << " without the fault";
        if (row.function == nullptr) {
            // The failure stays with the stream until a launch or a synchronisation answers it.
            zqtest::injectFault("zqKernelRun", row.code, row.nth);
            ASSERT_EQ(moe(), ZQBLAS_STATUS_SUCCESS);
            while (zqStreamQuery(stream) == zqErrorNotReady)
                std::this_thread::yield();
            zqtest::clearFaults();
        }
        zqtest::LaunchTrace trace;
        if (row.function != nullptr)
            zqtest::injectFault(row.function, row.code, row.nth);
        const zqblasStatus_t status = (this->*row.entry)();
        const zqError_t synchronised = zqStreamSynchronize(stream);
        zqtest::clearFaults();
        EXPECT_TRUE(status != ZQBLAS_STATUS_SUCCESS || synchronised != zqSuccess)
            << row.what << ": status " << status << ", synchronisation " << synchronised;
        if (row.refused) {
            EXPECT_NE(status, ZQBLAS_STATUS_SUCCESS) << row.what;
        }
        if (row.nothing_runs) {
            EXPECT_TRUE(trace.records().empty()) << row.what;
        }
        // The failure was answered once: the stream is usable again.
        EXPECT_EQ(zqStreamSynchronize(stream), zqSuccess) << row.what;
    }
}

// Behind a kernel that trapped, whichever launch of the entry meets the
// failure (or none, when the stream is held until all is queued): answered
// once, and O, the log-sum-exp, dQ, dK, dV and D keep their bytes (the
// backward clears its accumulator first, which is not watched).
TEST_F(EntryFaults, BehindATrappedKernelTheFailureIsAnsweredOnceAndNothingIsWritten)
{
    using Entry = zqblasStatus_t (EntryFaults::*)();
    const std::pair<const char*, Entry> entries[] = {
        {"flash", &EntryFaults::flash},
        {"forward", &EntryFaults::forward},
        {"backward", &EntryFaults::backward},
        {"backward without attention", &EntryFaults::backward_without_attention},
        {"moe", &EntryFaults::moe},
    };
    const std::vector<zqtest_support::Watched> outputs = {{o.get(), o.bytes()},   {lse.get(), lse.bytes()},
                                                          {dq.get(), dq.bytes()}, {dk.get(), dk.bytes()},
                                                          {dv.get(), dv.bytes()}, {d.get(), d.bytes()}};
    for (const auto& [what, entry] : entries) {
        SCOPED_TRACE(what);
        zqtest_support::expect_failure_answered_once(stream, outputs, [&] { return (this->*entry)(); });
    }
}

}  // namespace
