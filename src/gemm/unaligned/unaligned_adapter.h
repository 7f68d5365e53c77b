// The launch adapters of the built-in unaligned GEMM kernels: one exported
// function per kernel name (zqblas::launch::launchKernel_<name>), stored under
// the name in the launch map. An adapter picks the instance of its transposition
// and widths that serves the descriptor's batched flag and types, fills that
// instance's argument record from the launch parameters and launches it on the
// caller's grid, block, shared bytes and stream. A type combination without an
// instance, or a refused launch configuration, launches nothing and reports
// nothing; records of the wrong class throw std::bad_cast.
//
// Included by the generated instantiation units only (unaligned_gemm_instance.inc).
#pragma once

#include <type_traits>

#include <zq_launch.h>
#include <zq_types.h>

#include "common/type_catalog.h"
#include "gemm/unaligned/unalign_gemm_kernel.h"
#include "gemm/unaligned/unaligned_types.h"
#include "launch/gemm_launch_params.h"
#include "launch/kernel_launch_manager.h"
#include "launch/launch_outcome.h"

namespace zqblas::unaligned {

using zqblas::launch::GemmKernelDescParams;
using zqblas::launch::GemmLaunchParams;

// Both records as their GEMM classes, or std::bad_cast.
struct AdapterRecords {
    const GemmKernelDescParams& desc;
    const GemmLaunchParams& params;
};
AdapterRecords gemm_records(launch::KernelDescParams& desc, launch::KerenlLaunchParams& params);

template <class TA_, class TC_, class TCompute_>
struct TypeConfig {
    using TA = TA_;
    using TC = TC_;
    using TCompute = TCompute_;
};

template <class Family, class Config, bool Batched, class Trans, int Vm, int Vn, int Vk>
using KernelOf = cpp_gemm::unalign_gemm::unalign_gemm_kernel<
    Batched, typename Config::TA, typename Config::TC, typename Config::TCompute,
    std::conditional_t<Batched, const typename Config::TA* const, const typename Config::TA>,
    std::conditional_t<Batched, typename Config::TC* const, typename Config::TC>, cpp_gemm::unalign_gemm::Q100,
    Trans, cpp_gemm::unalign_gemm::GemmConfig<64, 64, Family::ktile>, cpp_gemm::unalign_gemm::GemmConfig<Vm, Vn, Vk>>;

// The families of kernel names: tile depth, type configurations, which
// configuration serves a descriptor, the compute type their records carry and
// their kernel instances.
#define ZQ_UNALIGNED_CONFIG(TA, TC, TCompute, ...) TypeConfig<TA, TC, TCompute>,

// 16-bit A and B: exact matches of the element types and the compute type,
// which the record carries as the instance's own.
struct b16 {
    static constexpr int ktile = 128;
    using Configs = zqblaslt::types::TypeList<ZQ_UNALIGNED_TYPES_b16(ZQ_UNALIGNED_CONFIG, ) void>;
    template <class Config>
    static constexpr zqblasComputeType_t compute =
        std::is_same_v<typename Config::TCompute, __half> ? ZQBLAS_COMPUTE_16F : ZQBLAS_COMPUTE_32F;
    template <class Config>
    static bool serves(const GemmKernelDescParams& d) {
        return d.ABType == zqblaslt::types::code_of<typename Config::TA> &&
               d.CType == zqblaslt::types::code_of<typename Config::TC> && d.ComputeType == compute<Config>;
    }
    template <class Config>
    static zqblasComputeType_t record_compute(const GemmKernelDescParams&) {
        return compute<Config>;
    }
    template <class Config, bool Batched, class Trans, int Vm, int Vn, int Vk>
    using Kernel = KernelOf<b16, Config, Batched, Trans, Vm, Vn, Vk>;
};

// Families whose records carry the descriptor's compute type as it is.
struct PassedCompute {
    template <class Config>
    static zqblasComputeType_t record_compute(const GemmKernelDescParams& d) {
        return d.ComputeType;
    }
};

// Single precision: every descriptor (tf32 when its compute type asks for it).
struct b32 : PassedCompute {
    static constexpr int ktile = 64;
    using Configs = zqblaslt::types::TypeList<ZQ_UNALIGNED_TYPES_b32(ZQ_UNALIGNED_CONFIG, ) void>;
    template <class Config>
    static bool serves(const GemmKernelDescParams&) {
        return true;
    }
    template <class Config, bool Batched, class Trans, int Vm, int Vn, int Vk>
    using Kernel = KernelOf<b32, Config, Batched, Trans, Vm, Vn, Vk>;
};

// int8 A and B: the output type alone picks the configuration.
struct b8 : PassedCompute {
    static constexpr int ktile = 256;
    using Configs = zqblaslt::types::TypeList<ZQ_UNALIGNED_TYPES_b8(ZQ_UNALIGNED_CONFIG, ) void>;
    template <class Config>
    static bool serves(const GemmKernelDescParams& d) {
        return d.CType == zqblaslt::types::code_of<typename Config::TC>;
    }
    template <class Config, bool Batched, class Trans, int Vm, int Vn, int Vk>
    using Kernel = KernelOf<b8, Config, Batched, Trans, Vm, Vn, Vk>;
};
#undef ZQ_UNALIGNED_CONFIG

// Block-scaled fp8: fp8 A and B, bf16 or float output, strided only.
template <int ScaleA, int ScaleB>
struct scaled : PassedCompute {
#define ZQ_UNALIGNED_SCALE_CONFIG(TA, TC, ...) TypeConfig<TA, TC, float>,
    using Configs = zqblaslt::types::TypeList<ZQ_UNALIGNED_SCALE_TYPES(ZQ_UNALIGNED_SCALE_CONFIG, ) void>;
#undef ZQ_UNALIGNED_SCALE_CONFIG
    template <class Config>
    static bool serves(const GemmKernelDescParams& d) {
        return d.ABType == zqblaslt::types::code_of<typename Config::TA> &&
               d.CType == zqblaslt::types::code_of<typename Config::TC>;
    }
    template <class Config, bool Batched, class Trans, int Vm, int Vn, int Vk>
    using Kernel = cpp_gemm::unalign_gemm::scale_gemm_kernel<
        typename Config::TA, typename Config::TA, typename Config::TC, typename Config::TC, cpp_gemm::unalign_gemm::Q200,
        Trans, cpp_gemm::unalign_gemm::GemmConfig<64, 64, 256>,
        cpp_gemm::unalign_gemm::ScaleConfig<static_cast<zqblasLtMatmulMatrixScale_t>(ScaleA),
                                            static_cast<zqblasLtMatmulMatrixScale_t>(ScaleB)>,
        cpp_gemm::unalign_gemm::GemmConfig<Vm, Vn, Vk>>;
};

// Writes the record of an instance with the traits `t` to `record`, field by
// field from the launch parameters: the compute-type field `compute`, the
// descriptor's split-k type, alpha and (without split-k) beta read as the
// record's scalar type, beta zero under split-k; the scale arrays for the
// scaled kernels.
void fill_record(void* record, const InstanceTraits& t, const GemmKernelDescParams& d, const GemmLaunchParams& p,
                 zqblasComputeType_t compute);

// Fills the instance's record and launches it.
template <class Kernel>
void launch_instance(const GemmKernelDescParams& d, const GemmLaunchParams& p, zqblasComputeType_t compute,
                     dim3 grid, dim3 block, unsigned shared, ZQstream_st* stream) {
    constexpr InstanceTraits traits = cpp_gemm::unalign_gemm::KernelTraits<Kernel>::value;
    typename Kernel::Arguments a{};
    static_assert(sizeof a == (traits.scalar == R_16F ? 152u : 160u) + (traits.scale_mode_a != 0 ? 16u : 0u),
                  "fill_record writes the layout of the untyped record");
    fill_record(&a, traits, d, p, compute);
    // A refused configuration launches nothing; its code is the lookup's answer.
    launch::LaunchOutcome::record(
        zq::Kernel<&cpp_gemm::unalign_gemm::Launch<Kernel>>::launch(grid, block, shared, stream, a));
}

template <class Family, class Trans, int Vm, int Vn, int Vk, class... Configs>
void launch_first_served(const GemmKernelDescParams& d, const GemmLaunchParams& p, dim3 grid, dim3 block,
                         unsigned shared, ZQstream_st* stream, zqblaslt::types::TypeList<Configs...>) {
    auto try_config = [&]<class Config>() {
        if constexpr (!std::is_void_v<Config>) {
            if (!Family::template serves<Config>(d)) return false;
            const zqblasComputeType_t compute = Family::template record_compute<Config>(d);
            using Strided = typename Family::template Kernel<Config, false, Trans, Vm, Vn, Vk>;
            using Arrays = typename Family::template Kernel<Config, true, Trans, Vm, Vn, Vk>;
            // A family without pointer-array instances names its strided one.
            if (d.Batched && !std::is_same_v<Strided, Arrays>)
                launch_instance<Arrays>(d, p, compute, grid, block, shared, stream);
            else
                launch_instance<Strided>(d, p, compute, grid, block, shared, stream);
            return true;
        }
        return false;
    };
    (void)(try_config.template operator()<Configs>() || ...);
}

template <class Family, zqblasOperation_t OpA, zqblasOperation_t OpB, int Vm, int Vn, int Vk>
void adapter(launch::KernelDescParams& desc, dim3 grid, dim3 block, unsigned shared, ZQstream_st* stream,
             launch::KerenlLaunchParams& params) {
    const AdapterRecords r = gemm_records(desc, params);
    launch_first_served<Family, cpp_gemm::unalign_gemm::TransConfig<OpA, OpB>, Vm, Vn, Vk>(
        r.desc, r.params, grid, block, shared, stream, typename Family::Configs{});
}

}  // namespace zqblas::unaligned

