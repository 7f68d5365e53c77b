// The launch kit: what the compiler would generate around a kernel.
//
//   void scale(zq::Block& b, float* x, float a, int n) { ... }
//   zq::launch<scale>(grid, block, 0, stream, x, 2.0f, n);
//
// Kernel<Body> describes one kernel instance to the runtime (argument layout,
// packing, running one block), registers it during static initialisation under
// its name and supplies its host stub. Arguments are captured by value when the
// launch is enqueued; a refused launch configuration launches nothing.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <new>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "zq_device_block.h"
#include "zq_launch_abi.h"

namespace zq {

// Kernel flags (zqKernelInfo::flags).
inline constexpr unsigned kWaitsOnPeers = ZQ_KERNEL_WAITS_ON_PEERS;

namespace detail {

// Parameters laid out as a struct of the parameter types would be.
template <class... P>
struct ArgLayout {
    static constexpr size_t align = std::max({size_t(1), alignof(P)...});
    static constexpr std::array<size_t, sizeof...(P) + 1> offsets = [] {
        std::array<size_t, sizeof...(P) + 1> off{};
        size_t pos = 0, i = 0;
        ((pos = (pos + alignof(P) - 1) / alignof(P) * alignof(P), off[i++] = pos, pos += sizeof(P)), ...);
        off[i] = (pos + align - 1) / align * align;
        return off;
    }();
    static constexpr size_t size = std::max(offsets[sizeof...(P)], size_t(1));
};

// Per-host-thread shared memory for the block being run: static part then dynamic.
inline std::byte* block_shared_memory(size_t dynamic_bytes) {
    struct alignas(64) Chunk { std::byte bytes[64]; };
    thread_local std::vector<Chunk> memory;
    const size_t chunks = (kMaxStaticShared + dynamic_bytes + sizeof(Chunk) - 1) / sizeof(Chunk);
    if (memory.size() < chunks) memory.resize(chunks);
    return memory.front().bytes;
}

// "X" out of a signature "... [with auto Body = X]" (GCC) or "... [Body = &X]"
// (Clang). Compilers may append the typedefs a signature uses before the ']'
// ("...; std::string_view = std::basic_string_view<char>]"), so the name ends at
// the first ';' or ']' outside brackets; brackets inside the name (array types,
// "(anonymous namespace)") are skipped whole.
constexpr std::string_view name_in_signature(std::string_view sig) {
    constexpr std::string_view key = "Body = ";
    const size_t at = sig.find(key);
    if (at == std::string_view::npos) return sig;
    sig.remove_prefix(at + key.size());
    if (!sig.empty() && sig.front() == '&') sig.remove_prefix(1);
    int depth = 0;
    for (size_t i = 0; i < sig.size(); ++i) {
        const char c = sig[i];
        if (depth == 0 && (c == ';' || c == ']')) return sig.substr(0, i);
        if (c == '(' || c == '[' || c == '{') ++depth;
        if (c == ')' || c == ']' || c == '}') --depth;
    }
    return sig;
}

// Returns a plain pointer so that the signature names no other types.
template <auto Body>
constexpr const char* signature() {
    return __PRETTY_FUNCTION__;
}

// The kernel's name as the compiler spells the template argument, e.g.
// "gemv_kernel<__half, float, 64>", as a constant text.
template <auto Body>
struct KernelName {
    static constexpr std::string_view view = name_in_signature(signature<Body>());
    static constexpr std::array<char, view.size() + 1> text = [] {
        std::array<char, view.size() + 1> t{};
        for (size_t i = 0; i < view.size(); ++i) t[i] = view[i];
        return t;
    }();
};

// The platform's registration handle for this shared object's device code,
// released at exit after every kernel of the object registered with it.
inline void** device_code_handle() {
    static const char bundle = 0;
    struct Registration {
        void** handle = __zqRegisterFatBinary(&bundle);
        ~Registration() { __zqUnregisterFatBinary(handle); }
    };
    static Registration registration;
    return registration.handle;
}

// The parts of running, launching and registering that do not depend on the
// kernel's parameters, compiled once rather than once per kernel instance.
[[gnu::noinline]] inline void run_block(const void* storage, const zqBlockCoord& coord,
                                        void (*invoke)(Block&, const std::byte*)) {
    Block block(coord, block_shared_memory(coord.dynamicSharedBytes));
    invoke(block, static_cast<const std::byte*>(storage));
}

// A stub called without a pushed configuration has nothing to launch with.
[[gnu::noinline]] inline int launch_popped(const void* stub, void** argv) {
    dim3 grid, block;
    size_t shared = 0;
    ZQstream_st* stream = nullptr;
    if (const unsigned missing = __zqPopCallConfiguration(&grid, &block, &shared, &stream)) return int(missing);
    return zqLaunchKernel(stub, grid, block, argv, shared, stream);
}

[[gnu::noinline]] inline bool register_kernel(const void* stub, const zqKernelInfo& info) {
    __zqRegisterFunction(device_code_handle(), stub, info.name, &info);
    return true;
}

}  // namespace detail

template <auto Body, unsigned Flags = 0>
struct Kernel;

template <class... P, void (*Body)(Block&, P...), unsigned Flags>
struct Kernel<Body, Flags> {
    static_assert((std::is_trivially_copyable_v<P> && ...), "kernel parameters are copied as bytes");
    static_assert((!std::is_reference_v<P> && ...), "kernel parameters are passed by value");
    using Layout = detail::ArgLayout<P...>;

