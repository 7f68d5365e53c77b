// The ordered road list: the first road that applies and takes the product
// answers; a road that declines after looking closer passes the product on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gemm/core/road_list.h"

namespace {

struct Probe {
    int n;                              // the product's one size the roads look at
    mutable std::vector<std::string> tried;  // the roads that ran, in order
};

using zqblaslt::GemmKernelStatus;
using zqblaslt::Road;

GemmKernelStatus small_road(const Probe& p)
{
    p.tried.push_back("small");
    // Looks closer: odd sizes are not its business after all.
    if (p.n % 2 != 0)
        return {};
    return zqblaslt::taken(ZQBLAS_STATUS_SUCCESS);
}
GemmKernelStatus wide_road(const Probe& p)
{
    p.tried.push_back("wide");
    return zqblaslt::taken(ZQBLAS_STATUS_INVALID_VALUE);
}
GemmKernelStatus last_road(const Probe& p)
{
    p.tried.push_back("last");
    return zqblaslt::taken(ZQBLAS_STATUS_NOT_SUPPORTED);
}

constexpr Road<Probe> kRoads[] = {
    {"small", [](const Probe& p) { return p.n < 8; }, small_road},
    {"wide", [](const Probe& p) { return p.n >= 100; }, wide_road},
    {"last", [](const Probe&) { return true; }, last_road},
};

TEST(RoadList, FirstApplicableRoadThatTakesTheProductAnswers)
{
    struct Case {
        int n;
        zqblasStatus_t status;
        std::vector<std::string> tried;
    };
    const Case cases[] = {
        {4, ZQBLAS_STATUS_SUCCESS, {"small"}},                  // applies and takes it
        {5, ZQBLAS_STATUS_NOT_SUPPORTED, {"small", "last"}},    // declines: the list goes on
        {50, ZQBLAS_STATUS_NOT_SUPPORTED, {"last"}},            // no earlier road applies
        {200, ZQBLAS_STATUS_INVALID_VALUE, {"wide"}},           // a later road's own status
    };
    for (const Case& c : cases) {
        const Probe probe{c.n, {}};
        EXPECT_EQ(zqblaslt::run_roads<Probe>(kRoads, probe), c.status) << "n = " << c.n;
        EXPECT_EQ(probe.tried, c.tried) << "n = " << c.n;
    }
}

}  // namespace
