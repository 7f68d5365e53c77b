# cmake -DGENERATOR=<kernsel_table_generator> -DDATA=<data dir> -DWORK=<scratch dir> -P generator_rejects_bad_data.cmake
#
# Data that breaks a rule stops the table generator with a message naming the
# data file and line, and it writes nothing. Each case changes one line of a
# copy of the data and checks the platforms concerned.

# platforms to check @@ file @@ line text to replace @@ replacement @@ text the message must hold
set(cases
  "tpq200@@gemm_tpq200.txt@@q200 64x64x64_8m1n2k_256t : 256 64 64 64 8 1 2 | 0 | 12 | 12@@q200 64x64x64_8m1n2k_256t : 256 64 64 64 8 1 2 | 0 | 12 | 13@@gemm_tpq200.txt:"
  "tpy130@@gemm_tpy130.txt@@pin both nn h16 8192 8192 1 8192 | @2 | 1 0 0@@pin both nn h16 8192 8192 1 8192 | @2 | 1 0 3@@split"
  "tpy130@@gemm_tpy130.txt@@pin both tn h16 768 576 1 8192 | @6 | 0 1 3@@pin both tn h16 767 576 1 8192 | @6 | 0 1 3@@alignment"
  "tpy120@@gemm_tpy120.txt@@keys both tn h16@@keys both tn h17@@gemm_tpy120.txt:"
  "tpq100_64m,tpq100@@gemm_tpq100.txt@@add both tt h16 builtin b16_tt_64x64x128_256t_1m1n2k_unalign_gemm | 0@@add both tt h16 builtin b32_tt_64x64x64_256t_1m1n2k_unalign_gemm | 0@@gemm_tpq100.txt:"
  "tpq100_64m@@gemm_tpq100_64m.txt@@expect kernels 1731@@expect kernels 1730@@tpq100_64m: 1731 kernel entries"
)

foreach(case IN LISTS cases)
  string(REPLACE "@@" ";" c "${case}")
  list(GET c 0 platforms)
  list(GET c 1 file)
  list(GET c 2 from)
  list(GET c 3 to)
  list(GET c 4 expected)
  file(REMOVE_RECURSE ${WORK})
  file(MAKE_DIRECTORY ${WORK}/data ${WORK}/out)
  file(GLOB data ${DATA}/*.txt)
  file(COPY ${data} DESTINATION ${WORK}/data)
  file(READ ${WORK}/data/${file} text)
  string(FIND "${text}" "${from}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "case text not found in ${file}: ${from}")
  endif()
  string(REPLACE "${from}" "${to}" text "${text}")
  file(WRITE ${WORK}/data/${file} "${text}")
  execute_process(COMMAND ${GENERATOR} --data ${WORK}/data --check ${platforms}
                  RESULT_VARIABLE result ERROR_VARIABLE message OUTPUT_QUIET)
  if(result EQUAL 0)
    message(FATAL_ERROR "the generator accepted: ${to}")
  endif()
  string(FIND "${message}" "${expected}" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "the message lacks \"${expected}\": ${message}")
  endif()
endforeach()

# A failure writes nothing: the last bad data again, with an output directory.
execute_process(COMMAND ${GENERATOR} --data ${WORK}/data --out ${WORK}/out RESULT_VARIABLE result OUTPUT_QUIET ERROR_QUIET)
file(GLOB written ${WORK}/out/*)
if(result EQUAL 0 OR written)
  message(FATAL_ERROR "the generator wrote files for bad data")
endif()
file(REMOVE_RECURSE ${WORK})
