# Each radio's outcome in the system journal, through libsystemd.
find_package(PkgConfig REQUIRED)
pkg_check_modules(ZQ_JOURNAL REQUIRED IMPORTED_TARGET libsystemd)
target_sources(zq_platform PRIVATE ${CMAKE_CURRENT_LIST_DIR}/JournalRecord.cpp)
target_link_libraries(zq_platform PRIVATE PkgConfig::ZQ_JOURNAL)
