target_sources(zq_platform PRIVATE ${CMAKE_CURRENT_LIST_DIR}/ChildCall.cpp)
