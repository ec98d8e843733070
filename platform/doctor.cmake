target_sources(zq_platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/AccessList.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DoctorFinding.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SystemView.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SetupDoctor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LowLatency.cpp
)
