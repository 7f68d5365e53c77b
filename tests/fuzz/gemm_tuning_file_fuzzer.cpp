// The GEMM tuning-file reader on hostile files: whatever a file holds, loading
// it must neither crash nor leak, and every solution it leaves must serve a
// search.
#include <zq_testing.h>

#include <cstddef>
#include <cstdint>

#include "kernsel/gemm_master_library.h"
#include "tuning_file_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const zqfuzz::TuningFileInput input("ZQBLAS_CUSTOMIZED_CONFIG_PATH");
    input.write(data, size);
    const zqtest::LogCapture capture(1);  // every message is formatted, none printed
    // A device of no platform: only the file's entries are loaded.
    Kernsel::GemmMasterLibrary library(17, 0, 2097152UL);
    int searched = 0;
    for (const auto& [type, sizes] : library.customerProblemMap()) {
        for (const auto& [size, solution] : sizes) {
            Kernsel::GemmProblem problem;
            problem.probType = type;
            problem.probSize = size;
            for (const bool batched : {false, true}) {
                problem.probType.batched = batched;
                library.findBestSolution(problem, 1UL << 20, size.M);
            }
            if (++searched == 16) return 0;
        }
    }
    return 0;
}
