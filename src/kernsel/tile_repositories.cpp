/*
 * Defines constant tables of (block size, tile M, tile N) triples: vectors that keep their written
 * order and sets for exact lookup. Tables with equal contents copy one source object during static
 * initialisation, which runs top to bottom here, so a source must stand above its copies. Static
 * initialisers in other source files cannot count on these tables being filled.
 */
#include "kernsel/tile_repositories.h"

namespace Kernsel {

namespace {
const TileList kFp32Tiles = {{256, 64, 32}, {256, 64, 64}, {256, 128, 64}, {256, 256, 64}};
const TileList k16BitTiles = {{256, 64, 32}, {256, 64, 64}, {256, 128, 64}, {256, 128, 128}, {256, 256, 64}};
// Serves NN and TN, while the next set serves NT and TT: (256, 64, 192) is found only here, (256,
// 64, 256) only there.
const TileRepo kFp32TwoByTwoNN = {{256, 32, 64},  {256, 32, 128}, {256, 32, 192}, {256, 64, 64},
                                  {256, 64, 128}, {256, 64, 192}, {256, 96, 64},  {256, 96, 128},
                                  {256, 128, 64}, {256, 128, 128}};
const TileRepo kFp32TwoByTwoNT = {{256, 32, 128}, {256, 32, 256},  {256, 64, 128},  {256, 64, 256},
                                  {256, 96, 128}, {256, 96, 256}, {256, 128, 128}, {256, 128, 256}};
}  // namespace

const TileList sgemmFullKernsel = kFp32Tiles;
const TileList stf32gemmFullKernsel = kFp32Tiles;
const TileList dgemmFullKernsel = {{256, 256, 64}};
const TileList cgemmFullKernsel = {{256, 64, 32}, {256, 128, 32}, {256, 128, 64}};
const TileList zgemmFullKernsel = {{256, 64, 32}, {256, 128, 32}, {512, 128, 64}};
const TileList hgemmFullKernsel = k16BitTiles;
const TileList bf16gemmFullKernsel = k16BitTiles;

const TileRepo sgemmFullRepoTest = {{256, 64, 32},   {256, 64, 64},  {256, 64, 128},
                                    {256, 128, 128}, {256, 256, 96}, {256, 256, 128}};
const TileRepo sgemm2m2nFullRepo_NN = kFp32TwoByTwoNN;
const TileRepo sgemm2m2nFullRepo_NT = kFp32TwoByTwoNT;
const TileRepo sgemm2m2nFullRepo_TN = kFp32TwoByTwoNN;
const TileRepo sgemm2m2nFullRepo_TT = kFp32TwoByTwoNT;
// Holds its own copies, so the order must match the index: transA = 1, transB = 0 gives 2, the
// same triples as NN.
const std::array<TileRepo, 4> sgemm2m2nFullRepo = {kFp32TwoByTwoNN, kFp32TwoByTwoNT, kFp32TwoByTwoNN,
                                                   kFp32TwoByTwoNT};
// Not a superset of the type's list: (256, 256, 64) is in stf32gemmFullKernsel but not here.
const TileRepo stf32gemmFullRepoTest = {{256, 128, 128}, {256, 256, 96}, {256, 256, 128}};
const TileRepo dgemmFullRepoTest = {{128, 192, 32},  {256, 64, 64},   {256, 256, 64},
                                    {512, 128, 128}, {512, 256, 128}, {512, 384, 96}};
// Copies the set above, so it must stay below it.
const TileRepo dtf64gemmFullRepoTest = dgemmFullRepoTest;
const TileRepo cgemmFullRepoTest = {{128, 64, 32}, {256, 128, 32}, {512, 256, 64}};
const TileRepo zgemmFullRepoTest = {{256, 128, 32}};
const TileRepo hgemmFullRepoTest = {{256, 64, 16},  {256, 64, 32},   {256, 64, 64}, {256, 64, 128},
                                    {256, 192, 128}, {256, 256, 64}, {256, 256, 96}};
const TileRepo i8gemm128x128x64Repo = {{256, 128, 128}};

}  // namespace Kernsel
