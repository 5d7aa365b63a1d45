# The expected update, the witness of what a device may receive, and the
# transfers a test device never takes: the e2e tests and the fuzz targets
# both hold the worker to them.
if(NOT TARGET e2e_witness)
  add_library(e2e_witness STATIC
    ${CMAKE_CURRENT_LIST_DIR}/expected_update.h
    ${CMAKE_CURRENT_LIST_DIR}/expected_update.cpp
    ${CMAKE_CURRENT_LIST_DIR}/held_transfers.h
    ${CMAKE_CURRENT_LIST_DIR}/host_traffic_witness.h
    ${CMAKE_CURRENT_LIST_DIR}/host_traffic_witness.cpp)
  target_include_directories(e2e_witness PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(e2e_witness PUBLIC velandrix_worker velandrix_firmware)
endif()
