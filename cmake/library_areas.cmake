# The library is built in floors, one CMake object library per area:
#   api -> services (gemm, gemv, epilogue, fused, grouped, comm, transform)
#       -> context -> {kernsel, launch} -> common -> platform
# Each area sees only its own include root and the roots of the areas it depends
# on, so an include of a higher floor does not compile. A root is a directory
# holding one link named after the area, so sources keep writing
# "area/file.h".

set(ZQ_INCLUDE_ROOTS ${CMAKE_BINARY_DIR}/include_roots)

# zq_library_area(<area> [DEPENDS <area>...] [LINK <target>...] [EXCLUDE <regex>])
# Creates zq_<area> from src/<area>/**.cpp (an interface target while the area
# has no sources yet) and adds it to the library's objects.
function(zq_library_area area)
  cmake_parse_arguments(ARG "" "EXCLUDE" "DEPENDS;LINK" ${ARGN})
  set(dir ${PROJECT_SOURCE_DIR}/src/${area})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${ARG_EXCLUDE}")
  endif()
  set(root ${ZQ_INCLUDE_ROOTS}/${area})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${dir} ${root}/${area} SYMBOLIC)

  set(target zq_${area})
  set_property(GLOBAL APPEND PROPERTY zq_library_areas ${area})
  set_property(GLOBAL PROPERTY zq_area_depends_${area} ${ARG_DEPENDS})
  set(deps)
  foreach(d ${ARG_DEPENDS})
    list(APPEND deps zq_${d})
  endforeach()
  if(sources)
    add_library(${target} OBJECT ${sources})
    target_include_directories(${target} PUBLIC ${root})
    # A launch, memset, copy or synchronisation whose code is dropped loses a
    # refusal, or answers an earlier failure of the stream to no one: the
    # library acts on every one, and the compiler holds it to that.
    target_compile_definitions(${target} PRIVATE ZQ_CHECK_RESULTS)
    target_compile_options(${target} PRIVATE -Werror=unused-result)
    target_link_libraries(${target} PUBLIC ${deps} ${ARG_LINK})
    target_sources(zqblasLt_internals INTERFACE $<TARGET_OBJECTS:${target}>)
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${root})
    target_link_libraries(${target} INTERFACE ${deps} ${ARG_LINK})
  endif()
  target_link_libraries(zqblasLt_internals INTERFACE ${target})
endfunction()

# zq_area_link_manifest(<file>): writes, at generation time, one line per area
# with sources: the area, the areas below it (its dependencies, transitively)
# and its objects, for tools/floors/check_area_links.sh.
function(zq_area_link_manifest file)
  get_property(areas GLOBAL PROPERTY zq_library_areas)
  set(content)
  foreach(area ${areas})
    get_target_property(kind zq_${area} TYPE)
    if(NOT kind STREQUAL "OBJECT_LIBRARY")
      continue()
    endif()
    get_property(pending GLOBAL PROPERTY zq_area_depends_${area})
    set(below)
    while(pending)
      list(POP_FRONT pending d)
      if(NOT d IN_LIST below)
        list(APPEND below ${d})
        get_property(more GLOBAL PROPERTY zq_area_depends_${d})
        list(APPEND pending ${more})
      endif()
    endwhile()
    list(JOIN below " " below)
    string(APPEND content "${area}|${below}|$<TARGET_OBJECTS:zq_${area}>\n")
  endforeach()
  file(GENERATE OUTPUT ${file} CONTENT "${content}")
endfunction()

# zq_instance_entries(<header> <macro> <out-var>): the entries of the X-macro
# list <macro> of <header>, each as "X(a, b, c)" with its arguments trimmed and
# its axes expanded (see zq_instantiation_units), in order.
function(zq_instance_entries header macro out)
  file(READ ${header} text)
  string(FIND "${text}" "#define ${macro}(X)" start)
  if(start EQUAL -1)
    message(FATAL_ERROR "${header} has no list ${macro}")
  endif()
  # The list's lines end in a backslash; its entries are the lines that call X.
  string(SUBSTRING "${text}" ${start} -1 text)
  string(REPLACE "\\" "<bs>" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(result)
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]+X\\(([^)]*)\\)")
      # Expand the line's axes into its entries, one argument at a time.
      string(REPLACE "," ";" args "${CMAKE_MATCH_1}")
      set(partial "<entry>")
      foreach(arg IN LISTS args)
        string(STRIP "${arg}" arg)
        set(values "${arg}")
        if(arg MATCHES "^{(.*)}$")
          string(STRIP "${CMAKE_MATCH_1}" values)
          string(REGEX REPLACE "[ \t]+" ";" values "${values}")
        endif()
        set(grown)
        foreach(head IN LISTS partial)
          foreach(value IN LISTS values)
            list(APPEND grown "${head}|${value}")
          endforeach()
        endforeach()
        set(partial ${grown})
      endforeach()
      foreach(entry IN LISTS partial)
        string(REPLACE "<entry>|" "" entry "${entry}")
        string(REPLACE "|" ", " entry "${entry}")
        list(APPEND result "X(${entry})")
      endforeach()
    endif()
    if(NOT line MATCHES "<bs>$")
      break()
    endif()
  endforeach()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

