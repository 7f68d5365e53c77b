// The built-in fusion tuning data of the tpq150 model: three sets, each a list
// of fused kernels and the tuned problem sizes that point into it, and the
// loader that turns them into the library's built-in maps.
#include "comm/fuse_tune_library.h"

namespace zqblaslt::gemm_comm_fuse::tpq150_by_hand {

// A namespace-scope const has internal linkage by default, so extern is what gives these
// definitions external linkage. The count is kept by hand and the loader trusts it for both the
// names and the parameter rows. With 16 instead of 17, the problem row that points at index 16
// would throw while loading; with 18, the loader would read past both arrays.
extern const int fuse_ag_bf16_bf16_fp32_nn_0_0_KernelNums = 17;
// Names and parameter rows pair up by position, and the problem rows refer to that position, so
// inserting a kernel in the middle means renumbering them. Index 4 pairs 128x16x256_8m1n8k_256t
// with tiles 128, 16, 256, alignments 8, 1, 8 and block size 256. The last entry has normalMode 1
// and zeros elsewhere; fused_road_fits turns such a record down before it divides by a tile or an
// alignment.
extern const char* const fuse_ag_bf16_bf16_fp32_nn_0_0_KernelNames[] = {
    "zqblas__Zqk_b16gemm_nn_256x256x64_8m1n8k_512t_4stage_AGConsumer_bf16",
    "zqblas__Zqk_b16gemm_nn_128x128x128_8m1n8k_256t_4stage_AGConsumer_bf16",
    "zqblas__Zqk_b16gemm_nn_128x128x128_4m1n8k_256t_AGConsumer_bf16",
    "zqblas__Zqk_b16gemm_nn_128x128x64_2m1n4k_256t_AGConsumer_bf16",
    "zqblas__Zqk_b16gemm_nn_128x16x256_8m1n8k_256t_AGConsumer_bf16",
    "zqblas__Zqk_b16gemm_nn_128x256x64_2m1n8k_256t_AGConsumer_bf16",
    "zqblas__Zqk_b16gemm_nn_128x32x128_8m1n8k_256t_AGConsumer_bf16",
    "zqblas__Zqk_b16gemm_nn_128x64x128_4m1n8k_256t_AGConsumer_bf16",
    "zqblas__Zqk_b16gemm_nn_256x128x64_4m1n4k_256t_AGConsumer_bf16",
    "zqblas__Zqk_b16gemm_nn_256x256x64_2m1n4k_512t_AGConsumer_bf16",
    "zqblas__Zqk_b16gemm_nn_256x32x128_4m1n8k_256t_AGConsumer_bf16",
    "zqblas__Zqk_b16gemm_nn_256x32x64_4m1n4k_256t_AGConsumer_bf16",
    "zqblas__Zqk_b16gemm_nn_256x64x128_8m1n8k_256t_AGConsumer_bf16",
    "zqblas__Zqk_b16gemm_nn_64x32x256_4m1n8k_256t_AGConsumer_bf16",
    "zqblas__Zqk_b16gemm_nn_64x32x256_8m1n8k_256t_4stage_AGConsumer_bf16",
    "zqblas__Zqk_b16gemm_nn_64x64x256_4m1n8k_256t_AGConsumer_bf16",
    "zqblas__normal_nn_AGConsumer_bf16",
};
// normalMode, blockSize, tileM, tileN, tileK, alignM, alignN, alignK, splitkType
extern const int fuse_ag_bf16_bf16_fp32_nn_0_0_KernelParams[][9] = {
    {0, 512, 256, 256, 64, 8, 1, 8, 0},
    {0, 256, 128, 128, 128, 8, 1, 8, 0},
    {0, 256, 128, 128, 128, 4, 1, 8, 0},
    {0, 256, 128, 128, 64, 2, 1, 8, 0},
    {0, 256, 128, 16, 256, 8, 1, 8, 0},
    {0, 256, 128, 256, 64, 2, 1, 8, 0},
    {0, 256, 128, 32, 128, 8, 1, 8, 0},
    {0, 256, 128, 64, 128, 4, 1, 8, 0},
    {0, 256, 256, 128, 64, 4, 1, 4, 0},
    {0, 512, 256, 256, 64, 2, 1, 4, 0},
    {0, 256, 256, 32, 128, 4, 1, 8, 0},
    {0, 256, 256, 32, 64, 4, 1, 4, 0},
    {0, 256, 256, 64, 128, 8, 1, 8, 0},
    {0, 256, 64, 32, 256, 4, 1, 8, 0},
    {0, 256, 64, 32, 256, 8, 1, 8, 0},
    {0, 256, 64, 64, 256, 4, 1, 8, 0},
    {1, 0, 0, 0, 0, 0, 0, 0, 0},
};
// The first five columns of a row are the key and the next five the answer. Rank count is part of
// the key: 2048 x 8192 with K 8192 has one row for 4 ranks and one for 8. For 8 ranks it takes
// kernel 0 with tileN 256, so 8192 / 256 = 32 column tiles, 4 per rank; for 4 ranks it takes
// kernel 1 with tileN 128, so 64 tiles, 16 per rank. Both shares are powers of two, as
// fused_road_fits demands.
extern const int fuse_ag_bf16_bf16_fp32_nn_0_0_ProblemMapNums = 18;
// M, N, batch, K, rankNum, kernel index, tuneParams[4], metric
extern const int fuse_ag_bf16_bf16_fp32_nn_0_0_ProblemMap[][11] = {
    {1024, 4096, 1, 8192, 8, 1, 0, 0, 0, 2, 662},
    {1024, 8192, 1, 8192, 8, 1, 0, 0, 0, 2, 1040},
    {1280, 4096, 1, 5120, 4, 1, 0, 0, 0, 4, 406},
    {2048, 2048, 1, 8192, 4, 1, 0, 0, 0, 1, 404},
    {2048, 4096, 1, 8192, 4, 1, 0, 0, 0, 4, 783},
    {2048, 8192, 1, 8192, 4, 1, 0, 0, 0, 8, 1327},
    {2048, 8192, 1, 8192, 8, 0, 0, 0, 0, 2, 1506},
    {3584, 4096, 1, 8192, 8, 2, 0, 0, 0, 1, 1339},
    {3584, 8192, 1, 8192, 8, 0, 0, 0, 0, 2, 2102},
    {3696, 4096, 1, 8192, 8, 1, 0, 0, 0, 2, 1275},
    {3696, 8192, 1, 8192, 8, 0, 0, 0, 0, 2, 2264},
    {6912, 4096, 1, 5120, 4, 0, 0, 0, 0, 1, 1215},
    {7168, 4096, 1, 8192, 4, 0, 0, 0, 0, 1, 1886},
    {7168, 8192, 1, 8192, 4, 0, 0, 0, 0, 1, 3370},
    {7168, 8192, 1, 8192, 8, 0, 0, 0, 0, 2, 3548},
    {7392, 2048, 1, 8192, 4, 16, 0, 0, 0, 1, 1173},
    {7392, 4096, 1, 8192, 4, 0, 0, 0, 0, 1, 1894},
    {7392, 8192, 1, 8192, 4, 0, 0, 0, 0, 1, 3388},
};

// Kernel indices are local to a set: the normal-mode entry is index 10 here and 16 in the set
// above.
extern const int fuse_ag_bf16_bf16_fp32_tn_0_0_KernelNums = 11;
// Entries 0 and 7 have equal parameters, and so do 1 and 2; only the names differ. The index in a
// problem row therefore decides which kernel is named, and equal entries must not be merged.
extern const char* const fuse_ag_bf16_bf16_fp32_tn_0_0_KernelNames[] = {
    "zqblas__Zqk_b16gemm_tn_256x256x64_2m1n8k_512t_4stage_AGConsumer_bf16",
    "zqblas__Zqk_b16gemm_tn_128x128x128_4m1n8k_256t_4stage_AGConsumer_bf16",
    "zqblas__Zqk_b16gemm_tn_128x128x128_4m1n8k_256t_AGConsumer_bf16",
    "zqblas__Zqk_b16gemm_tn_128x128x64_1m1n4k_256t_AGConsumer_bf16",
    "zqblas__Zqk_b16gemm_tn_128x64x256_2m1n8k_256t_AGConsumer_bf16",
    "zqblas__Zqk_b16gemm_tn_256x128x64_2m1n8k_512t_AGConsumer_bf16",
    "zqblas__Zqk_b16gemm_tn_256x128x128_2m1n8k_512t_AGConsumer_bf16",
    "zqblas__Zqk_b16gemm_tn_256x256x64_2m1n8k_512t_AGConsumer_bf16",
    "zqblas__Zqk_b16gemm_tn_64x32x256_2m1n8k_256t_AGConsumer_bf16",
    "zqblas__Zqk_b16gemm_tn_64x64x128_1m1n8k_256t_AGConsumer_bf16",
    "zqblas__normal_tn_AGConsumer_bf16",
};
// normalMode, blockSize, tileM, tileN, tileK, alignM, alignN, alignK, splitkType
extern const int fuse_ag_bf16_bf16_fp32_tn_0_0_KernelParams[][9] = {
    {0, 512, 256, 256, 64, 2, 1, 8, 0},
    {0, 256, 128, 128, 128, 4, 1, 8, 0},
    {0, 256, 128, 128, 128, 4, 1, 8, 0},
    {0, 256, 128, 128, 64, 1, 1, 4, 0},
    {0, 256, 128, 64, 256, 2, 1, 8, 0},
    {0, 512, 256, 128, 64, 2, 1, 8, 0},
    {0, 512, 256, 128, 128, 2, 1, 8, 0},
    {0, 512, 256, 256, 64, 2, 1, 8, 0},
    {0, 256, 64, 32, 256, 2, 1, 8, 0},
    {0, 256, 64, 64, 128, 1, 1, 8, 0},
    {1, 0, 0, 0, 0, 0, 0, 0, 0},
};
// A row with index 10 still yields a valid record, so the lookup counts as a hit, but normalMode
// makes fused_road_fits refuse it. 14336 x 8192 with K 8192 does this on 4 ranks, while on 8 ranks
// it takes kernel 0.
extern const int fuse_ag_bf16_bf16_fp32_tn_0_0_ProblemMapNums = 20;
// M, N, batch, K, rankNum, kernel index, tuneParams[4], metric
extern const int fuse_ag_bf16_bf16_fp32_tn_0_0_ProblemMap[][11] = {
    {1280, 4096, 1, 8192, 8, 1, 0, 0, 0, 2, 741},
    {1280, 8192, 1, 8192, 8, 1, 0, 0, 0, 2, 1172},
    {1792, 4096, 1, 5120, 4, 1, 0, 0, 0, 4, 504},
    {2560, 2048, 1, 8192, 4, 1, 0, 0, 0, 1, 541},
    {2560, 4096, 1, 8192, 4, 1, 0, 0, 0, 1, 935},
    {2560, 8192, 1, 8192, 4, 0, 0, 0, 0, 4, 1653},
    {2560, 8192, 1, 8192, 8, 1, 0, 0, 0, 2, 1827},
    {3072, 8192, 1, 8192, 8, 0, 0, 0, 0, 2, 2035},
    {6144, 8192, 1, 8192, 8, 0, 0, 0, 0, 1, 3348},
    {7168, 4096, 1, 8192, 8, 0, 0, 0, 0, 2, 2281},
    {7168, 8192, 1, 8192, 8, 0, 0, 0, 0, 1, 3716},
    {7392, 4096, 1, 8192, 8, 0, 0, 0, 0, 2, 2287},
    {7392, 8192, 1, 8192, 8, 0, 0, 0, 0, 1, 3690},
    {13824, 4096, 1, 5120, 4, 10, 0, 0, 0, 1, 2346},
    {14336, 4096, 1, 8192, 4, 10, 0, 0, 0, 1, 3650},
    {14336, 8192, 1, 8192, 4, 10, 0, 0, 0, 1, 7373},
    {14336, 8192, 1, 8192, 8, 0, 0, 0, 0, 1, 7755},
    {14784, 2048, 1, 8192, 4, 0, 0, 0, 0, 1, 2100},
    {14784, 4096, 1, 8192, 4, 10, 0, 0, 0, 1, 3640},
    {14784, 8192, 1, 8192, 4, 10, 0, 0, 0, 1, 7370},
};

// Valid indices for this set are 0 to 9; the rows below use 0, 4 and 6.
extern const int fuse_rs_bf16_bf16_fp32_tn_0_0_KernelNums = 10;
extern const char* const fuse_rs_bf16_bf16_fp32_tn_0_0_KernelNames[] = {
    "zqblas__Zqk_b16gemm_tn_256x256x64_2m1n8k_512t_4stage_RSAllToAll_bf16",
    "zqblas__Zqk_b16gemm_tn_128x128x128_4m1n8k_256t_4stage_RSAllToAll_bf16",
    "zqblas__Zqk_b16gemm_tn_128x128x64_1m1n4k_256t_RSAllToAll_bf16",
    "zqblas__Zqk_b16gemm_tn_128x64x256_2m1n8k_256t_RSAllToAll_bf16",
    "zqblas__Zqk_b16gemm_tn_256x128x64_2m1n8k_512t_RSAllToAll_bf16",
    "zqblas__Zqk_b16gemm_tn_256x128x128_2m1n8k_512t_RSAllToAll_bf16",
    "zqblas__Zqk_b16gemm_tn_256x256x64_2m1n8k_512t_RSAllToAll_bf16",
    "zqblas__Zqk_b16gemm_tn_64x32x256_2m1n8k_256t_RSAllToAll_bf16",
    "zqblas__Zqk_b16gemm_tn_64x64x128_1m1n8k_256t_RSAllToAll_bf16",
    "zqblas__normal_tn_RSAllToAll_bf16",
};
// normalMode, blockSize, tileM, tileN, tileK, alignM, alignN, alignK, splitkType
extern const int fuse_rs_bf16_bf16_fp32_tn_0_0_KernelParams[][9] = {
    {0, 512, 256, 256, 64, 2, 1, 8, 0},
    {0, 256, 128, 128, 128, 4, 1, 8, 0},
    {0, 256, 128, 128, 64, 1, 1, 4, 0},
    {0, 256, 128, 64, 256, 2, 1, 8, 0},
    {0, 512, 256, 128, 64, 2, 1, 8, 0},
    {0, 512, 256, 128, 128, 2, 1, 8, 0},
    {0, 512, 256, 256, 64, 2, 1, 8, 0},
    {0, 256, 64, 32, 256, 2, 1, 8, 0},
    {0, 256, 64, 64, 128, 1, 1, 8, 0},
    {1, 0, 0, 0, 0, 0, 0, 0, 0},
};
// The second tune parameter is the swap flag that the reduce-scatter driver reads to order its
// launch grid. In the first row, 2560 x 4096 on 4 ranks with kernel 0 (tiles of 256 x 256) gives
// 10 by 16 tiles; swap 1 turns the grid into (16, 10, 1), with 4 column tiles per rank. The rows
// with kernel 4 have swap 0, so the last one, with tiles of 256 x 128, launches (32, 64, 1).
extern const int fuse_rs_bf16_bf16_fp32_tn_0_0_ProblemMapNums = 20;
// M, N, batch, K, rankNum, kernel index, tuneParams[4], metric
extern const int fuse_rs_bf16_bf16_fp32_tn_0_0_ProblemMap[][11] = {
    {2560, 4096, 1, 8192, 4, 0, 0, 1, 0, 1, 904},
    {2560, 4096, 1, 8192, 8, 0, 0, 1, 0, 1, 843},
    {5120, 4096, 1, 1280, 4, 0, 0, 1, 0, 1, 573},
    {5120, 4096, 1, 6912, 4, 0, 0, 1, 0, 1, 1543},
    {8192, 2048, 1, 2048, 4, 0, 0, 1, 0, 1, 547},
    {8192, 2048, 1, 7392, 4, 4, 0, 0, 0, 1, 1177},
    {8192, 4096, 1, 1024, 8, 0, 0, 1, 0, 1, 568},
    {8192, 4096, 1, 2048, 4, 0, 0, 1, 0, 1, 994},
    {8192, 4096, 1, 3584, 8, 0, 0, 1, 0, 1, 1124},
    {8192, 4096, 1, 3696, 8, 6, 0, 1, 0, 1, 1160},
    {8192, 4096, 1, 7168, 4, 0, 0, 1, 0, 1, 2090},
    {8192, 4096, 1, 7392, 4, 6, 0, 1, 0, 1, 2252},
    {8192, 8192, 1, 1024, 8, 0, 0, 1, 0, 1, 1132},
    {8192, 8192, 1, 2048, 4, 0, 0, 1, 0, 1, 1993},
    {8192, 8192, 1, 2048, 8, 0, 0, 1, 0, 1, 1546},
    {8192, 8192, 1, 3584, 8, 0, 0, 1, 0, 1, 2280},
    {8192, 8192, 1, 3696, 8, 6, 0, 1, 0, 1, 2369},
    {8192, 8192, 1, 7168, 4, 0, 0, 1, 0, 1, 4366},
    {8192, 8192, 1, 7168, 8, 0, 0, 1, 0, 1, 3940},
    {8192, 8192, 1, 7392, 4, 4, 0, 0, 0, 1, 4513},
};

}  // namespace zqblaslt::gemm_comm_fuse::tpq150_by_hand

