# tessaly_resource_binary(<var>): the executable whose resources the tests inspect. TESSALY
# when the shell defines it (shell/ is configured before tests/); otherwise a stand-in that
# links the same resource object, built once for the whole project.
function(tessaly_resource_binary var)
  if(TARGET TESSALY)
    set(${var} TESSALY PARENT_SCOPE)
    return()
  endif()
  if(NOT TARGET tessaly_res_standin)
    add_executable(tessaly_res_standin WIN32 ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/standin.cpp)
    target_link_libraries(tessaly_res_standin PRIVATE tessaly_res)
  endif()
  set(${var} tessaly_res_standin PARENT_SCOPE)
endfunction()
