// Placeholder translation unit of the module object; the module's kernel resolver
// and kernels live beside it.
