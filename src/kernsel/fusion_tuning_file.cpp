// The collectives' fusion tuning file (YAML, named by
// ZQBLAS_LOCAL_FUSE_CONFIG_PATH): per tuning set a kernel list and problem
// entries that name kernels of it. Unlike the GEMM file, a fault rejects the
// file with an exception, which abandons the library's construction: the next
// request that needs the library reads the file again.
#include <cstdlib>
#include <set>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "kernsel/fusion_master_library.h"
#include "kernsel/tuning_document.h"
#include "kernsel/type_text.h"

namespace zqblaslt::fuse_tune {

namespace {

size_t countOf(const YAML::Node& node) { return node.IsSequence() || node.IsMap() ? node.size() : 0; }

// What a file holds per set kind: its kernels in document order and its
// problem entries ordered by size, the first entry of a size kept.
struct FuseFileContent {
    std::unordered_map<CommFuseSetKind, std::vector<CommFuseKernelDesc>, CommFuseSetKindHash, CommFuseSetKindEqual>
        kernels;
    std::unordered_map<CommFuseSetKind, std::set<CommFuseProblemSolution>, CommFuseSetKindHash, CommFuseSetKindEqual>
        problems;
};

// Sections of one set name add to the same lists: a later section's kernel
// indices count positions in the joined list. The section's own keys are
// checked but never change the set, which its name alone gives.
void readSection(const CommFuseSetKind& kind, const YAML::Node& section, FuseFileContent& content) {
    (void)section["CommType"].as<std::string>();
    (void)Kernsel::Str2DataType(section["ABtype"].as<std::string>());
    (void)Kernsel::Str2DataType(section["Ctype"].as<std::string>());
    (void)Kernsel::Str2ComputeType(section["ComputeType"].as<std::string>());
    (void)Kernsel::Char2Operation(section["TransA"].as<char>());
    (void)Kernsel::Char2Operation(section["TransB"].as<char>());
    (void)section["Batched"].as<bool>();
    (void)section["UseBeta"].as<bool>();
    const YAML::Node kernels = section["Kernels"];
    const YAML::Node problems = section["ProblemMap"];
    if (!kernels.IsDefined()) throw YAML::InvalidNode("Kernels");
    if (!problems.IsDefined()) throw YAML::InvalidNode("ProblemMap");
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
        content.kernels[kind].emplace_back(blockSize, tileM, tileN, tileK, alignM, alignN, alignK, splitkType,
                                           normalMode, kernelName, baseName);
    }
    for (int i = 0; i < problemCount; ++i) {
        YAML::Node e = problems[i];
        CommFuseProblemSolution entry;
        int32_t v[10];
        for (int j = 0; j < 10; ++j) v[j] = e[j].as<int32_t>();
        entry.metric = e[10].as<float>();
        entry.size = CommFuseProblemSizeDesc(v[0], v[1], v[2], v[3], v[4]);
        entry.kernelIndex = v[5];
        entry.tuneParams = {v[6], v[7], v[8], v[9]};
        content.problems[kind].insert(entry);  // the first entry of a size stays
    }
}

}  // namespace

void GemmCommFuseMasterLibrary::customer_init() {
    const char* path = std::getenv("ZQBLAS_LOCAL_FUSE_CONFIG_PATH");
    if (path == nullptr) return;
    FuseFileContent content;
    for (const auto& pair : Kernsel::loadTuningYaml(path))
        readSection(common::candidate_tune_kinds.at(pair.first.as<std::string>()), pair.second, content);
    if (content.problems.empty() || content.kernels.empty()) return;
    for (const auto& [kind, entries] : content.problems) {
        const std::vector<CommFuseKernelDesc>& kernels = content.kernels.at(kind);
        // An index outside the set's list rejects the file rather than read past the list.
        for (const CommFuseProblemSolution& entry : entries) {
            if (entry.kernelIndex < 0 || static_cast<size_t>(entry.kernelIndex) >= kernels.size())
                throw std::out_of_range(Kernsel::concatenate(
                    "fusion tuning file: set ", common::candidate_tune_str.at(kind), ", problem entry (",
                    entry.size.M, ", ", entry.size.N, ", ", entry.size.batch, ", ", entry.size.K, ", ",
                    entry.size.rankNum, ") names kernel ", entry.kernelIndex, " of ", kernels.size()));
        }
        KernelList& list = customer_kernel_map_[kind];
        list.clear();
        for (const CommFuseKernelDesc& k : kernels) list.push_back(std::make_shared<CommFuseKernelDesc>(k));
        for (const CommFuseProblemSolution& entry : entries) {
            auto solution = std::make_shared<CommFuseKernelDescSolution>();
            static_cast<CommFuseKernelDesc&>(*solution) = kernels[static_cast<size_t>(entry.kernelIndex)];
            solution->tuneParams = entry.tuneParams;
            solution->valid = true;
            customer_problem_map_[kind][entry.size] = std::move(solution);
        }
    }
}

}  // namespace zqblaslt::fuse_tune
