target_sources(zq_link PRIVATE ${CMAKE_CURRENT_LIST_DIR}/cmcUsbComSrch.cpp)
# Where an installed program finds the search library, relative to its own folder.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/cmcUsbComSrch.cpp PROPERTIES
  COMPILE_DEFINITIONS "ZQ_SEARCH_LIBRARY_FOLDER=\"${ZQ_PRIVATE_LIBDIR_FROM_BINDIR}\"")
