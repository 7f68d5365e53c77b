/*
 * Keeps the logger handle in a function-local static, so concurrent first calls still register the
 * library once.
 */
#include "common/log.h"

namespace zqblaslt::utils {

zqLoggerHandle library_logger() {
    static const zqLoggerHandle handle = registerLogger("ZQBLASLT", 1);
    return handle;
}

zqLoggerHandle g_zqBlasLtLogger = library_logger();

}  // namespace zqblaslt::utils
