// Lowers the vector width of the complex GEMV chains, so that a test runs each
// path the processor has against the same models.
#pragma once

#include "gemv/kernels/complex_engines.h"

namespace zqblaslt::gemv_impl {

// Caps the paths used from now on, in every thread, at `widest`.
inline void cap_complex_path(ComplexPath widest)
{
    complex_path_cap.store(widest, std::memory_order_relaxed);
}

}  // namespace zqblaslt::gemv_impl