// ---------------------------------------------------------------- one kernel name
#define ZQ_UNALIGNED_CAT_(a, b) a##b
#define ZQ_UNALIGNED_CAT(a, b) ZQ_UNALIGNED_CAT_(a, b)
#define ZQ_UNALIGNED_STR_(x) #x
#define ZQ_UNALIGNED_STR(x) ZQ_UNALIGNED_STR_(x)
#define ZQ_UNALIGNED_TILE_b16 _64x64x128_256t_
#define ZQ_UNALIGNED_TILE_b32 _64x64x64_256t_
#define ZQ_UNALIGNED_TILE_b8 _64x64x256_256t_
#define ZQ_UNALIGNED_OP_n ZQBLAS_OP_N
#define ZQ_UNALIGNED_OP_t ZQBLAS_OP_T
#define ZQ_UNALIGNED_OPS_nn ZQBLAS_OP_N, ZQBLAS_OP_N
#define ZQ_UNALIGNED_OPS_nt ZQBLAS_OP_N, ZQBLAS_OP_T
#define ZQ_UNALIGNED_OPS_tn ZQBLAS_OP_T, ZQBLAS_OP_N
#define ZQ_UNALIGNED_OPS_tt ZQBLAS_OP_T, ZQBLAS_OP_T

// The kernel name as one identifier, e.g. b16_nt_64x64x128_256t_2m4n1k_unalign_gemm.
#define ZQ_UNALIGNED_NAME(family, pair, vm, vn, vk)                                                            \
    ZQ_UNALIGNED_CAT(                                                                                          \
        ZQ_UNALIGNED_CAT(ZQ_UNALIGNED_CAT(ZQ_UNALIGNED_CAT(family, _), pair), ZQ_UNALIGNED_TILE_##family),     \
        ZQ_UNALIGNED_CAT(ZQ_UNALIGNED_CAT(ZQ_UNALIGNED_CAT(ZQ_UNALIGNED_CAT(vm, m), vn), n),                   \
                         ZQ_UNALIGNED_CAT(vk, k_unalign_gemm)))

// The exported record constructor and default constructor of one instance.
#define ZQ_UNALIGNED_INSTANCE_HOST(Batched, TA, TC, TCompute, APtr, CPtr, family, pair, vm, vn, vk)             \
    template struct cpp_gemm::unalign_gemm::unalign_gemm_kernel<                                               \
        Batched, TA, TC, TCompute, APtr, CPtr, cpp_gemm::unalign_gemm::Q100,                                   \
        cpp_gemm::unalign_gemm::TransConfig<ZQ_UNALIGNED_OPS_##pair>,                                          \
        cpp_gemm::unalign_gemm::GemmConfig<64, 64, ::zqblas::unaligned::family::ktile>,                        \
        cpp_gemm::unalign_gemm::GemmConfig<vm, vn, vk>>::Arguments;                                            \
    template cpp_gemm::unalign_gemm::unalign_gemm_kernel<                                                      \
        Batched, TA, TC, TCompute, APtr, CPtr, cpp_gemm::unalign_gemm::Q100,                                   \
        cpp_gemm::unalign_gemm::TransConfig<ZQ_UNALIGNED_OPS_##pair>,                                          \
        cpp_gemm::unalign_gemm::GemmConfig<64, 64, ::zqblas::unaligned::family::ktile>,                        \
        cpp_gemm::unalign_gemm::GemmConfig<vm, vn, vk>>::unalign_gemm_kernel();

// The three forms of one type configuration: strided, pointer arrays with
// writable A and B elements (host functions only: no adapter launches it) and
// pointer arrays with constant elements.
#define ZQ_UNALIGNED_CONFIG_HOST(TA, TC, TCompute, family, pair, vm, vn, vk)                                   \
    ZQ_UNALIGNED_INSTANCE_HOST(false, TA, TC, TCompute, TA const, TC, family, pair, vm, vn, vk)                \
    ZQ_UNALIGNED_INSTANCE_HOST(true, TA, TC, TCompute, TA* const, TC* const, family, pair, vm, vn, vk)         \
    ZQ_UNALIGNED_INSTANCE_HOST(true, TA, TC, TCompute, TA const* const, TC* const, family, pair, vm, vn, vk)

// One entry of ZQ_UNALIGNED_GEMM_KERNELS: the exported adapter, its launch-map
// entry and the host functions of the family's instances of that name.
#define ZQ_UNALIGNED_KERNEL_ENTRY(family, pair, vm, vn, vk)                                                    \
    namespace zqblas::launch {                                                                                 \
    ZQBLASLT_EXPORT void ZQ_UNALIGNED_CAT(launchKernel_, ZQ_UNALIGNED_NAME(family, pair, vm, vn, vk))(         \
        KernelDescParams & desc, dim3 grid, dim3 block, unsigned int shared, ZQstream_st* stream,              \
        KerenlLaunchParams& params) {                                                                          \
        ::zqblas::unaligned::adapter<::zqblas::unaligned::family, ZQ_UNALIGNED_OPS_##pair, vm, vn, vk>(        \
            desc, grid, block, shared, stream, params);                                                        \
    }                                                                                                          \
    }                                                                                                          \
    namespace ZQ_INSTANCE_NAMESPACE {                                                                          \
    const ::zqblas::launch::LaunchRegistrar registrar(                                                         \
        ::zqblas::launch::KernelLaunchManager::q100_cpp_gemm_launch_map,                                       \
        {{ZQ_UNALIGNED_STR(ZQ_UNALIGNED_NAME(family, pair, vm, vn, vk)),                                       \
          &::zqblas::launch::ZQ_UNALIGNED_CAT(launchKernel_, ZQ_UNALIGNED_NAME(family, pair, vm, vn, vk))}});  \
    }                                                                                                          \
    ZQ_UNALIGNED_TYPES_##family(ZQ_UNALIGNED_CONFIG_HOST, family, pair, vm, vn, vk)

