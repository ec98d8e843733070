# The sleep inhibitor speaks to logind through libsystemd's bus library.
find_package(PkgConfig REQUIRED)
pkg_check_modules(ZQ_LIBSYSTEMD REQUIRED IMPORTED_TARGET libsystemd)
target_sources(zq_platform PRIVATE ${CMAKE_CURRENT_LIST_DIR}/LogindInhibitor.cpp)
target_link_libraries(zq_platform PRIVATE PkgConfig::ZQ_LIBSYSTEMD)
