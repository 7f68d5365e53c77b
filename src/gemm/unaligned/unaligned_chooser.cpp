/*
 * Turns one GEMM call into a kernel launch by name. The family builders describe what is fixed per
 * element type, plan_launch combines that with the call's sizes and operands into a name, a grid
 * and a split-k type, and run_chooser wraps the plan in a descriptor and launches it. Nothing is
 * returned: the status goes to LaunchOutcome, so a caller that needs it creates one before the
 * call, as block_scaled_fp8_chooser does.
 */
#include "gemm/unaligned/unaligned_chooser.h"

#include "launch/kernel_launch_manager.h"
#include "launch/launch_outcome.h"

namespace zqblas::unaligned {

namespace {

// dim3(kThreads) leaves y and z at 1, so blocks are one-dimensional.
constexpr unsigned kThreads = 256;

bool sixteen_bit(tovaDataType_t t) { return t == R_16F || t == R_16BF; }

}  // namespace

ChooserFamily b16_family(tovaDataType_t ab_type, tovaDataType_t c_type, bool batched) {
    const OperandTest cd = sixteen_bit(c_type) ? OperandTest::words16 : OperandTest::none;
    return {{8, OperandTest::words16, cd}, "b16", 128, batched, ab_type, c_type};
}

ChooserFamily b32_family(bool batched) {
    return {{4, OperandTest::none, OperandTest::none}, "b32", 64, batched, R_32F, R_32F};
}

ChooserFamily b8_family(tovaDataType_t c_type, bool batched) {
    return {{16, OperandTest::words8, OperandTest::none}, "b8", 256, batched, R_8I, c_type};
}

ChooserFamily fp8_scale_family(tovaDataType_t c_type, zqblasLtMatmulMatrixScale_t mode_a,
                               zqblasLtMatmulMatrixScale_t mode_b) {
    const OperandTest cd = sixteen_bit(c_type) ? OperandTest::words16 : OperandTest::none;
    // Stays null for every other pair of modes; plan_launch then leaves the kernel name empty.
    const char* tag = nullptr;
    if (mode_b == ZQBLASLT_MATMUL_MATRIX_SCALE_VEC128_32F) {
        if (mode_a == ZQBLASLT_MATMUL_MATRIX_SCALE_VEC128_32F) tag = "1D1D";
        if (mode_a == ZQBLASLT_MATMUL_MATRIX_SCALE_BLK128x128_32F) tag = "2D1D";
    }
    return {{16, OperandTest::words8, cd}, "b8", 256, false, R_8F_E4M3, c_type, true, tag};
}

LaunchPlan plan_launch(const ChooserCall& c, const ChooserFamily& f) {
    const launch::GemmLaunchParams& p = c.params;
    WidthProblem w;
    w.opA = c.transa, w.opB = c.transb;
    if (f.scaled) w.opA = ZQBLAS_OP_T, w.opB = ZQBLAS_OP_N;  // the scaled kernels are TN
    w.m = p.M, w.n = p.N, w.k = p.K;
    w.lda = p.Lda, w.ldb = p.Ldb, w.ldc = p.Ldc, w.ldd = p.Ldd;
    w.batch_count = c.batchCount;
    w.slice_count = c.splitkNum, w.slice_length = p.Kslice;
    w.pointer_arrays = f.batched;
    w.A = {p.A, p.OffsetA, p.StrideA};
    w.B = {p.B, p.OffsetB, p.StrideB};
    w.C = {p.C, p.OffsetC, p.StrideC};
    w.D = {p.D, p.OffsetD, p.StrideD};

    // The name stays empty when vector_widths yields no widths; the grid and split-k type are
    // filled in regardless.
    LaunchPlan plan;
    if (const std::optional<Widths> widths = vector_widths(w, f.rule)) {
        if (!f.scaled)
            plan.name = unalign_kernel_name(f.prefix, f.ktile, *widths);
        else if (f.scale_tag)  // m width 4 and n width 1 in every name
            plan.name = std::string("b8_tn_64x64x256_256t_4m1n") + std::to_string(widths->vk) + "k_scale_" +
                        f.scale_tag + "_gemm";
    }
    // A splitkNum of 0 or 1 means k is not split. Grid z counts either slices or batch entries,
    // and run_block reads blockIdx.z according to the split-k type, so both must follow this one
    // flag.
    const bool sliced = c.splitkNum >= 2;
    // Rounds up to whole 64 x 64 tiles: M = 130 gives 193 / 64 = 3 blocks, the last covering 2
    // rows.
    plan.grid = dim3(static_cast<unsigned>((p.M + 63) / 64), static_cast<unsigned>((p.N + 63) / 64),
                     static_cast<unsigned>(sliced ? c.splitkNum : c.batchCount));
    plan.splitk = sliced ? ZQBLASLT_SPLITK_REDUCTION : ZQBLASLT_SPLITK_NONE;
    return plan;
}

// An empty plan name is not filtered out here; it goes through the lookup like any other, so the
// miss is recorded.
void run_chooser(const ChooserCall& c, const ChooserFamily& f) {
    const LaunchPlan plan = plan_launch(c, f);
    launch::GemmKernelDescParams desc(plan.name, f.batched, f.ab_type, f.c_type, c.computeType, plan.splitk,
                                      ZQBLASLT_EPILOGUE_DEFAULT);
    // A copy, so the launch cannot alter the parameters in the caller's const ChooserCall.
    launch::GemmLaunchParams params = c.params;
    auto& map = f.scaled ? launch::KernelLaunchManager::cpp_scale_gemm_launch_map
                         : launch::KernelLaunchManager::q100_cpp_gemm_launch_map;
    // A launcher the map does not hold (no kernel of that name) launches
    // nothing: the caller's outcome hears it, so that D left uncomputed is
    // not answered with success. A refused launch reaches it through the
    // lookup's own outcome.
    launch::LaunchOutcome::record_status(
        launch::KernelLaunchManager::launch_cpp_kernel(map, desc, plan.grid, dim3(kThreads), 0, c.stream, params));
}

}  // namespace zqblas::unaligned
