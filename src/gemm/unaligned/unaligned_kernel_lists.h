// The kernel names of the built-in unaligned GEMM kernels, as products of their
// axes: an argument written {a b c} stands for each of its values. Read by the
// build only (zq_instantiation_units expands each entry into its own
// instantiation unit entry); no C++ code includes this file, so that a new
// kernel compiles only the unit that holds it.

// The built-in unaligned GEMM kernels: X(family, pair, Vm, Vn, Vk), one entry per
// kernel name and launch adapter, each registering itself in the launch map.
// `family` is the element width of A and B (b16: half or bf16 elements, 64 x 64 x
// 128 block tiles; b32: single precision, 64 x 64 x 64; b8: int8, 64 x 64 x
// 256), `pair` the operations on A and B (n: not transposed, t: transposed), Vm,
// Vn and Vk the vector widths along m, n and k: along m and n for nt, m and k
// for tn and nn, n and k for tt. The generated units hold one pair of one
// family each.
#define ZQ_UNALIGNED_GEMM_KERNELS(X)                \
    X(b16, nt, {1 2 4 8}, {1 2 4 8}, 1)             \
    X(b16, tn, {1 2 4}, 1, {1 2 4 8})               \
    X(b16, nn, {1 2 4 8}, 1, {1 2 4 8})             \
    X(b16, tt, 1, {1 2 4 8}, {1 2 4 8})             \
    X(b32, nt, {1 2 4}, {1 2 4}, 1)                 \
    X(b32, tn, {1 2 4}, 1, {1 2 4})                 \
    X(b32, nn, {1 2 4}, 1, {1 2 4})                 \
    X(b32, tt, 1, {1 2 4}, {1 2 4})                 \
    X(b8, nt, {1 2 4 8 16}, {1 2 4 8 16}, 1)        \
    X(b8, tn, {1 2 4}, 1, {1 2 4 8 16})             \
    X(b8, nn, {1 2 4 8 16}, 1, {1 2 4 8 16})        \
    X(b8, tt, 1, {1 2 4 8 16}, {1 2 4 8 16})

// The block-scaled fp8 kernels (A transposed, B not, 64 x 64 x 256 block tiles,
// widths 4 along m and 1 along n): X(tag, scale mode of A, scale mode of B,
// Vk), one entry per kernel name and launch adapter; "1D1D" scales A by rows,
// "2D1D" by 128 x 128 blocks, and B by columns, per 128 values of k.
#define ZQ_UNALIGNED_SCALE_GEMM_KERNELS(X) \
    X(1D1D, 4, 4, {1 2 4 8 16})            \
    X(2D1D, 5, 4, {1 2 4 8 16})
