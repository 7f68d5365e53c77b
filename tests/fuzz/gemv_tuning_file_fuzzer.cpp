// The GEMV tuning-file reader on hostile files: it only reports the file, and
// must do so without crashing or leaking whatever the file holds.
#include <zq_testing.h>

#include <cstddef>
#include <cstdint>

#include "kernsel/gemv_master_library.h"
#include "tuning_file_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const zqfuzz::TuningFileInput input("ZQBLAS_GEMV_CUSTOMIZED_CONFIG_PATH");
    input.write(data, size);
    const zqtest::LogCapture capture(1);
    Kernsel::GemvMasterLibrary library(17, 0, 2097152UL);
    return 0;
}
