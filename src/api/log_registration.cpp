/*
 * Registers the "ZQBLASLT" logger at static initialisation and keeps its handle.
 */
#include "api/log.h"

namespace zqblaslt::utils {

zqLoggerHandle g_zqBlasLtLogger = registerLogger("ZQBLASLT", 1);

}  // namespace zqblaslt::utils
