// GEMV solution search: user data (always empty), tuned table, near-search
// cache, a two-round nearest-neighbour search over the grid points, then the
// default kernel.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <stdexcept>

#include "common/log.h"
#include "kernsel/gemv_master_library.h"
#include "kernsel/search_support.h"
#include "kernsel/type_text.h"

namespace Kernsel {

namespace {

// Row double-buffered kernels assume shapes that only the second search round may risk.
bool isRowDoubleBuffer(const GemvKernelDesc& d) { return d.name.find("gemvn_row_double_buffer") != std::string::npos; }

int64_t partialResultBytes(const GemvProblem::ProbType& t) {
    if (t.dataTypeA == R_16F || t.dataTypeA == R_16BF) return 4;
    return splitkElementBytes(t.dataTypeY);
}

bool isWorkSpaceSufficientSolution(const GemvProblem& problem, unsigned long workspace, int splitkNum,
                                   zqblasLtSplitkType splitkType) {
    if (splitkType == ZQBLASLT_SPLITK_NONE) return true;
    const uint64_t need = splitkBufferBytes({splitkNum, problem.size.M, partialResultBytes(problem.type)});
    if (need <= workspace) return true;
    ZQBLASLT_LOG(3, "This problem size with M = %d N = %d need %lluMB workspace for best performance.\n",
                 problem.size.M, problem.size.N, static_cast<unsigned long long>(mebibytesRoundedUp(need)));
    return false;
}

// A pointer-array problem never runs split-k: the same kernel without the split.
std::shared_ptr<GemvSolution> withoutSplit(const GemvSolution& s) {
    const GemvKernelDesc& d = *s.kernelDesc;
    auto desc = std::make_shared<GemvKernelDesc>(d.name, d.blockSize, d.tileM, d.aVecSize, d.xVecSize,
                                                 ZQBLASLT_SPLITK_NONE, d.kernelLanguage);
    return std::make_shared<GemvSolution>(std::move(desc), 0);
}

// Rules for an exact hit of the user data or the tuned table; null rejects.
std::shared_ptr<GemvSolution> acceptTableHit(const GemvProblem& problem, unsigned long workspace,
                                             const std::shared_ptr<GemvSolution>& s, const StepLines& lines) {
    const GemvKernelDesc& d = *s->kernelDesc;
    if (isRowDoubleBuffer(d)) return nullptr;
    if (problem.type.batched) {
        if (d.splitkType != ZQBLASLT_SPLITK_NONE) return withoutSplit(*s);
        ZQBLASLT_LOG(1, "%s", lines.found);
        return s;
    }
    return keepIfFits(isWorkSpaceSufficientSolution(problem, workspace, s->swizzleParams.splitkNum, d.splitkType), s,
                      lines);
}

// Elements of A's type per 16 bytes: the widest alignment a query can have.
int elementsPer16Bytes(tovaDataType_t t) {
    static constexpr int kTable[] = {4, 2, 8, 16, 2, 1, 4, 8, 16, 8, 4, 2, 4, 2,
                                     8, 4, 32, 16, 32, 16, 8, 4, 8, 4, 2, 1, 2};
    const auto i = static_cast<unsigned>(t);
    return i < std::size(kTable) ? kTable[i] : 1;
}

int queryAlignment(int v, int32_t size) {
    int align = v;
    while (align > 1 && size % align != 0) align = align <= 3 ? 1 : align / 2;
    return align;
}

double distance(const GemvProblem::ProbKeySize& a, const GemvProblem::ProbKeySize& b) {
    auto rel = [](int64_t x, int64_t y) { return double(std::abs(x - y)) / double(x + y); };
    return 0.4 * (rel(a.M, b.M) + rel(a.N, b.N)) + 0.2 * rel(a.batch, b.batch);
}

}  // namespace

std::pair<int, double> GemvMasterLibrary::EuclideanDistance(const GemvProblem::ProbKeySize& a,
                                                            const GemvProblem::ProbKeySize& b,
                                                            const KernselGemvProblemType_&) const {
    return {0, distance(a, b)};
}

std::shared_ptr<GemvSolution> GemvMasterLibrary::findBestSolution(const GemvProblem& problem,
                                                                  unsigned long workspace) {
    const KernselGemvProblemType_ t = GetKernselGemvProblemType(problem.type);
    const GemvProblem::ProbKeySize& key = problem.size;

    // The user data (never filled: GEMV tuning files are not supported), then the tuned table.
    struct TableStep {
        const std::shared_ptr<GemvSolution>* hit;
        StepLines lines;
        const char* missed;
    };
    const TableStep tableSteps[] = {
        {findSolution(customer_problem_map_, t, key),
         {"Gemv kernsel: found solution in customized data\n",
          "Gemv kernsel: best solution in customized data needed workspace too large, We would choose local data to "
          "search\n"},
         "Gemv kernsel: can not find matched problem type in customer problem map\n"},
        {findSolution(problemMap(), t, key),
         {"Gemv kernsel: found solution in local data\n",
          "Gemv kernsel: best solution in local data needed workspace too large, We would choose near search cache "
          "data to search\n"},
         "Gemv kernsel: can not find matched problem type in problem map\n"},
    };
    for (const TableStep& step : tableSteps) {
        if (step.hit) {
            if (auto s = acceptTableHit(problem, workspace, *step.hit, step.lines)) return s;
        }
        ZQBLASLT_LOG(1, "%s", step.missed);
    }

    if (const auto s = cachedAnswer(t, key)) {
        const GemvKernelDesc& d = *s->kernelDesc;
        if (!isRowDoubleBuffer(d)) {
            if (problem.type.batched) {
                if (d.splitkType == ZQBLASLT_SPLITK_NONE) {
                    ZQBLASLT_LOG(1, "Gemv kernsel: found solution in near search cache data\n");
                    return s;
                }
            } else if (auto kept = keepIfFits(
                           isWorkSpaceSufficientSolution(problem, workspace, s->swizzleParams.splitkNum, d.splitkType),
                           s,
                           {"Gemv kernsel: found solution in near search cache data\n",
                            "Gemv kernsel: best solution in near search cache data needed workspace too large, we "
                            "would choose near neighborhood algo to search\n"})) {
                return kept;
            }
        }
    }

    if (auto s = nearFindSolution(problem, workspace)) return s;
    ZQBLASLT_LOG(2, "Gemv kernsel: can not find support kernel! use default solution\n");
    return getDefaultSolution(problem);
}

std::shared_ptr<GemvSolution> GemvMasterLibrary::nearFindSolution(const GemvProblem& problem,
                                                                  unsigned long workspace) {
    const KernselGemvProblemType_ t = GetKernselGemvProblemType(problem.type);
    auto grid = gridpointProblemMap().find(t);
    if (grid == gridpointProblemMap().end()) {
        ZQBLASLT_LOG(2, "Kernsel: can not find problem type(%d) in grid point table\n", static_cast<int>(t));
        return nullptr;
    }
    const auto points = grid->second.rows();
    // Plain variables, not a structured binding: the lambdas below capture them.
    const int32_t M = problem.size.M, N = problem.size.N, batch = problem.size.batch;

    const int v = elementsPer16Bytes(problem.type.dataTypeA);
    const int rowAlign = queryAlignment(v, M);
    const int colAlign = queryAlignment(v, N);

    float minRatio = std::numeric_limits<float>::max();
    for (const auto& [k, s] : points) {
        if (s->kernelDesc->splitkType != ZQBLASLT_SPLITK_NONE)
            minRatio = std::min(minRatio, static_cast<float>(k.N) / static_cast<float>(k.M));
    }

    struct NearSolution {
        GemvProblem::ProbKeySize key{};
        double distance = std::numeric_limits<double>::max();
        int filled = -1;
        int splitkNum = 0;
        std::shared_ptr<GemvKernelDesc> kernelDesc;
    };
    NearSolution best[2];
    const float ap = static_cast<float>(ap_num_);
    const bool splitFree = problem.type.batched || batch > 1;

    // Round 1 keeps to aligned grid points and leaves out row double-buffered kernels.
    auto scan = [&](bool firstRound) {
        bool found = false;
        for (const auto& [k, s] : points) {
            const GemvKernelDesc& d = *s->kernelDesc;
            if (firstRound && (k.M % rowAlign != 0 || k.N % colAlign != 0)) continue;
            const double dist = distance(k, problem.size);
            NearSolution& slot = best[k.batch >= 2 ? 1 : 0];
            if (!(slot.filled == -1 || dist < slot.distance)) continue;
            if (d.aVecSize < 1 || d.xVecSize < 1 || M % d.aVecSize != 0 || N % d.xVecSize != 0) continue;
            if (firstRound && isRowDoubleBuffer(d)) continue;

            int splits = s->swizzleParams.splitkNum;
            if (d.splitkType != ZQBLASLT_SPLITK_NONE) {
                if (splitFree) {
                    splits = 0;
                } else {
                    if (s->swizzleParams.splitkNum < 2 || d.tileM < 1) continue;
                    const int64_t blocks = (int64_t{M} + d.tileM - 1) / d.tileM;
                    const float a = static_cast<float>(blocks * s->swizzleParams.splitkNum) / ap;
                    const float b = static_cast<float>(blocks) / ap;
                    if (b / std::ceil(b) >= a / std::ceil(a)) continue;
                    if (minRatio < static_cast<float>(N) / static_cast<float>(M)) {
                        splits = s->swizzleParams.splitkNum;
                        if (!isWorkSpaceSufficientSolution(problem, workspace, splits, d.splitkType)) continue;
                    } else {
                        splits = 0;
                    }
                }
            }
            slot.key = k;
            slot.distance = dist;
            slot.filled = 0;
            slot.splitkNum = splits;
            slot.kernelDesc = s->kernelDesc;
            found = true;
        }
        return found;
    };

    bool firstRound = scan(true);
    if (!firstRound) {
        best[0] = {};
        best[1] = {};
        if (!scan(false)) return nullptr;
    }

    const NearSolution* chosen;
    if (batch == 1) {
        if (best[0].filled == -1) chosen = &best[1];
        else if (best[1].filled == -1) chosen = &best[0];
        else chosen = best[1].distance <= best[0].distance ? &best[1] : &best[0];
    } else {
        chosen = best[1].distance * 0.5 <= best[0].distance ? &best[1] : &best[0];
    }

    auto answer = std::make_shared<GemvSolution>(chosen->kernelDesc, chosen->splitkNum);
    cacheAnswer(t, problem.size, answer);
    if (problem.type.batched && chosen->kernelDesc->splitkType != ZQBLASLT_SPLITK_NONE) return withoutSplit(*answer);
    if (firstRound)
        ZQBLASLT_LOG(2, "Kernsel: neighbor search solution(b asm) in local data in first round, (%d, %d, %d)\n",
                     chosen->key.M, chosen->key.N, chosen->key.batch);
    else
        ZQBLASLT_LOG(1, "Kernsel: neighbor search solution(b asm) in local data in second round, (%d, %d, %d)\n",
                     chosen->key.M, chosen->key.N, chosen->key.batch);
    return answer;
}

}  // namespace Kernsel
