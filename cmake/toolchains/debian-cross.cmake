# A cross build for a Debian architecture with Debian's cross toolchain
# (crossbuild-essential-<arch>) against a root of that architecture's
# packages, made by scripts/cross-sysroot.sh and given as CMAKE_SYSROOT.
# Included by arm64.cmake and armhf.cmake, which name the architecture.
if(NOT CMAKE_SYSROOT)
  message(FATAL_ERROR "a cross build needs -DCMAKE_SYSROOT=<root of scripts/cross-sysroot.sh>")
endif()

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${ZQ_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${ZQ_CROSS_TRIPLE}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${ZQ_CROSS_TRIPLE})

# Libraries, headers and CMake packages of the target come from the root
# alone; programs the build runs (moc, pkg-config, gzip) from this machine.
set(CMAKE_FIND_ROOT_PATH ${CMAKE_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Qt's build tools are this machine's own (qt6-base-dev-tools).
set(QT_HOST_PATH /usr)
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/${CMAKE_HOST_SYSTEM_PROCESSOR}-linux-gnu/cmake)

set(ENV{PKG_CONFIG_SYSROOT_DIR} ${CMAKE_SYSROOT})
set(ENV{PKG_CONFIG_LIBDIR}
  ${CMAKE_SYSROOT}/usr/lib/${ZQ_CROSS_TRIPLE}/pkgconfig:${CMAKE_SYSROOT}/usr/share/pkgconfig)

# The target's programs run under user-mode QEMU, with the root's dynamic
# linker and libraries: the build's own generator tool, the test discovery and
# the tests.
# The one beside the root (see scripts/cross-sysroot.sh) before this machine's.
find_program(ZQ_QEMU qemu-${ZQ_QEMU_ARCH} HINTS ${CMAKE_SYSROOT}/../qemu/usr/bin REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/run-emulated.sh ${ZQ_QEMU}
  ${CMAKE_SYSROOT} ${ZQ_CROSS_LOADER})

