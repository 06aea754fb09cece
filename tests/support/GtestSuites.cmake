# Test programs run under an emulator (Wine) or built with the sanitizers are registered with
# ctest one suite at a time: a start of the emulator, or of a sanitized program, costs a fraction
# of a second, which one process per case pays hundreds of times, and listing the cases would
# mean running the program under the emulator at build time. The suites are read from the sources instead (the first argument of each TEST, TEST_F,
# TEST_P, TYPED_TEST and TYPED_TEST_P at the start of a line); a change to a source
# reconfigures. A last test, <program>.others, runs every case of the program that is in none
# of these suites, so whatever the reading misses still runs (it passes when there is none). A
# suite of which this build compiles no case (its cases sit under a condition of the
# preprocessor) runs none and shows as skipped. GoogleTest names each failed case in the
# output, which ctest shows on failure.

# The suites defined in the given sources, each once, in the order they come, and for each the
# GoogleTest filter of its cases (in the same order): Suite.* for a plain case, */Suite.* for an
# instantiated one (Prefix/Suite.Case/0), Suite/* and */Suite/* for typed ones.
function(tessaly_gtest_suites suites_out filters_out)
  set(suites)
  foreach(source IN LISTS ARGN)
    get_filename_component(path "${source}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    if(NOT path MATCHES "\\.cpp$")
      continue()
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${path}")
    file(READ "${path}" text)
    string(REGEX MATCHALL "(^|\n)[ \t]*(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)[ \t]*\\([ \t\r\n]*[A-Za-z_][A-Za-z_0-9]*"
           found "${text}")
    foreach(match IN LISTS found)
      string(REGEX REPLACE "^[ \t\r\n]*([A-Z_]+).*" "\\1" macro "${match}")
      string(REGEX REPLACE ".*\\([ \t\r\n]*" "" suite "${match}")
      if(macro STREQUAL "TEST_P")
        set(pattern "*/${suite}.*")
      elseif(macro STREQUAL "TYPED_TEST")
        set(pattern "${suite}/*")
      elseif(macro STREQUAL "TYPED_TEST_P")
        set(pattern "*/${suite}/*")
      else()
        set(pattern "${suite}.*")
      endif()
      if(NOT suite IN_LIST suites)
        list(APPEND suites "${suite}")
        set(patterns_${suite} "${pattern}")
      elseif(NOT pattern IN_LIST patterns_${suite})
        list(APPEND patterns_${suite} "${pattern}")
      endif()
    endforeach()
  endforeach()
  set(filters)
  foreach(suite IN LISTS suites)
    list(JOIN patterns_${suite} ":" filter)
    list(APPEND filters "${filter}")
  endforeach()
  set(${suites_out} "${suites}" PARENT_SCOPE)
  set(${filters_out} "${filters}" PARENT_SCOPE)
endfunction()

# tessaly_add_gtest_suites(<target> [PREFIX <text>] SOURCES <sources>... [SHARDS <suite> <n>...]
#                          [PROPERTIES <ctest properties>...])
# One ctest test <prefix><suite> per suite of the target's sources, and <prefix><target>.others.
# A suite named in SHARDS (long cases that had better run side by side) becomes n tests
# <prefix><suite>.<i>, each running every n-th of its cases (GoogleTest's shards).
function(tessaly_add_gtest_suites target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "PREFIX" "SOURCES;SHARDS;PROPERTIES")
  tessaly_gtest_suites(suites filters ${arg_SOURCES})
  set(names)
  set(exclude)
  foreach(suite filter IN ZIP_LISTS suites filters)
    list(FIND arg_SHARDS "${suite}" at)
    if(at EQUAL -1)
      add_test(NAME "${arg_PREFIX}${suite}" COMMAND ${target} "--gtest_filter=${filter}" --gtest_color=no)
      list(APPEND names "${arg_PREFIX}${suite}")
    else()
      math(EXPR at "${at} + 1")
      list(GET arg_SHARDS ${at} shards)
      math(EXPR last "${shards} - 1")
      foreach(shard RANGE ${last})
        add_test(NAME "${arg_PREFIX}${suite}.${shard}" COMMAND ${target} "--gtest_filter=${filter}" --gtest_color=no)
        set_tests_properties("${arg_PREFIX}${suite}.${shard}" PROPERTIES
                             ENVIRONMENT "GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${shard}")
        list(APPEND names "${arg_PREFIX}${suite}.${shard}")
      endforeach()
    endif()
    list(APPEND exclude "${filter}")
  endforeach()
  if(names)
    # GoogleTest's line when the filter took no case (not "[  PASSED  ] 0 tests", which a
    # run whose every case failed prints too).
    set_tests_properties(${names} PROPERTIES SKIP_REGULAR_EXPRESSION "\\[==========\\] 0 tests from 0 test suites ran")
  endif()
  list(JOIN exclude ":" exclude)
  add_test(NAME "${arg_PREFIX}${target}.others" COMMAND ${target} "--gtest_filter=-${exclude}" --gtest_color=no)
  list(APPEND names "${arg_PREFIX}${target}.others")
  set_tests_properties(${names} PROPERTIES ${arg_PROPERTIES})
endfunction()
