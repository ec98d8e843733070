target_sources(zq_link PRIVATE ${CMAKE_CURRENT_LIST_DIR}/cmcComm.cpp)
