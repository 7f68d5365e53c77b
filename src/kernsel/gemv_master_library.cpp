#include "kernsel/gemv_master_library.h"

#include "common/log.h"
#include "kernsel/platform_loaders.h"

namespace Kernsel {

GemvMasterLibrary* GemvMasterLibrary::GetGemvLibrary(int major, int minor, unsigned long page_size) {
    static GemvMasterLibrary library(major, minor, page_size);
    return &library;
}

GemvMasterLibrary::GemvMasterLibrary(int major, int minor, unsigned long page_size)
    : kelp_major_(major),
      kelp_minor_(minor),
      page_size_(page_size),
      init_platform_fun_map_(platformTableLoaders(this)),
      init_girdpoint_fun_map_(gridPointLoaders()) {
    init();
    customer_init();
}

GemvMasterLibrary::~GemvMasterLibrary() = default;

std::map<platform, std::function<void()>> GemvMasterLibrary::gridPointLoaders() {
    std::map<platform, std::function<void()>> loaders;
    for (const PlatformRecord& r : platformRecords())
        loaders.emplace(r.id, [this, set = r.gemvGridPoints] { loadPlatformGridPoints(*set); });
    return loaders;
}

void GemvMasterLibrary::init() {
    ZQBLASLT_LOG(2, "kelp_major_ : %d, kelp_minor_ : %d, page_size_: %lu\n", kelp_major_, kelp_minor_, page_size_);
    const platform p = resolve_platform(kelp_major_, kelp_minor_, page_size_);
    if (p == unsupported) {
        ZQBLASLT_LOG(4, "Gemv Kernsel: not support current device compute capability!\n");
        return;
    }
    auto loader = init_platform_fun_map_.find(p);
    auto ap = platform_ap_map.find(p);
    auto gridLoader = init_girdpoint_fun_map_.find(p);
    if (loader == init_platform_fun_map_.end() || ap == platform_ap_map.end() ||
        gridLoader == init_girdpoint_fun_map_.end())
        return;
    ap_num_ = ap->second;
    std::function<void()> load = loader->second;
    load();
    std::function<void()> loadGrid = gridLoader->second;
    loadGrid();
    ZQBLASLT_LOG(2, "Gemv Kernsel: Succeed init kelp_major: %d with ap num: %d !\n", kelp_major_, ap_num_);
}

}  // namespace Kernsel
