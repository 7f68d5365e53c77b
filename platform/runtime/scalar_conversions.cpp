// The platform math library's exported host conversions. Each is the shared
// inline conversion, so host and device code round identically.
#include "zq_types.h"

__half::operator float() const { return zq::half_to_float(*this); }

extern "C" {
__half zq_math_func_host___float2half(float f) { return zq::float_to_half(f); }
__half zq_math_func_host___double2half(double d) { return zq::double_to_half(d); }
__half zq_math_func_host___int2half_rn(int i) { return zq::int_to_half(i); }
}
