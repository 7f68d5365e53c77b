# The shared libraries carry their major version in the soname, and the library
# exports the fused and collective functions under their own names (in the
# global namespace, beside the public header's entries).
# cmake -DLIBRARY=<libzqblasLt.so> -DRUNTIME=<libzqruntime.so> -P
foreach(pair "${LIBRARY}:libzqblasLt.so.1" "${RUNTIME}:libzqruntime.so.1")
  string(REPLACE ":" ";" pair "${pair}")
  list(GET pair 0 file)
  list(GET pair 1 soname)
  execute_process(COMMAND readelf -d ${file} OUTPUT_VARIABLE dynamic RESULT_VARIABLE failed)
  if(failed OR NOT dynamic MATCHES "\\(SONAME\\)[^\n]*\\[${soname}\\]")
    message(FATAL_ERROR "${file}: soname is not ${soname}")
  endif()
endforeach()

execute_process(COMMAND nm -D --defined-only --demangle ${LIBRARY} OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
set(missing)
foreach(name zqblaslt_matmul_relu_gelu_bias zqblaslt_matmul_relu_gelu_bias_Kelp10 zqblaslt_matmul_relu_gelu_bias_Kelp15
             zqblaslt_matmul_int8_quant zqblaslt_matmul_int8_quant_Kelp10 zqblaslt_matmul_int8_quant_Kelp15
             zqblaslt_matmul_int8_quant_default zqblaslt_communication_fusion zqblaslt_gemm_comm_fuse
             zqblaslt_gemm_comm_fuse_export zqblaslt_gemm_comm_fuse_valid_input zqblaslt_gemm_comm_fuse_log
             CheckIfNormalMode
             zqblaslt_gemm_reduce_scatter zqblaslt_gemm_reduce_scatter_normal zqblaslt_all_gather_gemm
             zqblaslt_all_gather_gemm_normal gemm_comm_fuse_gemmex tova_detail::AG_waitBarrier GetSolutionFromLib
             zqblaslt_all_gather_copy zqblaslt_wait_and_reduce_scatter)
  if(NOT symbols MATCHES " T ${name}(\\[[^]]*\\])?\\(")
    list(APPEND missing ${name})
  endif()
endforeach()
if(missing)
  message(FATAL_ERROR "not exported: ${missing}")
endif()
