// Parallel loops of the GEMM kernels on the platform's pool. The launch-level
// entry runs inside the pool's arena, so these loops use its workers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zqgemm {

using ChunkFn = void (*)(void* context, int64_t column, int64_t firstRow, int64_t endRow);
using IndexFn = void (*)(void* context, size_t index);

void forEachColumnChunk(bool serial, int64_t rows, int64_t cols, ChunkFn fn, void* context);
void forEachIndex(size_t count, IndexFn fn, void* context);

// Runs fn(j, i0, i1) over rows [i0, i1) of every column j of a rows x cols
// matrix: on the calling thread when `serial`, else in chunks on the pool.
template <class Fn>
void forEachColumnChunk(bool serial, int64_t rows, int64_t cols, Fn fn) {
    forEachColumnChunk(
        serial, rows, cols,
        [](void* f, int64_t j, int64_t i0, int64_t i1) { (*static_cast<Fn*>(f))(j, i0, i1); }, &fn);
}

// Runs fn(i) for every i in [0, count) on the pool.
template <class Fn>
void forEachIndex(size_t count, Fn fn) {
    forEachIndex(count, [](void* f, size_t i) { (*static_cast<Fn*>(f))(i); }, &fn);
}

}  // namespace zqgemm
