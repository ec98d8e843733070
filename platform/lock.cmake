target_sources(zq_platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/InstanceLock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SocketSurvey.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UserSocket.cpp
)
