#include "openblas_calls.h"

#include <dlfcn.h>

#include <stdexcept>
#include <string>

#ifndef ZQ_OPENBLAS_SONAME
#error "ZQ_OPENBLAS_SONAME names the OpenBLAS library the module links"
#endif

namespace zqmod {
namespace {

template <class Fn>
void take(void* library, const char* name, Fn* entry) {
    void* symbol = ::dlsym(library, name);
    if (symbol == nullptr) throw std::runtime_error(std::string(ZQ_OPENBLAS_SONAME " has no ") + name);
    *entry = reinterpret_cast<Fn>(symbol);
}

OpenBlasCalls resolve() {
    // The module's own dependency is loaded already; this only finds its handle.
    // dlsym on a handle searches that library and its dependencies alone. The
    // handle is kept for the life of the process.
    void* library = ::dlopen(ZQ_OPENBLAS_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) throw std::runtime_error(std::string("cannot open " ZQ_OPENBLAS_SONAME ": ") + ::dlerror());
    OpenBlasCalls calls{};
    take(library, "cblas_sgemm", &calls.sgemm);
    take(library, "cblas_dgemm", &calls.dgemm);
    take(library, "cblas_cgemm", &calls.cgemm);
    take(library, "cblas_zgemm", &calls.zgemm);
    return calls;
}

}  // namespace

const OpenBlasCalls& openBlas() {
    static const OpenBlasCalls calls = resolve();
    return calls;
}

}  // namespace zqmod
