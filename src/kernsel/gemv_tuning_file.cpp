// The GEMV tuning file (ZQBLAS_GEMV_CUSTOMIZED_CONFIG_PATH) is recognised only to
// tell the user that GEMV choices cannot be overridden; nothing of it is kept.
#include <cstdlib>

#include <yaml-cpp/yaml.h>

#include "api/log.h"
#include "kernsel/gemv_master_library.h"

namespace Kernsel {

void GemvMasterLibrary::customer_init() {
    const char* path = std::getenv("ZQBLAS_GEMV_CUSTOMIZED_CONFIG_PATH");
    if (path == nullptr) {
        ZQBLASLT_LOG(2, "Gemv kernsel: Kernsel not set ZQBLAS_GEMV_CUSTOMIZED_CONFIG_PATH\n");
        return;
    }
    YAML::Node root;
    try {
        root = YAML::LoadFile(path);
    } catch (...) {
        ZQBLASLT_LOG(3, "Gemv kernsel: Wrong data format in customer benchmark data <%s>!\n", path);
        return;
    }
    if (root.IsNull()) {
        ZQBLASLT_LOG(3, "Gemv kernsel: Kernsel loading customer data file <%s> FAILED! \n", path);
        return;
    }
    ZQBLASLT_LOG(3, "Gemv kernsel: customer_db for gemv has not supported yet\n");
}

}  // namespace Kernsel
