target_sources(zq_platform PRIVATE ${CMAKE_CURRENT_LIST_DIR}/Fields.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ProgramCall.cpp ${CMAKE_CURRENT_LIST_DIR}/FolderCallProgram.cpp)
