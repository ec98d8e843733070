# zq_add_gtest(<name> SOURCES ... LIBS ... [WIDGETS] [SERIAL] [E2E])
# One GoogleTest executable, run under CTest with a Qt application object alive,
# since timers and widgets need one. SERIAL runs a test with nothing beside
# it; no test needs that now: every end-to-end test's bounds hold on a
# machine four times slower than a loaded 15-core one, and running them one
# after another took most of CI's time.
# E2E labels the tests that start programs or radios (label e2e), which
# scripts/stress-test.sh runs on a busy machine.
function(zq_add_gtest name)
  cmake_parse_arguments(ARG "WIDGETS;SERIAL;E2E" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  if(ARG_WIDGETS)
    target_link_libraries(${name} PRIVATE zq_test_main_widgets)
  else()
    target_link_libraries(${name} PRIVATE zq_test_main)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock)
  set(serial FALSE)
  if(ARG_SERIAL)
    set(serial TRUE)
  endif()
  # Each test on a host of its own: the programs' instance lock is per host.
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR
                        ${PROJECT_SOURCE_DIR}/tests/support/own-host.sh)
  set(labels "")
  if(ARG_E2E)
    set(labels LABELS e2e)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300 RUN_SERIAL ${serial}
      ${labels})
endfunction()
