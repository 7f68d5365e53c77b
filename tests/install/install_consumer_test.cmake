# Installs the built tree into a scratch prefix, then builds and runs a small
# C++17 consumer twice: through find_package(zqblasLt 1.0) and through
# pkg-config. Each run must find the module files beside the installed library.
# cmake -DBUILD_DIR=<build tree> -DSOURCE_DIR=<this folder> -DWORK_DIR=<scratch>
#       -DCXX=<compiler> -DGENERATOR=<generator> -P
set(prefix ${WORK_DIR}/prefix)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(failed)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "${command}: ${failed}\n${out}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

# Runs a consumer with the library's information lines in a log file, and
# checks that the module file came from the installed library's directory.
function(run_consumer program libdir)
  set(log ${WORK_DIR}/consumer.log)
  file(REMOVE ${log})
  set(ENV{ZQ_LOG_LEVEL_ZQBLASLT} 2)
  set(ENV{ZQ_LOG_FILE} ${log})
  run(${program})
  unset(ENV{ZQ_LOG_LEVEL_ZQBLASLT})
  unset(ENV{ZQ_LOG_FILE})
  file(READ ${log} text)
  foreach(line "found zqblaslt lib path: ${libdir}\n" "load module zqblas_kelp1000.zqfb successed")
    string(FIND "${text}" "${line}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "${program}: no line \"${line}\" in the log:\n${text}")
    endif()
  endforeach()
endfunction()

file(REMOVE_RECURSE ${WORK_DIR}/cmake-consumer ${WORK_DIR}/pc-consumer)
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
file(GLOB config ${prefix}/lib*/cmake/zqblasLt/zqblasLtConfig.cmake ${prefix}/lib/*/cmake/zqblasLt/zqblasLtConfig.cmake)
list(GET config 0 config)
get_filename_component(libdir ${config} DIRECTORY)
# The library reports the directory it was loaded from with links resolved.
get_filename_component(libdir ${libdir}/../.. REALPATH)
foreach(name libzqblasLt.so libzqblasLt.so.1 libzqruntime.so libzqruntime.so.1 zqblas_kelp1000.zqfb)
  if(NOT EXISTS ${libdir}/${name})
    message(FATAL_ERROR "the installed tree has no ${libdir}/${name}")
  endif()
endforeach()

# 1. CMake: find_package with a version.
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/consumer -B ${WORK_DIR}/cmake-consumer -G ${GENERATOR}
    -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_BUILD_TYPE=Release)
run(${CMAKE_COMMAND} --build ${WORK_DIR}/cmake-consumer)
run_consumer(${WORK_DIR}/cmake-consumer/consumer ${libdir})

# 2. pkg-config, with the compiler called directly as a Makefile would.
set(ENV{PKG_CONFIG_PATH} ${libdir}/pkgconfig)
run(pkg-config --modversion zqblasLt)
string(STRIP "${out}" version)
run(pkg-config --cflags --libs zqblasLt)
separate_arguments(flags UNIX_COMMAND "${out}")
file(MAKE_DIRECTORY ${WORK_DIR}/pc-consumer)
run(${CXX} -std=c++17 -Wall -Wextra -Werror "-DZQ_PACKAGE_VERSION=\"${version}\"" ${SOURCE_DIR}/consumer/main.cpp
    ${flags} -Wl,-rpath,${libdir} -o ${WORK_DIR}/pc-consumer/consumer)
run_consumer(${WORK_DIR}/pc-consumer/consumer ${libdir})
