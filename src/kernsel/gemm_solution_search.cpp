// GEMM solution search: tuning file, built-in exact row, near-search cache,
// nearest built-in neighbour, then the default kernel.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

#include "common/log.h"
#include "kernsel/gemm_master_library.h"
#include "kernsel/search_support.h"
#include "kernsel/type_text.h"

namespace Kernsel {

namespace {

// Rounds up for a >= 0 and b >= 1: 10 over 4 is 13 / 4 = 3, and 0 stays 0. The 64-bit arguments
// keep a + b - 1 from overflowing for 32-bit sizes.
int64_t ceilDiv(int64_t a, int64_t b) { return (a + b - 1) / b; }

// Whether a split-k kernel's partial results fit the caller's workspace.
bool isWorkSpaceSufficientSolution(const GemmProblem& problem, unsigned long workspace, int split,
                                   zqblasLtSplitkType splitkType, int ldd) {
    if (splitkType == ZQBLASLT_SPLITK_NONE) return true;
    const auto& size = problem.probSize;
    // Fuse kernels are sized by ldd instead of M: with M = 100 and ldd = 128 the buffer counts 128
    // rows, so padding alone can make one fail.
    const int64_t rows = splitkType == ZQBLASLT_SPLITK_FUSE ? ldd : size.M;
    const tovaDataType_t c = problem.probType.dataTypeC;
    uint64_t need = 0;
    if (c == R_16F || c == R_16BF) {
        // 16-bit outputs reduce in single precision.
        const int64_t slices = splitkType == ZQBLASLT_SPLITK_ATOMIC ? 1 : split;
        need = splitkBufferBytes({size.N, slices, rows, 4});
    } else {
        // Outside the 16-bit types an atomic split needs no buffer, so any workspace will do, even
        // 0.
        if (splitkType == ZQBLASLT_SPLITK_ATOMIC) return true;
        need = splitkBufferBytes({size.N, split, rows, splitkElementBytes(c)});
    }
    if (need <= workspace) return true;
    ZQBLASLT_LOG(3, "This problem size with M = %d N = %d K = %d need %lluMB workspace for best performance.\n",
                 size.M, size.N, size.K, static_cast<unsigned long long>(mebibytesRoundedUp(need)));
    return false;
}

// The pointer-array form of a module kernel carries "_b_" where the strided form has "_sb_".
std::shared_ptr<GemmSolution> pointerArrayCopy(const GemmSolution& s) {
    // The descriptor is shared by many solutions, so the rename is done on a copy; renaming in
    // place would change the strided kernel for each of them.
    auto desc = std::make_shared<GemmKernelDesc>(*s.kernelDesc);
    // The name must contain "_sb_": on a miss, find gives npos and replace throws. Both callers
    // test for it first.
    desc->name.replace(desc->name.find("_sb_"), 4, "_b_");
    return std::make_shared<GemmSolution>(std::move(desc), s.swizzleParams);
}

// Whether a pointer-array problem can run a found solution, and as what; null refuses.
std::shared_ptr<GemmSolution> forPointerArrays(const std::shared_ptr<GemmSolution>& s, const char* foundLine,
                                               bool logSplitkRefusal) {
    const GemmKernelDesc& d = *s->kernelDesc;
    if (d.kernelLanguage != ZQBLASLT_KERNEL_LANGUAGE_MODULE) {
        if (d.splitkType != ZQBLASLT_SPLITK_NONE) return nullptr;
        ZQBLASLT_LOG(1, "%s", foundLine);
        return s;
    }
    if (d.splitkType != ZQBLASLT_SPLITK_NONE) {
        if (logSplitkRefusal) ZQBLASLT_LOG(4, "Kernsel: found no solution in local data splitk.\n");
        return nullptr;
    }
    if (d.name.find("_sb_") == std::string::npos) return nullptr;
    ZQBLASLT_LOG(1, "%s", foundLine);
    return pointerArrayCopy(*s);
}

// An exact hit is taken as it is when its split-k buffer fits, or in its
// pointer-array form for pointer-array problems; null sends the search on.
std::shared_ptr<GemmSolution> acceptHit(const GemmProblem& problem, unsigned long workspace, int ldd,
                                        const std::shared_ptr<GemmSolution>& s, const StepLines& lines,
                                        bool logSplitkRefusal) {
    // No workspace check is needed on this path, because forPointerArrays refuses each split-k
    // kernel.
    if (problem.probType.batched) return forPointerArrays(s, lines.found, logSplitkRefusal);
    return keepIfFits(
        isWorkSpaceSufficientSolution(problem, workspace, s->swizzleParams.splitK, s->kernelDesc->splitkType, ldd), s,
        lines);
}

// The largest of 8, 4, 2 and 1 that divides v: 12 gives 4, 7 gives 1, and 0 gives 8.
int largestAlignment(int32_t v) {
    for (int a : {8, 4, 2}) {
        if (v % a == 0) return a;
    }
    return 1;
}

bool is16Bit(tovaDataType_t t) { return t == R_16F || t == R_16BF; }

}  // namespace

// Compares a table row r with the problem q. The caller orders by rank first and uses the distance
// only between equal ranks, so a far row of low rank beats a near one of higher rank.
std::pair<int, double> GemmMasterLibrary::EuclideanDistance(const GemmProblem::ProbSize& r,
                                                            const GemmProblem::ProbSize& q,
                                                            const GemmProblem::ProbType& type) const {
    const double dM = double(r.M) - double(q.M);
    const double dN = double(r.N) - double(q.N);
    // K counts by ratio, not difference: 64 against 128 gives 0.5 whichever side is larger, a
    // penalty term of 50. The max with 1 avoids dividing by a K of 0.
    const double kRatio = std::min(double(r.K) / std::max(1, q.K), double(q.K) / std::max(1, r.K));
    // One point for each of M and N in which the row is smaller than the problem, so rows at least
    // as large in both come first.
    int rank = (r.M < q.M ? 1 : 0) + (r.N < q.N ? 1 : 0);
    if (is16Bit(type.dataTypeA)) {
        // A row too large in one dimension and too small in the other gets rank 2, the same as a
        // row too small in both.
        if (dM != 0 && dN != 0 && ((dM < 0) != (dN < 0))) ++rank;
        const double bM = double(r.M) * r.batch - double(q.M) * q.batch;
        const double bN = double(r.N) * r.batch - double(q.N) * q.batch;
        const double distance =
            0.5 * std::sqrt(bM * bM + dN * dN) + 0.5 * std::sqrt(dM * dM + bN * bN) + 100.0 * (1.0 - kRatio);
        return {rank, distance};
    }
    // The batch gap scales the M and N term and adds nothing by itself. With dM = 3, dN = 4, equal
    // nonzero K and batches 1 and 2, the gap is 2 and the distance sqrt(2 * 25), about 7.07.
    const double batchGap = std::abs(double(r.batch) - double(q.batch)) + 1.0;
    return {rank, std::sqrt(batchGap * (dM * dM + dN * dN) + 100.0 * (1.0 - kRatio))};
}

// Each stage either returns or falls through to the next, so a hit refused for its workspace or
// its pointer-array form does not end the search. A problem type absent from the built-in map does
// end it, with the default solution, before the cache is consulted.
std::shared_ptr<GemmSolution> GemmMasterLibrary::findBestSolution(const GemmProblem& problem,
                                                                  unsigned long workspace, int ldd) {
    const bool batched = problem.probType.batched;
    GemmProblem::ProbType key = problem.probType;
    // Strided and pointer-array problems share one set of rows and cache entries; the batched flag
    // is applied later, when a hit is accepted.
    key.batched = false;
    const GemmProblem::ProbSize& q = problem.probSize;

    // 1. The user's tuning file.
    if (auto type = customer_problem_map_.find(key); type == customer_problem_map_.end()) {
        ZQBLASLT_LOG(1, "Kernsel: can not find matched problem type in customer problem map\n");
    } else if (auto hit = type->second.find(q); hit == type->second.end()) {
        ZQBLASLT_LOG(1, "Kernsel: can not find matched problem size in customer problem map\n");
    } else if (auto s = acceptHit(problem, workspace, ldd, hit->second,
                                  {"Kernsel: found solution in customized data\n",
                                   "Kernsel: best solution in customized data needed workspace too large, We would "
                                   "choose local data to search\n"},
                                  false)) {
        return s;
    }

    // 2. The built-in exact row.
    auto rows = problemMap().find(key);
    if (rows == problemMap().end()) {
        ZQBLASLT_LOG(2, "Kernsel: can not find problem type, use default solution\n");
        return getDefaultSolution(problem);
    }
    if (const auto* hit = rows->second.find(q)) {
        if (auto s = acceptHit(problem, workspace, ldd, *hit,
                               {"Kernsel: found solution in local data\n",
                                "Kernsel: best solution in local data needed workspace too large, We would choose "
                                "near search cache data to search\n"},
                               true))
            return s;
    }

    // 3. Earlier nearest-neighbour answers.
    if (const auto hit = cachedAnswer(key, q)) {
        if (auto s = acceptHit(problem, workspace, ldd, hit,
                               {"Kernsel: found solution in near search cache data\n",
                                "Kernsel: best solution in near search cache data needed workspace too large, We "
                                "would choose near neighborhood algo to search\n"},
                               false))
            return s;
    }

    // 4. The nearest built-in row whose kernel suits the problem. The built-in
    // maps are never written after construction, so the scan needs no lock.
    const bool sixteenBit = is16Bit(key.dataTypeA);
    // For 16-bit types a row must be divisible by the problem's own alignment: with q.M = 12, aM
    // is 4, so a row with M = 16 stays and one with M = 18 is skipped.
    const int aM = largestAlignment(q.M), aN = largestAlignment(q.N), aK = largestAlignment(q.K);
    const float ap = static_cast<float>(ap_num_);
    // The share of the last round of ap slots that is used, averaged over all rounds: with ap =
    // 80, 100 blocks need two rounds and give 1.25 / 2 = 0.625.
    auto waveFill = [ap](float x) { return (x / ap) / std::ceil(x / ap); };

    uint32_t bestRank = std::numeric_limits<uint32_t>::max();
    double bestDistance = std::numeric_limits<double>::infinity();
    const GemmProblem::ProbSize* bestRow = nullptr;
    std::shared_ptr<GemmKernelDesc> bestDesc;
    GemmBlockSwizzleParams bestParams{};

    for (const auto& [rs, s] : rows->second.rows()) {
        if (sixteenBit && (rs.M % aM != 0 || rs.N % aN != 0 || rs.K % aK != 0)) continue;
        const auto [rank, distance] = EuclideanDistance(rs, q, key);
        const auto urank = static_cast<uint32_t>(rank);
        // On a full tie the earlier row stays. The best values are updated only at the end of the
        // loop body, so a row rejected further down cannot shut out a worse-ranked row that suits
        // the problem.
        if (!(urank < bestRank || (urank == bestRank && distance < bestDistance))) continue;

        const GemmKernelDesc& d = *s->kernelDesc;
        if (d.tileM < 1 || d.tileN < 1 || d.tileK < 1 || d.alignM < 1 || d.alignN < 1 || d.alignK < 1) continue;
        // The kernel was tuned for the row's size but will run on the problem's, so alignment is
        // tested against q.
        if (q.M % d.alignM != 0 || q.N % d.alignN != 0 || q.K % d.alignK != 0) continue;

        const int64_t tilesM = ceilDiv(q.M, d.tileM);
        const int64_t tilesN = ceilDiv(q.N, d.tileN);
        int swizzle = s->swizzleParams.swizzle;
        const int direction = s->swizzleParams.direction;
        const int64_t along = direction == 0 ? tilesM : tilesN;
        // Swizzling needs whole groups: 12 tiles keep swizzle 2 (groups of 4) but drop swizzle 3
        // (groups of 8) to 0. The range test comes first to keep the shift valid.
        if (swizzle < 0 || swizzle > 30 || along % (int64_t{1} << swizzle) != 0) swizzle = 0;

        int split = s->swizzleParams.splitK;
        if (d.splitkType != ZQBLASLT_SPLITK_NONE) {
            if (problem.probType.batched || q.batch > 1 || q.K < 1 || s->swizzleParams.splitK < 1) continue;
            // The split count is worked out again for this K, with slices rounded up to whole
            // tiles. K = 40, splitK = 4 and tileK = 16 give 10 per split, a slice of 16 and only 3
            // slices; fewer than 2 would be no split.
            const int64_t kPerSplit = ceilDiv(q.K, s->swizzleParams.splitK);
            const int64_t kSlice = ceilDiv(kPerSplit, d.tileK) * d.tileK;
            const int64_t slices = ceilDiv(q.K, kSlice);
            if (slices < 2) continue;
            const float tiles = static_cast<float>(tilesM * tilesN);
            // Splitting must fill the rounds strictly better: with ap = 80, 100 tiles give 0.625
            // and 3 slices of them 3.75 / 4 = 0.9375, so the row stays. The negated test also
            // rejects the NaN that zero tiles produce.
            if (!(waveFill(tiles * static_cast<float>(slices)) > waveFill(tiles))) continue;
            split = static_cast<int>(slices);
            if (!isWorkSpaceSufficientSolution(problem, workspace, split, d.splitkType, ldd)) continue;
        }

        bestRank = urank;
        bestDistance = distance;
        bestRow = &rs;
        bestDesc = s->kernelDesc;
        bestParams = {swizzle, direction, split};
    }

    if (bestRow == nullptr) {
        ZQBLASLT_LOG(2, "Kernsel: can not find support kernel! use default solution\n");
        return getDefaultSolution(problem);
    }

    auto found = std::make_shared<GemmSolution>(bestDesc, bestParams);
    // The strided form is cached, before any pointer-array renaming, because the key serves both
    // kinds of problem. The key holds neither workspace nor ldd, so acceptHit checks the fit again
    // on each later hit.
    cacheAnswer(key, q, found);
    if (!batched || bestDesc->name.find("_sb_") != std::string::npos) {
        ZQBLASLT_LOG(1, "Kernsel: neighbor search solution in local data, (%d, %d, %d, %d)\n", bestRow->M,
                     bestRow->N, bestRow->batch, bestRow->K);
        return batched ? pointerArrayCopy(*found) : found;
    }
    ZQBLASLT_LOG(2, "Kernsel: can not find support kernel! use default solution\n");
    return getDefaultSolution(problem);
}

}  // namespace Kernsel
