// The user fusion tuning file (YAML, named by ZQBLAS_LOCAL_FUSE_CONFIG_PATH):
// the readers that load it into per-set kernel lists and problem entries.
#pragma once

#include <fstream>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "kernsel/fusion_records.h"

namespace zqblaslt::fuse_tune::io {

class IOReader {
public:
    explicit IOReader(const std::string& path);
    virtual void Read() = 0;
    // Not virtual: readers live on the stack as complete objects.
    ~IOReader() = default;

protected:
    std::string path_;
    std::ifstream stream_;
};

class FuseCommDbReader : public IOReader {
public:
    // Reads the file; what Read raises passes through.
    explicit FuseCommDbReader(const std::string& path);
    void Read() override;

    std::unordered_map<CommFuseSetKind, std::vector<CommFuseKernelDesc>, CommFuseSetKindHash, CommFuseSetKindEqual>
        kernel_map_;
    std::unordered_map<CommFuseSetKind, std::set<CommFuseProblemSolution>, CommFuseSetKindHash, CommFuseSetKindEqual>
        problem_map_;
};

}  // namespace zqblaslt::fuse_tune::io
