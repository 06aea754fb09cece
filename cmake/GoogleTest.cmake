# GoogleTest from the sources that Debian's googletest package installs, built with our own
# compiler: the same library serves the native build and both MinGW cross builds.
set(TESSALY_GTEST_SOURCE_DIR "/usr/src/googletest" CACHE PATH "GoogleTest source tree")
if(NOT EXISTS "${TESSALY_GTEST_SOURCE_DIR}/CMakeLists.txt")
  message(FATAL_ERROR "GoogleTest sources not found in ${TESSALY_GTEST_SOURCE_DIR}; run scripts/install-deps.sh")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
add_subdirectory("${TESSALY_GTEST_SOURCE_DIR}" "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)
include(GoogleTest)
if(NOT MSVC AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
  # The test framework is not what the tests check: compiled for debugging, as the tests' own
  # code is (tests/CMakeLists.txt).
  target_compile_options(gtest PRIVATE -Og)
  target_compile_options(gtest_main PRIVATE -Og)
endif()
if(TESSALY_SANITIZE)
  # Nor is it what the sanitizers are for: they check the code of the project (the libraries,
  # the programs and the tests), which calls into the framework uninstrumented. GoogleTest
  # under them took about 20 s of the sanitizer build's compiling.
  foreach(target gtest gtest_main)
    get_target_property(options ${target} COMPILE_OPTIONS)
    list(REMOVE_ITEM options -fsanitize=address,undefined -fno-sanitize-recover=all)
    set_property(TARGET ${target} PROPERTY COMPILE_OPTIONS "${options}")
  endforeach()
endif()
