#include "kernsel/gemv_master_library.h"

#include "kernsel/type_text.h"

namespace Kernsel {

std::shared_ptr<GemvKernelDesc> GemvSelection::makeKernel(const char* name, const int32_t* p) {
    const zqblasLtSplitkType splitk = Int2SplitkType(p[4]);
    const zqblasLtKernelLanguage language = Int2KernelLanguage(p[5]);
    return std::make_shared<GemvKernelDesc>(name, p[0], p[1], p[2], p[3], splitk, language);
}

GemvMasterLibrary* GemvMasterLibrary::GetGemvLibrary(int major, int minor, unsigned long page_size) {
    static GemvMasterLibrary library(major, minor, page_size);
    return &library;
}

GemvMasterLibrary::GemvMasterLibrary(int major, int minor, unsigned long page_size)
    : SelectionLibrary(major, minor, page_size) {
    init();
    customer_init();
}

#define KERNSEL_GEMV_LOADERS(p)                                        \
    void GemvMasterLibrary::init_##p() { loadPlatformTables(setOf(p)); } \
    void GemvMasterLibrary::init_gridpoint_##p() { loadPlatformGridPoints(setOf(p)); }
KERNSEL_NAMED_LOADERS(KERNSEL_GEMV_LOADERS)
#undef KERNSEL_GEMV_LOADERS

}  // namespace Kernsel
