# The shared libraries carry their major version in the soname, and the library
# exports the fused and collective functions under their own names (in the
# global namespace, beside the public header's entries). What it exports is
# checked both ways against the export list: every line of the list matches an
# exported symbol, every exported symbol matches a line, and every function
# the public header declares is exported.
# cmake -DLIBRARY=<libzqblasLt.so> -DRUNTIME=<libzqruntime.so> -DEXPORTS=<zqblasLt.exports>
#       -DHEADER=<zqblasLt.h> -P
foreach(pair "${LIBRARY}:libzqblasLt.so.1" "${RUNTIME}:libzqruntime.so.1")
  string(REPLACE ":" ";" pair "${pair}")
  list(GET pair 0 file)
  list(GET pair 1 soname)
  execute_process(COMMAND readelf -d ${file} OUTPUT_VARIABLE dynamic RESULT_VARIABLE failed)
  if(failed OR NOT dynamic MATCHES "\\(SONAME\\)[^\n]*\\[${soname}\\]")
    message(FATAL_ERROR "${file}: soname is not ${soname}")
  endif()
endforeach()

execute_process(COMMAND nm -D --defined-only --format=just-symbols ${LIBRARY}
                OUTPUT_VARIABLE exported RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REGEX REPLACE "\n$" "" exported "${exported}")
string(REPLACE "\n" ";" exported "${exported}")
list(LENGTH exported count)
message(STATUS "${LIBRARY}: ${count} exported symbols")

# The list's linker patterns as regular expressions (mangled names hold no
# regular-expression characters but the ones the patterns use).
file(STRINGS ${EXPORTS} patterns REGEX "^[^#]")
set(unmatched_lines)
set(unlisted ${exported})
foreach(pattern ${patterns})
  string(STRIP "${pattern}" pattern)
  string(REPLACE "*" ".*" regex "${pattern}")
  string(REPLACE "?" "." regex "${regex}")
  # Matched among the symbols no earlier line took (lines seldom overlap),
  # else among all: the list shrinks as it goes, which keeps the test quick.
  set(hits ${unlisted})
  list(FILTER hits INCLUDE REGEX "^${regex}$")
  if(NOT hits)
    set(hits ${exported})
    list(FILTER hits INCLUDE REGEX "^${regex}$")
  endif()
  if(NOT hits)
    list(APPEND unmatched_lines "${pattern}")
  endif()
  list(FILTER unlisted EXCLUDE REGEX "^${regex}$")
endforeach()
if(unmatched_lines)
  message(FATAL_ERROR "listed in ${EXPORTS} but not exported: ${unmatched_lines}")
endif()
if(unlisted)
  list(JOIN unlisted "\n  " unlisted)
  message(FATAL_ERROR "exported but not in ${EXPORTS}:\n  ${unlisted}")
endif()

# Every function the public header declares and the named C++ functions
# below, under their C or mangled names (looked for among the exports that are
# neither table objects nor kernel instances).
set(functions ${exported})
list(FILTER functions EXCLUDE REGEX "^_ZN(6tp[qy]|10tpq|8cpp_gemm)")
function(zq_missing_exports out)
  set(missing)
  foreach(name ${ARGN})
    string(REPLACE "::" ";" parts "${name}")
    list(LENGTH parts depth)
    if(depth GREATER 1)
      list(JOIN parts "[0-9]+" nested)
      set(regex "_ZN[0-9]+${nested}E.+")
    else()
      set(regex "${name}|_Z[0-9]+${name}.+")
    endif()
    set(hits ${functions})
    list(FILTER hits INCLUDE REGEX "^(${regex})$")
    if(NOT hits)
      list(APPEND missing ${name})
    endif()
  endforeach()
  set(${out} ${missing} PARENT_SCOPE)
endfunction()

file(STRINGS ${HEADER} declarations REGEX "^ZQBLASLT_EXPORT .*[A-Za-z_0-9]+\\(")
list(TRANSFORM declarations REPLACE "^[^(]*[^A-Za-z_0-9(]([A-Za-z_0-9]+)\\(.*$" "\\1")
zq_missing_exports(missing ${declarations})
if(missing)
  message(FATAL_ERROR "declared in ${HEADER} but not exported: ${missing}")
endif()
zq_missing_exports(missing zqblaslt_matmul_relu_gelu_bias zqblaslt_matmul_relu_gelu_bias_Kelp10
                   zqblaslt_matmul_relu_gelu_bias_Kelp15 zqblaslt_matmul_int8_quant zqblaslt_matmul_int8_quant_Kelp10
                   zqblaslt_matmul_int8_quant_Kelp15 zqblaslt_matmul_int8_quant_default zqblaslt_communication_fusion zqblaslt_gemm_comm_fuse
                   zqblaslt_gemm_comm_fuse_export zqblaslt_gemm_comm_fuse_valid_input zqblaslt_gemm_comm_fuse_log
                   CheckIfNormalMode zqblaslt_gemm_reduce_scatter zqblaslt_gemm_reduce_scatter_normal zqblaslt_all_gather_gemm
                   zqblaslt_all_gather_gemm_normal gemm_comm_fuse_gemmex tova_detail::AG_waitBarrier GetSolutionFromLib
                   zqblaslt_all_gather_copy zqblaslt_wait_and_reduce_scatter
                   zqblas_dispatch_i8gemv_opt_kernel num_splits_heuristic)
if(missing)
  message(FATAL_ERROR "not exported: ${missing}")
endif()
# The selection libraries' named platform loaders, each under its own name.
set(loaders)
foreach(p tpq100 tpq150 tpq100_64m tpy120 tpq200 tpq200u tpy130)
  list(APPEND loaders Kernsel::GemmMasterLibrary::init_${p} Kernsel::GemvMasterLibrary::init_${p}
       Kernsel::GemvMasterLibrary::init_gridpoint_${p})
endforeach()
zq_missing_exports(missing ${loaders})
if(missing)
  message(FATAL_ERROR "not exported: ${missing}")
endif()
