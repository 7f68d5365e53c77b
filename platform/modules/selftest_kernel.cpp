// A module kernel that proves the module mechanism end to end: resolved by
// name, it reads a packed, unpadded 156-byte argument list with 8-byte fields
// at unaligned offsets and writes what it read.
//
// Layout: 0 double* out, 8 int a, 12 double b, 20 long long c, 28 float d,
// 32 uint16 e, 34 double2 z, 50 const int* in, 58 int n, 62 int table[23],
// 154 uint16 tail.
// Block 0 writes out[0..7] = a, b, c, d, e, z.x, z.y, tail; every block with
// linear index L writes out[8 + L] = L + sum(in[0..n)) + table[L % 23].
#include <cstdint>

#include "kernel_registry.h"
#include "packed_args.h"

namespace {

using zqmod::readArg;

constexpr size_t kTableOffset = 62;
constexpr int kTableSize = 23;

void runSelfTest(const zqModuleKernel&, const void* args, size_t, const zqBlockCoord& c) {
    auto* out = readArg<double*>(args, 0);
    const uint64_t linear =
        c.blockIdx.x + uint64_t(c.gridDim.x) * (c.blockIdx.y + uint64_t(c.gridDim.y) * c.blockIdx.z);
    if (linear == 0) {
        out[0] = readArg<int32_t>(args, 8);
        out[1] = readArg<double>(args, 12);
        out[2] = double(readArg<int64_t>(args, 20));
        out[3] = readArg<float>(args, 28);
        out[4] = readArg<uint16_t>(args, 32);
        out[5] = readArg<double>(args, 34);
        out[6] = readArg<double>(args, 42);
        out[7] = readArg<uint16_t>(args, 154);
    }
    const auto* in = readArg<const int32_t*>(args, 50);
    const int32_t n = readArg<int32_t>(args, 58);
    int64_t sum = 0;
    for (int32_t i = 0; i < n; ++i) sum += in[i];
    const int32_t entry = readArg<int32_t>(args, kTableOffset + 4 * (linear % kTableSize));
    out[8 + linear] = double(int64_t(linear) + sum + entry);
}

const zqModuleKernel kSelfTest{"zqblas__platform_selftest_packed156", 156, nullptr, &runSelfTest, 0, nullptr,
                               nullptr};
const zqmod::ExactKernel kRegistered{kSelfTest};

}  // namespace
