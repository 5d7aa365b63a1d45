# Configures a copy of the project's top CMakeLists.txt whose folders are
# empty stand-ins, one of them missing, and expects the configuration to stop
# with a message that names the missing folder. The stand-ins keep it cheap:
# only the top file's own checks run.
#   cmake -DSOURCE=<project> -DWORK=<scratch folder> -DMISSING=<folder> -P expect_missing_folder_refused.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/source)
configure_file(${SOURCE}/CMakeLists.txt ${WORK}/source/CMakeLists.txt COPYONLY)
file(GLOB folders LIST_DIRECTORIES true RELATIVE ${SOURCE} ${SOURCE}/*)
set(stand_ins 0)
foreach(folder IN LISTS folders)
  if(EXISTS ${SOURCE}/${folder}/CMakeLists.txt AND NOT folder STREQUAL MISSING)
    file(WRITE ${WORK}/source/${folder}/CMakeLists.txt "")
    math(EXPR stand_ins "${stand_ins} + 1")
  endif()
endforeach()
if(NOT EXISTS ${SOURCE}/${MISSING}/CMakeLists.txt OR stand_ins EQUAL 0)
  message(FATAL_ERROR "${MISSING} is not a folder of ${SOURCE} beside others")
endif()

execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${WORK}/source -B ${WORK}/build -DBUILD_TESTING=ON
  RESULT_VARIABLE result
  OUTPUT_VARIABLE output
  ERROR_VARIABLE output)
if(result EQUAL 0)
  message(FATAL_ERROR "the project configured without ${MISSING}:\n${output}")
endif()
# CMake wraps a message to fit its lines; the check joins them first.
string(REGEX REPLACE "[ \t\r\n]+" " " joined_output "${output}")
set(expected "${WORK}/source/${MISSING}/CMakeLists.txt is missing: the checkout is incomplete")
string(FIND "${joined_output}" "${expected}" found_at)
if(found_at EQUAL -1)
  message(FATAL_ERROR "expected \"${expected}\" in:\n${output}")
endif()
