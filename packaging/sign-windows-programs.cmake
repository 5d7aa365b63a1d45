# Run by CPack once the programs are staged, before each package is made:
# signs them there, so that the build folder keeps what the build made.
file(GLOB programs "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*.exe")
foreach(program ${programs})
  execute_process(COMMAND ${CMAKE_CURRENT_LIST_DIR}/sign-windows.sh ${program} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cannot sign ${program}")
  endif()
endforeach()
