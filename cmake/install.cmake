include(CMakePackageConfigHelpers)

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
