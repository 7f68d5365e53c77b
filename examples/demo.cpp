// The demo: what a user of the library sees on this machine.
#include <cstdio>

#include <zqblasLt.h>

int main() {
    int count = 0;
    if (zqGetDeviceCount(&count) != zqSuccess || count < 1) {
        std::fprintf(stderr, "no kelp device\n");
        return 1;
    }
    for (int d = 0; d < count; ++d) {
        zqDeviceProp_t prop{};
        if (zqGetDeviceProperties(&prop, d) != zqSuccess) {
            std::fprintf(stderr, "device %d: properties unavailable\n", d);
            return 1;
        }
        std::printf("device %d: %s (arch %s), compute capability %d.%d, %d compute units\n", d, prop.name,
                    prop.archName, prop.major, prop.minor, prop.multiProcessorCount);
    }
    return 0;
}
