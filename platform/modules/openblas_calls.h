// The BLAS entries the module's products call. They are taken from OpenBLAS's
// own library handle, the OpenBLAS the module was linked against, never
// through the process's global symbol lookup: there the host program's BLAS
// or CBLAS (the reference one, say, whose ?gemm_ the host may route back to
// this library) would answer before OpenBLAS, and a product run on the
// stream's thread could re-enter the library.
#pragma once

#include <cblas.h>

namespace zqmod {

struct OpenBlasCalls {
    decltype(&cblas_sgemm) sgemm;
    decltype(&cblas_dgemm) dgemm;
    decltype(&cblas_cgemm) cgemm;
    decltype(&cblas_zgemm) zgemm;
};

// Resolved at the first call; throws std::runtime_error when OpenBLAS or an
// entry cannot be found (the launch then fails).
const OpenBlasCalls& openBlas();

}  // namespace zqmod
