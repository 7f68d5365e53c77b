// The choice rules of the GEMV tables: the kernel names and what each
// serves, the kernel and split count the rule chooses for a key, and the
// throughput a row states.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "gemv_tables.h"
#include "kernsel/gemv_catalogue.h"

namespace kt::gemvgen {

using Kernsel::KernselGemvProblemType_;
constexpr size_t kTypes = Kernsel::kGemvProblemTypeCount;

struct Key {
    int32_t M, N, batch;
    auto operator<=>(const Key&) const = default;
};

int64_t ceilDiv(int64_t a, int64_t b);
std::string keyText(const Key& k);

const Kernsel::GemvCatalogueEntry& entry(size_t t);
bool isHalf(size_t t);
bool isTransposed(size_t t);
bool carriesData(size_t t);

struct NameRule {
    const char* name;
    bool half;        // serves the 16-bit types, else the single-precision ones
    bool transposed;  // serves the transposed types
    bool wave;        // tile M follows from block size and A width
    bool gridOnly;
    int32_t minBlock, maxBlock, minAWidth;
};

inline constexpr NameRule kNames[] = {
    {"sgemvn_kernel", false, false, false, false, 128, 512, 1},
    {"sgemvt_kernel", false, true, false, false, 64, 512, 1},
    {"sgemvt_wave_kernel", false, true, true, false, 64, 512, 1},
    {"b16gemvn_kernel", true, false, false, false, 512, 512, 1},
    {"b16gemvn_row_double_buffer_kernel", true, false, false, true, 512, 512, 2},
    {"b16gemvt_kernel", true, true, false, false, 64, 512, 1},
    {"b16gemvt_wave_kernel", true, true, true, false, 64, 512, 1},
};

bool powerOfTwo(int64_t v);
int32_t nameIndex(const std::string& name);
int32_t widthOf(int32_t size, bool half);

struct Choice {
    GemvKernel kernel;
    int32_t split = 0;
};

struct RuleOptions {
    bool noSplit = false;
    int32_t doubleBufferFrom = 0;  // 0: never
    int32_t splitMax = 104;
    std::vector<int32_t> splitCounts;  // the counts a split may take (all when empty)
    long splitRows = -1;               // how many rows split (-1: as the rule has it)
    std::map<int32_t, long> splitHistogram;  // split count -> rows (empty: as the rule has it)
    bool everySplitCount = false;            // each of splitCounts stands in some row
    int32_t splitLeastN = 0;                 // rows with a shorter x never split
    std::vector<Key> splitAt;                // rows that split whatever their N / M
    long narrowWave = -1;                    // wave entries with A width 2 or more and the narrow tile M
    uint32_t narrowWaveLine = 0;
};

Choice choose(size_t t, const Key& k, int32_t units, const RuleOptions& options);
void split(Choice& c, const Key& k, int32_t units, const RuleOptions& options);
int32_t throughput(size_t t, const Key& k, const GemvKernel& kernel, int32_t split, int32_t units);


}  // namespace kt::gemvgen
