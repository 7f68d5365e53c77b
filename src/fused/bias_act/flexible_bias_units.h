// The instantiation units of the flexible-bias kernels, as a product of their
// axes: an argument written {a b c} stands for each of its values. Read by the
// build only (zq_instantiation_units); no C++ code includes this file.

// X(T, B) = output and bias type, each with every coefficient type, bias mode
// and activation (80 kernel instances per entry); both axes are the epilogue
// element types (ZQ_EPILOGUE_ELEMENT_TYPES).
#define ZQ_FLEXIBLE_BIAS_UNITS(X)                                                        \
    X({float double __half int32_t __tova_bfloat16}, {float double __half int32_t __tova_bfloat16})