# zq_instantiation_units(<area> LIST <macro> TEMPLATE <src-relative .inc> [FILE <src-relative .h>]
#                        [PER_UNIT <n>] [GROUP <n>])
# Generates the explicit instantiation units of one instance family: the
# entries of the X-macro list <macro> of FILE (default common/type_catalog.h;
# a family's list lives beside the service that runs it) are counted,
# and each generated unit includes the template with ZQ_INSTANCE_INDEX set to
# its entries (PER_UNIT of them per unit, default 1) and ZQ_INSTANCE_ENTRY(X)
# defined as the entry itself, so that the template can spell names from it.
# The template reads its entry from ZQ_INSTANCE_ENTRY only and does not
# include the list: a new entry compiles only the unit that receives it.
# A line of the list may be a product of axes: an argument written {a b c}
# stands for each of its values in turn (the first axis varies slowest), so
# X(b16, nt, {1 2 4}, {1 2}, 1) is six entries. Such a list is read by the
# build only; C++ code never expands it.
# GROUP n: a unit never mixes entries whose first n arguments differ.
# UNINSTRUMENTED: the units hold kernel instances whose arithmetic the release
# tests check bit for bit, and whose shared helpers live in instrumented units;
# the sanitizer build compiles them without instrumentation, which takes about
# a third of the time (the sanitizer tests still run every kernel).
function(zq_instantiation_units area)
  cmake_parse_arguments(ARG "UNINSTRUMENTED" "LIST;TEMPLATE;FILE;PER_UNIT;GROUP" "" ${ARGN})
  if(NOT ARG_PER_UNIT)
    set(ARG_PER_UNIT 1)
  endif()
  if(NOT ARG_FILE)
    set(ARG_FILE common/type_catalog.h)
  endif()
  set(catalog ${PROJECT_SOURCE_DIR}/src/${ARG_FILE})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${catalog})
  zq_instance_entries(${catalog} ${ARG_LIST} entries)
  set(count 0)
  foreach(entry IN LISTS entries)
    set(entry_${count} "${entry}")
    set(group_${count} "")
    if(ARG_GROUP)
      string(REGEX REPLACE "^X\\((.*)\\)$" "\\1" args "${entry}")
      string(REPLACE ", " ";" args "${args}")
      list(SUBLIST args 0 ${ARG_GROUP} group_${count})
    endif()
    math(EXPR count "${count} + 1")
  endforeach()
  string(TOLOWER ${ARG_LIST} name)
  set(units)
  set(first 0)
  while(first LESS count)
    set(content "// Generated from ${ARG_LIST}: do not edit.\n")
    math(EXPR last "${first} + ${ARG_PER_UNIT} - 1")
    if(last GREATER_EQUAL count)
      math(EXPR last "${count} - 1")
    endif()
    # The unit ends before the first entry of another group.
    set(i ${first})
    while(i LESS last)
      math(EXPR next "${i} + 1")
      if(NOT "${group_${next}}" STREQUAL "${group_${first}}")
        set(last ${i})
        break()
      endif()
      set(i ${next})
    endwhile()
    foreach(i RANGE ${first} ${last})
      string(APPEND content "#define ZQ_INSTANCE_INDEX ${i}\n#define ZQ_INSTANCE_NAMESPACE zq_instance_${i}\n"
                            "#define ZQ_INSTANCE_ENTRY(X) ${entry_${i}}\n"
                            "#include \"${ARG_TEMPLATE}\"\n#undef ZQ_INSTANCE_ENTRY\n#undef ZQ_INSTANCE_NAMESPACE\n"
                            "#undef ZQ_INSTANCE_INDEX\n")
    endforeach()
    set(unit ${CMAKE_BINARY_DIR}/generated/${name}_${first}.cpp)
    file(CONFIGURE OUTPUT ${unit} CONTENT "${content}" @ONLY)
    list(APPEND units ${unit})
    math(EXPR first "${last} + 1")
  endwhile()
  target_sources(zq_${area} PRIVATE ${units})
  if(ARG_UNINSTRUMENTED AND ZQ_SANITIZE)
    set_source_files_properties(${units} PROPERTIES COMPILE_OPTIONS -fno-sanitize=address,undefined)
  endif()
endfunction()
