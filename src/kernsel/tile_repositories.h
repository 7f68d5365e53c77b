// Tiled variants of the module's full GEMM kernels, as (block size, tile M, tile N).
// The tile lists record which variants exist per element type; the kernel-name
// builders check a wanted variant against the repositories before naming it.
#pragma once

#include <array>
#include <set>
#include <tuple>
#include <vector>

namespace Kernsel {

using TileTriple = std::tuple<int, int, int>;
using TileList = std::vector<TileTriple>;
using TileRepo = std::set<TileTriple>;

extern const TileList sgemmFullKernsel;
extern const TileList stf32gemmFullKernsel;
extern const TileList dgemmFullKernsel;
extern const TileList cgemmFullKernsel;
extern const TileList zgemmFullKernsel;
extern const TileList hgemmFullKernsel;
extern const TileList bf16gemmFullKernsel;

extern const TileRepo sgemmFullRepoTest;
extern const TileRepo sgemm2m2nFullRepo_NN;
extern const TileRepo sgemm2m2nFullRepo_NT;
extern const TileRepo sgemm2m2nFullRepo_TN;
extern const TileRepo sgemm2m2nFullRepo_TT;
// Indexed by 2 * transA + transB: NN, NT, TN, TT.
extern const std::array<TileRepo, 4> sgemm2m2nFullRepo;
extern const TileRepo stf32gemmFullRepoTest;
extern const TileRepo dgemmFullRepoTest;
extern const TileRepo dtf64gemmFullRepoTest;
extern const TileRepo cgemmFullRepoTest;
extern const TileRepo zgemmFullRepoTest;
extern const TileRepo hgemmFullRepoTest;
extern const TileRepo i8gemm128x128x64Repo;

}  // namespace Kernsel
