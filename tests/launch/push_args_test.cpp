#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include <zq_gemm_record.h>
#include <zq_types.h>

#include "launch/push_args.h"

namespace {

using zqblaslt::PushArgs;

template <typename... Args>
std::vector<char> Pack(Args... args)
{
    std::vector<char> buffer;
    PushArgs(buffer, args...);
    return buffer;
}

template <typename Tuple>
std::vector<char> PackTuple(const Tuple& args)
{
    return std::apply([](auto... a) { return Pack(a...); }, args);
}

// N copies of one typed value, for writing long argument lists compactly.
template <size_t N, typename T>
auto Rep(T value)
{
    return std::apply([](auto... v) { return std::make_tuple(v...); }, [&] {
        std::array<T, N> a;
        a.fill(value);
        return a;
    }());
}

template <typename T>
T ReadAt(const std::vector<char>& buffer, size_t offset)
{
    T value;
    std::memcpy(&value, buffer.data() + offset, sizeof(T));
    return value;
}

std::vector<uint8_t> Bytes(const std::vector<char>& buffer)
{
    return std::vector<uint8_t>(buffer.begin(), buffer.end());
}

TEST(PushArgs, ScalarsAreTheirRawLittleEndianBytes)
{
    EXPECT_EQ(Bytes(Pack(-1)), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(Bytes(Pack(1.0f)), (std::vector<uint8_t>{0x00, 0x00, 0x80, 0x3F}));
    EXPECT_EQ(Bytes(Pack(1LL)), (std::vector<uint8_t>{1, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Bytes(Pack(__half{0x3C00})), (std::vector<uint8_t>{0x00, 0x3C}));

    const auto complex = Pack(double2{1.5, -2.0});
    ASSERT_EQ(complex.size(), 16u);
    EXPECT_EQ(ReadAt<double>(complex, 0), 1.5);  // real part first
    EXPECT_EQ(ReadAt<double>(complex, 8), -2.0);
}

TEST(PushArgs, NoPaddingBeforeWideValues)
{
    int x = 0;
    const auto buffer = Pack(&x, &x, 1, 2, 3, 4, 5, 0x1122334455667788LL);
    ASSERT_EQ(buffer.size(), 44u);
    EXPECT_EQ(ReadAt<long long>(buffer, 36), 0x1122334455667788LL);
}

TEST(PushArgs, AppendsBehindExistingBytes)
{
    std::vector<char> buffer{'a', 'b', 'c'};
    PushArgs(buffer, 7, __half{0x1234});
    ASSERT_EQ(buffer.size(), 9u);
    EXPECT_EQ(std::string(buffer.data(), 3), "abc");
    EXPECT_EQ(ReadAt<int>(buffer, 3), 7);
    EXPECT_EQ(ReadAt<uint16_t>(buffer, 7), 0x1234);
}

// The 26-argument half-precision GEMM list: every value at its fixed offset.
TEST(PushArgs, HalfPrecisionGemmListLayout)
{
    const auto* a = reinterpret_cast<const __half*>(0x1000);
    const auto* b = reinterpret_cast<const __half*>(0x2000);
    const auto* c = reinterpret_cast<const __half*>(0x3000);
    auto* d = reinterpret_cast<__half*>(0x4000);
    void* workspace = reinterpret_cast<void*>(0x5000);
    const auto buffer = Pack(a, b, 11, 12, 13, 14, 15, 21LL, 22LL, 23LL, 24LL, c, d, 31LL, 32LL, 33LL, 34LL, 41,
                             42, 43, workspace, 51LL, 61, 62, __half{0x3C00}, __half{0xBC00});
    ASSERT_EQ(buffer.size(), 156u);

    EXPECT_EQ(ReadAt<const void*>(buffer, 0), a);
    EXPECT_EQ(ReadAt<const void*>(buffer, 8), b);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(ReadAt<int>(buffer, 16 + 4 * i), 11 + i);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(ReadAt<long long>(buffer, 36 + 8 * i), 21 + i);
    EXPECT_EQ(ReadAt<const void*>(buffer, 68), c);
    EXPECT_EQ(ReadAt<void*>(buffer, 76), d);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(ReadAt<long long>(buffer, 84 + 8 * i), 31 + i);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(ReadAt<int>(buffer, 116 + 4 * i), 41 + i);
    EXPECT_EQ(ReadAt<void*>(buffer, 128), workspace);
    EXPECT_EQ(ReadAt<long long>(buffer, 136), 51);
    EXPECT_EQ(ReadAt<int>(buffer, 144), 61);
    EXPECT_EQ(ReadAt<int>(buffer, 148), 62);
    EXPECT_EQ(ReadAt<uint16_t>(buffer, 152), 0x3C00);
    EXPECT_EQ(ReadAt<uint16_t>(buffer, 154), 0xBC00);
}

// A record filled by field name packs to the same bytes as its fields pushed in
// order: the launch sites may use either.
TEST(PushArgs, GemmRecordPacksLikeItsFieldList)
{
    const auto* a = reinterpret_cast<const __half*>(0x1000);
    const auto* b = reinterpret_cast<const __half*>(0x2000);
    const auto* c = reinterpret_cast<const __half*>(0x3000);
    auto* d = reinterpret_cast<__half*>(0x4000);
    void* workspace = reinterpret_cast<void*>(0x5000);
    zqrec::GemmBiasRecord<__half> record;
    record.head = {a, b, 11, 12, 13, 14, 15, 21, 22, 23, 24, c, d, 31, 32, 33, 34, 41, 42, 43};
    record.bias = workspace;
    record.strideBias = 51;
    record.swizzle_log_tile = 61;
    record.is_swap = 62;
    record.alpha = __half{0x3C00};
    record.beta = __half{0xBC00};
    EXPECT_EQ(Pack(record), Pack(a, b, 11, 12, 13, 14, 15, 21LL, 22LL, 23LL, 24LL, c, d, 31LL, 32LL, 33LL, 34LL, 41,
                                 42, 43, workspace, 51LL, 61, 62, __half{0x3C00}, __half{0xBC00}));

    zqrec::GemmRecord<double2> plain;
    plain.head.kslice = 7;
    plain.alpha = double2{1.5, -2.0};
    const auto bytes = Pack(plain);
    ASSERT_EQ(bytes.size(), zqrec::gemmRecordSize(16));
    EXPECT_EQ(ReadAt<int>(bytes, 124), 7);
    EXPECT_EQ(ReadAt<double>(bytes, 136), 1.5);
    EXPECT_EQ(ReadAt<double>(bytes, 144), -2.0);
}

// The two level-3 GEMM argument patterns, for operand pointer types A (A and B),
// C, D and scalar type S.
template <typename A, typename C, typename D, typename S>
auto Pattern26()
{
    return std::tuple_cat(std::make_tuple(A{}, A{}), Rep<5>(0), Rep<4>(0LL), std::make_tuple(C{}, D{}),
                          Rep<4>(0LL), Rep<3>(0), std::make_tuple(static_cast<void*>(nullptr), 0LL),
                          Rep<2>(0), Rep<2>(S{}));
}

// `sizes`: the five leading 32-bit values, which some float kernels take unsigned.
template <typename A, typename C, typename D, typename S, typename Sizes = decltype(Rep<5>(0))>
auto Pattern24(Sizes sizes = Rep<5>(0))
{
    return std::tuple_cat(std::make_tuple(A{}, A{}), sizes, Rep<4>(0LL), std::make_tuple(C{}, D{}), Rep<4>(0LL),
                          Rep<5>(0), Rep<2>(S{}));
}

struct PackedSize {
    const char* list;
    size_t expected;
    size_t actual;
};

TEST(PushArgs, PackedSizesOfTheModuleKernelLists)
{
    using vcp = const void*;
    using icp = const int*;
    const PackedSize cases[] = {
        {"flash attention", 92,
         PackTuple(std::tuple_cat(Rep<3>(static_cast<__half*>(nullptr)), Rep<14>(0),
                                  std::make_tuple(static_cast<__half*>(nullptr), 0))).size()},
        {"attention forward", 128,
         PackTuple(std::tuple_cat(Rep<3>(vcp{}), Rep<14>(0), std::make_tuple(static_cast<void*>(nullptr), 0, 0.f),
                                  Rep<2>(0), Rep<2>(icp{}), std::make_tuple(static_cast<void*>(nullptr)))).size()},
        {"attention backward", 148,
         PackTuple(std::tuple_cat(Rep<2>(icp{}), Rep<5>(vcp{}), Rep<2>(static_cast<void*>(nullptr)), Rep<6>(0),
                                  Rep<2>(0u), Rep<3>(0), Rep<2>(0u), std::make_tuple(0.f),
                                  Rep<2>(static_cast<void*>(nullptr)), std::make_tuple(0))).size()},
        {"mixture of experts", 92,
         PackTuple(std::tuple_cat(Rep<2>(vcp{}), Rep<3>(icp{}), Rep<6>(0),
                                  std::make_tuple(static_cast<void*>(nullptr), static_cast<const float*>(nullptr)),
                                  Rep<3>(0))).size()},
        {"int8 15 args", 92,
         PackTuple(std::tuple_cat(Rep<2>(static_cast<const signed char*>(nullptr)), Rep<5>(0), Rep<2>(0LL),
                                  std::make_tuple(static_cast<signed char*>(nullptr), 0LL), Rep<2>(0),
                                  Rep<2>(static_cast<const float*>(nullptr)))).size()},
        {"int8 18 args", 116,
         PackTuple(std::tuple_cat(Rep<2>(static_cast<const signed char*>(nullptr)), Rep<5>(0), Rep<4>(0LL),
                                  std::make_tuple(static_cast<signed char*>(nullptr)), Rep<2>(0LL), Rep<2>(0),
                                  Rep<2>(static_cast<const float*>(nullptr)))).size()},
        // Typed level-3 GEMM, strided forms.
        {"half strided 26, half C", 156, PackTuple(Pattern26<const __half*, const __half*, __half*, __half>()).size()},
        {"half strided 26, float C", 156, PackTuple(Pattern26<const __half*, float*, float*, __half>()).size()},
        {"half strided 24, half C", 140, PackTuple(Pattern24<const __half*, __half*, __half*, __half>()).size()},
        {"half strided 24, float C", 140, PackTuple(Pattern24<const __half*, float*, float*, __half>()).size()},
        {"half strided 24, const C", 140,
         PackTuple(Pattern24<const __half*, const __half*, __half*, __half>()).size()},
        {"float strided 26, const C", 160, PackTuple(Pattern26<const float*, const float*, float*, float>()).size()},
        {"float strided 26", 160, PackTuple(Pattern26<const float*, float*, float*, float>()).size()},
        {"float strided 24", 144, PackTuple(Pattern24<const float*, float*, float*, float>()).size()},
        {"float strided 24, sizes u u i i u", 144,
         PackTuple(Pattern24<const float*, float*, float*, float>(std::make_tuple(0u, 0u, 0, 0, 0u))).size()},
        {"float strided 24, sizes i i i i u", 144,
         PackTuple(Pattern24<const float*, float*, float*, float>(std::make_tuple(0, 0, 0, 0, 0u))).size()},
        {"float strided 24, const C", 144, PackTuple(Pattern24<const float*, const float*, float*, float>()).size()},
        {"double strided 24, const C", 152,
         PackTuple(Pattern24<const double*, const double*, double*, double>()).size()},
        {"double strided 24", 152, PackTuple(Pattern24<const double*, double*, double*, double>()).size()},
        {"float2 strided 26, const C", 168,
         PackTuple(Pattern26<const float2*, const float2*, float2*, float2>()).size()},
        {"float2 strided 24, const C", 152,
         PackTuple(Pattern24<const float2*, const float2*, float2*, float2>()).size()},
        {"float2 strided 24", 152, PackTuple(Pattern24<const float2*, float2*, float2*, float2>()).size()},
        {"float2 strided 26", 168, PackTuple(Pattern26<const float2*, float2*, float2*, float2>()).size()},
        {"double2 strided 26, const C", 184,
         PackTuple(Pattern26<const double2*, const double2*, double2*, double2>()).size()},
        {"double2 strided 24, const C", 168,
         PackTuple(Pattern24<const double2*, const double2*, double2*, double2>()).size()},
        {"double2 strided 24", 168, PackTuple(Pattern24<const double2*, double2*, double2*, double2>()).size()},
        // Typed level-3 GEMM, batched forms (arrays of matrix pointers).
        {"half batched 26", 156,
         PackTuple(Pattern26<const __half* const*, __half* const*, __half* const*, __half>()).size()},
        {"half batched 24", 140,
         PackTuple(Pattern24<const __half* const*, __half* const*, __half* const*, __half>()).size()},
        {"float batched 26", 160,
         PackTuple(Pattern26<const float* const*, float* const*, float* const*, float>()).size()},
        {"float batched 24", 144,
         PackTuple(Pattern24<const float* const*, float* const*, float* const*, float>()).size()},
        {"double batched 24", 152,
         PackTuple(Pattern24<const double* const*, double* const*, double* const*, double>()).size()},
        {"float2 batched 26", 168,
         PackTuple(Pattern26<const float2* const*, float2* const*, float2* const*, float2>()).size()},
        {"float2 batched 24", 152,
         PackTuple(Pattern24<const float2* const*, float2* const*, float2* const*, float2>()).size()},
        {"double2 batched 26", 184,
         PackTuple(Pattern26<const double2* const*, double2* const*, double2* const*, double2>()).size()},
        {"double2 batched 24", 168,
         PackTuple(Pattern24<const double2* const*, double2* const*, double2* const*, double2>()).size()},
        {"reduce-scatter fusion", 160,
         PackTuple(std::tuple_cat(Rep<2>(vcp{}), Rep<5>(0), Rep<4>(0LL), Rep<2>(static_cast<void**>(nullptr)),
                                  Rep<4>(0LL), Rep<5>(0), Rep<2>(0.f), Rep<4>(0))).size()},
        {"all-gather fusion", 176,
         PackTuple(std::tuple_cat(Rep<2>(vcp{}), Rep<5>(0), Rep<4>(0LL), Rep<2>(static_cast<void*>(nullptr)),
                                  Rep<4>(0LL), Rep<5>(0), Rep<2>(0.f), Rep<4>(0),
                                  std::make_tuple(static_cast<unsigned long*>(nullptr), 0ul))).size()},
        {"grouped batched count array", 1024, Pack(std::array<int, 256>{}).size()},
    };
    for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected) << c.list;
}

TEST(PushArgs, IntArrayKeepsIndexOrder)
{
    std::array<int, 256> counts{};
    for (int i = 0; i < 256; ++i) counts[i] = i * 3;
    const auto buffer = Pack(1, counts);
    ASSERT_EQ(buffer.size(), 4u + 1024u);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(ReadAt<int>(buffer, 4 + 4 * i), i * 3);
}

}  // namespace
