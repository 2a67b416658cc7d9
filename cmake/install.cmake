# Install rules, the checked_math package config and pkg-config file, and
# the CPack packages: the command (component filter, Debian package stddev)
# and the library's development files (component library, Debian package
# libchecked-math-dev).
include(CMakePackageConfigHelpers)

set(checked_math_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/checked_math)
set(stddev_maintainer "The stddev authors <stddev-authors@users.noreply.github.com>")

# Debian wants man pages and changelogs compressed with gzip -9n, which
# leaves out the name and time stamp that would make the package differ
# from one build to the next.
find_program(stddev_gzip gzip REQUIRED)
function(stddev_gzip_file source destination)
  execute_process(COMMAND ${stddev_gzip} -9nc ${source} OUTPUT_FILE ${destination}
                  COMMAND_ERROR_IS_FATAL ANY)
endfunction()

# The version is stated once, in project(); the man pages' headers and the
# release notes carry it too, and must not drift from it.
function(stddev_expect_version file pattern)
  file(STRINGS ${PROJECT_SOURCE_DIR}/${file} lines REGEX "${pattern}" LIMIT_COUNT 1)
  if(NOT lines MATCHES "${PROJECT_VERSION}")
    message(FATAL_ERROR "${file} does not give the version ${PROJECT_VERSION} (${lines})")
  endif()
endfunction()
stddev_expect_version(CHANGELOG.md "^## [0-9]")

if(STDDEV_BUILD_PROGRAMS)
  foreach(program stddev stddev-partial stddev-merge)
    stddev_expect_version(man/${program}.1 "^\\.TH")
  endforeach()
  install(TARGETS stddev stddev-partial stddev-merge RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
          COMPONENT filter)
  foreach(program stddev stddev-partial stddev-merge)
    stddev_gzip_file(${PROJECT_SOURCE_DIR}/man/${program}.1 ${PROJECT_BINARY_DIR}/${program}.1.gz)
    install(FILES ${PROJECT_BINARY_DIR}/${program}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
            COMPONENT filter)
  endforeach()
endif()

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

# The .pc file names the prefix the tree is installed under, read when it is
# installed (cmake --install --prefix, or /usr in a package; DESTDIR is not
# part of it), so that its paths read as installed: ${prefix}/include.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  message(FATAL_ERROR "checked_math.pc needs CMAKE_INSTALL_LIBDIR and CMAKE_INSTALL_INCLUDEDIR "
                      "relative to the prefix")
endif()
install(CODE "
  set(checked_math_pc_prefix \"\${CMAKE_INSTALL_PREFIX}\")
  set(CMAKE_INSTALL_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
  set(CMAKE_INSTALL_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
  set(PROJECT_VERSION \"${PROJECT_VERSION}\")
  configure_file(\"${PROJECT_SOURCE_DIR}/cmake/checked_math.pc.in\"
                 \"${PROJECT_BINARY_DIR}/pkgconfig/checked_math.pc\" @ONLY)
" COMPONENT library)
install(FILES ${PROJECT_BINARY_DIR}/pkgconfig/checked_math.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT library)

# Each Debian package carries its copyright file and changelog in
# /usr/share/doc/PACKAGE.
set(stddev_filter_package stddev)
set(stddev_library_package libchecked-math-dev)
foreach(component filter library)
  set(package ${stddev_${component}_package})
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${stddev_maintainer})
  configure_file(cmake/debian/changelog.in ${PROJECT_BINARY_DIR}/debian/${package}/changelog @ONLY)
  stddev_gzip_file(${PROJECT_BINARY_DIR}/debian/${package}/changelog
                   ${PROJECT_BINARY_DIR}/debian/${package}/changelog.gz)
  install(FILES cmake/debian/copyright ${PROJECT_BINARY_DIR}/debian/${package}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
endforeach()

set(CPACK_PACKAGE_NAME stddev)
set(CPACK_PACKAGE_VENDOR "The stddev authors")
set(CPACK_PACKAGE_CONTACT ${stddev_maintainer})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${stddev_maintainer})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_GENERATOR DEB TGZ)
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-${CMAKE_SYSTEM_PROCESSOR})
set(CPACK_STRIP_FILES ON)

# Each component's description gives its package's summary (first line) and
# extended description. CPack's DEB generator puts the project's summary in
# front of both unless that summary is CPack's own placeholder, so it is set
# to the placeholder.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CMAKE_PROJECT_NAME} built using CMake")
set(CPACK_COMPONENTS_ALL filter library)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_FILTER_PACKAGE_NAME ${stddev_filter_package})
set(CPACK_DEBIAN_FILTER_PACKAGE_SECTION utils)
set(CPACK_COMPONENT_FILTER_DESCRIPTION
    "print the sample standard deviation of numbers on standard input
stddev is a Unix filter: it reads numbers in any form the %lf conversion
of scanf reads and prints their sample standard deviation with six
decimals. Every step of its arithmetic is checked, so a run prints a
finite, correct result or one clear error line, never inf or nan. Its sums
are taken in blocks about references from the data, which keeps the result
right to the last printed digit on data with a large mean, outliers or
several regimes, and it reads faster than std::from_chars in constant
memory.
.
stddev-partial and stddev-merge run it on every core or every machine,
through GNU parallel or Hadoop Streaming: the first summarises a part of
the input in one portable line, the second merges the lines in order.")
set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME ${stddev_library_package})
# The static library needs a C++ standard library to link with; it has no
# shared object for dpkg-shlibdeps to read, so the dependency is named here.
set(CPACK_DEBIAN_LIBRARY_PACKAGE_DEPENDS "libstdc++-12-dev | libstdc++-dev")
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_LIBRARY_DESCRIPTION
    "checked floating-point operations for C++ (development files)
checked_math offers add, subtract, multiply, divide, power, root, factorial
and absolute on double. Each computes in long double, checks its result
against the range of double and returns it, or raises std::overflow_error,
std::domain_error or std::runtime_error with a fixed message: never inf,
NaN or an out-of-range value.
.
This package holds the header, the static library, and the CMake package
and pkg-config files.")

# A cross build packages for its target's architecture. dpkg-shlibdeps
# cannot read the dependencies of a foreign binary off the build machine's
# packages (its libraries belong to the libc6-ARCH-cross packages there), so
# those packages name the libraries that a native build finds.
if(CMAKE_CROSSCOMPILING)
  if(NOT STDDEV_DEBIAN_ARCHITECTURE)
    message(FATAL_ERROR "A cross build needs STDDEV_DEBIAN_ARCHITECTURE (see cmake/toolchains)")
  endif()
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${STDDEV_DEBIAN_ARCHITECTURE})
  set(CPACK_DEBIAN_FILTER_PACKAGE_DEPENDS "libc6 (>= 2.34), libgcc-s1 (>= 3.0), libstdc++6 (>= 12)")
else()
  find_program(stddev_dpkg_shlibdeps dpkg-shlibdeps)
  if(stddev_dpkg_shlibdeps)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  else()
    set(CPACK_DEBIAN_FILTER_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
  endif()
endif()
include(CPack)
