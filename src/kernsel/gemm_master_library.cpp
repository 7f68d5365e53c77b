#include "kernsel/gemm_master_library.h"

#include "kernsel/type_text.h"

namespace Kernsel {

std::shared_ptr<GemmKernelDesc> GemmSelection::makeKernel(const char* name, const int32_t* p) {
    const zqblasLtSplitkType splitk = Int2SplitkType(p[8]);
    const zqblasLtKernelLanguage language = Int2KernelLanguage(p[9]);
    return std::make_shared<GemmKernelDesc>(name, p[0] != 0, p[1], p[2], p[3], p[4], p[5], p[6], p[7], splitk,
                                            language);
}

GemmMasterLibrary* GemmMasterLibrary::GetGemmLibrary(int major, int minor, unsigned long page_size) {
    static GemmMasterLibrary library(major, minor, page_size);
    return &library;
}

GemmMasterLibrary::GemmMasterLibrary(int major, int minor, unsigned long page_size)
    : SelectionLibrary(major, minor, page_size) {
    init();
    customer_init();
}

#define KERNSEL_TABLE_LOADER(p) \
    void GemmMasterLibrary::init_##p() { loadPlatformTables(setOf(p)); }
KERNSEL_NAMED_LOADERS(KERNSEL_TABLE_LOADER)
#undef KERNSEL_TABLE_LOADER

}  // namespace Kernsel