namespace zqblaslt::fuse_tune {

namespace {

// A view of one set's tables that owns nothing; the kind and the arrays must outlive it, and here
// they are namespace-scope objects.
struct BuiltinSet {
    const CommFuseSetKind& kind;
    int kernelNums;
    const char* const* kernelNames;
    // Pointing to whole rows keeps the width in the type, so a table with another number of
    // columns does not compile.
    const int (*kernelParams)[9];
    int problemMapNums;
    const int (*problemMap)[11];
};

}  // namespace

// Turns each set into a kernel list and a map from problem size to a complete record, so that a
// lookup needs no second step through the index. An exception here leaves through the constructor,
// and no library is published.
void GemmCommFuseMasterLibrary::init_tpq150()
{
    namespace t = zqblaslt::gemm_comm_fuse::tpq150_by_hand;
    // A new set takes effect only once it is listed here; its count, names and parameters must
    // come from the same set, since the compiler cannot tell two sets' tables apart.
    const BuiltinSet sets[] = {
        {common::fuse_ag_bf16_bf16_fp32_nn_0_0, t::fuse_ag_bf16_bf16_fp32_nn_0_0_KernelNums, t::fuse_ag_bf16_bf16_fp32_nn_0_0_KernelNames, t::fuse_ag_bf16_bf16_fp32_nn_0_0_KernelParams,
         t::fuse_ag_bf16_bf16_fp32_nn_0_0_ProblemMapNums, t::fuse_ag_bf16_bf16_fp32_nn_0_0_ProblemMap},
        {common::fuse_ag_bf16_bf16_fp32_tn_0_0, t::fuse_ag_bf16_bf16_fp32_tn_0_0_KernelNums, t::fuse_ag_bf16_bf16_fp32_tn_0_0_KernelNames, t::fuse_ag_bf16_bf16_fp32_tn_0_0_KernelParams,
         t::fuse_ag_bf16_bf16_fp32_tn_0_0_ProblemMapNums, t::fuse_ag_bf16_bf16_fp32_tn_0_0_ProblemMap},
        {common::fuse_rs_bf16_bf16_fp32_tn_0_0, t::fuse_rs_bf16_bf16_fp32_tn_0_0_KernelNums, t::fuse_rs_bf16_bf16_fp32_tn_0_0_KernelNames, t::fuse_rs_bf16_bf16_fp32_tn_0_0_KernelParams,
         t::fuse_rs_bf16_bf16_fp32_tn_0_0_ProblemMapNums, t::fuse_rs_bf16_bf16_fp32_tn_0_0_ProblemMap},
    };
    for (const BuiltinSet& set : sets) {
        std::vector<CommFuseKernelDesc> kernels;
        kernels.reserve(static_cast<size_t>(set.kernelNums));
        for (int i = 0; i < set.kernelNums; ++i) {
            const int* p = set.kernelParams[i];
            // normalMode comes first in the table but is passed after splitkType, hence p[1] to
            // p[8] before p[0].
            kernels.emplace_back(p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], p[0] != 0, set.kernelNames[i], "");
        }
        // Copied, not moved, because the problem rows below still index the local list.
        normal_kernel_map_[set.kind] = kernels;
        for (int r = 0; r < set.problemMapNums; ++r) {
            const int* row = set.problemMap[r];
            CommFuseKernelDescSolution solution;
            // Assigns only the kernel part of the record; the tune parameters and the valid flag
            // follow. at() throws for an index outside the list, and a negative one becomes a huge
            // size_t and throws as well.
            static_cast<CommFuseKernelDesc&>(solution) = kernels.at(static_cast<size_t>(row[5]));
            solution.tuneParams = {row[6], row[7], row[8], row[9]};
            // Without this flag, pick_record would log no hit and fused_road_fits would refuse the
            // record.
            solution.valid = true;
            // Assignment through the subscript means that of two rows with equal sizes the later
            // one wins.
            normal_solution_map_[set.kind][CommFuseProblemSizeDesc(row[0], row[1], row[2], row[3], row[4])] =
                solution;
        }
    }
}

}  // namespace zqblaslt::fuse_tune
