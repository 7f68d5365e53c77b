// The GEMV tuning file (ZQBLAS_GEMV_CUSTOMIZED_CONFIG_PATH) is recognised only to
// tell the user that GEMV choices cannot be overridden; nothing of it is kept.
#include "common/log.h"
#include "kernsel/gemv_master_library.h"
#include "kernsel/tuning_document.h"

namespace Kernsel {

void GemvMasterLibrary::customer_init() {
    if (loadTuningDocument({"ZQBLAS_GEMV_CUSTOMIZED_CONFIG_PATH",
                            "Gemv kernsel: Kernsel not set ZQBLAS_GEMV_CUSTOMIZED_CONFIG_PATH\n",
                            "Gemv kernsel: Wrong data format in customer benchmark data <%s>!\n",
                            "Gemv kernsel: Kernsel loading customer data file <%s> FAILED! \n", "Gemv kernsel: "}))
        ZQBLASLT_LOG(3, "Gemv kernsel: customer_db for gemv has not supported yet\n");
}

}  // namespace Kernsel
