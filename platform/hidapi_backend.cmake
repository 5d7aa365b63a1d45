# Real HID devices through hidapi (Debian's libhidapi-dev, hidraw flavour),
# part of velandrix_platform; included by this folder's CMakeLists.txt.
find_path(HIDAPI_INCLUDE_DIR hidapi.h PATH_SUFFIXES hidapi)
find_library(HIDAPI_HIDRAW_LIBRARY hidapi-hidraw)
if(NOT HIDAPI_INCLUDE_DIR OR NOT HIDAPI_HIDRAW_LIBRARY)
  message(FATAL_ERROR "hidapi (hidraw) not found: install libhidapi-dev")
endif()

target_sources(velandrix_platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/hidapi_backend.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hidapi_connection.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hidapi_library.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hidapi_path.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hidapi_text.cpp)
target_include_directories(velandrix_platform PUBLIC ${HIDAPI_INCLUDE_DIR})
target_link_libraries(velandrix_platform PUBLIC ${HIDAPI_HIDRAW_LIBRARY})
