#include "kernsel/gemm_master_library.h"

#include "common/log.h"
#include "kernsel/platform_loaders.h"

namespace Kernsel {

GemmMasterLibrary* GemmMasterLibrary::GetGemmLibrary(int major, int minor, unsigned long page_size) {
    static GemmMasterLibrary library(major, minor, page_size);
    return &library;
}

GemmMasterLibrary::GemmMasterLibrary(int major, int minor, unsigned long page_size)
    : kelp_major_(major),
      kelp_minor_(minor),
      page_size_(page_size),
      init_platform_fun_map_(platformTableLoaders(this)) {
    init();
    customer_init();
}

GemmMasterLibrary::~GemmMasterLibrary() = default;

void GemmMasterLibrary::init() {
    ZQBLASLT_LOG(2, "kelp_major_ : %d, kelp_minor_ : %d, page_size_: %lu\n", kelp_major_, kelp_minor_, page_size_);
    const platform p = resolve_platform(kelp_major_, kelp_minor_, page_size_);
    if (p == unsupported) {
        ZQBLASLT_LOG(4, "Kernsel: not support current device compute capability!\n");
        return;
    }
    auto loader = init_platform_fun_map_.find(p);
    auto ap = platform_ap_map.find(p);
    if (loader == init_platform_fun_map_.end() || ap == platform_ap_map.end()) return;
    ap_num_ = ap->second;
    std::function<void()> load = loader->second;
    load();
    ZQBLASLT_LOG(2, "Kernsel: Succeed init kelp_major: %d with ap num: %d !\n", kelp_major_, ap_num_);
}

}  // namespace Kernsel
