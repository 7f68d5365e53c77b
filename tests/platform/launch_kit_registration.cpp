// How the launch kit names and registers kernel instances, and its host stub
// called the way compiled host code calls it (push, then stub).
#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

#include "zq_device.h"
#include "zq_launch.h"
#include "zq_runtime.h"
#include "zq_testing.h"

namespace {

void mark(zq::Block& b, uint32_t* hits) {
    b.for_each_wave([&](zq::Wave w) { zq::atomic_add(hits, uint32_t(std::popcount(w.exec))); });
}

// Instantiating a launch is what registers the instance during static
// initialisation; this launch itself never runs.
[[maybe_unused]] int instantiate_mark_launch(uint32_t* hits) {
    return zq::launch<mark>(dim3(1), dim3(1), 0, nullptr, hits);
}

}  // namespace

namespace named {
void kernel_in_namespace(zq::Block&, int) {}
}  // namespace named

TEST(LaunchKitRegistration, NameIsTheTemplateArgumentWhateverFollowsIt) {
    using zq::detail::name_in_signature;
    struct Case {
        std::string_view signature, name;
    };
    constexpr Case cases[] = {
        {"constexpr const char* zq::detail::signature() [with auto Body = gemv_kernel<__half, float, 64>]",
         "gemv_kernel<__half, float, 64>"},
        {"constexpr std::string_view zq::detail::signature() [with auto Body = {anonymous}::scale<double>; "
         "std::string_view = std::basic_string_view<char>]",
         "{anonymous}::scale<double>"},
        {"const char *zq::detail::signature() [Body = &(anonymous namespace)::scale<double>]",
         "(anonymous namespace)::scale<double>"},
        {"const char *zq::detail::signature() [Body = &k<int[4], (1 > 0)>; X = Y]", "k<int[4], (1 > 0)>"},
        {"no template argument here", "no template argument here"},
    };
    for (const Case& c : cases) EXPECT_EQ(name_in_signature(c.signature), c.name) << c.signature;
    static_assert(name_in_signature(cases[1].signature) == cases[1].name);
    // This compiler's own spelling.
    EXPECT_STREQ(zq::Kernel<named::kernel_in_namespace>::info().name, "named::kernel_in_namespace");
}

TEST(LaunchKitRegistration, StubLaunchesWhatWasPushedAndNothingWithoutIt) {
    uint32_t* hits = nullptr;
    ASSERT_EQ(zqMalloc(reinterpret_cast<void**>(&hits), sizeof *hits), zqSuccess);
    *hits = 0;
    zqtest::LaunchTrace trace;
    // Registered at load: the stub alone finds its kernel.
    ASSERT_EQ(__zqPushCallConfiguration(dim3(3), dim3(100), 0, nullptr), 0u);
    EXPECT_EQ(zq::Kernel<mark>::stub(hits), 0);
    EXPECT_NE(zq::Kernel<mark>::stub(hits), 0) << "no configuration left to pop";
    ASSERT_EQ(zqDeviceSynchronize(), zqSuccess);
    EXPECT_EQ(*hits, 300u);
    ASSERT_EQ(trace.records().size(), 1u);
    EXPECT_EQ(trace.records()[0].name, zq::Kernel<mark>::info().name);
    EXPECT_EQ(zqFree(hits), zqSuccess);
}
