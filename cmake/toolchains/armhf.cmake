# Debian armhf (32-bit ARMv7 with hardware floating point).
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(ZQ_CROSS_TRIPLE arm-linux-gnueabihf)
set(ZQ_QEMU_ARCH arm)
set(ZQ_DEBIAN_ARCH armhf)
set(ZQ_CROSS_LOADER /lib/ld-linux-armhf.so.3)
# GCC 12 reports an overlapping memcpy inside libstdc++'s own string code
# on 32-bit targets where none can happen; it stays a warning there.
set(CMAKE_CXX_FLAGS_INIT -Wno-error=restrict)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
