include(CMakePackageConfigHelpers)

# Versioned shared objects: libX.so.<version> with the soname libX.so.<major>
# and the development link libX.so. The library finds its module files in the
# directory of the file it was loaded from, which the links share.
set_target_properties(zqblasLt zqruntime PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
# The installed headers serve C++17 and later.
target_compile_features(zqblasLt PUBLIC cxx_std_17)
target_compile_features(zqruntime PUBLIC cxx_std_17)

install(TARGETS zqblasLt zqruntime EXPORT zqblasLtTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/zqblasLt.h
              ${PROJECT_SOURCE_DIR}/platform/include/zq_types.h
              ${PROJECT_SOURCE_DIR}/platform/include/zq_runtime.h
              ${PROJECT_SOURCE_DIR}/platform/include/zq_launch_abi.h
              ${PROJECT_SOURCE_DIR}/platform/include/zq_log.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zqblasLt)
foreach(f ${ZQ_MODULE_FILES})
  install(FILES ${ZQ_LIB_DIR}/${f} DESTINATION ${CMAKE_INSTALL_LIBDIR})
endforeach()

install(EXPORT zqblasLtTargets NAMESPACE zqblasLt:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/zqblasLt)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/zqblasLtConfig.cmake.in
  ${CMAKE_BINARY_DIR}/zqblasLtConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/zqblasLt)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/zqblasLtConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/zqblasLtConfig.cmake ${CMAKE_BINARY_DIR}/zqblasLtConfigVersion.cmake
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/zqblasLt)

# pkg-config: the paths are relative to the file's own place, so that an
# installed tree can be moved.
file(RELATIVE_PATH zq_pc_to_prefix ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" zq_pc_to_prefix "${zq_pc_to_prefix}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/zqblasLt.pc.in ${CMAKE_BINARY_DIR}/zqblasLt.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/zqblasLt.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
