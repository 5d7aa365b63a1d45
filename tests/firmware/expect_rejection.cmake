# Configures the project with an image the build must refuse, and checks the
# refusal's message. CMake wraps a message to fit its lines, and where it
# breaks depends on the path in it, so the check joins the lines first.
#   cmake -DSOURCE=<project> -DBINARY=<build dir> -DIMAGE=<image> -DCASE=missing|short -P expect_rejection.cmake
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${BINARY} -DBUILD_TESTING=OFF -DVELANDRIX_FIRMWARE_IMAGE=${IMAGE}
  RESULT_VARIABLE result
  OUTPUT_VARIABLE output
  ERROR_VARIABLE output)
if(result EQUAL 0)
  message(FATAL_ERROR "the build accepted ${IMAGE}")
endif()

if(CASE STREQUAL "missing")
  set(expected "VELANDRIX_FIRMWARE_IMAGE: file not found: ${IMAGE}")
else()
  file(SIZE "${IMAGE}" size)
  set(expected "VELANDRIX_FIRMWARE_IMAGE: ${IMAGE} holds ${size} bytes; a Kest I image is exactly 32768 bytes")
endif()

string(REGEX REPLACE "[ \t\r\n]+" " " joined_output "${output}")
string(REGEX REPLACE "[ \t\r\n]+" " " joined_expected "${expected}")
string(FIND "${joined_output}" "${joined_expected}" found_at)
if(found_at EQUAL -1)
  message(FATAL_ERROR "expected \"${expected}\" in:\n${output}")
endif()
