/*
 * Loads a YAML tuning file named by an environment variable and turns it into lookup tables from
 * problem size to kernel record. Constructing the reader parses the whole file into one kernel
 * list and one set of problem entries per kind. The library's customer_init then resolves each
 * entry's kernel index against the list of the same kind and stores complete records. Unreadable
 * files and bad fields are reported by exceptions, not by a status.
 */
#include "comm/fuse_tune_file.h"

#include <sys/stat.h>

#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include <yaml-cpp/yaml.h>

#include "comm/fuse_tune_library.h"
#include "kernsel/tuning_document.h"

namespace zqblaslt::fuse_tune {

namespace {

// Streams the parts one after another through a fold expression, so each needs an output operator.
// It builds the texts of the exceptions below.
template <typename... Parts>
std::string concatenate(const Parts&... parts)
{
    std::ostringstream text;
    (text << ... << parts);
    return text.str();
}

// The match is exact and case-sensitive. fp32 and tf32 give the same storage type; only
// Str2ComputeType tells them apart.
tovaDataType_t Str2DataType(std::string text)
{
    static const std::pair<const char*, tovaDataType_t> names[] = {
        {"fp32", R_32F}, {"tf32", R_32F}, {"fp64", R_64F}, {"fp32c", C_32F}, {"fp64c", C_64F},
        {"fp16", R_16F}, {"bf16", R_16BF}, {"i8", R_8I},   {"i32", R_32I},
    };
    for (const auto& [name, type] : names)
        if (text == name)
            return type;
    throw std::runtime_error(concatenate("Can't convert ", text, " to tovaDataType_t."));
}

// Only lower-case letters are known: 'N' throws.
zqblasOperation_t Char2Operation(char letter)
{
    switch (letter) {
    case 'n': return ZQBLAS_OP_N;
    case 't': return ZQBLAS_OP_T;
    case 'c': return ZQBLAS_OP_C;
    default: throw std::runtime_error(concatenate("Can't convert ", letter, " to zqblasOperation_t."));
    }
}

zqblasComputeType_t Str2ComputeType(const std::string& text)
{
    static const std::pair<const char*, zqblasComputeType_t> names[] = {
        {"fp16", ZQBLAS_COMPUTE_16F}, {"fp32", ZQBLAS_COMPUTE_32F}, {"tf32", ZQBLAS_COMPUTE_32F_FAST_TF32},
        {"fp64", ZQBLAS_COMPUTE_64F}, {"i32", ZQBLAS_COMPUTE_32I},
    };
    for (const auto& [name, type] : names)
        if (text == name)
            return type;
    throw std::runtime_error(concatenate("Can't convert ", text, " to zqblasComputeType_t."));
}

// The file is outside input: only a regular file within the size bound of the
// other tuning files is handed to the YAML loader (a FIFO would block the first
// fused request for good). Anything else fails as an unopenable file does.
void checkReadable(const std::string& path)
{
    struct stat st {};
    // A failed stat ends the test before st is used. stat follows symbolic links, so a link to a
    // regular file passes, and a file of exactly the maximum size is still accepted.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<uint64_t>(st.st_size) > Kernsel::kMaxTuningFileBytes)
        throw YAML::BadFile(path);
}

// A key with an empty or scalar value counts as 0, so its loop does not run and no error is
// raised.
size_t countOf(const YAML::Node& node) { return node.IsSequence() || node.IsMap() ? node.size() : 0; }

}  // namespace

namespace io {

IOReader::IOReader(const std::string& path) : path_(path)
{
    // Opening a FIFO for reading would block; the stream is never read, so
    // open it only for what can be read.
    struct stat st {};
    // A path that is not a regular file leaves the stream closed without an error here;
    // checkReadable is what refuses it.
    if (::stat(path_.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        stream_.open(path_);
}

// The base constructor has set path_ by the time Read runs. The qualified name calls this class's
// Read without virtual dispatch, and a reader that has been constructed is fully loaded.
FuseCommDbReader::FuseCommDbReader(const std::string& path) : IOReader(path) { FuseCommDbReader::Read(); }

void FuseCommDbReader::Read()
{
    // Must stay ahead of LoadFile, which would open the path whatever it is.
    checkReadable(path_);
    const YAML::Node root = YAML::LoadFile(path_);
    for (const auto& pair : root) {
        // at() makes an unknown section name throw instead of adding an entry for it.
        const CommFuseSetKind kind = common::candidate_tune_kinds.at(pair.first.as<std::string>());
        // The values converted below are thrown away: the conversions only make a missing or
        // misspelt field fail. What is stored depends on the section's name, not on these fields.
        const YAML::Node& section = pair.second;
        (void)section["CommType"].as<std::string>();
        (void)Str2DataType(section["ABtype"].as<std::string>());
        (void)Str2DataType(section["Ctype"].as<std::string>());
        (void)Str2ComputeType(section["ComputeType"].as<std::string>());
        (void)Char2Operation(section["TransA"].as<char>());
        (void)Char2Operation(section["TransB"].as<char>());
        (void)section["Batched"].as<bool>();
        (void)section["UseBeta"].as<bool>();
        const YAML::Node kernels = section["Kernels"];
        const YAML::Node problems = section["ProblemMap"];
        // Tells a missing key from an empty one: the former throws with the key's name, the latter
        // passes with a count of 0.
        if (!kernels.IsDefined())
            throw YAML::InvalidNode("Kernels");
        if (!problems.IsDefined())
            throw YAML::InvalidNode("ProblemMap");
        const int kernelCount = static_cast<int>(countOf(kernels));
        const int problemCount = static_cast<int>(countOf(problems));
        for (int i = 0; i < kernelCount; ++i) {
            YAML::Node e = kernels[i];  // a missing key reads as null: a bad conversion
            const std::string baseName = e["BaseName"].as<std::string>();
            const std::string kernelName = e["KernelName"].as<std::string>();
            const int32_t blockSize = e["BlockSize"].as<int32_t>();
            const int32_t tileM = e["TileM"].as<int32_t>();
            const int32_t tileN = e["TileN"].as<int32_t>();
            const int32_t tileK = e["TileK"].as<int32_t>();
            const int32_t splitkType = e["SplitkType"].as<int32_t>();
            const int32_t alignM = e["AlignM"].as<int32_t>();
            const int32_t alignN = e["AlignN"].as<int32_t>();
            const int32_t alignK = e["AlignK"].as<int32_t>();
            const bool normalMode = e["NormalMode"].as<bool>();
            // The argument order differs from the reading order above: the alignments come before
            // splitkType and the kernel name before the base name. Swapped integers or names would
            // still compile. Entries keep the file's order, because kernelIndex counts positions
            // in this list.
            kernel_map_[kind].emplace_back(blockSize, tileM, tileN, tileK, alignM, alignN, alignK, splitkType,
                                           normalMode, kernelName, baseName);
        }
        for (int i = 0; i < problemCount; ++i) {
            YAML::Node e = problems[i];
            CommFuseProblemSolution entry;
            // Each problem is a row of eleven values: 0 to 4 the size, 5 the kernel index, 6 to 9
            // the tuning parameters, and 10 the metric, the only float.
            int32_t v[10];
            for (int j = 0; j < 10; ++j)
                v[j] = e[j].as<int32_t>();
            entry.metric = e[10].as<float>();
            entry.size = CommFuseProblemSizeDesc(v[0], v[1], v[2], v[3], v[4]);
            // Stored unchecked; customer_init compares it with the length of the kernel list.
            entry.kernelIndex = v[5];
            entry.tuneParams = {v[6], v[7], v[8], v[9]};
            problem_map_[kind].insert(entry);  // the first entry of a size stays
        }
    }
}

}  // namespace io

// Without the variable the maps stay as they are. With it, a file that cannot be read or parsed
// throws out of here rather than being ignored.
void GemmCommFuseMasterLibrary::customer_init()
{
    const char* path = std::getenv("ZQBLAS_LOCAL_FUSE_CONFIG_PATH");
    if (path == nullptr)
        return;
    io::FuseCommDbReader reader{std::string(path)};
    if (reader.problem_map_.empty() || reader.kernel_map_.empty())
        return;
    for (const auto& [kind, entries] : reader.problem_map_) {
        // A set with problem entries but no kernels has no list in the map, so at() throws.
        const std::vector<CommFuseKernelDesc>& kernels = reader.kernel_map_.at(kind);
        // An index outside the set's list rejects the file rather than read
        // past the list.
        for (const CommFuseProblemSolution& entry : entries) {
            // With 3 kernels, indices 0 to 2 pass and 3 throws. The whole set is checked before
            // any of it is stored.
            if (entry.kernelIndex < 0 || static_cast<size_t>(entry.kernelIndex) >= kernels.size())
                throw std::out_of_range(concatenate(
                    "fusion tuning file: set ", common::candidate_tune_str.at(kind), ", problem entry (",
                    entry.size.M, ", ", entry.size.N, ", ", entry.size.batch, ", ", entry.size.K, ", ",
                    entry.size.rankNum, ") names kernel ", entry.kernelIndex, " of ", kernels.size()));
        }
        customer_kernel_map_[kind] = kernels;
        for (const CommFuseProblemSolution& entry : entries) {
            CommFuseKernelDescSolution solution;
            // Assigns only the base part, the kernel's description; the tuning parameters come
            // from the problem entry, so two sizes can share a kernel and differ in them.
            static_cast<CommFuseKernelDesc&>(solution) = kernels[static_cast<size_t>(entry.kernelIndex)];
            solution.tuneParams = entry.tuneParams;
            // Marks the record as one to use instead of a lookup.
            solution.valid = true;
            // Keyed by size alone within the kind; the entry's metric is not carried over.
            customer_solution_map_[kind][entry.size] = solution;
        }
    }
}

}  // namespace zqblaslt::fuse_tune
