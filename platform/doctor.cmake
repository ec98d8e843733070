# The doctor asks the platform's own libraries: libudev for devices, sd-login
# for the seat, the C library's name service for users and groups.
find_package(PkgConfig REQUIRED)
pkg_check_modules(DOCTOR_UDEV REQUIRED IMPORTED_TARGET libudev)
pkg_check_modules(DOCTOR_SYSTEMD REQUIRED IMPORTED_TARGET libsystemd)
target_sources(zq_platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/AccessList.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AccountNames.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DoctorFinding.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FileMode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SeatLogin.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SystemView.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SetupDoctor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UdevRule.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LowLatency.cpp
)
target_link_libraries(zq_platform PUBLIC PkgConfig::DOCTOR_UDEV PkgConfig::DOCTOR_SYSTEMD zq_textcode)
