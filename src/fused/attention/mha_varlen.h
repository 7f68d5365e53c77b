// Attention forward and backward over packed batches of sequences of different
// lengths, on module kernels and the caller's stream.
#pragma once

#include <string>

#include <zqblasLt.h>

#include "fused/attention/attention_requests.h"

namespace zqblaslt {

// "zqblas__" + base + "_is_alibi"/"_no_alibi" + "_is_causal"/"_no_causal".
std::string SelectMHAKernel(std::string base, bool is_alibi, bool is_causal);

// The backward kernel's name: "zqblas__Zqk_bf16BwdMhaVarlen_h<head_dim>_<threads>t", the
// causal and ALiBi pieces, then "_f64" (random order, double sums), nothing
// (random order, float sums) or "_no_random" (fixed order).
template <class T>
const std::string SelectBwdMhaVarlen(int threads, int head_dim, bool is_causal, bool is_alibi, bool random_order,
                                     bool f64_accum);

zqblasStatus_t mha_fwd_packed_varlen(const MhaForwardRequest& request);

zqblasStatus_t mha_bwd_packed_varlen(const MhaBackwardRequest& request);

}  // namespace zqblaslt
