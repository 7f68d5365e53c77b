# cmake -DGENERATOR=<kernsel_table_generator> -DDATA=<data dir> -DWORK=<scratch dir> -DCASE=<index>
#       [-DWRITE=ON] -P generator_rejects_bad_data.cmake
#
# Data that breaks a rule stops the table generator with a message naming the
# data file and line, and it writes nothing. The case CASE of
# generator_bad_data_cases.cmake changes one line of a copy of the data and
# checks the platforms concerned; with WRITE the generator is then asked to
# write the tables of that data, and must write nothing.
include(${CMAKE_CURRENT_LIST_DIR}/generator_bad_data_cases.cmake)

list(GET generator_bad_data_cases ${CASE} case)
string(REPLACE "@@" ";" c "${case}")
list(GET c 0 check)
separate_arguments(check)
list(GET c 1 file)
list(GET c 2 from)
list(GET c 3 to)
list(GET c 4 expected)

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/data ${WORK}/out)
file(GLOB data ${DATA}/*.txt)
file(COPY ${data} DESTINATION ${WORK}/data)
file(READ ${DATA}/${file} text)
string(FIND "${text}" "${from}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "case text not found in ${file}: ${from}")
endif()
string(REPLACE "${from}" "${to}" text "${text}")
file(WRITE ${WORK}/data/${file} "${text}")

execute_process(COMMAND ${GENERATOR} --data ${WORK}/data --check ${check}
                RESULT_VARIABLE result ERROR_VARIABLE message OUTPUT_QUIET)
if(result EQUAL 0)
  message(FATAL_ERROR "the generator accepted: ${to}")
endif()
string(FIND "${message}" "${expected}" found)
if(found EQUAL -1)
  message(FATAL_ERROR "the message lacks \"${expected}\": ${message}")
endif()

if(WRITE)
  execute_process(COMMAND ${GENERATOR} --data ${WORK}/data --out ${WORK}/out RESULT_VARIABLE result OUTPUT_QUIET
                  ERROR_QUIET)
  file(GLOB written ${WORK}/out/*)
  if(result EQUAL 0 OR written)
    message(FATAL_ERROR "the generator wrote files for bad data")
  endif()
endif()
file(REMOVE_RECURSE ${WORK})
