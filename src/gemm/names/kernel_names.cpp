/*
 * Builds GEMM kernel names from tile sizes, operations, types, beta, batching and split-k kind;
 * nothing is loaded or launched here. The full-tile builders first look the tile up in a Kernsel
 * tile set and log a miss, then fill a zqname structure whose compose() writes the text. The
 * builders that take just a base name fill such a structure without a tile check. Callers of the
 * full-tile builders must handle a miss, which comes back as an empty string or, from the JRT
 * builder, as a name without its tile. The functions keep no state between calls.
 */
#include "gemm/names/kernel_names.h"

#include <stdexcept>
#include <type_traits>
#include <utility>

#include <zq_gemm_kernel_name.h>
#include <zq_int8_jrt_kernel_name.h>

#include "common/log.h"
#include "kernsel/type_text.h"

namespace zqblaslt {
namespace {

// Any value other than N and T is written 'C'. Callers for real types pass their operations
// through real_op first, so 'C' appears in complex names only.
char op_letter(zqblasOperation_t op)
{
    switch (op) {
        case ZQBLAS_OP_N: return 'N';
        case ZQBLAS_OP_T: return 'T';
        default: return 'C';
    }
}

// Real element types have no conjugate: OP_C names the transposed kernel.
zqblasOperation_t real_op(zqblasOperation_t op) { return op == ZQBLAS_OP_C ? ZQBLAS_OP_T : op; }

// The key's order is block size, rows, columns, so {256, 128, 64} and {256, 64, 128} are different
// tiles.
bool listed(const Kernsel::TileRepo& tiles, int block_size, int tile_m, int tile_n)
{
    return tiles.count({block_size, tile_m, tile_n}) != 0;
}

// The not-found lines of the two forms (the single-set form's has thirteen
// blanks after "block_size(%d),").
constexpr const char* kSingleSetMissing =
    "could not find the kernel name according to the params of block_size(%d),             tile_m(%d), "
    "tile_n(%d)\n";
// Both texts serve as the format in full_tile_name, so each must keep three integer fields in the
// order block size, tile_m, tile_n.
constexpr const char* kPerTransposeMissing =
    "could not find the kernel name according to the params of block_size(%d), tile_m(%d), tile_n(%d)\n";

// A full-tile name, or an empty one (and the form's level-4 line) when the
// tile is not in `tiles`.
std::string full_tile_name(const Kernsel::TileRepo& tiles, const char* missing, const std::string& base,
                           int block_size, int tile_m, int tile_n, zqblasOperation_t transA,
                           zqblasOperation_t transB, bool zero_beta, bool batched, zqblasLtSplitkType splitk,
                           bool swap)
{
    if (!listed(tiles, block_size, tile_m, tile_n)) {
        ZQBLASLT_LOG(4, missing, block_size, tile_m, tile_n);
        return {};
    }
    zqname::GemmLevel3KernelName name;
    name.base = base;
    name.block = block_size, name.rows = tile_m, name.cols = tile_n;
    name.opA = op_letter(transA), name.opB = op_letter(transB);
    // For these two kinds neither the beta flag nor batching is put in the name: an atomic launch
    // gets the same name whether zero_beta and batched are set or not. Every other kind, FUSE
    // included, takes the last branch and is named like a launch without split-k.
    if (splitk == ZQBLASLT_SPLITK_REDUCTION) {
        name.split = zqname::FullSplit::Reduction;
    } else if (splitk == ZQBLASLT_SPLITK_ATOMIC) {
        name.split = zqname::FullSplit::Atomic;
    } else {
        name.zeroBeta = zero_beta;
        if (batched) name.split = zqname::FullSplit::Batched;
    }
    name.swap = swap;
    return name.compose();
}

// The split-k kind as its digit's value; kinds outside 0 to 3 are written 0.
int splitk_number(zqblasLtSplitkType splitk)
{
    // Going through unsigned lets one comparison catch both ends: 2 stays 2, 4 becomes 0, and a
    // negative value turns into a huge one and becomes 0 too.
    const unsigned v = static_cast<unsigned>(splitk);
    return v <= 3 ? static_cast<int>(v) : 0;
}

// The split-k piece of the mixed and int8 full-tile names.
zqname::FullSplit full_split(zqblasLtSplitkType splitk, bool batched)
{
    // The split kind wins over batching, so a batched reduction is named as a reduction. Batching
    // shows only when the kind is neither reduction nor atomic.
    if (splitk == ZQBLASLT_SPLITK_REDUCTION) return zqname::FullSplit::Reduction;
    if (splitk == ZQBLASLT_SPLITK_ATOMIC) return zqname::FullSplit::Atomic;
    return batched ? zqname::FullSplit::Batched : zqname::FullSplit::None;
}

// The tags of A, C and the compute type, converted in that order (each may throw).
zqname::TypeTags tag_fields(tovaDataType_t a_type, tovaDataType_t c_type, zqblasComputeType_t compute_type)
{
    // Braces guarantee left-to-right evaluation, which parentheses would not. If both A's and C's
    // types are unknown, the exception is the one for A.
    return zqname::TypeTags{Kernsel::DataType2Str(a_type), Kernsel::DataType2Str(c_type),
                            Kernsel::ComputeType2Str(compute_type)};
}

// The constants of a mixed-precision full-tile family: the base name, the
// tile set and the family's word in the message for a tile outside the set.
struct MixedFullConstants {
    const char* base;
    const Kernsel::TileRepo& tiles;
    const char* word;
};

// Half and bfloat16 share one tile set and differ in base name and message word; any other type
// falls through to the int8 constants, so a new element type needs its own branch. The result
// refers to the Kernsel set and does not copy it.
template <class Ti>
MixedFullConstants mixed_full_family()
{
    if constexpr (std::is_same_v<Ti, __half>)
        return {"Zqk_hgemm_full_1m1n1k_256t", Kernsel::hgemmFullRepoTest, "Hgemm"};
    else if constexpr (std::is_same_v<Ti, __tova_bfloat16>)
        return {"Zqk_bf16gemm_full_1m1n1k_256t", Kernsel::hgemmFullRepoTest, "BF16gemm"};
    else
        return {"Zqk_i8gemm_full_128x128x64_1m1n1k_256t", Kernsel::i8gemm128x128x64Repo, "I8gemm"};
}

// An unlisted type gives an empty piece, not an error, so the name is still composed, without its
// output letters.
const char* output_letters(tovaDataType_t type)
{
    switch (type) {
        case R_32F: return "S";
        case R_16F: return "H";
        case R_32I: return "I";
        case R_16BF: return "BF16";
        default: return "";
    }
}

// Only these three compute types have letters; pedantic ones, for instance, add nothing. The piece
// follows the output letters: R_16BF computed in 32F gives "BF16S".
const char* compute_letters(zqblasComputeType_t type)
{
    switch (type) {
        case ZQBLAS_COMPUTE_16F: return "H";
        case ZQBLAS_COMPUTE_32F: return "S";
        case ZQBLAS_COMPUTE_32I: return "I";
        default: return "";
    }
}

}  // namespace

template <class T>
std::string SelectGemmKernelName(const std::string& base, const Kernsel::TileRepo& tiles, int block_size, int tile_m,
                                 int tile_n, zqblasOperation_t transA, zqblasOperation_t transB, bool zero_beta,
                                 bool batched, zqblasLtSplitkType splitk, bool swap)
{
    // Complex types keep OP_C, because the conjugate needs a kernel of its own. For float and
    // double it is folded into OP_T, so both operations yield the same name.
    constexpr bool complex = std::is_same_v<T, float2> || std::is_same_v<T, double2>;
    if constexpr (!complex) {
        transA = real_op(transA);
        transB = real_op(transB);
    }
    return full_tile_name(tiles, kSingleSetMissing, base, block_size, tile_m, tile_n, transA, transB, zero_beta,
                          batched, splitk, swap);
}

// PerTranspose is not read in the body; it only tells this form, which takes an array of tile
// sets, from the one that takes a single set.
template <class T, int PerTranspose>
std::string SelectGemmKernelName(const std::string& base, const Kernsel::TileRepo* tile_sets, int block_size,
                                 int tile_m, int tile_n, zqblasOperation_t transA, zqblasOperation_t transB,
                                 bool zero_beta, bool batched, zqblasLtSplitkType splitk, bool swap)
{
    // The set is picked from the operations as given, before real_op: values 1 for A and 0 for B
    // select set 2. The caller's array must have an entry at the resulting index.
    const Kernsel::TileRepo& tiles = tile_sets[2 * static_cast<int>(transA) + static_cast<int>(transB)];
    return full_tile_name(tiles, kPerTransposeMissing, base, block_size, tile_m, tile_n, real_op(transA),
                          real_op(transB), zero_beta, batched, splitk, swap);
}

// The template bodies live in this source file, so an element type can be linked from elsewhere
// only if it has an instantiation here.
template std::string SelectGemmKernelName<float>(const std::string&, const Kernsel::TileRepo&, int, int, int,
                                                 zqblasOperation_t, zqblasOperation_t, bool, bool, zqblasLtSplitkType,
                                                 bool);
template std::string SelectGemmKernelName<double>(const std::string&, const Kernsel::TileRepo&, int, int, int,
                                                  zqblasOperation_t, zqblasOperation_t, bool, bool,
                                                  zqblasLtSplitkType, bool);
template std::string SelectGemmKernelName<float2>(const std::string&, const Kernsel::TileRepo&, int, int, int,
                                                  zqblasOperation_t, zqblasOperation_t, bool, bool,
                                                  zqblasLtSplitkType, bool);
template std::string SelectGemmKernelName<double2>(const std::string&, const Kernsel::TileRepo&, int, int, int,
                                                   zqblasOperation_t, zqblasOperation_t, bool, bool,
                                                   zqblasLtSplitkType, bool);
// The array form is instantiated for float alone.
template std::string SelectGemmKernelName<float, 0>(const std::string&, const Kernsel::TileRepo*, int, int, int,
                                                    zqblasOperation_t, zqblasOperation_t, bool, bool,
                                                    zqblasLtSplitkType, bool);

template <bool Batched, class T, zqblasLtSplitkType Splitk>
std::string SelectKernelGemmFull(int block_size, int tile_m, int tile_n, zqblasOperation_t transA,
                                 zqblasOperation_t transB, bool zero_beta, zqblasMath_t math_mode,
                                 tovaDataType_t /*data_type*/, zqblasComputeType_t /*compute_type*/)
{
    // The math mode switches the base name and the tile set together; a base paired with the other
    // set would be checked against the wrong tiles. The data and compute types do not affect the
    // name.
    const bool tf32 = math_mode == ZQBLAS_TF32_TENSOR_OP_MATH;
    return SelectGemmKernelName<T>(tf32 ? "Zqk_tf32gemm_full_1m1n1k_xt" : "Zqk_sgemm_full_1m1n1k_xt",
                                   tf32 ? Kernsel::stf32gemmFullRepoTest : Kernsel::sgemmFullRepoTest, block_size,
                                   tile_m, tile_n, transA, transB, zero_beta, Batched, Splitk, false);
}

// Instances exist for float without split-k, strided and batched; another type or split kind needs
// its own line here.
template std::string SelectKernelGemmFull<false, float, ZQBLASLT_SPLITK_NONE>(
    int, int, int, zqblasOperation_t, zqblasOperation_t, bool, zqblasMath_t, tovaDataType_t, zqblasComputeType_t);
template std::string SelectKernelGemmFull<true, float, ZQBLASLT_SPLITK_NONE>(
    int, int, int, zqblasOperation_t, zqblasOperation_t, bool, zqblasMath_t, tovaDataType_t, zqblasComputeType_t);

std::string genKernelSuffix(bool batched, bool zero_beta)
{
    // formPiece takes "beta is applied", the opposite of zero_beta, hence the negation.
    return zqname::GemmSuffixedKernelName::formPiece(batched, !zero_beta);
}

std::string SelectZqkKernel(const std::string& base, bool batched, bool zero_beta, zqblasLtSplitkType splitk)
{
    zqname::GemmSuffixedKernelName name;
    name.base = base;
    // Batching and beta matter only without split-k. Otherwise both arguments are ignored, and
    // every kind except ATOMIC gets the reduction form, FUSE among them.
    if (splitk == ZQBLASLT_SPLITK_NONE) {
        name.form = batched ? zqname::SuffixForm::PointerArrays : zqname::SuffixForm::Strided;
        name.betaApplied = !zero_beta;
    } else {
        name.form = splitk == ZQBLASLT_SPLITK_ATOMIC ? zqname::SuffixForm::Atomic : zqname::SuffixForm::Reduction;
    }
    return name.compose();
}

template <class Ti>
std::string GenMixedGemmKernelName(int block_size, int tile_m, int tile_n, zqblasOperation_t transA,
                                   zqblasOperation_t transB, bool zero_beta, tovaDataType_t out_type,
                                   zqblasComputeType_t compute_type, bool batched, zqblasLtSplitkType splitk)
{
    const MixedFullConstants family = mixed_full_family<Ti>();
    // The tile is checked before any field is filled, so a miss costs one log line and returns an
    // empty string, which the caller has to test for.
    if (!listed(family.tiles, block_size, tile_m, tile_n)) {
        ZQBLASLT_LOG(4,
                     "could not find the %s kernel name according to the params of block_size(%d), tile_m(%d), "
                     "tile_n(%d)\n",
                     family.word, block_size, tile_m, tile_n);
        return {};
    }
    zqname::GemmMixedKernelName name;
    name.base = family.base;
    name.tile = {block_size, tile_m, tile_n};
    // Set for every split kind, unlike in full_tile_name, where reduction and atomic names leave
    // the beta flag alone.
    name.zeroBeta = zero_beta;
    // Anything but N is written 'T', so OP_C and OP_T share a kernel name.
    name.opA = transA == ZQBLAS_OP_N ? 'N' : 'T';
    name.opB = transB == ZQBLAS_OP_N ? 'N' : 'T';
    // Output letters come first, then compute letters: R_16F computed in 32F gives "HS", while
    // R_32F computed in 16F gives "SH".
    name.letters = std::string(output_letters(out_type)) + compute_letters(compute_type);
    name.split = full_split(splitk, batched);
    return name.compose();
}

#define ZQ_MIXED_FULL_NAME(Ti)                                                                                   \
    template std::string GenMixedGemmKernelName<Ti>(int, int, int, zqblasOperation_t, zqblasOperation_t, bool,     \
                                                    tovaDataType_t, zqblasComputeType_t, bool, zqblasLtSplitkType);
// One instance for each branch of mixed_full_family, int8_t being the one that takes its final
// else.
ZQ_MIXED_FULL_NAME(__half)
ZQ_MIXED_FULL_NAME(__tova_bfloat16)
ZQ_MIXED_FULL_NAME(int8_t)
#undef ZQ_MIXED_FULL_NAME

std::string SelectMixGemmOptKernel(std::string base, bool batched, bool zero_beta, tovaDataType_t a_type,
                                   tovaDataType_t c_type, zqblasComputeType_t compute_type,
                                   zqblasLtSplitkType splitk)
{
    zqname::GemmTaggedKernelName name;
    name.tags = tag_fields(a_type, c_type, compute_type);
    name.base = std::move(base);
    // A batched launch with split-k is not named as a pointer-array kernel; from here on it is
    // treated like the strided form.
    name.pointerArrays = batched && splitk == ZQBLASLT_SPLITK_NONE;
    // A split-k launch of the strided form has no beta mark of its own unless it
    // fuses the combination (FUSE), which applies beta itself.
    const bool beta_mark_free =
        !name.pointerArrays && splitk != ZQBLASLT_SPLITK_NONE && splitk != ZQBLASLT_SPLITK_FUSE;
    // For a non-zero beta the mark is set with NONE and FUSE but not with ATOMIC or REDUCTION; for
    // a zero beta it is never set.
    name.betaApplied = !beta_mark_free && !zero_beta;
    name.split = splitk_number(splitk);
    return name.compose();
}

std::string SelectMixGemmOptKernel(std::string base, bool batched, tovaDataType_t a_type, tovaDataType_t c_type,
                                   zqblasComputeType_t compute_type, zqblasLtSplitkType splitk,
                                   zqblasLtEpilogue_t epilogue)
{
    // This form takes no zero_beta argument, so a launch with an epilogue has the same name for
    // any beta.
    zqname::GemmEpilogueKernelName name;
    name.tags = tag_fields(a_type, c_type, compute_type);
    name.base = std::move(base);
    name.pointerArrays = batched && splitk == ZQBLASLT_SPLITK_NONE;
    name.split = name.pointerArrays ? 0 : splitk_number(splitk);
    const int bits = static_cast<int>(epilogue);
    // The epilogue is a set of bits. ReLU is tested first and wins if GELU is set too; the bias
    // bit is read separately, so ReLU with bias sets both act and bias.
    name.act = (bits & ZQBLASLT_EPILOGUE_RELU)   ? zqname::EpilogueAct::Relu
               : (bits & ZQBLASLT_EPILOGUE_GELU) ? zqname::EpilogueAct::Gelu
                                                 : zqname::EpilogueAct::None;
    name.bias = (bits & ZQBLASLT_EPILOGUE_BIAS) != 0;
    return name.compose();
}

// Returns the fields uncomposed, so a caller can read or adjust them before calling compose();
// SelectExtFp16GemmOptKernel composes them at once.
zqname::ExtGemmKernelName ExtGemmNameFields(std::string base, bool batched, bool zero_beta, bool ext_flag,
                                            tovaDataType_t a_type, tovaDataType_t c_type,
                                            zqblasComputeType_t compute_type, zqblasLtSplitkType splitk,
                                            zqblasLtBiasMode_t bias_mode, zqblasLtActType_t act_type)
{
    zqname::ExtGemmKernelName name;
    name.tags = tag_fields(a_type, c_type, compute_type);
    name.base = std::move(base);
    name.pointerArrays = batched && splitk == ZQBLASLT_SPLITK_NONE;
    // Only a launch that applies beta itself (no split-k, or FUSE) marks a non-zero beta.
    name.betaApplied = (splitk == ZQBLASLT_SPLITK_NONE || splitk == ZQBLASLT_SPLITK_FUSE) && !zero_beta;
    name.split = splitk_number(splitk);
    name.flag = ext_flag;
    const unsigned bias = static_cast<unsigned>(bias_mode), act = static_cast<unsigned>(act_type);
    // Modes 0 to 3 are cast straight across, so ExtBias and ExtAct must number those entries as
    // the library's enumerations do. A value of 7, or a negative one made large by the unsigned
    // cast, becomes Unknown.
    name.bias = bias < 4 ? zqname::ExtBias(bias) : zqname::ExtBias::Unknown;
    name.act = act < 4 ? zqname::ExtAct(act) : zqname::ExtAct::Unknown;
    return name;
}

std::string SelectExtFp16GemmOptKernel(std::string base, bool batched, bool zero_beta, bool ext_flag,
                                       tovaDataType_t a_type, tovaDataType_t c_type, zqblasComputeType_t compute_type,
                                       zqblasLtSplitkType splitk, zqblasLtBiasMode_t bias_mode,
                                       zqblasLtActType_t act_type)
{
    return ExtGemmNameFields(std::move(base), batched, zero_beta, ext_flag, a_type, c_type, compute_type, splitk,
                             bias_mode, act_type)
        .compose();
}

std::string SelectMixGemmOptKernel_JRT(std::string base, bool swap, int variant, bool batched,
                                       zqblasLtSplitkType splitk)
{
    // Starts as a reduction name, and only ATOMIC and NONE replace that, so any other kind keeps
    // it. The variant is reduced to a yes or no: 1 and 2 give the same name.
    zqname::Int8JrtTileKernelName name{std::move(base), swap, variant != 0, zqname::JrtTileForm::Reduction};
    if (splitk == ZQBLASLT_SPLITK_ATOMIC)
        name.form = zqname::JrtTileForm::Atomic;
    else if (splitk == ZQBLASLT_SPLITK_NONE)
        name.form = batched ? zqname::JrtTileForm::Batched : zqname::JrtTileForm::Strided;
    return name.compose();
}

std::string GenInt8GemmKernelName_JRT(const std::string& base, int block_size, int tile_m, int tile_n,
                                      zqblasOperation_t transA, zqblasOperation_t transB, int variant, bool batched,
                                      zqblasLtSplitkType splitk)
{
    if (!listed(Kernsel::i8gemm128x128x64Repo, block_size, tile_m, tile_n)) {
        ZQBLASLT_LOG(4,
                     "could not find the I8gemm kernel name according to the params of block_size(%d), tile_m(%d), "
                     "tile_n(%d)\n",
                     block_size, tile_m, tile_n);
        // A miss here does not give an empty string: the caller gets the module prefix, the base
        // and an underscore, so testing for empty() will not detect it.
        return std::string(zqname::kModulePrefix) + base + "_";
    }
    zqname::Int8JrtFullKernelName name;
    name.base = base;
    name.tile = {block_size, tile_m, tile_n};
    // Here variants 0 and 1 are told apart and anything else is left unmarked, whereas
    // SelectMixGemmOptKernel_JRT only asks whether the variant is zero.
    name.alpha = variant == 0   ? zqname::JrtAlpha::Scalar
                 : variant == 1 ? zqname::JrtAlpha::PerRow
                                : zqname::JrtAlpha::Unmarked;
    name.opA = transA == ZQBLAS_OP_N ? 'N' : 'T';
    name.opB = transB == ZQBLAS_OP_N ? 'N' : 'T';
    name.split = full_split(splitk, batched);
    return name.compose();
}

std::string DatabaseTypePrefix(tovaDataType_t a_type, bool tf32)
{
    // The tf32 flag counts for R_32F alone: R_16F gives "h" whether it is set or not.
    switch (a_type) {
        case R_32F: return tf32 ? "tf32" : "s";
        case R_64F: return "d";
        case R_16F: return "h";
        case R_8I: return "i8";
        case C_32F: return "c";
        case C_64F: return "z";
        case R_32I: return "i32";
        case R_16BF: return "bf16";
        case R_8F_E4M3: return "fp8";
        case R_8F_E5M2: return "bf8";
        default: break;
    }
    // A type without a prefix throws, with its numeric value in the message, so no database name
    // is ever built with a blank type.
    throw std::runtime_error(
        Kernsel::concatenate("Can't convert tovaDataType_t ", static_cast<int>(a_type), " to string."));
}

std::string DatabaseKernelBaseName(const std::string& prefix, tovaDataType_t a_type, bool tf32,
                                   const std::string& middle, const std::string& config)
{
    // The pieces are joined with nothing between them: "p", R_64F, "m" and "c" give "pdmc". Any
    // separator must be part of prefix, middle or config.
    return prefix + DatabaseTypePrefix(a_type, tf32) + middle + config;
}

}  // namespace zqblaslt
