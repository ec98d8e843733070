# zq_add_gtest(<name> SOURCES ... LIBS ... [WIDGETS])
# One GoogleTest executable, run under CTest with a Qt application object alive,
# since timers and widgets need one.
function(zq_add_gtest name)
  cmake_parse_arguments(ARG "WIDGETS" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  if(ARG_WIDGETS)
    target_link_libraries(${name} PRIVATE zq_test_main_widgets)
  else()
    target_link_libraries(${name} PRIVATE zq_test_main)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock)
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300)
endfunction()
