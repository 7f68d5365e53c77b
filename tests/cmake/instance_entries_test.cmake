# Checks zq_instance_entries: flat entries pass through trimmed, axes expand in
# order (first axis slowest), the list ends at its last continued line, and a
# missing list is an error. Run with cmake -DSOURCE_DIR=<tree> -DWORK_DIR=<dir> -P.
include(${SOURCE_DIR}/cmake/library_areas.cmake)

file(WRITE ${WORK_DIR}/lists.h [[
#define FLAT(X)                    \
    X(__half* const,   float)      \
    X(const int8_t*, int32_t)
#define AFTER(X) X(not, this)
#define AXES(X)                    \
    X(b16, {1 2 4}, { 8  16 })     \
    X(b8, 1, 2)
]])

if(MISSING)
  zq_instance_entries(${WORK_DIR}/lists.h NOT_THERE got)
  return()
endif()

function(expect macro)
  zq_instance_entries(${WORK_DIR}/lists.h ${macro} got)
  if(NOT "${got}" STREQUAL "${ARGN}")
    message(FATAL_ERROR "${macro}: got [${got}], expected [${ARGN}]")
  endif()
endfunction()

expect(FLAT "X(__half* const, float);X(const int8_t*, int32_t)")
expect(AXES "X(b16, 1, 8);X(b16, 1, 16);X(b16, 2, 8);X(b16, 2, 16);X(b16, 4, 8);X(b16, 4, 16);X(b8, 1, 2)")

execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${SOURCE_DIR} -DWORK_DIR=${WORK_DIR} -DMISSING=1
                        -P ${CMAKE_CURRENT_LIST_FILE} RESULT_VARIABLE failed OUTPUT_QUIET ERROR_VARIABLE error)
# CMake wraps a long message (a deep checkout's path) over several lines.
string(REGEX REPLACE "[ \t\r\n]+" " " error "${error}")
if(NOT failed OR NOT error MATCHES "has no list NOT_THERE")
  message(FATAL_ERROR "a missing list was not an error: ${error}")
endif()
