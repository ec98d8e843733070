target_sources(zq_platform PRIVATE ${CMAKE_CURRENT_LIST_DIR}/StateFolder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PrivateFolder.cpp ${CMAKE_CURRENT_LIST_DIR}/LockFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RecordFolders.cpp ${CMAKE_CURRENT_LIST_DIR}/FolderSteps.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OwnerFileAccess.cpp)
