# tessaly_add_gui_gtest(<name> [WINDOWLESS <suites>...] SOURCES <sources>...): a test program
# whose cases make windows. They run under Wine on the build directory's private Xvfb
# (tests/support/gui-run), one suite at a time (keyboard focus is the desktop's), and the display
# is stopped when the last has run. The WINDOWLESS suites make no window (pure tables, dispatch
# without a window): they run beside the others.
set(TESSALY_GUI_RUN "${PROJECT_SOURCE_DIR}/tests/support/gui-run")
include(${CMAKE_CURRENT_LIST_DIR}/GtestSuites.cmake)

function(tessaly_add_gui_gtest name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "WINDOWLESS;SOURCES")
  add_executable(${name} ${arg_SOURCES})
  target_link_libraries(${name} PRIVATE tessaly_testsupport GTest::gtest_main)
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${TESSALY_GUI_RUN}")
  tessaly_add_gtest_suites(${name} SOURCES ${arg_SOURCES} PROPERTIES TIMEOUT 600 FIXTURES_REQUIRED tessaly_display)
  tessaly_gtest_suites(suites filters ${arg_SOURCES})
  set(locked ${name}.others)
  foreach(suite IN LISTS suites)
    if(NOT suite IN_LIST arg_WINDOWLESS)
      list(APPEND locked ${suite})
    endif()
  endforeach()
  # The suites that take the display run one after the other. They are not started first: the
  # display's Wine server, started anew for that lane, meets the other Wine tests then, and a
  # test that made an icon there was once left waiting on a desktop process holding its output.
  set_tests_properties(${locked} PROPERTIES RESOURCE_LOCK tessaly_display)
endfunction()

get_property(tessaly_display_stop_added GLOBAL PROPERTY TESSALY_DISPLAY_STOP_ADDED)
if(NOT tessaly_display_stop_added)
  set_property(GLOBAL PROPERTY TESSALY_DISPLAY_STOP_ADDED TRUE)
  add_test(NAME tessaly_display_stop COMMAND "${TESSALY_GUI_RUN}" --stop WORKING_DIRECTORY "${CMAKE_BINARY_DIR}")
  set_tests_properties(tessaly_display_stop PROPERTIES FIXTURES_CLEANUP tessaly_display)
endif()
