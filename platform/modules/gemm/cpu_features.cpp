/*
 * Each query runs the compiler's CPU detection once, inside the initialiser of a function-local
 * static: the first call does the work, concurrent first calls wait for it, and later calls return
 * the stored answer.
 */
#include "cpu_features.h"

namespace zqgemm {

bool cpuHasF16c() {
    static const bool present = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx") && __builtin_cpu_supports("f16c");
    }();
    return present;
}

bool cpuHasAvx2() {
    static const bool present = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2");
    }();
    return present;
}

bool cpuHasAvx512Vnni() {
    static const bool present = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vnni");
    }();
    return present;
}

}  // namespace zqgemm
