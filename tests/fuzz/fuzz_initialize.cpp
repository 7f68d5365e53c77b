// What every harness does once, before the first input: the library's messages
// are captured for each input, not printed.
#include <zq_testing.h>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zqtest::setLogLevel(0);
    return 0;
}
