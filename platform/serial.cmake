target_sources(zq_platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/SerialDevice.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SigpipeHeld.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OpenDiagnosis.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FileHolders.cpp
)
