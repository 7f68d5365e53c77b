// Texts of enumerations, for log lines.
// Nothing here logs; the caller decides where the text goes.
#pragma once

#include <zqblasLt.h>

ZQBLASLT_EXPORT const char* tovaDataType_to_string(tovaDataType_t type);
ZQBLASLT_EXPORT const char* zqblaslt_compute_type_to_string(zqblasComputeType_t type);
ZQBLASLT_EXPORT const char* zqblasOperation_to_string(zqblasOperation_t op);
ZQBLASLT_EXPORT const char* zqblaslt_epilogue_to_string(zqblasLtEpilogue_t epilogue);
