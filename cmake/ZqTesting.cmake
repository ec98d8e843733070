# Every test starts from an environment that clean-environment.sh builds, not
# from the caller's: a ports folder, a state folder, a home or a display of the
# caller changes no verdict. A test's own variables are its NAME=VALUE
# arguments, which CTest's ENVIRONMENT property could only add to the caller's.
set(ZQ_CLEAN_ENVIRONMENT ${PROJECT_SOURCE_DIR}/tests/support/clean-environment.sh)
# Each test on a host of its own: the programs' instance lock is per host, so
# tests that start them side by side, or an updater running beside CTest,
# would otherwise meet.
set(ZQ_OWN_HOST ${PROJECT_SOURCE_DIR}/tests/support/own-host.sh)

# zq_add_test(NAME <name> [ENVIRONMENT NAME=VALUE...] COMMAND <program> [args...])
# add_test in that environment and on its own host; <program> is a path (a
# target's through $<TARGET_FILE:...>), since it is not the command's first word.
function(zq_add_test)
  cmake_parse_arguments(ARG "" "NAME" "ENVIRONMENT;COMMAND" ${ARGN})
  add_test(NAME ${ARG_NAME}
           COMMAND ${ZQ_CLEAN_ENVIRONMENT} ${ARG_ENVIRONMENT} ${ZQ_OWN_HOST} ${ARG_COMMAND})
endfunction()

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
  # A cross build's own emulator (its toolchain file's) comes last, right
  # before the test program; natively there is none and the test runs itself.
  set(emulator ${ZQ_CLEAN_ENVIRONMENT} QT_QPA_PLATFORM=offscreen ${ZQ_OWN_HOST})
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    list(APPEND emulator ${CMAKE_CROSSCOMPILING_EMULATOR})
  endif()
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${emulator}")
  set(labels "")
  if(ARG_E2E)
    set(labels LABELS e2e)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300 RUN_SERIAL ${serial}
      ${labels})
endfunction()
