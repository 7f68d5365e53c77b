// The tiled kernels' results from their chains, compiled once for the
// baseline and once for AVX2 with FMA: the same additions and fused steps in
// the same order either way; the wider instance holds a vector of eight
// outputs in one register and takes the fused steps in hardware.
#pragma once

namespace zqblaslt::gemv_impl {

// Eight outputs at a time keep the per-step control of the wave sums small
// against the additions.
constexpr int kResultRows = 8;
// Results the tiles take from one call below (a buffer on the stack).
constexpr int kResultRun = 64;

// The results of `count` consecutive rows of a non-transposed tile (row k's
// chain of group g at chains[g * groupStride + k]), eight rows side by side
// in the lanes of one vector (results_of_groups).
void row_results(const float* chains, long long groupStride, int count, int blocks, int lanes, float alpha,
                 int lastShift, float* out);

// The results of `count` outputs of a transposed tile (output k's chain of
// group g at chains[k * outputStride + g * groupStride], blocks / lanes
// groups): wave by wave (wave_group_sum with `lastShift`), then
// every output's wave sums scaled by alpha, each lane taking exactly the steps
// of one output alone (eight outputs side by side).
void tile_results(const float* chains, long long outputStride, long long groupStride, int count, int blocks,
                  int lanes, float alpha, int lastShift, float* out);

}  // namespace zqblaslt::gemv_impl
