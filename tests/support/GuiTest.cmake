# tessaly_add_gui_gtest(<name> <sources>...): a test program whose cases make windows. They run
# under Wine on the build directory's private Xvfb (tests/support/gui-run), one at a time
# (keyboard focus is the desktop's), and the display is stopped when the last has run.
set(TESSALY_GUI_RUN "${PROJECT_SOURCE_DIR}/tests/support/gui-run")

function(tessaly_add_gui_gtest name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE tessaly_testsupport GTest::gtest_main)
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${TESSALY_GUI_RUN}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120
    PROPERTIES TIMEOUT 180 FIXTURES_REQUIRED tessaly_display RESOURCE_LOCK tessaly_display)
endfunction()

get_property(tessaly_display_stop_added GLOBAL PROPERTY TESSALY_DISPLAY_STOP_ADDED)
if(NOT tessaly_display_stop_added)
  set_property(GLOBAL PROPERTY TESSALY_DISPLAY_STOP_ADDED TRUE)
  add_test(NAME tessaly_display_stop COMMAND "${TESSALY_GUI_RUN}" --stop WORKING_DIRECTORY "${CMAKE_BINARY_DIR}")
  set_tests_properties(tessaly_display_stop PROPERTIES FIXTURES_CLEANUP tessaly_display)
endif()