    static void pack([[maybe_unused]] void** args, [[maybe_unused]] void* storage) {
        [[maybe_unused]] size_t i = 0;
        ((std::memcpy(static_cast<std::byte*>(storage) + Layout::offsets[i], args[i], sizeof(P)), ++i), ...);
    }

    static void run_block(const void* storage, const zqBlockCoord& coord) {
        detail::run_block(storage, coord, &invoke);
    }

    static const zqKernelInfo& info() {
        static constexpr zqKernelInfo instance{detail::KernelName<Body>::text.data(), Layout::size, Layout::align,
                                               &pack, &run_block, Flags};
        return instance;
    }

    // The host stub: takes back the pushed configuration and launches itself.
    ZQ_CHECKED static int stub(P... args) {
        void* argv[sizeof...(P) + 1] = {const_cast<void*>(static_cast<const void*>(&args))..., nullptr};
        return detail::launch_popped(reinterpret_cast<const void*>(&stub), argv);
    }

    // Pushes the configuration and calls the stub; a refused configuration
    // launches nothing and its code is returned.
    ZQ_CHECKED static int launch(dim3 grid, dim3 block, size_t shared, ZQstream_st* stream, P... args) {
        if (!registered) register_now();  // launched before this unit's static initialisation ran
        if (const unsigned refused = __zqPushCallConfiguration(grid, block, shared, stream)) return int(refused);
        return stub(args...);
    }

private:
    static void invoke(Block& block, [[maybe_unused]] const std::byte* storage) {
        invoke_with(block, storage, std::index_sequence_for<P...>{});
    }
    template <size_t... I>
    static void invoke_with(Block& block, [[maybe_unused]] const std::byte* storage, std::index_sequence<I...>) {
        Body(block, load<P>(storage + Layout::offsets[I])...);
    }
    // pack() created the parameter objects at their aligned offsets.
    template <class T>
    static const T& load(const std::byte* at) {
        return *std::launder(reinterpret_cast<const T*>(at));
    }

    // Registering twice is harmless, so no guard is needed.
    static bool register_now() { return detail::register_kernel(reinterpret_cast<const void*>(&stub), info()); }
    // Registration during static initialisation, as compiled device code does.
    static inline const bool registered = register_now();
};

// zq::launch<body>(grid, block, sharedBytes, stream, args...)
template <auto Body, unsigned Flags = 0, class... A>
ZQ_CHECKED int launch(dim3 grid, dim3 block, size_t shared, ZQstream_st* stream, A&&... args) {
    return Kernel<Body, Flags>::launch(grid, block, shared, stream, std::forward<A>(args)...);
}

}  // namespace zq
