# Cross-building for one Debian architecture with Debian's cross compiler
# (g++-TRIPLET) and running what was built under qemu-user. The file for each
# architecture names it, its GNU triplet and its qemu, then includes this one.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${STDDEV_CROSS_PROCESSOR})
set(CMAKE_C_COMPILER ${STDDEV_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${STDDEV_CROSS_TRIPLET}-g++)

# Libraries, headers and CMake packages of the target only; programs of the
# build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${STDDEV_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# -L gives qemu the target's C and C++ libraries.
set(CMAKE_CROSSCOMPILING_EMULATOR ${STDDEV_CROSS_QEMU} -L /usr/${STDDEV_CROSS_TRIPLET})

# Names the architecture of the Debian packages this build makes.
set(STDDEV_DEBIAN_ARCHITECTURE ${STDDEV_CROSS_DEBIAN_ARCHITECTURE})
