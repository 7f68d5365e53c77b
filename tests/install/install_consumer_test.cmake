# Installs the built tree into a scratch prefix, checks that no installed ELF
# file (libraries and module files) looks for libraries outside the installed
# tree's own places, then builds and runs a small C++17 consumer twice: through
# find_package(zqblasLt 1.0) and through pkg-config. Each run must find the
# module files beside the installed library.
# cmake -DBUILD_DIR=<build tree> -DSOURCE_DIR=<this folder> -DWORK_DIR=<scratch>
#       -DCXX=<compiler> -DGENERATOR=<generator> -P
cmake_minimum_required(VERSION 3.25)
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

# Every RUNPATH or RPATH entry of an installed ELF file is relative to the
# file's own directory: an absolute entry (the build tree's library directory,
# a system folder) or an empty one (the working directory) would let the
# installed tree load libraries from elsewhere, or break once the tree moves.
file(GLOB_RECURSE installed LIST_DIRECTORIES false ${prefix}/*)
set(elf_files)
set(faults)
foreach(file ${installed})
  if(IS_SYMLINK ${file})
    continue()
  endif()
  file(READ ${file} magic LIMIT 4 HEX)
  if(NOT magic STREQUAL "7f454c46")
    continue()
  endif()
  get_filename_component(name ${file} NAME)
  list(APPEND elf_files ${name})
  run(readelf -d ${file})
  string(REGEX MATCHALL "\\((RUNPATH|RPATH)\\)[^\n]*" tags "${out}")
  foreach(tag ${tags})
    string(REGEX REPLACE "^[^[]*\\[(.*)\\]$" "\\1" paths "${tag}")
    string(REPLACE ":" ";" entries "x${paths}x")  # keeps empty first and last entries
    string(REGEX REPLACE "^x" "" entries "${entries}")
    string(REGEX REPLACE "x$" "" entries "${entries}")
    foreach(entry IN LISTS entries)
      if(NOT entry MATCHES "^(\\$ORIGIN|\\$\\{ORIGIN\\})(/|$)")
        list(APPEND faults "${file}: entry \"${entry}\" in ${tag}")
      endif()
    endforeach()
  endforeach()
endforeach()
foreach(name libzqblasLt.so.1.0.0 libzqruntime.so.1.0.0 zqblas_kelp1000.zqfb zqblas_kelp1089.zqfb
             zqblas_kelp1500.zqfb zqblas_kelp1501.zqfb zqblas_kelp1600.zqfb)
  if(NOT name IN_LIST elf_files)
    message(FATAL_ERROR "${name} is not among the installed ELF files: ${elf_files}")
  endif()
endforeach()
if(faults)
  list(JOIN faults "\n" faults)
  message(FATAL_ERROR "installed files with a search path outside the installed tree:\n${faults}")
endif()

# 1. CMake: find_package with a version. The consumer's build uses nothing of
# the libraries' own dependencies but their run-time libraries, so it must
# configure as it would where their development packages are not installed.
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/consumer -B ${WORK_DIR}/cmake-consumer -G ${GENERATOR}
    -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_BUILD_TYPE=Release
    -DCMAKE_DISABLE_FIND_PACKAGE_yaml-cpp=TRUE -DCMAKE_DISABLE_FIND_PACKAGE_TBB=TRUE)
run(${CMAKE_COMMAND} --build ${WORK_DIR}/cmake-consumer)
run_consumer(${WORK_DIR}/cmake-consumer/consumer ${libdir})

# 2. pkg-config, with the compiler called directly as the README's command
# does: the run path is the package's own libdir.
set(ENV{PKG_CONFIG_PATH} ${libdir}/pkgconfig)
run(pkg-config --modversion zqblasLt)
string(STRIP "${out}" version)
run(pkg-config --cflags --libs zqblasLt)
separate_arguments(flags UNIX_COMMAND "${out}")
run(pkg-config --variable=libdir zqblasLt)
string(STRIP "${out}" pc_libdir)
file(MAKE_DIRECTORY ${WORK_DIR}/pc-consumer)
run(${CXX} -std=c++17 -Wall -Wextra -Werror "-DZQ_PACKAGE_VERSION=\"${version}\"" ${SOURCE_DIR}/consumer/main.cpp
    ${flags} -Wl,-rpath,${pc_libdir} -o ${WORK_DIR}/pc-consumer/consumer)
run_consumer(${WORK_DIR}/pc-consumer/consumer ${libdir})