// The kernel name of a block-scaled entry, e.g. b8_tn_64x64x256_256t_4m1n8k_scale_2D1D_gemm.
#define ZQ_UNALIGNED_SCALE_NAME(tag, vk)                                                                        \
    ZQ_UNALIGNED_CAT(ZQ_UNALIGNED_CAT(b8_tn_64x64x256_256t_4m1n, vk),                                          \
                     ZQ_UNALIGNED_CAT(ZQ_UNALIGNED_CAT(k_scale_, tag), _gemm))

// One entry of ZQ_UNALIGNED_SCALE_GEMM_KERNELS: the exported adapter and its
// entry in the launch map of scaled kernels.
#define ZQ_UNALIGNED_SCALE_KERNEL_ENTRY(tag, scale_a, scale_b, vk)                                             \
    namespace zqblas::launch {                                                                                 \
    ZQBLASLT_EXPORT void ZQ_UNALIGNED_CAT(launchKernel_, ZQ_UNALIGNED_SCALE_NAME(tag, vk))(                    \
        KernelDescParams & desc, dim3 grid, dim3 block, unsigned int shared, ZQstream_st* stream,              \
        KerenlLaunchParams& params) {                                                                          \
        ::zqblas::unaligned::adapter<::zqblas::unaligned::scaled<scale_a, scale_b>, ZQBLAS_OP_T, ZQBLAS_OP_N,  \
                                     4, 1, vk>(desc, grid, block, shared, stream, params);                     \
    }                                                                                                          \
    }                                                                                                          \
    namespace ZQ_INSTANCE_NAMESPACE {                                                                          \
    const ::zqblas::launch::LaunchRegistrar registrar(                                                         \
        ::zqblas::launch::KernelLaunchManager::cpp_scale_gemm_launch_map,                                      \
        {{ZQ_UNALIGNED_STR(ZQ_UNALIGNED_SCALE_NAME(tag, vk)),                                                  \
          &::zqblas::launch::ZQ_UNALIGNED_CAT(launchKernel_, ZQ_UNALIGNED_SCALE_NAME(tag, vk))}});             \
    }
