// Runtime error and exception conversion to statuses.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <stdexcept>

#include "common/status.h"

namespace {

TEST(Status, RuntimeErrorMapping)
{
    // The codes are plain ints cast to the error enum in the loop, so a value such as -5 can be
    // tested in the same way as a real one.
    struct Case {
        int code;
        zqblasStatus_t status;
    };
    // Several codes share one status: 2 and 701 both become the mapping error, and 17, 101 and 400
    // the invalid value. The rows for 1, 100, 600 and -5 all expect the internal error.
    const Case cases[] = {{0, ZQBLAS_STATUS_SUCCESS},          {1, ZQBLAS_STATUS_INTERNAL_ERROR},
                          {2, ZQBLAS_STATUS_MAPPING_ERROR},    {701, ZQBLAS_STATUS_MAPPING_ERROR},
                          {17, ZQBLAS_STATUS_INVALID_VALUE},   {101, ZQBLAS_STATUS_INVALID_VALUE},
                          {400, ZQBLAS_STATUS_INVALID_VALUE},  {100, ZQBLAS_STATUS_INTERNAL_ERROR},
                          {600, ZQBLAS_STATUS_INTERNAL_ERROR}, {-5, ZQBLAS_STATUS_INTERNAL_ERROR}};
    for (const auto& c : cases)
        EXPECT_EQ(get_zqblas_status_for_zq_status(_zqError_t(c.code)), c.status) << c.code;
}

TEST(Status, ExceptionConversionAtTheBoundary)
{
    EXPECT_EQ(exception_to_zqblas_status(nullptr), ZQBLAS_STATUS_SUCCESS);
    // The explicit return type is needed because a lambda that only throws would be deduced to
    // return void. A thrown status comes back unchanged.
    EXPECT_EQ(zqblaslt::guarded([]() -> zqblasStatus_t { throw ZQBLAS_STATUS_NOT_SUPPORTED; }),
              ZQBLAS_STATUS_NOT_SUPPORTED);
    // An allocation failure gets a status of its own, while the runtime_error below ends as an
    // internal error.
    EXPECT_EQ(zqblaslt::guarded([]() -> zqblasStatus_t { throw std::bad_alloc(); }), ZQBLAS_STATUS_MAPPING_ERROR);
    EXPECT_EQ(zqblaslt::guarded([]() -> zqblasStatus_t { throw std::runtime_error("x"); }),
              ZQBLAS_STATUS_INTERNAL_ERROR);
    // An int is not derived from std::exception, so this needs a handler that catches other types
    // too.
    EXPECT_EQ(zqblaslt::guarded([]() -> zqblasStatus_t { throw 42; }), ZQBLAS_STATUS_INTERNAL_ERROR);
    EXPECT_EQ(zqblaslt::guarded([] { return ZQBLAS_STATUS_ARCH_MISMATCH; }), ZQBLAS_STATUS_ARCH_MISMATCH);
}

TEST(Status, ReadEnv)
{
    ::unsetenv("ZQBLASLT_TEST_UNSET_VARIABLE");
    EXPECT_EQ(read_env("ZQBLASLT_TEST_UNSET_VARIABLE"), nullptr);
    ::setenv("ZQBLASLT_TEST_SET_VARIABLE", "value", 1);
    EXPECT_STREQ(read_env("ZQBLASLT_TEST_SET_VARIABLE"), "value");
    ::unsetenv("ZQBLASLT_TEST_SET_VARIABLE");
    // A null name is answered like an unset variable, with null.
    EXPECT_EQ(read_env(nullptr), nullptr);
}

}  // namespace
