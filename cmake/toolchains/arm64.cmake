# Debian arm64 (64-bit Raspberry Pi OS and the like).
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(ZQ_CROSS_TRIPLE aarch64-linux-gnu)
set(ZQ_QEMU_ARCH aarch64)
set(ZQ_DEBIAN_ARCH arm64)
set(ZQ_CROSS_LOADER /lib/ld-linux-aarch64.so.1)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
