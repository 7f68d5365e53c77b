// The epilogues the library knows, one row each: what the epilogue reads and
// writes besides D, and the generic path's launcher with the types it
// dispatches on. The matmul's checks and the epilogue dispatch both read it,
// so that admitting an epilogue is one row here.
#pragma once

#include <zqblasLt.h>

namespace zqblaslt {

struct EpilogueRequest;

namespace epilogue {

// The auxiliary buffer an epilogue keeps or reads.
enum class Aux : unsigned char {
    none,
    relu_mask,    // one bit per element (the ReLU epilogues)
    gelu_values,  // the pre-activation values, m x n of the auxiliary type
};

struct EpilogueInfo {
    zqblasLtEpilogue_t epilogue;
    bool bias;      // adds the bias, or writes its gradient into it
    bool gradient;  // a backward epilogue whose product is a gradient
    Aux aux;
    // The generic path's launcher, null for an epilogue another path runs.
    zqblasStatus_t (*launch)(const EpilogueRequest&);
    const char* launcher;  // its name in log lines
    char operand;          // whose type selects its kernel: 'C', or 'A' / 'B' for the bias gradients
    bool biasTyped;        // dispatches on the effective bias type too
    bool auxTyped;         // dispatches on the effective auxiliary type too
    // The activation the fused module kernels apply for it.
    zqblasLtActType_t activation;
    // Whether the fused ReLU/GELU/bias path serves it (its bias, if any, of D's type).
    bool reluGeluBias;
};

// The row of `epilogue`, or null for a value the library does not know.
const EpilogueInfo* epilogue_info(zqblasLtEpilogue_t epilogue);

// The activation the fused module kernels apply for `epilogue`: its row's, and
// for a value no row has (the exported fused entries take any) the activation of
// the first row, in table order, whose bits it all carries, so that ReLU wins
// over GELU and GELU over hardswish.
zqblasLtActType_t fused_activation(zqblasLtEpilogue_t epilogue);

// Whether the launcher of `info` has kernels for `type` (the element types,
// or those of the bias gradients for a launcher typed by A or B).
bool launcher_has_kernels_for(const EpilogueInfo& info, tovaDataType_t type);

}  // namespace epilogue
}  // namespace zqblaslt
