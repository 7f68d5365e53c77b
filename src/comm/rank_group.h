// The rank group of one collective call: who takes part and where the ranks
// meet, read once from the descriptor's fields of the collective asked and
// handed to the checks, the drivers and the kernels' launchers.
#pragma once

struct _zqblaslt_impl_matmul_desc;

namespace zqblaslt {

struct RankGroup {
    int count = 0;  // R
    int index = 0;  // this rank, 0 .. R - 1
    // Rank r's buffer is list[r * listStep]: the reduce-scatter's receive
    // buffers (a device array), the all-gather's B buffers (a host array).
    void** list = nullptr;
    int listStep = 1;
    // Rank r's barrier area is barriers[r * barrierStep] (reduce-scatter: a
    // device array; all-gather: a host array); the call's words start at
    // barrierOffset in every area.
    unsigned long** barriers = nullptr;
    int barrierStep = 1;
    int barrierOffset = 0;
    unsigned long barrierValue = 0;  // marks this call's signals
    bool hostLists = false;          // the all-gather's: the library reads them on the host

    // This rank's barrier words from the call's first on (host lists only).
    unsigned long* local_words() const { return barriers[index * barrierStep] + barrierOffset; }
};

// The group of collective `comm` (1 reduce-scatter, 2 all-gather) as `desc` sets it.
RankGroup rank_group(const _zqblaslt_impl_matmul_desc& desc, int comm);

}  // namespace zqblaslt
