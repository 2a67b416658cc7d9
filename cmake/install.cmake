# Install rules, the checked_math package config and CPack packages.
include(CMakePackageConfigHelpers)

set(checked_math_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/checked_math)

install(TARGETS stddev RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT filter)
install(FILES man/stddev.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT filter)

install(TARGETS checked_math EXPORT checked_math_targets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT library)
install(FILES checked_math/checked_math DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/checked_math
        COMPONENT library)
install(EXPORT checked_math_targets NAMESPACE checked_math:: FILE checked_mathTargets.cmake
        DESTINATION ${checked_math_cmake_dir} COMPONENT library)

configure_package_config_file(cmake/checked_mathConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/checked_mathConfig.cmake
                              INSTALL_DESTINATION ${checked_math_cmake_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/checked_mathConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/checked_mathConfig.cmake
              ${PROJECT_BINARY_DIR}/checked_mathConfigVersion.cmake
        DESTINATION ${checked_math_cmake_dir} COMPONENT library)

set(CPACK_PACKAGE_NAME stddev)
set(CPACK_PACKAGE_VENDOR "stddev developers")
set(CPACK_PACKAGE_CONTACT "stddev developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_GENERATOR DEB TGZ)
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-${CMAKE_SYSTEM_PROCESSOR})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
find_program(stddev_dpkg_shlibdeps dpkg-shlibdeps)
if(stddev_dpkg_shlibdeps)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6")
endif()
include(CPack)
