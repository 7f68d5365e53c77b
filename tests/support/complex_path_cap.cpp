/*
 * Stores the cap in a shared atomic; relaxed ordering publishes nothing else.
 */
#include "support/complex_path_cap.h"

namespace zqblaslt::gemv_impl {

void cap_complex_path(ComplexPath widest)
{
    complex_path_cap.store(widest, std::memory_order_relaxed);
}

}  // namespace zqblaslt::gemv_impl
