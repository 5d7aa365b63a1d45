# Cross-compiling the Windows build with Debian's mingw-w64, for the compile
# check only: Qt's headers and CMake packages are the host's, which are fine
# to compile against but leave nothing to link with.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
# The posix thread model, as in the MinGW builds of Qt: std::thread and std::mutex exist.
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
set(CMAKE_PREFIX_PATH /usr/lib/x86_64-linux-gnu/cmake)
# Right after project(): the host's Qt made usable for compiling, and no linking.
set(CMAKE_PROJECT_INCLUDE ${CMAKE_CURRENT_LIST_DIR}/mingw-w64-compile-only.cmake)
