# The Windows compile check after project(): every object is compiled, and
# no executable is linked, since there is no Qt for Windows to link with. The
# link step only shows the flags and libraries it would link with.
set(CMAKE_CXX_LINK_EXECUTABLE "<CMAKE_COMMAND> -E echo <LINK_FLAGS> <LINK_LIBRARIES>")
set(CMAKE_CXX_USE_RESPONSE_FILE_FOR_LIBRARIES OFF)

# The host's Qt packages stand in for Qt's Windows ones. Windows expects an
# import library beside each DLL: each Qt target names its host library as one,
# so that the generated build files are valid.
find_package(Qt5 REQUIRED COMPONENTS Core Gui Widgets Test)
foreach(qt_target Qt5::Core Qt5::Gui Qt5::Widgets Qt5::Test)
  get_target_property(qt_library ${qt_target} LOCATION)
  set_target_properties(${qt_target} PROPERTIES IMPORTED_IMPLIB "${qt_library}")
endforeach()
